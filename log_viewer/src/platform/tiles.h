#pragma once
// Tiling pane layout on Dear ImGui, the model: a tile map with stable ids,
// tab containers and linear (horizontal/vertical) containers with shares,
// per-tile visibility and simplification, and the tree that holds them.
// Drawing the tree (tab bars with activation, drag to reorder, dividers) and
// the behaviour it is drawn with are in platform/tiles_draw.h, which only the
// units that draw a tree include.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

struct ImRect;

namespace tiles {

template <typename Pane>
class Behavior;

namespace detail {
// Where the last draw put a tile or a tab: an ImRect kept without its header.
struct Area {
    ImVec2 min, max;
};
}  // namespace detail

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

// A tile map with its root, and what its last draw left behind: where tiles
// and tabs were laid out, a tab being dragged, the last active tab of each
// tab container.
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

    // Drawing, defined in platform/tiles_draw.h.
    // Draws into the current window's remaining content region.
    void ui(Behavior<Pane>& b);
    // Simplifies and cleans up the map, lays out and draws the tree in `rect`,
    // then applies the requests made while drawing.
    void ui(Behavior<Pane>& b, ImRect rect);

    // Where a tile and a tab were laid out in the last draw (for hit tests).
    std::optional<ImRect> tile_rect(TileId id) const;
    std::optional<ImRect> tab_rect(TileId id) const;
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
        detail::Area rect;
        std::vector<std::pair<TileId, detail::Area>> tabs;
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

    bool is_ancestor_or_self(TileId maybe_ancestor, TileId id) const {
        std::set<TileId> seen;
        std::optional<TileId> cur = id;
        while (cur && seen.insert(*cur).second) {
            if (*cur == maybe_ancestor) return true;
            cur = tiles.parent_of(*cur);
        }
        return false;
    }

    // The drawing's steps (platform/tiles_draw.h).
    static ImGuiID sub_id(const char* what, TileId id);
    void layout(Behavior<Pane>& b, TileId id, ImRect rect);
    void draw_pane(Behavior<Pane>& b, TileId id, Pane& pane, ImRect rect);
    void layout_tabs(Behavior<Pane>& b, TileId id, const Container& c, const std::vector<TileId>& vis, ImRect rect);
    void layout_linear(Behavior<Pane>& b, TileId id, const Container& c, const std::vector<TileId>& vis, ImRect rect);
    void divider(Behavior<Pane>& b, TileId id, const Container& c, TileId left, TileId right, const ImRect& a,
                 const ImRect& z, bool horiz);
    void handle_drag(Behavior<Pane>& b);
    void apply_requests(Behavior<Pane>& b);

    std::string id_;
    std::map<TileId, detail::Area> rects_;
    std::map<TileId, detail::Area> tab_rects_;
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
