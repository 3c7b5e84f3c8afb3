#pragma once
// Drawing a tile tree (platform/tiles.h): tab bars with activation, drag to
// reorder and dividers, and the behaviour a tree is drawn with. Whatever the
// user asks for while the tree draws (activate, move, close, resize) is
// queued and applied after the drawing, never while the layout iterates over
// the map.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/tiles.h"

namespace tiles {

// What a pane asks of the layout after drawing itself.
enum class UiResponse { None, DragStarted };

struct TabState {
    bool active = false;
    bool is_being_dragged = false;
    bool closable = false;
};

// What a tab reports; the layout activates on `clicked`, starts a drag on
// `dragged` and queues a close on `close_requested`.
struct TabResponse {
    ImRect rect;
    bool hovered = false;
    bool clicked = false;
    bool dragged = false;
    bool close_requested = false;
};

struct Stroke {
    float width = 0.0f;
    ImU32 color = 0;
};

// Places the sensing item of a tab at the cursor: `size` wide and high,
// activates on press, reports a drag past the drag threshold while held, and
// lets a later item (a close button) overlap it.
TabResponse tab_button(ImGuiID id, ImVec2 size);
// The id of a part of a tab, e.g. combine_id(tab_id, "close_button").
inline ImGuiID combine_id(ImGuiID base, const char* part) { return ImHashStr(part, 0, base); }
struct ButtonState {
    bool clicked = false;
    bool hovered = false;
    bool held = false;
};
// A sensing item over `rect` (no layout, nothing painted) that clicks on
// release, for buttons a behaviour paints itself; shows `hover_cursor` while
// hovered.
ButtonState sense_button(ImGuiID id, const ImRect& rect, ImGuiMouseCursor hover_cursor = ImGuiMouseCursor_Hand);
// A square close button over `rect` drawing a cross in `color`; true when clicked.
bool tab_close_button(ImGuiID id, const ImRect& rect, ImU32 color, bool draw_cross = true);

template <typename Pane>
class Behavior {
public:
    virtual ~Behavior() = default;

    // Draws a pane inside its own child window filling the pane's rectangle.
    virtual UiResponse pane_ui(TileId tile, Pane& pane) = 0;
    virtual std::string tab_title_for_pane(const Pane& pane) = 0;

    virtual std::string tab_title_for_tile(const Tiles<Pane>& tiles, TileId tile) {
        const auto* t = tiles.get(tile);
        if (!t) return "MISSING TILE";
        if (const auto* p = t->pane()) return tab_title_for_pane(*p);
        switch (t->container()->kind) {
            case ContainerKind::Tabs: return "Tabs";
            case ContainerKind::Horizontal: return "Horizontal";
            case ContainerKind::Vertical: return "Vertical";
        }
        return "";
    }

    // Draws one tab at the cursor, inside the tab bar's child window, taking
    // the bar's whole height. `id` is unique to this tab and stable.
    virtual TabResponse tab_ui(const Tiles<Pane>& tiles, ImGuiID id, TileId tile, const TabState& state) {
        const std::string title = tab_title_for_tile(tiles, tile);
        const ImVec2 text = ImGui::CalcTextSize(title.c_str());
        const float pad = 8.0f;
        const float close = state.closable ? text.y : 0.0f;
        const float close_gap = state.closable ? pad * 0.5f : 0.0f;
        const float width = text.x + 2 * pad + close + close_gap;
        TabResponse r = tab_button(id, {width, ImGui::GetContentRegionAvail().y});
        if (r.hovered) {
            if (auto tip = tab_hover_text(tiles, tile)) {
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(tip->c_str());
                ImGui::EndTooltip();
            }
        }
        if (has_tab_context_menu(tiles, tile) && ImGui::BeginPopupContextItem()) {
            tab_context_menu(tiles, tile);
            ImGui::EndPopup();
        }
        if (state.is_being_dragged || !ImGui::IsRectVisible(r.rect.Min, r.rect.Max)) return r;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (ImU32 bg = tab_bg_color(tiles, tile, state); bg & IM_COL32_A_MASK) dl->AddRectFilled(r.rect.Min, r.rect.Max, bg);
        if (Stroke s = tab_outline_stroke(tiles, tile, state); s.width > 0)
            dl->AddRect(r.rect.Min, r.rect.Max, s.color, 0.0f, 0, s.width);
        const ImU32 fg = tab_text_color(tiles, tile, state);
        const ImVec2 pos{r.rect.Min.x + pad, r.rect.Min.y + (r.rect.GetHeight() - text.y) * 0.5f};
        dl->AddText(pos, fg, title.c_str(), title.c_str() + title.size());
        if (state.closable) {
            ImVec2 cmin{pos.x + text.x + close_gap, pos.y};
            ImRect cr(cmin, {cmin.x + close, cmin.y + close});
            if (tab_close_button(combine_id(id, "close_button"), cr, fg)) r.close_requested = true;
        }
        return r;
    }

