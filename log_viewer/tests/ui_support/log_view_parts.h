#pragma once
// Where a log view's widgets are, for tests and benchmarks that click them
// as a user would: the pane the view draws into, the ids of its toolbar's
// widgets, the child window of a table and the middle of one of its cells.
// Read after a frame in which the view was drawn.
#include <algorithm>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/utf8.h"
#include "components/log_data_table.h"

namespace log_view_parts {

// The first window drawn in the last frame whose name holds `part`.
inline ImGuiWindow* active_window(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

// The toolbar's child window of findings chips, the last widget of its row.
inline ImGuiWindow* chips() { return active_window("findings_chips"); }
// The window the shown log view draws into: the parent of its chips.
inline ImGuiWindow* pane() {
    ImGuiWindow* c = chips();
    return c ? c->ParentWindow : nullptr;
}
// The y of the middle of the toolbar's first row.
inline float toolbar_y() {
    ImGuiWindow* c = chips();
    return c ? c->Pos.y + ImGui::GetFrameHeight() * 0.5f : 0.0f;
}

// Ids of the toolbar's widgets in `pane`: an icon button by its glyph, a
// toggle by its tooltip, the search box of the view numbered `view_number`.
inline ImGuiID toolbar_base(ImGuiWindow* pane) { return ImHashStr("toolbar", 0, pane->ID); }
inline ImGuiID toolbar_button(ImGuiWindow* pane, char32_t glyph) {
    return ImHashStr(utf8::encode(glyph).c_str(), 0, toolbar_base(pane));
}
inline ImGuiID toolbar_toggle(ImGuiWindow* pane, const char* hover) {
    return ImHashStr("##toggle", 0, ImHashStr(hover, 0, toolbar_base(pane)));
}
inline ImGuiID search_box(ImGuiWindow* pane, std::uint64_t view_number) {
    return ImHashStr(("##search_box_" + std::to_string(view_number)).c_str(), 0, toolbar_base(pane));
}

// The child window of the log table drawn inside `window` (in a child
// window of it, at any depth).
inline ImGuiWindow* table_window(ImGuiWindow* window) {
    if (!window) return nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || std::string_view(w->Name).find("##log_data_table") == std::string_view::npos) continue;
        for (ImGuiWindow* up = w->ParentWindow; up; up = up->ParentWindow)
            if (up == window) return w;
    }
    return nullptr;
}

// The ImGui table of the rows in a table window, as drawn in the last frame.
inline ImGuiTable* rows_of(ImGuiWindow* table) {
    for (int n = 0; n < GImGui->Tables.GetMapSize(); ++n)
        if (ImGuiTable* t = GImGui->Tables.TryGetMapData(n);
            t && t->OuterWindow == table && t->LastFrameActive == GImGui->FrameCount)
            return t;
    return nullptr;
}

// The middle of the cell of `row` (counted from the first visible row) in
// `column` (-1: the last one, a text cell) of the table in `table`; with
// `start`, its left end a few points in (a line number, an icon).
inline ImVec2 cell(ImGuiWindow* table, int row, int column = -1, bool start = false) {
    ImGuiTable* rows = rows_of(table);
    if (!rows) return {-1000, -1000};
    const ImGuiTableColumn& c = rows->Columns[column < 0 ? rows->ColumnsCount - 1 : column];
    const float header = std::max(LogDataTable::header_height(), ImGui::GetTextLineHeight());
    const float y = table->Pos.y + header + LogDataTable::row_pitch() * (float(row) + 0.5f);
    return {start ? c.MinX + ImGui::GetStyle().CellPadding.x + 3.0f : (c.MinX + c.MaxX) * 0.5f, y};
}

}  // namespace log_view_parts
