/*
 * Lets the user edit the proxy settings in the Settings window, working on a copy that reaches the
 * shared record only through "Save". "Save" copies the edit copy into config->proxy_config, starts
 * the save function and keeps its promise in `saving`. Each call of show first polls that promise,
 * so the outcome toast appears even after the window closed. It then draws a two-row grid with the
 * URL field and the checkbox. "Close" throws edits away by reloading the copy from the record,
 * while the title-bar button keeps them.
 */
#include "views/settings_view.h"

#include <algorithm>
#include <chrono>

#include <imgui_stdlib.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "components/util.h"
#include "platform/toasts.h"

using namespace std::chrono_literals;

namespace {
// Width of a single-line text field.
constexpr float TEXT_EDIT_WIDTH = 280.0f;
}  // namespace

SettingsView::SettingsView(std::shared_ptr<AppConfig> c) : config(std::move(c)) { edit_copy = stored(); }

ProxyConfig SettingsView::stored() const {
    // No stored proxy settings give an empty URL with the proxy off, the same state a new window
    // starts from.
    return config->proxy_config ? config->proxy_config->clone() : ProxyConfig{false, ""};
}

void SettingsView::open() {
    // Recomputed on each open, but show passes it with ImGuiCond_FirstUseEver, so it only places a
    // window that has no position of its own yet.
    wnd_pos = util::get_wnd_center_pos(400.0f, 100.0f);
    is_open = true;
}

void SettingsView::show(Toasts& toasts, const SaveSettings& save) {
    // Polled before the is_open check so that a write finishing after the window closed still gets
    // its toast; the reset makes each outcome show exactly once.
    if (saving) {
        if (const Result<void>* done = saving->poll()) {
            if (done->ok()) {
                toasts.add(ToastKind::Success, "Settings saved", 3500ms);
            } else {
                PLOG_ERROR(log_target::SETTINGS_VIEW, "Failed to save settings: {}", done->error().message);
                toasts.add(ToastKind::Error, "Failed to save settings: " + done->error().message);
            }
            saving.reset();
        }
    }
    if (!is_open) return;
    // A window made visible without open() gets its centred geometry on its first drawn frame.
    if (!wnd_pos) wnd_pos = util::get_wnd_center_pos(400.0f, 100.0f);
    ImGui::SetNextWindowPos(wnd_pos->pos, ImGuiCond_FirstUseEver);
    util::next_window_min_size("Settings", wnd_pos->size);
    bool keep_open = true;
    if (ImGui::Begin("Settings", &keep_open)) {
        util::heading("Proxy configuration");
        // Grid spacing 12 across and 8 down: each cell pads half of it.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
        // Columns as wide as their content, like a grid.
        if (ImGui::BeginTable("SettingsGrid", 2, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("Proxy URL");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(TEXT_EDIT_WIDTH);
            util::input_text_with_hint("##proxy_url", "http://<server>:<port>", &edit_copy.proxy_url);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("Use proxy");
            ImGui::TableNextColumn();
            util::checkbox("##use_proxy", &edit_copy.use_proxy);
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0.0f, 8.0f));

        // Unsaved edits are dropped here, so the next open starts from what the record holds.
        if (util::button("Close")) {
            is_open = false;
            edit_copy = stored();
        }
        const float save_w = util::text_width("Save") + ImGui::GetStyle().FramePadding.x * 2.0f;
        ImGui::SameLine();
        // `right` is the x at which Save ends flush with the region's right edge; with cursor 60,
        // avail 300 and save_w 40 it is 320, and max keeps Save beside Close when the window is
        // too narrow.
        const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - save_w;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
        if (util::button("Save")) {
            config->proxy_config = edit_copy.clone();
            // Written now, not at the next periodic save: the toast tells
            // the user the change is on disk.
            saving = save();
            is_open = false;
        }
    }
    ImGui::End();
    // The title-bar button closes without touching the edit copy.
    if (!keep_open) is_open = false;
}
