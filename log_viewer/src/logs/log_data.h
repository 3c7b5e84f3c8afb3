#pragma once
// The records every view of log lines reads: an active search (Search), one
// parsed line (LogData) and one highlighted span (SearchMatch).
//
// A tab holds millions of lines, so LogData is compact (56 bytes, which with
// the shared pointer's control block and its text sit in the line arena):
// timestamp, content and id never change after publication and are read
// without a lock; the pod and container of a stream are shared by its lines
// through a 24-bit index; custom columns are a small record of ranges of the
// content. A line that matches searches has one more record, made to its
// size: the searches (by slot, see Search::slot_of) and their spans in the
// content and in every field. The worker computes it whenever the line's
// searches or fields change and swaps it in whole, so the spans are there
// before a line is visible and drawing runs no regular expression. Fields
// and that record sit behind one small per-line lock; views returned by the
// accessors hold it shared while they live.
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/datetime.h"
#include "base/guarded.h"
#include "base/uuid.h"
#include "logs/rw_spin_lock.h"
#include "settings/color.h"
#include "settings/config.h"
#include "settings/regex_helper.h"

// Column key of a line's content among its spans; every other key is a field name.
inline constexpr std::string_view DEFAULT_CONTENT_COL = "__DEFAULT_CONTENT_COL__";

// The parts of a search the findings window may change while it is live.
struct SearchLook {
    std::string name;
    char32_t icon = SEARCH_ICON;
    Color32 color;
};

// One active search of a tab. Always held by std::shared_ptr; lines and spans
// hold weak references. Equality and hashing use `id` alone.
class Search {
public:
    Search(RegexPtr regex, Uuid id, std::string name, char32_t icon, Color32 color)
        : regex(std::move(regex)), id(id), look(SearchLook{std::move(name), icon, color}) {}

    // A new active search from a saved one: a fresh id, the rest copied.
    static std::shared_ptr<Search> from_saved(const SavedSearch& saved);

    const RegexPtr regex;
    const Uuid id;
    // name, icon and colour, behind one read-write lock.
    Guarded<SearchLook> look;

    // Copies taken under the look lock.
    std::string name() const { return look.read()->name; }
    Color32 color() const { return look.read()->color; }
    char32_t icon() const { return look.read()->icon; }

    bool operator==(const Search& o) const { return id == o.id; }

    // The search's number in the process-wide table by which lines refer to
    // it (logs/intern_tables.h; 4 bytes where a weak reference takes 16), given on first use and
    // never reused; 0 when the table is full (the search then marks no line).
    static std::uint32_t slot_of(const std::shared_ptr<Search>& search);
    // The search of a slot while it exists.
    static std::shared_ptr<Search> in_slot(std::uint32_t slot);
    static std::weak_ptr<Search> weak_in_slot(std::uint32_t slot);

private:
    mutable std::atomic<std::uint32_t> slot_{0};
};

template <>
struct std::hash<Search> {
    std::size_t operator()(const Search& s) const noexcept { return std::hash<Uuid>{}(s.id); }
};

// Hash and equality of shared searches by id, for maps keyed by a search.
struct SearchPtrHash {
    std::size_t operator()(const std::shared_ptr<Search>& s) const noexcept { return std::hash<Uuid>{}(s->id); }
};
struct SearchPtrEq {
    bool operator()(const std::shared_ptr<Search>& a, const std::shared_ptr<Search>& b) const noexcept {
        return a->id == b->id;
    }
};

// One highlighted span [start, end) in bytes of a column text.
struct SearchMatch {
    std::weak_ptr<Search> search;
    std::size_t start = 0;
    std::size_t end = 0;
};

// The spans of one column text, ordered by start, non-overlapping: a copy
// taken from the line. None: the column is not shown (see
// LogData::extract_search_matches).
using SearchMatchList = std::optional<std::vector<SearchMatch>>;

// The searches a line's spans are computed with: per slot the search and the
// expression the calling thread runs for it (the worker's threads run private
// copies; see the log processor). A slot not given is looked up in the
// process-wide table; its search, while it exists, runs its own expression.
// One per thread.
class SpanSearches {
public:
    struct Entry {
        std::uint32_t slot = 0;
        std::shared_ptr<Search> search;  // null: the search no longer exists
        const Regex* regex = nullptr;    // null: the search marks nothing
    };
    // `regex` null: the search's own expression.
    void add(const std::shared_ptr<Search>& search, const Regex* regex = nullptr);
    // The entry of a slot; its search is null when it no longer exists.
    // Entries stay in place while this lives.
    const Entry& find(std::uint32_t slot);

private:
    std::deque<Entry> entries_;
};

