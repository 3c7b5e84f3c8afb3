/*
 * Keeps the bookmark list and its id set in step and draws the bookmarks window. Toggling adds or
 * removes a line by its id. The window's table reports row actions and clicked deletions back to
 * the caller, which applies them after the frame.
 */
#include "views/bookmarks_view.h"

#include <algorithm>

#include <imgui.h>

#include "components/util.h"

namespace {
constexpr const char* EMPTY_HINT = "Click on a line number to add or remove bookmarks.";
}  // namespace

BookmarksView::BookmarksView() : id_(Uuid::new_v4().to_string()) {}

void BookmarksView::toogle_bookmark(LogDataPtr line) {
    if (!line) return;
    // A nonzero erase count means the id was marked, so every list entry with that id is removed;
    // otherwise the line is appended and its id recorded.
    if (ids.erase(line->id) != 0) {
        const Uuid id = line->id;
        std::erase_if(lines, [&](const LogDataPtr& l) { return l->id == id; });
        return;
    }
    ids.insert(line->id);
    lines.push_back(std::move(line));
}

std::string BookmarksView::window_title() const { return "Bookmarks###bookmarks_" + id_; }

BookmarksReport BookmarksView::show_window(bool& open, const std::vector<ColumnDef>& columns) {
    // The default geometry is computed on the first call even while the window is closed, so it
    // reflects the region at that moment.
    if (!wnd_pos) wnd_pos = util::get_wnd_bottom_right_pos();
    BookmarksReport report;
    if (!open) return report;
    ImGui::SetNextWindowSize(wnd_pos->size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(wnd_pos->pos, ImGuiCond_FirstUseEver);
    const std::string title = window_title();
    if (ImGui::Begin(title.c_str(), &open)) report = show_body(columns);
    ImGui::End();
    return report;
}

BookmarksReport BookmarksView::show_body(const std::vector<ColumnDef>& columns) {
    BookmarksReport report;
    ImGui::BeginChild("##bookmarks_scroll", {0.0f, 0.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
    if (lines.empty()) {
        util::centered_text(EMPTY_HINT);
    } else {
        // A new table is built on each draw, so no table state carries over between frames; its
        // click is moved into the report.
        LogDataTable table;
        table.stick_to_bottom = true;
        table.allow_delete = true;
        table.show(lines, columns, nullptr, nullptr);
        report.row_action = table.row_action;
        report.toggle = std::move(table.clicked_line);
    }
    ImGui::EndChild();
    return report;
}