    virtual bool is_tab_closable(const Tiles<Pane>&, TileId) { return false; }
    // Asked after the frame's drawing, before a tab closed by its close button
    // is removed; false keeps the tab.
    virtual bool on_tab_close(Tiles<Pane>&, TileId) { return true; }
    virtual std::optional<std::string> tab_hover_text(const Tiles<Pane>&, TileId) { return std::nullopt; }
    virtual bool has_tab_context_menu(const Tiles<Pane>&, TileId) { return false; }
    // Drawn inside the tab's open context popup.
    virtual void tab_context_menu(const Tiles<Pane>&, TileId) {}

    virtual float tab_bar_height() { return 24.0f; }
    virtual ImU32 tab_bar_color() { return ImGui::GetColorU32(ImGuiCol_TitleBg); }
    virtual ImU32 tab_bg_color(const Tiles<Pane>&, TileId, const TabState& state) {
        return state.active ? ImGui::GetColorU32(ImGuiCol_TabActive) : 0;
    }
    virtual ImU32 tab_text_color(const Tiles<Pane>&, TileId, const TabState& state) {
        return ImGui::GetColorU32(state.active ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    }
    virtual Stroke tab_outline_stroke(const Tiles<Pane>&, TileId, const TabState&) {
        return {1.0f, ImGui::GetColorU32(ImGuiCol_Border)};
    }
    virtual ImU32 drag_preview_color() { return ImGui::GetColorU32(ImGuiCol_DragDropTarget, 0.5f); }

    // Inner margin of the child window each pane draws in.
    virtual ImVec2 pane_padding(TileId) { return {0.0f, 0.0f}; }
    // Flags of the child window each pane draws in.
    virtual ImGuiWindowFlags pane_window_flags(TileId) {
        return ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    }

    // Width of the draggable gap between the children of a linear container.
    virtual float gap_width() { return 4.0f; }
    // A divider never makes a child smaller than this.
    virtual float min_size() { return 32.0f; }

    virtual SimplificationOptions simplification_options() { return {}; }
};


// ---- Tree<Pane>'s drawing -----------------------------------------------------

template <typename Pane>
void Tree<Pane>::ui(Behavior<Pane>& b) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ui(b, ImRect(pos, {pos.x + avail.x, pos.y + avail.y}));
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(avail);
}

template <typename Pane>
void Tree<Pane>::ui(Behavior<Pane>& b, ImRect rect) {
    simplify(b.simplification_options());
    gc();
    rects_.clear();
    tab_rects_.clear();
    bars_.clear();
    requests_.clear();
    ImGui::PushID(id_.c_str());
    if (is_root_visible()) layout(b, *root, rect);
    handle_drag(b);
    ImGui::PopID();
    apply_requests(b);
}

template <typename Pane>
std::optional<ImRect> Tree<Pane>::tile_rect(TileId id) const {
    auto it = rects_.find(id);
    return it == rects_.end() ? std::nullopt : std::optional<ImRect>(ImRect(it->second.min, it->second.max));
}

template <typename Pane>
std::optional<ImRect> Tree<Pane>::tab_rect(TileId id) const {
    auto it = tab_rects_.find(id);
    return it == tab_rects_.end() ? std::nullopt : std::optional<ImRect>(ImRect(it->second.min, it->second.max));
}

template <typename Pane>
ImGuiID Tree<Pane>::sub_id(const char* what, TileId id) {
    return ImGui::GetID(fmt::format("{}_{}", what, id.value).c_str());
}

template <typename Pane>
void Tree<Pane>::layout(Behavior<Pane>& b, TileId id, ImRect rect) {
    Tile<Pane>* t = tiles.get(id);
    if (!t || !tiles.is_visible(id)) return;
    rects_[id] = detail::Area{rect.Min, rect.Max};
    if (Pane* p = t->pane()) {
        draw_pane(b, id, *p, rect);
        return;
    }
    // A copy: nothing structural changes while drawing, but stay safe if a
    // pane's drawing changes the container's fields.
    const Container c = *t->container();
    std::vector<TileId> vis;
    for (TileId ch : c.children)
        if (tiles.contains(ch) && tiles.is_visible(ch)) vis.push_back(ch);
    if (vis.empty()) return;
    if (c.is_tabs()) layout_tabs(b, id, c, vis, rect);
    else layout_linear(b, id, c, vis, rect);
}

template <typename Pane>
void Tree<Pane>::draw_pane(Behavior<Pane>& b, TileId id, Pane& pane, ImRect rect) {
    if (rect.GetWidth() < 1.0f || rect.GetHeight() < 1.0f) return;
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, b.pane_padding(id));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    const bool open = ImGui::BeginChild(sub_id("pane", id), rect.GetSize(), false, b.pane_window_flags(id));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    UiResponse r = UiResponse::None;
    if (open) r = b.pane_ui(id, pane);
    ImGui::EndChild();
    if (r == UiResponse::DragStarted && !dragged_) dragged_ = id;
}

