/*
 * Hit areas for tab bars: a tab's own area placed at the cursor, a bare button over a given rect,
 * and a close button built on it that paints a cross. A clipped item returns all-false state.
 */
#include "platform/tiles_draw.h"

namespace tiles {

TabResponse tab_button(ImGuiID id, ImVec2 size) {
    TabResponse r;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    r.rect = ImRect(pos, {pos.x + size.x, pos.y + size.y});
    // The layout space is claimed before the clip test, so following tabs keep their positions
    // even when this one is off-screen.
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(r.rect, id)) return r;
    bool held = false;
    r.clicked = ImGui::ButtonBehavior(r.rect, id, &r.hovered, &held,
                                      ImGuiButtonFlags_PressedOnClick | ImGuiButtonFlags_AllowItemOverlap);
    // Lets the close button, added later over this tab, take the hover instead of the tab.
    ImGui::SetItemAllowOverlap();
    r.dragged = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    return r;
}

ButtonState sense_button(ImGuiID id, const ImRect& rect, ImGuiMouseCursor hover_cursor) {
    ButtonState s;
    if (!ImGui::ItemAdd(rect, id)) return s;
    s.clicked = ImGui::ButtonBehavior(rect, id, &s.hovered, &s.held);
    if (s.hovered) ImGui::SetMouseCursor(hover_cursor);
    return s;
}

bool tab_close_button(ImGuiID id, const ImRect& rect, ImU32 color, bool draw_cross) {
    const auto [pressed, hovered, held] = sense_button(id, rect);
    if (draw_cross) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (hovered)
            dl->AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                              2.0f);
        const ImVec2 c = rect.GetCenter();
        // A 16-wide rect gives e = 4, so each stroke spans 8 pixels through the centre.
        const float e = rect.GetWidth() * 0.25f;
        dl->AddLine({c.x - e, c.y - e}, {c.x + e, c.y + e}, color, 1.0f);
        dl->AddLine({c.x + e, c.y - e}, {c.x - e, c.y + e}, color, 1.0f);
    }
    return pressed;
}

}  // namespace tiles
