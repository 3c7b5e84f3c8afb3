#pragma once
// Rows that can be reordered by dragging their handle (the column chooser,
// the column-set editor). A row is a group: its handle first, then its
// widgets, then drop_target() right after the group ends.
#include <cstddef>
#include <optional>
#include <string_view>

namespace drag_list {

// The handle of row `index` (glyph U+EAE2): dragging it carries the index
// under `type`; the preview shows the glyph and `label` as plain text.
void handle(const char* type, std::size_t index, std::string_view label);

// The index of a row of `type` dropped on the last item (the row's group).
std::optional<std::size_t> drop_target(const char* type);

}  // namespace drag_list