template <typename Pane>
void Tree<Pane>::layout_tabs(Behavior<Pane>& b, TileId id, const Container& c, const std::vector<TileId>& vis,
                             ImRect rect) {
    TileId active = vis.front();
    if (c.active && std::find(vis.begin(), vis.end(), *c.active) != vis.end()) active = *c.active;
    const float h = std::min(b.tab_bar_height(), rect.GetHeight());
    ImRect bar(rect.Min, {rect.Max.x, rect.Min.y + h});
    Bar record{id, {bar.Min, bar.Max}, {}};
    if (bar.GetWidth() >= 1.0f && h >= 1.0f) {
        ImGui::SetCursorScreenPos(bar.Min);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
        const bool open =
            ImGui::BeginChild(sub_id("tab_bar", id), bar.GetSize(), false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                  ImGuiWindowFlags_NoMove);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        if (open) {
            ImGui::GetWindowDrawList()->AddRectFilled(bar.Min, bar.Max, b.tab_bar_color());
            bool first = true;
            for (TileId ch : vis) {
                if (!first) ImGui::SameLine(0, 0);
                first = false;
                TabState st;
                st.active = ch == active;
                st.is_being_dragged = dragged_ == ch && drag_moved_;
                st.closable = b.is_tab_closable(tiles, ch);
                const ImGuiID tab_id = sub_id("tab", ch);
                TabResponse r = b.tab_ui(tiles, tab_id, ch, st);
                // A newly active tab (added, moved or picked) is scrolled into view.
                if (st.active && last_active_[id] != ch) {
                    ImGui::SetScrollHereX(0.5f);
                    last_active_[id] = ch;
                }
                tab_rects_[ch] = {r.rect.Min, r.rect.Max};
                record.tabs.emplace_back(ch, detail::Area{r.rect.Min, r.rect.Max});
                if (r.clicked && ch != active) requests_.push_back({Request::Activate, id, ch});
                if (r.dragged && !dragged_) dragged_ = ch;
                if (r.close_requested) requests_.push_back({Request::Close, id, ch});
            }
            // Tabs that overflow the bar scroll sideways with the wheel.
            const ImGuiIO& io = ImGui::GetIO();
            if (ImGui::IsWindowHovered() && (io.MouseWheel != 0 || io.MouseWheelH != 0))
                ImGui::SetScrollX(ImGui::GetScrollX() - (io.MouseWheel + io.MouseWheelH) * 30.0f);
        }
        ImGui::EndChild();
    }
    bars_.push_back(std::move(record));
    layout(b, active, ImRect({rect.Min.x, bar.Max.y}, rect.Max));
}

