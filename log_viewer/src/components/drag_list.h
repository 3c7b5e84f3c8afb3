#pragma once
// Rows that can be reordered by dragging their handle (the column chooser,
// the column-set editor). A row is a group: its handle first, then its
// widgets, then drop_target() right after the group ends.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace drag_list {

// The handle of row `index` (glyph U+EAE2): dragging it carries the index
// under `type`; the preview shows the glyph and `label` as plain text.
void handle(const char* type, std::size_t index, std::string_view label);

// The index of a row of `type` dropped on the last item (the row's group).
std::optional<std::size_t> drop_target(const char* type);

// Applies a drop: the element at `from` ends at index `to`, the others keep
// their order. Out-of-range or equal indices change nothing.
template <class T>
void move(std::vector<T>& list, std::size_t from, std::size_t to) {
    if (from >= list.size() || to >= list.size() || from == to) return;
    T moved = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

}  // namespace drag_list
