#pragma once
// The records every view of log lines reads: an active search (Search), one
// parsed line (LogData) and one highlighted span (SearchMatch).
//
// A tab holds millions of lines, so LogData is compact (56 bytes, which with
// the shared pointer's control block and its text sit in the line arena):
// timestamp, content and id never change after publication and are read
// without a lock; the pod and container of a stream are shared by its lines
// through a 24-bit index; custom columns are a small record of ranges of the
// content; fields, searches and the span cache sit behind two small
// per-line locks (fields and searches share one, taken before the span
// cache's). Views returned by the accessors hold the line's shared lock
// while they live; span lists are immutable, reference-counted snapshots
// that need no lock.
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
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

// Column key of a line's content in the span cache; every other key is a field name.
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

// An immutable list of spans, ordered by start, non-overlapping.
using SearchMatchList = std::shared_ptr<const std::vector<SearchMatch>>;

// Pod and container of one stream, shared by all of its lines.
struct StreamFields {
    std::string pod;
    std::string container;
};
using StreamFieldsPtr = std::shared_ptr<const StreamFields>;

class LogData {
    struct Private {};

public:
    struct Fields;    // custom columns, and the rare parts below
    struct Rare;      // searches with the span cache, copied texts, overflowed date-time
    struct Matching;  // searches and span cache, for lines with searches

    // Built by the log processor; use make().
    LogData(Private, std::optional<std::int64_t> timestamp, std::string_view content, StreamFieldsPtr stream);
    ~LogData();
    LogData(const LogData&) = delete;
    LogData& operator=(const LogData&) = delete;

    // A new line with a fresh v4 id. `datetime` is the line's own parsed
    // date-time (absent when the timestamp was inherited or missing).
    static std::shared_ptr<LogData> make(std::optional<std::int64_t> timestamp, std::string_view content,
                                         std::optional<util::DateTime> datetime, StreamFieldsPtr stream,
                                         std::vector<std::weak_ptr<Search>> searches = {});

    // Nanoseconds since the epoch (UTC); inherited from the previous
    // timestamped line when the line has none. The sort key of the lists.
    std::optional<std::int64_t> timestamp() const {
        if (!(bits_.load(std::memory_order_relaxed) & HAS_TIMESTAMP)) return std::nullopt;
        return timestamp_;
    }
    // The inherited timestamp; worker only, before the line is published
    // (never changed after).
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
    bool has_searches() const;

    // ---- span cache ----
    // Spans of the line's searches in a column text. No column: the content.
    // A column that is not a field gives the content's spans with
    // `fall_back`, and nullptr (no view) without it. Cached per column key;
    // computed and cached on a miss. Callable from any thread.
    SearchMatchList extract_search_matches(std::optional<std::string_view> column, bool fall_back) const;
    // Fills the cache for the content and every field.
    void extract_all_search_matches() const;
    // Whether the cache holds a list for `key` (DEFAULT_CONTENT_COL or a field).
    bool has_cached_search_matches(std::string_view key) const;
    bool search_matches_present() const;

    // ---- worker-side changes (each resets the span cache to absent) ----
    void set_searches(std::vector<std::weak_ptr<Search>> searches);
    void add_search(std::weak_ptr<Search> search);
    // Drops the references to the search with this id (and dead ones).
    void remove_search(const Uuid& id);
    // Stores a field (custom column), replacing an earlier value. A value
    // that lies inside `content` is kept as a range of it; any other is copied.
    void set_field(std::string_view name, std::string_view value);
    // Stores several fields at once, in order.
    void set_fields(const std::vector<std::pair<std::string_view, std::string_view>>& values);
    void reset_search_matches();

private:
    // bits_: the stream's index in the process-wide stream table (low bits)
    // and flags. All but CACHE_PRESENT are set before the line is published
    // and never change; CACHE_PRESENT changes under cache_lock_ only.
    static constexpr std::uint32_t HAS_TIMESTAMP = 1u << 31;
    static constexpr std::uint32_t HAS_DATETIME = 1u << 30;
    static constexpr std::uint32_t FAR_DATETIME = 1u << 29;  // the date-time is kept in fields_
    static constexpr std::uint32_t CACHE_PRESENT = 1u << 28;
    static constexpr std::uint32_t STREAM_MASK = (1u << 24) - 1;

    const StreamFields& stream() const;
    bool cache_present() const { return bits_.load(std::memory_order_relaxed) & CACHE_PRESENT; }
    void set_cache_present(bool present) const;
    std::optional<std::string_view> find_field_locked(std::string_view name) const;
    SearchMatchList compute_matches_locked(std::string_view text) const;
    void reset_cache_locked() const;
    const Matching* matching_locked() const;
    bool has_searches_locked() const;
    Rare& rare_for_write();
    Matching& matching_for_write();

    // In the line arena; never changed.
    const char* text_;
    std::uint32_t text_size_;
    // Valid when HAS_TIMESTAMP is set.
    std::int64_t timestamp_ = 0;
    struct FieldsDeleter {
        void operator()(Fields* fields) const;
    };
    using FieldsPtr = std::unique_ptr<Fields, FieldsDeleter>;
    FieldsPtr fields_;
    mutable std::atomic<std::uint32_t> bits_{0};
    // lock_ guards fields_ (custom fields and searches); cache_lock_ guards
    // the span cache (in fields_->matching, for lines with searches) and
    // CACHE_PRESENT; lock_ is taken first.
    mutable RwSpinLock lock_;
    mutable RwSpinLock cache_lock_;
};

using LogDataPtr = std::shared_ptr<LogData>;
