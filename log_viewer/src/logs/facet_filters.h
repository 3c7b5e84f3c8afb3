#pragma once
// The facet selection of one log tab: per facet column the values the user
// ever ticked, with their current state. The facet pane owns one and keeps
// the counters; the worker gets copies, cleans them and tests lines.
#include <cstdint>
#include <string>
#include <unordered_map>

class LogData;

class FacetFilters {
public:
    // column key -> value -> selected
    std::unordered_map<std::string, std::unordered_map<std::string, bool>> filters;
    // column key -> number of selected values
    std::unordered_map<std::string, std::uint16_t> counts;
    // selected values over all columns; filtering is on when not 0
    std::uint16_t total = 0;

    // Removes unselected values, then columns left without values. The
    // counters are not touched.
    void clear_inactive();
    // With total 0 every line passes. Otherwise every column must hold the
    // line's value of that field (exact bytes); the flags are not looked at,
    // so call clear_inactive first.
    bool matches(const LogData& line) const;
    // A deep copy that shares nothing with this one.
    FacetFilters clone() const { return *this; }

    bool operator==(const FacetFilters&) const = default;
};
