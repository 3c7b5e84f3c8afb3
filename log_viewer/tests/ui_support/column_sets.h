#pragma once
// A stored column set for view and app tests: the default columns, then
// "level" (a facet when asked) and "msg" (the fallback) cut out of lines
// such as "ERROR disk full".
#include <string>

#include "settings/config.h"
#include "settings/custom_columns.h"

namespace test_sets {

inline CustomColumnConfig levels(bool level_is_facet = true) {
    CustomColumnConfig set;
    set.name = "Levels";
    set.regex = "(?<level>[A-Z]+) (?<msg>.*)";
    set.version = 1;
    set.column_data = init_column_data(true);
    for (const std::string name : {"level", "msg"}) {
        CustomColumnData c;
        c.name = name;
        c.ty = LogColumn::custom(name);
        c.visible = true;
        c.facet = name == "level" && level_is_facet;
        c.is_default = name == "msg";
        c.id = Uuid::new_v4();
        set.column_data.push_back(std::move(c));
    }
    return set;
}

}  // namespace test_sets