template <typename Pane>
void Tree<Pane>::layout_linear(Behavior<Pane>& b, TileId id, const Container& c, const std::vector<TileId>& vis,
                               ImRect rect) {
    const bool horiz = c.kind == ContainerKind::Horizontal;
    const float gap = b.gap_width();
    const float length = horiz ? rect.GetWidth() : rect.GetHeight();
    const float avail = std::max(0.0f, length - gap * float(vis.size() - 1));
    float total = 0;
    for (TileId ch : vis) total += std::max(0.0f, c.share(ch));
    if (total <= 0) total = 1;
    std::vector<ImRect> parts;
    float at = horiz ? rect.Min.x : rect.Min.y;
    for (TileId ch : vis) {
        const float size = avail * std::max(0.0f, c.share(ch)) / total;
        parts.push_back(horiz ? ImRect({at, rect.Min.y}, {at + size, rect.Max.y})
                              : ImRect({rect.Min.x, at}, {rect.Max.x, at + size}));
        at += size + gap;
    }
    for (std::size_t i = 0; i < vis.size(); ++i) layout(b, vis[i], parts[i]);
    for (std::size_t i = 0; i + 1 < vis.size(); ++i) divider(b, id, c, vis[i], vis[i + 1], parts[i], parts[i + 1], horiz);
}

