#pragma once
// Tiling pane layout on Dear ImGui: a tile map with stable ids, tab containers
// and linear (horizontal/vertical) containers with shares, per-tile
// visibility, simplification, tab bars with activation, drag to reorder and
// dividers. Whatever the user asks for while the tree draws (activate, move,
// close, resize) is queued and applied after the drawing, never while the
// layout iterates over the map.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace tiles {

// Identifies a tile within one tile map; never reused by that map.
struct TileId {
    std::uint64_t value = 0;
    auto operator<=>(const TileId&) const = default;
};

std::string to_string(TileId id);  // "TileId(7)"

enum class ContainerKind { Tabs, Horizontal, Vertical };

// A tab container (one active child) or a linear container (children side by
// side in proportion to their shares; a child without a share has 1.0).
struct Container {
    ContainerKind kind = ContainerKind::Tabs;
    std::vector<TileId> children;
    std::optional<TileId> active;     // tabs only
    std::map<TileId, float> shares;   // linear only

    static Container tabs(std::vector<TileId> children);
    static Container horizontal(std::vector<TileId> children);
    static Container vertical(std::vector<TileId> children);

    bool is_tabs() const { return kind == ContainerKind::Tabs; }
    bool is_linear() const { return kind != ContainerKind::Tabs; }
    bool has_child(TileId id) const;
    float share(TileId child) const;
    void set_share(TileId child, float share) { shares[child] = share; }
    // Appends; in a tab container the new child becomes the active tab.
    void add_child(TileId child);
    void remove_child(TileId child);
};

template <typename Pane>
struct Tile {
    std::variant<Pane, Container> kind;

    bool is_pane() const { return std::holds_alternative<Pane>(kind); }
    Pane* pane() { return std::get_if<Pane>(&kind); }
    const Pane* pane() const { return std::get_if<Pane>(&kind); }
    Container* container() { return std::get_if<Container>(&kind); }
    const Container* container() const { return std::get_if<Container>(&kind); }
};

// The tile map. Iteration (ids(), begin/end) runs in ascending id order,
// which is insertion order.
template <typename Pane>
class Tiles {
public:
    using Map = std::map<TileId, Tile<Pane>>;

    TileId insert_pane(Pane pane) { return insert(Tile<Pane>{std::move(pane)}); }
    TileId insert_container(Container c) { return insert(Tile<Pane>{std::move(c)}); }
    TileId insert_tab_tile(std::vector<TileId> children) { return insert_container(Container::tabs(std::move(children))); }
    TileId insert_horizontal_tile(std::vector<TileId> children) {
        return insert_container(Container::horizontal(std::move(children)));
    }
    TileId insert_vertical_tile(std::vector<TileId> children) {
        return insert_container(Container::vertical(std::move(children)));
    }

    Tile<Pane>* get(TileId id) {
        auto it = map_.find(id);
        return it == map_.end() ? nullptr : &it->second;
    }
    const Tile<Pane>* get(TileId id) const {
        auto it = map_.find(id);
        return it == map_.end() ? nullptr : &it->second;
    }
    Pane* get_pane(TileId id) {
        auto* t = get(id);
        return t ? t->pane() : nullptr;
    }
    const Pane* get_pane(TileId id) const {
        auto* t = get(id);
        return t ? t->pane() : nullptr;
    }
    Container* get_container(TileId id) {
        auto* t = get(id);
        return t ? t->container() : nullptr;
    }
    const Container* get_container(TileId id) const {
        auto* t = get(id);
        return t ? t->container() : nullptr;
    }
    bool contains(TileId id) const { return map_.count(id) != 0; }

    // Takes the tile out of the map alone; parents keep a dangling reference
    // until the next simplification drops it.
    std::optional<Tile<Pane>> remove(TileId id) {
        auto it = map_.find(id);
        if (it == map_.end()) return std::nullopt;
        std::optional<Tile<Pane>> out(std::move(it->second));
        map_.erase(it);
        invisible_.erase(id);
        return out;
    }

    bool is_visible(TileId id) const { return invisible_.count(id) == 0; }
    void set_visible(TileId id, bool visible) {
        if (visible) invisible_.erase(id);
        else invisible_.insert(id);
    }

    // The container whose children list holds `id`.
    std::optional<TileId> parent_of(TileId id) const {
        for (const auto& [pid, tile] : map_)
            if (auto* c = tile.container(); c && c->has_child(id)) return pid;
        return std::nullopt;
    }