// Pod and container of one stream, shared by all of its lines.
struct StreamFields {
    std::string pod;
    std::string container;
};
using StreamFieldsPtr = std::shared_ptr<const StreamFields>;

// A stream as lines and worker messages carry it: its index in the
// process-wide table of streams (logs/intern_tables.h), whose entries are
// never freed, so a copy changes no shared count (a shared pointer per line
// would have every thread of the pipeline write its count). 0 is the empty
// stream of a file. Only when the table is full does it hold the stream
// itself.
struct StreamRef {
    StreamRef() = default;
    StreamRef(std::nullptr_t) {}
    // Interns the stream: the table's lock, unless this thread saw it last.
    StreamRef(const StreamFieldsPtr& stream);

    const StreamFields& fields() const;

    std::uint32_t index = 0;
    StreamFieldsPtr own;
};

class LogData {
    struct Private {};

public:
    struct Fields;   // custom columns, and the rare parts below
    struct Rare;     // copied texts, overflowed date-time
    struct Matches;  // the matching searches and their spans

    // Built by the log processor; use make().
    LogData(Private, std::optional<std::int64_t> timestamp, std::string_view content, const StreamRef& stream);
    ~LogData();
    LogData(const LogData&) = delete;
    LogData& operator=(const LogData&) = delete;

    // A new line with a fresh v4 id, without searches. `datetime` is the
    // line's own parsed date-time (absent when the timestamp was inherited
    // or missing).
    static std::shared_ptr<LogData> make(std::optional<std::int64_t> timestamp, std::string_view content,
                                         std::optional<util::DateTime> datetime, const StreamRef& stream);

    // Nanoseconds since the epoch (UTC); inherited from the previous
    // timestamped line when the line has none. The sort key of the lists.
    std::optional<std::int64_t> timestamp() const {
        if (!(bits_.load(std::memory_order_relaxed) & HAS_TIMESTAMP)) return std::nullopt;
        return timestamp_;
    }
    // The inherited timestamp; worker only, once, before the line is
    // published (never changed after: readers take it without a lock).
    void set_timestamp(std::optional<std::int64_t> timestamp);

    // The message after the timestamp, or the whole raw line.
    std::string_view content() const { return std::string_view(text_, text_size_); }
    const Uuid id;

    // The line's own parsed date-time; source of its timeline minute.
    std::optional<util::DateTime> datetime() const;
    bool has_datetime() const { return bits_.load(std::memory_order_relaxed) & HAS_DATETIME; }

    // Orders by timestamp: none before any, equal when both none or equal values.
    std::weak_ordering partial_cmp(const LogData& other) const;

    // ---- fields: "Pod", "Container", then custom columns by group name ----
    class FieldsView {
    public:
        // None when the line has no field of that name. The text lives in the
        // line (or its stream) and is valid while this view lives.
        std::optional<std::string_view> get(std::string_view name) const;
        // Pod, Container, then the custom columns in the order they were first set.
        void for_each(const std::function<void(std::string_view name, std::string_view value)>& fn) const;
        std::vector<std::string> names() const;
        std::size_t size() const;

    private:
        friend class LogData;
        explicit FieldsView(const LogData& line) : line_(&line), lock_(line.lock_) {}
        const LogData* line_;
        std::shared_lock<RwSpinLock> lock_;
    };
    // Holds the line's shared lock while it lives; may be nested with other
    // views of the same line on one thread.
    FieldsView fields() const { return FieldsView(*this); }
    // A copy of one field value.
    std::optional<std::string> field(std::string_view name) const;

    // ---- matching searches ----
    // Weak references to the active searches that match this line.
    std::vector<std::weak_ptr<Search>> searches() const;
    // The matching searches that still exist, in list order.
    std::vector<std::shared_ptr<Search>> live_searches() const;
    // The slots of the matching searches, in list order, into `out`.
    void search_slots(std::vector<std::uint32_t>& out) const;

