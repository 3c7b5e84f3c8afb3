/*
 * Shows a notice when the update check started at launch reports a version other than the running
 * one. create starts the check through KubeSvc and keeps its promise. show polls that promise each
 * frame without blocking and draws nothing while the reply is pending or failed. It also draws
 * nothing when the reported version is in the config's skip set, matches RUNNING_VERSION, or the
 * notice was closed. "Remind me later" only closes the notice, while "Skip this version" also
 * records the version in the config.
 */
#include "views/update_notifier.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "components/util.h"
#include "platform/browser.h"

#ifndef PELNORA_DOWNLOAD_URL
// A build can define the download URL; this fallback is used otherwise.
#define PELNORA_DOWNLOAD_URL "https://pelnora.app/download"
#endif

const char* download_page_url() { return PELNORA_DOWNLOAD_URL; }

UpdateNotifier UpdateNotifier::create(std::shared_ptr<AppConfig> config, KubeSvc& kube_svc,
                                      std::function<void()> request_repaint) {
    auto promise = kube_svc.get_version(config->device_id, std::move(request_repaint));
    return UpdateNotifier(std::move(promise), std::move(config));
}

UpdateNotifier::UpdateNotifier(UpdateCheckPromise p, std::shared_ptr<AppConfig> c)
    : promise(std::move(p)), config(std::move(c)), download_url(download_page_url()) {}

void UpdateNotifier::show() {
    // `open` turns false through either button or the title-bar close, and nothing sets it back,
    // so the notice stays hidden for the rest of the run.
    if (!open) return;
    const Result<UpdateCheckResponse>* result = promise.poll();
    if (!result || !result->ok()) return;
    const UpdateCheckResponse& response = result->value();
    const auto& suppressed = config->suppress_version_check;
    // A skipped version is checked first, and an equal version next; either one ends the frame
    // without drawing.
    if (suppressed && suppressed->contains(response.current)) return;
    if (response.current == RUNNING_VERSION) return;

    if (!wnd_pos) wnd_pos = util::get_wnd_center_pos(300.0f, 80.0f);
    ImGui::SetNextWindowSize(wnd_pos->size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(wnd_pos->pos, ImGuiCond_FirstUseEver);
    util::next_window_min_size("New version available", ImVec2(0.0f, 0.0f));
    const std::string& version = response.current;
    if (ImGui::Begin("New version available", &open)) {
        // The 300-wide dummy gives the window a minimum content width, so the centred lines have
        // room.
        ImGui::Dummy(ImVec2(300.0f, 2.0f));
        if (response.msg) {
            util::center_next(util::text_width(*response.msg));
            ImGui::TextUnformatted(response.msg->c_str());
        }
        const std::string link = fmt::format("Download version: {}", version);
        util::center_next(util::text_width(link));
        if (util::link(link)) {
            if (auto r = browser::open_url(download_url); !r)
                PLOG_ERROR(log_target::UPDATE_NOTIFIER, "Failed to open {}: {}", download_url, r.error().message);
        }
        const std::string current = fmt::format("(Your current version is: {})", RUNNING_VERSION);
        // The width is scaled by 0.75 before centring, for the smaller text drawn by small_text.
        util::center_next(util::text_width(current) * 0.75f);
        util::small_text(current);
        ImGui::Dummy(ImVec2(0.0f, 5.0f));

        // Right to left: "Skip this version" at the right edge, "Remind me later" before it.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float skip_w = util::text_width("Skip this version") + style.FramePadding.x * 2.0f;
        const float later_w = util::text_width("Remind me later") + style.FramePadding.x * 2.0f;
        // The button row starts where both buttons plus one item spacing end at the right edge;
        // max keeps the row from starting left of the cursor.
        const float start = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - skip_w - later_w -
                            style.ItemSpacing.x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), start));
        if (util::button("Remind me later")) open = false;
        ImGui::SameLine();
        if (util::button("Skip this version")) {
            // The skip set is created on the first skip; because it is checked before drawing,
            // this version is never shown again.
            if (!config->suppress_version_check) config->suppress_version_check.emplace();
            config->suppress_version_check->insert(version);
            open = false;
        }
    }
    ImGui::End();
}