    std::vector<TileId> ids() const {
        std::vector<TileId> out;
        out.reserve(map_.size());
        for (const auto& kv : map_) out.push_back(kv.first);
        return out;
    }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    typename Map::iterator begin() { return map_.begin(); }
    typename Map::iterator end() { return map_.end(); }
    typename Map::const_iterator begin() const { return map_.begin(); }
    typename Map::const_iterator end() const { return map_.end(); }

private:
    TileId insert(Tile<Pane> t) {
        TileId id{next_id_++};
        map_.emplace(id, std::move(t));
        return id;
    }

    Map map_;
    std::set<TileId> invisible_;
    std::uint64_t next_id_ = 1;
};

// Applied at the start of every draw. Defaults: everything on except
// all_panes_must_have_tabs.
struct SimplificationOptions {
    bool prune_empty_tabs = true;
    bool prune_empty_containers = true;
    bool prune_single_child_tabs = true;
    bool prune_single_child_containers = true;
    bool all_panes_must_have_tabs = false;
    bool join_nested_linear_containers = true;
};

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

template <typename Pane>
class Tree {
public:
    explicit Tree(std::string id) : id_(std::move(id)) {}
    Tree(std::string id, TileId root, Tiles<Pane> tiles) : tiles(std::move(tiles)), root(root), id_(std::move(id)) {}
    Tree(Tree&&) noexcept = default;
    Tree& operator=(Tree&&) noexcept = default;

    Tiles<Pane> tiles;
    std::optional<TileId> root;

    const std::string& id() const { return id_; }

    bool is_root_visible() const { return root && tiles.contains(*root) && tiles.is_visible(*root); }
    void set_visible(TileId id, bool visible) { tiles.set_visible(id, visible); }
    bool is_visible(TileId id) const { return tiles.is_visible(id); }

    // Visible tiles on screen from the root down, depth first: the active
    // child of each tab container, every visible child of a linear one.
    std::vector<TileId> active_tiles() const {
        std::vector<TileId> out;
        if (is_root_visible()) collect_active(*root, out);
        return out;
    }

    // Makes `id` the active tab of its tab container and every ancestor the
    // active tab of its own. False when `id` is not in the map.
    bool make_active(TileId id) {
        if (!tiles.contains(id)) return false;
        TileId cur = id;
        std::set<TileId> seen{cur};
        while (auto parent = tiles.parent_of(cur)) {
            if (auto* c = tiles.get_container(*parent); c && c->is_tabs()) c->active = cur;
            cur = *parent;
            if (!seen.insert(cur).second) break;
        }
        return true;
    }

    // Removes `id` with everything beneath it and unlinks it from its parent.
    // Returns the panes taken out, so their owner can close them.
    std::vector<Pane> remove_recursively(TileId id) {
        std::vector<Pane> panes;
        if (auto parent = tiles.parent_of(id))
            if (auto* c = tiles.get_container(*parent)) c->remove_child(id);
        remove_subtree(id, panes);
        return panes;
    }

    // Applies the options; also drops references to tiles no longer in the map.
    void simplify(const SimplificationOptions& o) {
        if (!root) return;
        auto r = simplify_tile(*root, o);
        if (r.action == Action::Remove) root.reset();
        else if (r.action == Action::Replace) root = r.with;
        if (root && o.all_panes_must_have_tabs) {
            if (auto* t = tiles.get(*root); t && t->is_pane()) root = tiles.insert_tab_tile({*root});
        }
    }

    // Drops every tile the root does not reach (all of them without a root).
    void gc() {
        std::set<TileId> reach;
        if (root && tiles.contains(*root)) mark(*root, reach);
        for (TileId id : tiles.ids())
            if (!reach.count(id)) tiles.remove(id);
    }

    // Draws into the current window's remaining content region.
    void ui(Behavior<Pane>& b) {
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        ui(b, ImRect(pos, {pos.x + avail.x, pos.y + avail.y}));
        ImGui::SetCursorScreenPos(pos);
        ImGui::Dummy(avail);
    }

