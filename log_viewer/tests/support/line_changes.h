#pragma once
// Changes to a line that the program makes only in the worker, for tests
// that set lines up by hand: with the searches' own expressions (the worker's
// threads run private copies), through LogData's worker-side changes.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/uuid.h"
#include "logs/log_data.h"

// The searches, in order, become the line's.
inline void set_searches(LogData& line, const std::vector<std::shared_ptr<Search>>& searches) {
    SpanSearches with;
    std::vector<std::uint32_t> slots;
    for (const auto& s : searches) {
        with.add(s);
        if (const std::uint32_t slot = Search::slot_of(s)) slots.push_back(slot);
    }
    line.set_searches(slots, with);
}

// Appends the search whether or not it matches.
inline void add_search(LogData& line, const std::shared_ptr<Search>& search) {
    std::vector<std::uint32_t> slots;
    line.search_slots(slots);
    SpanSearches with;
    with.add(search);
    if (const std::uint32_t slot = Search::slot_of(search)) slots.push_back(slot);
    line.set_searches(slots, with);
}

// Drops the references to the search with this id (and dead ones).
inline void remove_search(LogData& line, const Uuid& id) {
    SpanSearches with;
    line.retain_searches([&](std::uint32_t, const Search* s) { return s && s->id != id; }, with);
}

// Stores one field (custom column), replacing an earlier value.
inline void set_field(LogData& line, std::string_view name, std::string_view value) { line.set_fields({{name, value}}); }

// Whether the line has a match record (some search, live or gone, marks it).
inline bool has_searches(const LogData& line) { return !line.searches().empty(); }
