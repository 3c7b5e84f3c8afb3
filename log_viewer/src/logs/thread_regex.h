#pragma once
// Regular expressions as the worker's threads run them. RE2 takes a shared
// lock of its own on every match, which threads sharing one object would
// contend for, so each thread runs private copies, made once per expression
// (or search) and thread and dropped once the original is gone. Any thread.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "logs/log_data.h"
#include "settings/regex_helper.h"

// This thread's private copy of an expression (the expression itself when
// a copy does not compile).
const Regex* private_copy(const RegexPtr& regex);

// This thread's private copy of a search's expression (its copy is made once
// per search and thread, not per expression object); null when it has none.
const Regex* private_regex(const std::shared_ptr<Search>& search);

// The searches of a bulk pass or a run of new lines, with this thread's
// private copies of their expressions.
SpanSearches private_span_searches(const std::vector<std::shared_ptr<Search>>& searches);

// Which of several searches match a line, in one pass over it: a set of
// their expressions, compiled as compile_regex does, tells which of them
// match somewhere, the very answer each gives alone (whether a match exists
// does not depend on which match is taken). Appends their slots to `matched`
// in the searches' order. Made once per list of searches and thread; false
// when it cannot answer (fewer than two expressions, a set that does not
// compile, a DFA out of memory), and the searches are then asked one by one.
bool match_by_set(const std::vector<std::shared_ptr<Search>>& searches, std::string_view raw,
                  std::vector<std::uint32_t>& matched);
