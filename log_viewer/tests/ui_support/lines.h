#pragma once
// Log lines for view and table tests.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "logs/log_data.h"
#include "support/line_changes.h"

// A line of a file with `content`, the given searches already matched, and
// the date-time (its timestamp too) when given.
inline LogDataPtr make_line(std::string content, std::vector<std::shared_ptr<Search>> searches = {},
                            std::optional<util::DateTime> datetime = std::nullopt) {
    std::optional<std::int64_t> ts;
    if (datetime) ts = datetime->timestamp_nanos();
    auto line = LogData::make(ts, std::move(content), datetime, nullptr);
    set_searches(*line, searches);
    return line;
}

// "line 0", "line 1", ...
inline std::vector<LogDataPtr> numbered_lines(std::size_t n) {
    std::vector<LogDataPtr> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(make_line("line " + std::to_string(i)));
    return rows;
}