    // Simplifies and cleans up the map, lays out and draws the tree in `rect`,
    // then applies the requests made while drawing.
    void ui(Behavior<Pane>& b, ImRect rect) {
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

    // Where a tile and a tab were laid out in the last draw (for hit tests).
    std::optional<ImRect> tile_rect(TileId id) const {
        auto it = rects_.find(id);
        return it == rects_.end() ? std::nullopt : std::optional<ImRect>(it->second);
    }
    std::optional<ImRect> tab_rect(TileId id) const {
        auto it = tab_rects_.find(id);
        return it == tab_rects_.end() ? std::nullopt : std::optional<ImRect>(it->second);
    }
    std::optional<TileId> dragged_tile() const { return dragged_; }

private:
    enum class Action { Keep, Remove, Replace };
    struct Simplified {
        Action action = Action::Keep;
        TileId with{};
    };
    struct Request {
        enum Kind { Activate, Move, Close, Shares } kind;
        TileId container{};
        TileId tile{};
        std::size_t index = 0;
        TileId other{};
        float share = 0, other_share = 0;
    };
    struct Bar {
        TileId container;
        ImRect rect;
        std::vector<std::pair<TileId, ImRect>> tabs;
    };

    void collect_active(TileId id, std::vector<TileId>& out) const {
        const auto* t = tiles.get(id);
        if (!t || !tiles.is_visible(id)) return;
        out.push_back(id);
        const auto* c = t->container();
        if (!c) return;
        if (c->is_tabs()) {
            if (auto a = visible_active(*c)) collect_active(*a, out);
        } else {
            for (TileId ch : c->children) collect_active(ch, out);
        }
    }

    std::optional<TileId> visible_active(const Container& c) const {
        if (c.active && c.has_child(*c.active) && tiles.contains(*c.active) && tiles.is_visible(*c.active)) return c.active;
        for (TileId ch : c.children)
            if (tiles.contains(ch) && tiles.is_visible(ch)) return ch;
        return std::nullopt;
    }

    void mark(TileId id, std::set<TileId>& reach) const {
        if (!reach.insert(id).second) return;
        if (const auto* c = tiles.get_container(id))
            for (TileId ch : c->children)
                if (tiles.contains(ch)) mark(ch, reach);
    }

    void remove_subtree(TileId id, std::vector<Pane>& panes) {
        auto t = tiles.remove(id);
        if (!t) return;
        if (auto* p = t->pane()) panes.push_back(std::move(*p));
        else
            for (TileId ch : t->container()->children) remove_subtree(ch, panes);
    }

    Simplified simplify_tile(TileId id, const SimplificationOptions& o) {
        Tile<Pane>* t = tiles.get(id);
        if (!t) return {Action::Remove};
        if (t->is_pane()) return {};
        // Children first; `t` stays valid because map nodes never move.
        const std::vector<TileId> old = t->container()->children;
        std::vector<TileId> kept;
        for (TileId ch : old) {
            auto r = simplify_tile(ch, o);
            Container& c = *tiles.get_container(id);
            if (r.action == Action::Remove) {
                tiles.remove(ch);
                c.shares.erase(ch);
                if (c.active == ch) c.active.reset();
            } else if (r.action == Action::Replace) {
                kept.push_back(r.with);
                if (auto s = c.shares.find(ch); s != c.shares.end()) {
                    c.shares[r.with] = s->second;
                    c.shares.erase(ch);
                }
                if (c.active == ch) c.active = r.with;
            } else {
                kept.push_back(ch);
            }
        }
        Container& c = *tiles.get_container(id);
        c.children = std::move(kept);

        if (c.is_linear() && o.join_nested_linear_containers) join_nested(c);
        if (c.is_linear() && o.all_panes_must_have_tabs) {
            for (TileId& ch : c.children) {
                if (!tiles.get(ch)->is_pane()) continue;
                TileId wrap = tiles.insert_tab_tile({ch});
                if (auto s = c.shares.find(ch); s != c.shares.end()) {
                    c.shares[wrap] = s->second;
                    c.shares.erase(s);
                }
                ch = wrap;
            }
        }
        for (auto it = c.shares.begin(); it != c.shares.end();)
            it = c.has_child(it->first) ? std::next(it) : c.shares.erase(it);
        if (c.is_tabs() && c.active && !c.has_child(*c.active)) c.active.reset();
        if (c.is_tabs() && !c.active && !c.children.empty()) c.active = c.children.front();

        if (c.children.empty()) {
            if (c.is_tabs() ? o.prune_empty_tabs : o.prune_empty_containers) return {Action::Remove};
        } else if (c.children.size() == 1) {
            TileId only = c.children.front();
            bool prune = c.is_tabs() ? o.prune_single_child_tabs : o.prune_single_child_containers;
            if (c.is_tabs() && o.all_panes_must_have_tabs && tiles.get(only)->is_pane()) prune = false;
            if (prune) {
                if (!tiles.is_visible(id)) tiles.set_visible(only, false);
                tiles.remove(id);
                return {Action::Replace, only};
            }
        }
        return {};
    }

    // Splices linear children of the same direction into `c`, splitting each
    // child's share among its own children in proportion.
    void join_nested(Container& c) {
        std::vector<TileId> out;
        std::map<TileId, float> shares;
        for (TileId ch : c.children) {
            Container* inner = tiles.get_container(ch);
            if (inner && inner->kind == c.kind && tiles.is_visible(ch)) {
                float total = 0;
                for (TileId g : inner->children) total += inner->share(g);
                for (TileId g : inner->children) {
                    out.push_back(g);
                    shares[g] = total > 0 ? c.share(ch) * inner->share(g) / total : 1.0f;
                }
                tiles.remove(ch);
            } else {
                out.push_back(ch);
                if (auto s = c.shares.find(ch); s != c.shares.end()) shares[ch] = s->second;
            }
        }
        c.children = std::move(out);
        c.shares = std::move(shares);
    }

    static ImGuiID sub_id(const char* what, TileId id) {
        return ImGui::GetID(fmt::format("{}_{}", what, id.value).c_str());
    }

    void layout(Behavior<Pane>& b, TileId id, ImRect rect) {
        Tile<Pane>* t = tiles.get(id);
        if (!t || !tiles.is_visible(id)) return;
        rects_[id] = rect;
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

    void draw_pane(Behavior<Pane>& b, TileId id, Pane& pane, ImRect rect) {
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

    void layout_tabs(Behavior<Pane>& b, TileId id, const Container& c, const std::vector<TileId>& vis, ImRect rect) {
        TileId active = vis.front();
        if (c.active && std::find(vis.begin(), vis.end(), *c.active) != vis.end()) active = *c.active;
        const float h = std::min(b.tab_bar_height(), rect.GetHeight());
        ImRect bar(rect.Min, {rect.Max.x, rect.Min.y + h});
        Bar record{id, bar, {}};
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
                    tab_rects_[ch] = r.rect;
                    record.tabs.emplace_back(ch, r.rect);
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

    void layout_linear(Behavior<Pane>& b, TileId id, const Container& c, const std::vector<TileId>& vis, ImRect rect) {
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

    void divider(Behavior<Pane>& b, TileId id, const Container& c, TileId left, TileId right, const ImRect& a,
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

    void handle_drag(Behavior<Pane>& b) {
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
            if (!bar.rect.Contains(mouse)) continue;
            std::size_t index = 0;
            marker_x = bar.rect.Min.x;
            for (const auto& [tab, r] : bar.tabs) {
                if (tab == *dragged_) continue;
                if (r.GetCenter().x < mouse.x) {
                    ++index;
                    marker_x = r.Max.x;
                }
            }
            target = {bar.container, index};
            marker_bar = bar.rect;
            break;
        }
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImVec2 size = tab_rects_.count(*dragged_) ? tab_rects_[*dragged_].GetSize() : ImVec2(120, b.tab_bar_height());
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

    bool is_ancestor_or_self(TileId maybe_ancestor, TileId id) const {
        std::set<TileId> seen;
        std::optional<TileId> cur = id;
        while (cur && seen.insert(*cur).second) {
            if (*cur == maybe_ancestor) return true;
            cur = tiles.parent_of(*cur);
        }
        return false;
    }

    void apply_requests(Behavior<Pane>& b) {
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

    std::string id_;
    std::map<TileId, ImRect> rects_;
    std::map<TileId, ImRect> tab_rects_;
    std::vector<Bar> bars_;
    std::vector<Request> requests_;
    std::map<TileId, TileId> last_active_;  // per tab container, for scrolling
    std::optional<TileId> dragged_;
    bool drag_moved_ = false;
};

}  // namespace tiles

// Formats as "TileId(7)"; "{:?}" (the debug form) gives the same.
template <>
struct fmt::formatter<tiles::TileId> {
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '?') ++it;
        return it;
    }
    template <typename Ctx>
    auto format(tiles::TileId id, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "TileId({})", id.value);
    }
};