    // ---- spans ----
    // Spans of the line's searches in a column text. No column: the content.
    // A column that is not a field gives the content's spans with
    // `fall_back`, and none without it. Reads what the worker computed; runs
    // no regular expression. Callable from any thread.
    SearchMatchList extract_search_matches(std::optional<std::string_view> column, bool fall_back) const;

    // ---- worker-side changes ----
    // Only the worker changes a line, one thread per line at a time. Each
    // change computes the spans of the content and of every field for the
    // line's new searches before it returns, with the expressions `with`
    // gives (a slot not given: the search's own), and swaps them in together
    // with the change: a reader sees the old state or the new one, never
    // fields without their spans. Spans follow the searches' order: a later
    // span wins over every earlier one it overlaps; an empty match splits
    // the spans it falls in and is kept as an empty span.

    // The searches of these slots, in order, become the line's.
    void set_searches(std::span<const std::uint32_t> slots, SpanSearches& with);
    // Appends the search of `slot` when its expression (from `with`) matches
    // the content; false, and no change, when it does not.
    bool add_search_if_matches(std::uint32_t slot, SpanSearches& with);
    // Keeps the searches for which `keep` (slot, search or null when it no
    // longer exists) holds; false when none went.
    bool retain_searches(const std::function<bool(std::uint32_t, const Search*)>& keep, SpanSearches& with);
    // Stores fields (custom columns) in order, each replacing an earlier
    // value of its name. A value that lies inside `content` is kept as a
    // range of it; any other is copied. The spans of the line's searches are
    // computed again with `with` (or, without it, with the searches' own
    // expressions).
    void set_fields(const std::vector<std::pair<std::string_view, std::string_view>>& values,
                    SpanSearches* with = nullptr);

    // Bytes of this line's match record (0 without one), for tests.
    std::size_t match_record_bytes() const;

private:
    // bits_: the stream's index in the process-wide stream table (low bits)
    // and flags, set before the line is published and never changed.
    static constexpr std::uint32_t HAS_TIMESTAMP = 1u << 31;
    static constexpr std::uint32_t HAS_DATETIME = 1u << 30;
    static constexpr std::uint32_t FAR_DATETIME = 1u << 29;  // the date-time is kept in the fields record
    static constexpr std::uint32_t INHERITED = 1u << 28;     // set_timestamp has run
    static constexpr std::uint32_t STREAM_MASK = (1u << 24) - 1;

    const StreamFields& stream() const;
    const Fields* fields_locked() const;
    const Matches* matches_locked() const;
    std::optional<std::string_view> find_field_locked(std::string_view name) const;
    // Calls fn(name, text) for the content (name null) and every field, in
    // column order; names are interned.
    template <class Fn>
    void for_each_column_locked(const Fields* fields, Fn&& fn) const;
    // A new record for `slots` over the texts of `fields` (the content and
    // every field); null without slots. Spans come from `with`; with
    // `reuse`, those of its searches (its first `reuse_count` slots) are
    // taken over and only the rest are matched.
    // `content_matches`, when given, are those of the search at `reuse_count`
    // in the content, found already.
    Matches* build_matches(std::span<const std::uint32_t> slots, const Fields* fields, SpanSearches& with,
                           const Matches* reuse = nullptr, std::size_t reuse_count = 0,
                           const std::vector<std::pair<std::size_t, std::size_t>>* content_matches = nullptr) const;
    // A change of the match record: build(fields, matches, next) runs under
    // the shared lock and sets `next` (null: no record), or returns false for
    // no change; `next` is then swapped in under the exclusive lock (it owns
    // the same fields) and the record it replaced is freed. False when
    // nothing changed.
    template <class Build>
    bool change_matches(Build&& build);
    Rare& rare_for_write();

    // In the line arena; never changed.
    const char* text_;
    std::uint32_t text_size_;
    // Valid when HAS_TIMESTAMP is set.
    std::int64_t timestamp_ = 0;
    // The custom columns and the match record, behind lock_: null, a Fields
    // (low bit 0) or a Matches (low bit 1), which then holds the Fields.
    // Atomic only so that the worker, its one writer, may look without the lock.
    std::atomic<std::uintptr_t> extra_{0};
    std::atomic<std::uint32_t> bits_{0};
    mutable RwSpinLock lock_;
};

using LogDataPtr = std::shared_ptr<LogData>;
