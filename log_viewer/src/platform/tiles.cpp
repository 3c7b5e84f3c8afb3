#include "platform/tiles.h"

namespace tiles {

std::string to_string(TileId id) { return fmt::format("TileId({})", id.value); }

Container Container::tabs(std::vector<TileId> children) {
    Container c;
    c.kind = ContainerKind::Tabs;
    c.children = std::move(children);
    if (!c.children.empty()) c.active = c.children.front();
    return c;
}

Container Container::horizontal(std::vector<TileId> children) {
    Container c;
    c.kind = ContainerKind::Horizontal;
    c.children = std::move(children);
    return c;
}

Container Container::vertical(std::vector<TileId> children) {
    Container c;
    c.kind = ContainerKind::Vertical;
    c.children = std::move(children);
    return c;
}

bool Container::has_child(TileId id) const { return std::find(children.begin(), children.end(), id) != children.end(); }

float Container::share(TileId child) const {
    auto it = shares.find(child);
    return it == shares.end() ? 1.0f : it->second;
}

void Container::add_child(TileId child) {
    children.push_back(child);
    if (is_tabs()) active = child;
}

void Container::remove_child(TileId child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    const auto index = static_cast<std::size_t>(it - children.begin());
    children.erase(it);
    shares.erase(child);
    if (active == child) {
        // The neighbour that takes the closed tab's place, else the one before.
        if (children.empty()) active.reset();
        else active = children[std::min(index, children.size() - 1)];
    }
}

TabResponse tab_button(ImGuiID id, ImVec2 size) {
    TabResponse r;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    r.rect = ImRect(pos, {pos.x + size.x, pos.y + size.y});
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(r.rect, id)) return r;
    bool held = false;
    r.clicked = ImGui::ButtonBehavior(r.rect, id, &r.hovered, &held,
                                      ImGuiButtonFlags_PressedOnClick | ImGuiButtonFlags_AllowItemOverlap);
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
        const float e = rect.GetWidth() * 0.25f;
        dl->AddLine({c.x - e, c.y - e}, {c.x + e, c.y + e}, color, 1.0f);
        dl->AddLine({c.x + e, c.y - e}, {c.x - e, c.y + e}, color, 1.0f);
    }
    return pressed;
}

}  // namespace tiles
