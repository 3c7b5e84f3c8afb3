/*
 * Builds containers and keeps a container's children, shares and active tab consistent as children
 * are added and removed.
 */
#include "platform/tiles.h"

#include <algorithm>

namespace tiles {

std::string to_string(TileId id) { return fmt::format("TileId({})", id.value); }

Container Container::tabs(std::vector<TileId> children) {
    Container c;
    c.kind = ContainerKind::Tabs;
    c.children = std::move(children);
    // A tab container starts on its first child; an empty one has no active tab.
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
    // A child with no stored share counts as 1.0.
    return it == shares.end() ? 1.0f : it->second;
}

void Container::add_child(TileId child) {
    children.push_back(child);
    if (is_tabs()) active = child;
}

void Container::remove_child(TileId child) {
    auto it = std::find(children.begin(), children.end(), child);
    // Removing a child that is not present changes nothing.
    if (it == children.end()) return;
    // The index is taken before the erase. Afterwards children[index] is the next child, clamped
    // to the last one; for example, closing index 2 of 3 activates the new index 1.
    const auto index = static_cast<std::size_t>(it - children.begin());
    children.erase(it);
    shares.erase(child);
    if (active == child) {
        // The neighbour that takes the closed tab's place, else the one before.
        if (children.empty()) active.reset();
        else active = children[std::min(index, children.size() - 1)];
    }
}

}  // namespace tiles