template <typename Pane>
void Tree<Pane>::divider(Behavior<Pane>& b, TileId id, const Container& c, TileId left, TileId right, const ImRect& a,
             const ImRect& z, bool horiz) {
    ImRect bb = horiz ? ImRect({a.Max.x, a.Min.y}, {z.Min.x, a.Max.y}) : ImRect({a.Min.x, a.Max.y}, {a.Max.x, z.Min.y});
    if (bb.GetWidth() <= 0 || bb.GetHeight() <= 0) return;
    const ImGuiID did = ImGui::GetID(fmt::format("divider_{}_{}", id.value, left.value).c_str());
    if (!ImGui::ItemAdd(bb, did)) return;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(bb, did, &hovered, &held, ImGuiButtonFlags_None);
    if (hovered || held) ImGui::SetMouseCursor(horiz ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    const ImU32 col =
        ImGui::GetColorU32(held ? ImGuiCol_SeparatorActive : hovered ? ImGuiCol_SeparatorHovered : ImGuiCol_Separator);
    const ImVec2 ctr = bb.GetCenter();
    if (horiz) ImGui::GetWindowDrawList()->AddLine({ctr.x, bb.Min.y}, {ctr.x, bb.Max.y}, col);
    else ImGui::GetWindowDrawList()->AddLine({bb.Min.x, ctr.y}, {bb.Max.x, ctr.y}, col);
    if (!held) return;
    // Both sides keep their summed share; the divider follows the pointer.
    const float start = horiz ? a.Min.x : a.Min.y;
    const float both = horiz ? a.GetWidth() + z.GetWidth() : a.GetHeight() + z.GetHeight();
    if (both <= 0) return;
    const float mouse = horiz ? ImGui::GetIO().MousePos.x : ImGui::GetIO().MousePos.y;
    const float gap = horiz ? bb.GetWidth() : bb.GetHeight();
    const float lo = std::min(b.min_size(), both * 0.5f);
    const float first = std::clamp(mouse - start - gap * 0.5f, lo, both - lo);
    const float sum = c.share(left) + c.share(right);
    Request r{Request::Shares, id, left};
    r.other = right;
    r.share = sum * first / both;
    r.other_share = sum - r.share;
    requests_.push_back(r);
}

template <typename Pane>
void Tree<Pane>::handle_drag(Behavior<Pane>& b) {
    if (!dragged_) return;
    if (!tiles.contains(*dragged_)) {
        dragged_.reset();
        drag_moved_ = false;
        return;
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    drag_moved_ = true;
    // Where the tab would land: the bar under the pointer, before the first
    // tab whose centre lies right of it.
    std::optional<std::pair<TileId, std::size_t>> target;
    float marker_x = 0;
    ImRect marker_bar;
    for (const Bar& bar : bars_) {
        if (!ImRect(bar.rect.min, bar.rect.max).Contains(mouse)) continue;
        std::size_t index = 0;
        marker_x = bar.rect.min.x;
        for (const auto& [tab, r] : bar.tabs) {
            if (tab == *dragged_) continue;
            if ((r.min.x + r.max.x) * 0.5f < mouse.x) {
                ++index;
                marker_x = r.max.x;
            }
        }
        target = {bar.container, index};
        marker_bar = ImRect(bar.rect.min, bar.rect.max);
        break;
    }
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    ImVec2 size(120, b.tab_bar_height());
    if (const auto tab = tab_rects_.find(*dragged_); tab != tab_rects_.end())
        size = {tab->second.max.x - tab->second.min.x, tab->second.max.y - tab->second.min.y};
    const ImVec2 pmin{mouse.x - size.x * 0.5f, mouse.y - size.y * 0.5f};
    fg->AddRectFilled(pmin, {pmin.x + size.x, pmin.y + size.y}, b.drag_preview_color());
    const std::string title = b.tab_title_for_tile(tiles, *dragged_);
    fg->AddText({pmin.x + 8, pmin.y + (size.y - ImGui::GetTextLineHeight()) * 0.5f}, ImGui::GetColorU32(ImGuiCol_Text),
                title.c_str(), title.c_str() + title.size());
    if (target) fg->AddLine({marker_x, marker_bar.Min.y}, {marker_x, marker_bar.Max.y}, b.drag_preview_color(), 3.0f);
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    if (target) {
        Request r{Request::Move, target->first, *dragged_};
        r.index = target->second;
        requests_.push_back(r);
    }
    dragged_.reset();
    drag_moved_ = false;
}

template <typename Pane>
void Tree<Pane>::apply_requests(Behavior<Pane>& b) {
    auto reqs = std::move(requests_);
    requests_.clear();
    for (const Request& r : reqs) {
        Container* c = tiles.get_container(r.container);
        switch (r.kind) {
            case Request::Activate:
                if (c && c->has_child(r.tile)) c->active = r.tile;
                break;
            case Request::Shares:
                if (c && c->has_child(r.tile) && c->has_child(r.other)) {
                    c->set_share(r.tile, r.share);
                    c->set_share(r.other, r.other_share);
                }
                break;
            case Request::Move: {
                if (!c || !c->is_tabs() || !tiles.contains(r.tile) || is_ancestor_or_self(r.tile, r.container)) break;
                if (auto from = tiles.parent_of(r.tile))
                    if (auto* fc = tiles.get_container(*from)) fc->remove_child(r.tile);
                c = tiles.get_container(r.container);
                const auto at = c->children.begin() + std::min<std::size_t>(r.index, c->children.size());
                c->children.insert(at, r.tile);
                c->active = r.tile;
                break;
            }
            case Request::Close:
                if (tiles.contains(r.tile) && b.on_tab_close(tiles, r.tile)) remove_recursively(r.tile);
                break;
        }
    }
}

}  // namespace tiles
