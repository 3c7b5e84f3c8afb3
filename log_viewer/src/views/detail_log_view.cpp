/*
 * Builds and draws the details window: the chosen log line and the lines after it, as one editable
 * monospace text. select_row records the row and the line itself, resets the count and builds the
 * text. show_window draws the window each frame. Its body asks for a rebuild when a display option
 * changes or the "Loading" label scrolls into view, which adds LINE_STEP lines. chosen_row finds
 * the line again by pointer, since rows shift under it, and caches a failed search in line_lost_.
 */
#include "views/detail_log_view.h"

#include <algorithm>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "base/uuid.h"
#include "components/fonts.h"
#include "components/util.h"

namespace {

constexpr float WND_WIDTH = 1000.0f;
constexpr float WND_HEIGHT = 400.0f;
// Room left under the text field for the "Loading" label.
constexpr float LOADING_ROOM = 20.0f;

// Newlines plus one: built text ends every line with '\n', so "a\nb\n" counts 3 rows, one spare;
// an empty string counts 1.
std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

DetailLogView::DetailLogView(LogType log_type) : id(Uuid::new_v4().to_string()), log_type(log_type) {}

std::optional<std::size_t> DetailLogView::chosen_row(std::span<const LogDataPtr> rows) {
    if (!selected_row) return std::nullopt;
    // Without a stored line the index is returned unchecked; callers compare it with rows.size()
    // before use.
    if (!selected_line) return selected_row;
    if (line_lost_) return std::nullopt;
    const std::size_t at = *selected_row;
    if (at < rows.size() && rows[at] == selected_line) return at;
    // Lines only arrive above or below it, so it moved down: look there
    // first; a list switched or rebuilt (filters) may hold it anywhere.
    for (std::size_t i = at + 1; i < rows.size(); ++i)
        if (rows[i] == selected_line) return selected_row = i;
    // Scans from min(at, size) - 1 down to 0; the min keeps a shrunk list in range, e.g. at 50
    // with 10 rows scans 9 to 0.
    for (std::size_t i = std::min(at, rows.size()); i-- > 0;)
        if (rows[i] == selected_line) return selected_row = i;
    // Caching the miss keeps later frames from rescanning the whole list each time they draw.
    line_lost_ = true;
    return std::nullopt;
}

void DetailLogView::set_detail_log_data(std::span<const LogDataPtr> rows) {
    if (!selected_row) return;
    const std::optional<std::size_t> row = chosen_row(rows);
    // With no row found, first is rows.size(), so the loop runs zero times and the text becomes
    // empty.
    const std::size_t first = row.value_or(rows.size());
    // Caps at the list end: first 5, 8 rows, line_count 100 gives end = min(3, 100) + 5 = 8.
    const std::size_t end = first < rows.size() ? std::min<std::size_t>(rows.size() - first, line_count) + first : first;
    const bool any_option = show_pod || show_container || show_timestamp;
    std::string out;
    for (std::size_t i = first; i < end; ++i) {
        const LogDataPtr& line = rows[i];
        if (!line) continue;
        if (show_pod || show_container) {
            auto fields = line->fields();
            if (show_pod) {
                if (const auto pod = fields.get("Pod")) {
                    out += *pod;
                    out += ' ';
                }
            }
            if (show_container) {
                if (const auto container = fields.get("Container")) {
                    out += *container;
                    out += ' ';
                }
            }
        }
        if (show_timestamp) {
            if (auto dt = line->datetime()) {
                out += dt->to_utc_string();
                out += ' ';
            }
        }
        // Any option adds a second space even when no field was found, so the prefix is set off
        // from the content.
        if (any_option) out += ' ';
        out += line->content();
        out += '\n';
    }
    text = std::move(out);
    ++generation_;
}

void DetailLogView::select_row(std::size_t row, std::span<const LogDataPtr> rows) {
    selected_row = row;
    selected_line = row < rows.size() ? rows[row] : nullptr;
    line_lost_ = false;
    line_count = LINE_STEP;
    scroll_to_top = true;
    open = true;
    set_detail_log_data(rows);
}

std::string DetailLogView::window_title() const { return "Log Details###log_details_" + id; }

void DetailLogView::show_window(std::span<const LogDataPtr> rows, bool escape_pressed) {
    // Computed even when nothing is shown, so the geometry is ready before the first choice.
    if (!wnd_pos) wnd_pos = util::get_wnd_center_pos(WND_WIDTH, WND_HEIGHT);
    if (!text || !open) return;
    if (escape_pressed) {
        open = false;
        return;
    }
    bool rebuild = false;
    ImGui::SetNextWindowSize(wnd_pos->size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(wnd_pos->pos, ImGuiCond_FirstUseEver);
    const std::string title = window_title();
    if (ImGui::Begin(title.c_str(), &open)) show_body(rows, rebuild);
    ImGui::End();
    // Rebuilt after End, so the string bound to the text field is not replaced while the field is
    // drawn.
    if (rebuild) set_detail_log_data(rows);
}

void DetailLogView::show_body(std::span<const LogDataPtr> rows, bool& rebuild) {
    if (log_type == LogType::K8s) {
        rebuild |= util::checkbox("Show pod", &show_pod);
        ImGui::SameLine();
        rebuild |= util::checkbox("Show container", &show_container);
        ImGui::SameLine();
        rebuild |= util::checkbox("Show timestamp", &show_timestamp);
        ImGui::Separator();
    }

    if (scroll_to_top) {
        ImGui::SetNextWindowScroll({0.0f, 0.0f});
        scroll_to_top = false;
    }
    ImGui::BeginChild("##detail_scroll", {0.0f, 0.0f}, false);
    const std::size_t first = chosen_row(rows).value_or(rows.size());
    const std::size_t remaining = first < rows.size() ? rows.size() - first : 0;
    // More lines exist past the current count, so room and a label are added for loading them.
    const bool more = remaining > line_count;

    ImFont* mono = fonts::get(fonts::TextStyle::Monospace);
    if (mono) ImGui::PushFont(mono);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // show_window returns early without text, so the empty fallback only keeps the reference
    // valid.
    std::string& body = text ? *text : (text = std::string()).value();
    // The field grows to its whole text so that the scroll area, not the
    // field, scrolls, and the "Loading" label comes into view only at the end.
    const float text_h = static_cast<float>(count_lines(body)) * ImGui::GetTextLineHeight() +
                         2.0f * ImGui::GetStyle().FramePadding.y;
    const float field_h = std::max(avail.y - (more ? LOADING_ROOM : 0.0f), text_h);
    // The id changes with each rebuild, so the field drops an edit buffer that would hide the new
    // text.
    ImGui::PushID(static_cast<int>(generation_));
    util::input_text_multiline("##detail_text", &body, {std::max(1.0f, avail.x), std::max(1.0f, field_h)});
    ImGui::PopID();
    if (mono) ImGui::PopFont();

    if (more) {
        ImGui::TextUnformatted("Loading");
        if (ImGui::IsItemVisible()) {
            // Stops growing near the uint32 limit but still rebuilds.
            if (line_count <= std::numeric_limits<std::uint32_t>::max() - LINE_STEP) line_count += LINE_STEP;
            rebuild = true;
        }
    }
    ImGui::EndChild();
}
