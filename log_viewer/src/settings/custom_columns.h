#pragma once
// Building the columns of a custom column set from column definitions.
#include <vector>

#include "settings/config.h"
#include "settings/log_column.h"

// The column of a set made from a definition: name, kind, visibility,
// fallback flag, facet and log type taken over; no sample; a new id.
CustomColumnData from_column_def(ColumnDef def);

// The default column list of a set: default_columns(content_visible), each
// made a set column, in the same order.
std::vector<CustomColumnData> init_column_data(bool content_visible);
