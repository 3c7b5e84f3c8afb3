#pragma once
// The index of a named group, by the names the program reads (group_names).
#include <cstddef>
#include <string_view>

#include "settings/regex_helper.h"

// -1 when the expression has no group of that name.
inline int group_index(const Regex& re, std::string_view name) {
    const auto& names = re.group_names();
    for (std::size_t i = 1; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}
