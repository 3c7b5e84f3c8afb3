/*
 * Turns column definitions into the persisted columns of a custom column set, keeping their order.
 */
#include "settings/custom_columns.h"

#include <utility>

CustomColumnData from_column_def(ColumnDef def) {
    CustomColumnData c;
    c.name = std::move(def.name);
    c.ty = std::move(def.column);
    // Draws a fresh id on each call. The definition's width has no field here and is dropped.
    c.id = Uuid::new_v4();
    c.visible = def.visible;
    c.is_default = def.is_default;
    c.facet = def.facet;
    c.log_type = def.log_type;
    return c;
}

std::vector<CustomColumnData> init_column_data(bool content_visible) {
    std::vector<CustomColumnData> out;
    for (ColumnDef& d : default_columns(content_visible)) out.push_back(from_column_def(std::move(d)));
    return out;
}
