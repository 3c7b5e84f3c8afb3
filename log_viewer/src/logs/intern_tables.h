#pragma once
// The process-wide tables by which lines refer to what many of them share,
// with a plain number instead of a pointer or a shared count: column names,
// the lists of names a line's custom columns have, the pod and container of
// streams, and active searches (by slot). Entries are made on first sight
// and never freed, so a line keeps its number for as long as it lives and
// readers look an entry up without a lock. Each table is full at a fixed
// size (the callers then keep the value itself, or drop it). Any thread;
// each thread remembers the entries it used last, so bulk work takes a
// table's lock about once per entry.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Search;
struct StreamFields;

namespace intern {

// ---- column names (the content's key is 0) ----
struct ColumnName {
    const std::string* name = nullptr;  // lives for the whole run
    std::uint32_t key = 0;
};
// The interned form of a name; none when the table is full.
std::optional<ColumnName> column_name(std::string_view name);
// The key of an interned name (0 when the table was full).
std::uint32_t column_key(const std::string* name);

// ---- lists of interned names, in the order a line's columns were set ----
using NameList = std::vector<const std::string*>;
// The index of a list; none when the table is full.
std::optional<std::uint32_t> name_list_index(const NameList& list);
// Index 0 is the empty list.
const NameList& name_list(std::uint32_t index);

// ---- streams: pod and container (index 0 is the empty stream of a file) ----
// The index of a stream (a null or empty one: 0); none when the table is full.
std::optional<std::uint32_t> stream_index(const std::shared_ptr<const StreamFields>& stream);
const StreamFields& stream(std::uint32_t index);
// Entries a stream index may take (24 bits).
inline constexpr std::uint32_t STREAMS = 1u << 24;

// ---- search slots (never reused; 0 is none) ----
// The search's slot, stored in `slot` the first time; 0 when the table is full.
std::uint32_t search_slot(const std::shared_ptr<Search>& search, std::atomic<std::uint32_t>& slot);
// The search of a slot (expired once it is gone; empty for 0).
std::weak_ptr<Search> search_in_slot(std::uint32_t slot);

}  // namespace intern
