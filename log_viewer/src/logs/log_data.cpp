#include "logs/log_data.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/check.h"
#include "base/log.h"
#include "base/log_targets.h"
#include "logs/intern_tables.h"
#include "logs/line_arena.h"

namespace {

using intern::NameList;

// The value of one custom column: a range of the line's content, or the
// index of a text of the line's own.
struct FieldValue {
    bool owned = false;
    std::uint32_t at = 0;  // offset in the content, or index of the own text
    std::uint32_t length = 0;
};

void put_varint(std::vector<std::uint8_t>& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t get_varint(const std::uint8_t*& p) {
    std::uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return v;
    }
}

}  // namespace

// The rare parts of a line, on the heap: most lines have none.
struct LogData::Rare {
    // Texts of the fields that are not a part of the content.
    std::vector<std::string> owned;
    // The own date-time when it lies beyond the 64-bit nanosecond range
    // (the timestamp is then 0). Set at creation, never changed.
    std::unique_ptr<const util::DateTime> far_datetime;
};

// A line's custom columns, in the fields arena: the interned name list and,
// per name, its value packed as two varints: length * 2 + owned, then the
// own text's index or the offset's distance from the end of the previous
// range (zigzag, as nested groups start before it). About 2 bytes a value.
// A custom column named "Pod" or "Container" overrides the stream's value.
struct LogData::Fields {
    Rare* rare = nullptr;
    std::uint32_t names = 0;
    std::uint8_t packed[4];  // more follow

    const NameList& name_list() const { return intern::name_list(names); }
    std::size_t count() const { return name_list().size(); }

    // Calls fn(k, value) for the first `limit` names, in order.
    template <class Fn>
    void decode(std::size_t limit, Fn&& fn) const {
        const std::uint8_t* p = packed;
        std::uint32_t end = 0;
        for (std::size_t k = 0; k < limit; ++k) {
            const std::uint32_t head = get_varint(p);
            const std::uint32_t second = get_varint(p);
            FieldValue v{(head & 1) != 0, 0, head >> 1};
            if (v.owned) {
                v.at = second;
            } else {
                const auto delta = static_cast<std::int64_t>(second >> 1) ^ -static_cast<std::int64_t>(second & 1);
                v.at = static_cast<std::uint32_t>(static_cast<std::int64_t>(end) + delta);
                end = v.at + v.length;
            }
            fn(k, v);
        }
    }

    static void encode(const std::vector<FieldValue>& values, std::vector<std::uint8_t>& out) {
        out.clear();
        std::uint32_t end = 0;
        for (const FieldValue& v : values) {
            put_varint(out, (v.length << 1) | (v.owned ? 1u : 0u));
            if (v.owned) {
                put_varint(out, v.at);
            } else {
                const std::int64_t delta = static_cast<std::int64_t>(v.at) - static_cast<std::int64_t>(end);
                put_varint(out, static_cast<std::uint32_t>((delta << 1) ^ (delta >> 63)));
                end = v.at + v.length;
            }
        }
    }

    static Fields* create(std::uint32_t names, const std::vector<std::uint8_t>& packed, Rare* rare) {
        const std::size_t size = std::max(sizeof(Fields), offsetof(Fields, packed) + packed.size());
        auto* fields = new (line_arena::allocate(size, alignof(Fields), line_arena::Kind::Fields)) Fields;
        fields->rare = rare;
        fields->names = names;
        std::copy(packed.begin(), packed.end(), fields->packed);
        return fields;
    }
};

namespace {

void free_fields(LogData::Fields* fields);

const std::string POD = "Pod";
const std::string CONTAINER = "Container";

}  // namespace

StreamRef::StreamRef(const StreamFieldsPtr& stream) {
    if (auto interned = intern::stream_index(stream))
        index = *interned;
    else
        own = stream;
}

const StreamFields& StreamRef::fields() const { return own ? *own : intern::stream(index); }

std::uint32_t Search::slot_of(const std::shared_ptr<Search>& search) {
    if (!search) return 0;
    if (const std::uint32_t known = search->slot_.load(std::memory_order_acquire)) return known;
    return intern::search_slot(search, search->slot_);
}

std::weak_ptr<Search> Search::weak_in_slot(std::uint32_t slot) { return intern::search_in_slot(slot); }

std::shared_ptr<Search> Search::in_slot(std::uint32_t slot) { return weak_in_slot(slot).lock(); }

std::shared_ptr<Search> Search::from_saved(const SavedSearch& saved) {
    return std::make_shared<Search>(saved.query, Uuid::new_v4(), saved.name, saved.icon, saved.color);
}

void SpanSearches::add(const std::shared_ptr<Search>& search, const Regex* regex) {
    const std::uint32_t slot = Search::slot_of(search);
    if (slot == 0) return;
    for (Entry& e : entries_)
        if (e.slot == slot) {
            e.regex = regex ? regex : search->regex.get();
            return;
        }
    entries_.push_back(Entry{slot, search, regex ? regex : search->regex.get()});
}

const SpanSearches::Entry& SpanSearches::find(std::uint32_t slot) {
    for (const Entry& e : entries_)
        if (e.slot == slot) return e;
    // Not given: the table's search with its own expression, remembered
    // (also when it is gone) for the next line.
    std::shared_ptr<Search> search = Search::in_slot(slot);
    const Regex* regex = search ? search->regex.get() : nullptr;
    entries_.push_back(Entry{slot, std::move(search), regex});
    return entries_.back();
}

// The match record of a line, in its own arena blocks and made to its size:
// the searches' slots, then per column that has spans its key and span
// count, then the spans of every such column in column order, then per span
// the index of its search in the slots. A line whose searches mark nothing
// has no column entries; a line without searches has no record.
struct MatchColumn {
    std::uint32_t key = 0;  // intern::column_name's key
    std::uint32_t spans = 0;
};
struct MatchSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

struct LogData::Matches {
    Fields* fields = nullptr;  // the line's custom columns; owned
    std::uint16_t searches = 0;
    std::uint16_t columns = 0;
    std::uint32_t spans = 0;

    static std::size_t size_for(std::size_t searches, std::size_t columns, std::size_t spans) {
        return sizeof(Matches) + searches * sizeof(std::uint32_t) + columns * sizeof(MatchColumn) +
               spans * (sizeof(MatchSpan) + sizeof(std::uint16_t));
    }
    std::size_t size() const { return size_for(searches, columns, spans); }

    const std::uint32_t* slots() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
    const MatchColumn* column_list() const { return reinterpret_cast<const MatchColumn*>(slots() + searches); }
    const MatchSpan* span_list() const { return reinterpret_cast<const MatchSpan*>(column_list() + columns); }
    const std::uint16_t* search_of() const { return reinterpret_cast<const std::uint16_t*>(span_list() + spans); }

    std::uint32_t* slots() { return const_cast<std::uint32_t*>(std::as_const(*this).slots()); }
    MatchColumn* column_list() { return const_cast<MatchColumn*>(std::as_const(*this).column_list()); }
    MatchSpan* span_list() { return const_cast<MatchSpan*>(std::as_const(*this).span_list()); }
    std::uint16_t* search_of() { return const_cast<std::uint16_t*>(std::as_const(*this).search_of()); }

    // The first span of column c and its count, or {nullptr, 0}.
    std::pair<std::size_t, std::size_t> column_spans(std::uint32_t key) const {
        std::size_t at = 0;
        const MatchColumn* cols = column_list();
        for (std::size_t c = 0; c < columns; ++c) {
            if (cols[c].key == key) return {at, cols[c].spans};
            at += cols[c].spans;
        }
        return {0, 0};
    }
};
static_assert(alignof(MatchColumn) <= alignof(LogData::Matches) && alignof(MatchSpan) <= alignof(LogData::Matches));

namespace {

void free_fields(LogData::Fields* fields) {
    if (!fields) return;
    delete fields->rare;
    fields->~Fields();
    line_arena::release(fields);
}

void free_matches(LogData::Matches* matches, bool with_fields) {
    if (!matches) return;
    if (with_fields) free_fields(matches->fields);
    matches->~Matches();
    line_arena::release(matches);
}

constexpr std::uintptr_t MATCHES_TAG = 1;

// A span while a record is built: the index of its search among the slots.
struct BuildSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t search = 0;
};

// Scratch of one thread's record building, reused line after line.
struct BuildScratch {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::vector<BuildSpan> list;
    std::vector<BuildSpan> next;
    std::vector<BuildSpan> spans;  // every column's, in column order
    std::vector<MatchColumn> columns;
};

// Applies one match [start, end) of search `k` to a column's spans: it wins
// over every span it overlaps, whose parts outside it stay. An empty match
// splits the span around it and is kept as an empty span.
void apply_match(BuildScratch& b, std::size_t start, std::size_t end, std::uint16_t k) {
    b.next.clear();
    for (const BuildSpan& m : b.list) {
        if (m.end <= start || m.start >= end) {
            b.next.push_back(m);
            continue;
        }
        if (m.start < start) b.next.push_back(BuildSpan{m.start, static_cast<std::uint32_t>(start), m.search});
        if (m.end > end) b.next.push_back(BuildSpan{static_cast<std::uint32_t>(end), m.end, m.search});
    }
    b.next.push_back(BuildSpan{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), k});
    b.list.swap(b.next);
}

}  // namespace

#if defined(__GLIBCXX__) && defined(__x86_64__)
// Every byte here is paid by every line.
static_assert(sizeof(LogData) == 56, "LogData grew");
#endif

LogData::LogData(Private, std::optional<std::int64_t> ts, std::string_view text, const StreamRef& stream)
    : id(Uuid::new_v4()), text_(""), text_size_(static_cast<std::uint32_t>(text.size())) {
    static_assert(intern::STREAMS == STREAM_MASK + 1, "a line keeps every index of the stream table");
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("log line too long");
    if (!text.empty()) {
        char* copy = static_cast<char*>(line_arena::allocate(text.size(), 1, line_arena::Kind::Lines));
        std::memcpy(copy, text.data(), text.size());
        text_ = copy;
    }
    if (ts) {
        timestamp_ = *ts;
        bits_.store(HAS_TIMESTAMP, std::memory_order_relaxed);
    }
    if (stream.own)
        // The stream table is full: this line keeps its own copies.
        set_fields({{POD, stream.own->pod}, {CONTAINER, stream.own->container}});
    else
        bits_.fetch_or(stream.index & STREAM_MASK, std::memory_order_relaxed);
}

LogData::~LogData() {
    const std::uintptr_t extra = extra_.load(std::memory_order_relaxed);
    if (extra & MATCHES_TAG)
        free_matches(reinterpret_cast<Matches*>(extra & ~MATCHES_TAG), true);
    else
        free_fields(reinterpret_cast<Fields*>(extra));
    if (text_size_ > 0) line_arena::release(const_cast<char*>(text_));
}

void LogData::set_timestamp(std::optional<std::int64_t> ts) {
    // The worker is the one writer of bits_ until the line is published.
    const std::uint32_t bits = bits_.load(std::memory_order_relaxed);
    PELNORA_CHECK(!(bits & INHERITED), "a line's timestamp was set twice (it is final once the line is published)");
    timestamp_ = ts.value_or(0);
    bits_.store((bits & ~HAS_TIMESTAMP) | (ts ? HAS_TIMESTAMP : 0) | INHERITED, std::memory_order_relaxed);
}

const StreamFields& LogData::stream() const {
    return intern::stream(bits_.load(std::memory_order_relaxed) & STREAM_MASK);
}

std::shared_ptr<LogData> LogData::make(std::optional<std::int64_t> timestamp, std::string_view content,
                                       std::optional<util::DateTime> datetime, const StreamRef& stream) {
    auto line = std::allocate_shared<LogData>(line_arena::Allocator<LogData>{}, Private{}, timestamp, content,
                                              stream);
    if (datetime) {
        line->bits_.fetch_or(HAS_DATETIME, std::memory_order_relaxed);
        if (!(timestamp && datetime->timestamp_nanos() == timestamp)) {
            line->rare_for_write().far_datetime = std::make_unique<const util::DateTime>(*datetime);
            line->bits_.fetch_or(FAR_DATETIME, std::memory_order_relaxed);
        }
    }
    return line;
}

std::optional<util::DateTime> LogData::datetime() const {
    const std::uint32_t bits = bits_.load(std::memory_order_relaxed);
    if (!(bits & HAS_DATETIME)) return std::nullopt;
    if (bits & FAR_DATETIME) {
        std::shared_lock l(lock_);
        return *fields_locked()->rare->far_datetime;
    }
    return util::DateTime::from_timestamp_nanos(timestamp_);
}

std::weak_ordering LogData::partial_cmp(const LogData& other) const {
    return util::compare_timestamps(timestamp(), other.timestamp());
}

const LogData::Matches* LogData::matches_locked() const {
    const std::uintptr_t extra = extra_.load(std::memory_order_relaxed);
    return extra & MATCHES_TAG ? reinterpret_cast<const Matches*>(extra & ~MATCHES_TAG) : nullptr;
}

const LogData::Fields* LogData::fields_locked() const {
    if (const Matches* m = matches_locked()) return m->fields;
    return reinterpret_cast<const Fields*>(extra_.load(std::memory_order_relaxed));
}

// ---- fields ----

namespace {

std::string_view value_of(const FieldValue& v, std::string_view content, const LogData::Rare* rare) {
    if (v.owned) return rare->owned[v.at];
    return content.substr(v.at, v.length);
}

// The value of a custom column of `fields`; none when it has no such column.
std::optional<std::string_view> custom_value(const LogData::Fields* fields, std::string_view name,
                                             std::string_view content) {
    if (!fields) return std::nullopt;
    const NameList& names = fields->name_list();
    for (std::size_t k = 0; k < names.size(); ++k)
        if (*names[k] == name) {
            std::string_view out;
            fields->decode(k + 1, [&](std::size_t i, const FieldValue& v) {
                if (i == k) out = value_of(v, content, fields->rare);
            });
            return out;
        }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> LogData::find_field_locked(std::string_view name) const {
    if (const auto value = custom_value(fields_locked(), name, content())) return value;
    if (name == POD) return std::string_view(stream().pod);
    if (name == CONTAINER) return std::string_view(stream().container);
    return std::nullopt;
}

std::optional<std::string_view> LogData::FieldsView::get(std::string_view name) const {
    return line_->find_field_locked(name);
}

void LogData::FieldsView::for_each(const std::function<void(std::string_view, std::string_view)>& fn) const {
    fn(POD, *line_->find_field_locked(POD));
    fn(CONTAINER, *line_->find_field_locked(CONTAINER));
    const Fields* fields = line_->fields_locked();
    if (!fields) return;
    const NameList& names = fields->name_list();
    fields->decode(names.size(), [&](std::size_t k, const FieldValue& v) {
        if (*names[k] != POD && *names[k] != CONTAINER) fn(*names[k], value_of(v, line_->content(), fields->rare));
    });
}

std::vector<std::string> LogData::FieldsView::names() const {
    std::vector<std::string> out;
    for_each([&](std::string_view k, std::string_view) { out.emplace_back(k); });
    return out;
}

std::size_t LogData::FieldsView::size() const {
    std::size_t n = 2;
    if (const Fields* fields = line_->fields_locked())
        for (const std::string* name : fields->name_list())
            if (*name != POD && *name != CONTAINER) ++n;
    return n;
}

std::optional<std::string> LogData::field(std::string_view name) const {
    std::shared_lock l(lock_);
    if (const auto v = find_field_locked(name)) return std::string(*v);
    return std::nullopt;
}

// ---- searches ----

std::vector<std::weak_ptr<Search>> LogData::searches() const {
    std::vector<std::weak_ptr<Search>> out;
    std::shared_lock l(lock_);
    if (const Matches* m = matches_locked())
        for (std::size_t k = 0; k < m->searches; ++k) out.push_back(Search::weak_in_slot(m->slots()[k]));
    return out;
}

std::vector<std::shared_ptr<Search>> LogData::live_searches() const {
    std::vector<std::shared_ptr<Search>> out;
    std::shared_lock l(lock_);
    if (const Matches* m = matches_locked())
        for (std::size_t k = 0; k < m->searches; ++k)
            if (auto s = Search::in_slot(m->slots()[k])) out.push_back(std::move(s));
    return out;
}

void LogData::search_slots(std::vector<std::uint32_t>& out) const {
    out.clear();
    std::shared_lock l(lock_);
    if (const Matches* m = matches_locked()) out.assign(m->slots(), m->slots() + m->searches);
}

std::size_t LogData::match_record_bytes() const {
    std::shared_lock l(lock_);
    const Matches* m = matches_locked();
    return m ? m->size() : 0;
}

// ---- spans ----

SearchMatchList LogData::extract_search_matches(std::optional<std::string_view> column, bool fall_back) const {
    std::shared_lock l(lock_);
    std::uint32_t key = 0;  // the content's
    if (column) {
        if (find_field_locked(*column)) {
            const auto name = intern::column_name(*column);
            if (!name) return std::vector<SearchMatch>{};
            key = name->key;
        } else if (!fall_back) {
            return std::nullopt;
        }
    }
    std::vector<SearchMatch> out;
    const Matches* m = matches_locked();
    if (!m) return out;
    const auto [first, count] = m->column_spans(key);
    out.reserve(count);
    for (std::size_t i = first; i < first + count; ++i) {
        const MatchSpan& span = m->span_list()[i];
        out.push_back(SearchMatch{Search::weak_in_slot(m->slots()[m->search_of()[i]]), span.start, span.end});
    }
    return out;
}

template <class Fn>
void LogData::for_each_column_locked(const Fields* fields, Fn&& fn) const {
    fn(nullptr, content());
    // Pod and Container: a custom column of that name overrides the stream's value.
    fn(&POD, custom_value(fields, POD, content()).value_or(stream().pod));
    fn(&CONTAINER, custom_value(fields, CONTAINER, content()).value_or(stream().container));
    if (!fields) return;
    const NameList& names = fields->name_list();
    fields->decode(names.size(), [&](std::size_t k, const FieldValue& v) {
        if (*names[k] != POD && *names[k] != CONTAINER) fn(names[k], value_of(v, content(), fields->rare));
    });
}

LogData::Matches* LogData::build_matches(std::span<const std::uint32_t> slots, const Fields* fields, SpanSearches& with,
                                         const Matches* reuse, std::size_t reuse_count,
                                         const std::vector<std::pair<std::size_t, std::size_t>>* content_matches) const {
    if (slots.empty()) return nullptr;
    const std::size_t searches = std::min<std::size_t>(slots.size(), std::numeric_limits<std::uint16_t>::max());
    thread_local BuildScratch b;
    b.spans.clear();
    b.columns.clear();
    for_each_column_locked(fields, [&](const std::string* name, std::string_view text) {
        const std::uint32_t key = name ? intern::column_key(name) : 0;
        b.list.clear();
        if (reuse) {
            const auto [first, count] = reuse->column_spans(key);
            for (std::size_t i = first; i < first + count; ++i)
                b.list.push_back(BuildSpan{reuse->span_list()[i].start, reuse->span_list()[i].end, reuse->search_of()[i]});
        }
        for (std::size_t k = reuse ? reuse_count : 0; k < searches; ++k) {
            const SpanSearches::Entry& e = with.find(slots[k]);
            if (!e.search || !e.regex) continue;
            if (key == 0 && k == reuse_count && content_matches) {
                for (const auto& [start, end] : *content_matches) apply_match(b, start, end, static_cast<std::uint16_t>(k));
                continue;
            }
            find_all(*e.regex, text, b.found);
            for (const auto& [start, end] : b.found) apply_match(b, start, end, static_cast<std::uint16_t>(k));
        }
        if (b.list.empty()) return;
        // By start, equal starts in list order; the lists are short and mostly in order.
        for (std::size_t i = 1; i < b.list.size(); ++i) {
            const BuildSpan v = b.list[i];
            std::size_t j = i;
            for (; j > 0 && b.list[j - 1].start > v.start; --j) b.list[j] = b.list[j - 1];
            b.list[j] = v;
        }
        // A count beyond the record's fields is cut (never seen: a column per name of the line).
        if (b.columns.size() == std::numeric_limits<std::uint16_t>::max()) return;
        b.columns.push_back(MatchColumn{key, static_cast<std::uint32_t>(b.list.size())});
        b.spans.insert(b.spans.end(), b.list.begin(), b.list.end());
    });
    const std::size_t bytes = Matches::size_for(searches, b.columns.size(), b.spans.size());
    auto* m = new (line_arena::allocate(bytes, alignof(Matches), line_arena::Kind::Matches)) Matches;
    m->fields = const_cast<Fields*>(fields);
    m->searches = static_cast<std::uint16_t>(searches);
    m->columns = static_cast<std::uint16_t>(b.columns.size());
    m->spans = static_cast<std::uint32_t>(b.spans.size());
    std::copy(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(searches), m->slots());
    std::copy(b.columns.begin(), b.columns.end(), m->column_list());
    for (std::size_t i = 0; i < b.spans.size(); ++i) {
        m->span_list()[i] = MatchSpan{b.spans[i].start, b.spans[i].end};
        m->search_of()[i] = b.spans[i].search;
    }
    return m;
}

// ---- worker-side changes ----

// With lock_ held exclusively, or before the line is published.
LogData::Rare& LogData::rare_for_write() {
    Fields* fields = const_cast<Fields*>(fields_locked());
    if (!fields) {
        fields = Fields::create(0, {}, nullptr);
        if (Matches* m = const_cast<Matches*>(matches_locked()))
            m->fields = fields;
        else
            extra_.store(reinterpret_cast<std::uintptr_t>(fields), std::memory_order_relaxed);
    }
    if (!fields->rare) fields->rare = new Rare;
    return *fields->rare;
}

template <class Build>
bool LogData::change_matches(Build&& build) {
    Matches* next = nullptr;
    Fields* fields;
    std::uintptr_t seen;
    {
        std::shared_lock l(lock_);
        seen = extra_.load(std::memory_order_relaxed);
        fields = const_cast<Fields*>(fields_locked());
        if (!build(fields, matches_locked(), next)) return false;
    }
    // The record was built without the exclusive lock: only the worker
    // changes a line, one thread per line at a time, so nothing moved since.
    {
        std::unique_lock l(lock_);
        PELNORA_CHECK(extra_.load(std::memory_order_relaxed) == seen,
                      "a line changed while its match record was rebuilt: two threads changed one line at once "
                      "(only the worker changes a line, one thread per line)");
        extra_.store(next ? reinterpret_cast<std::uintptr_t>(next) | MATCHES_TAG : reinterpret_cast<std::uintptr_t>(fields),
                     std::memory_order_relaxed);
    }
    // Freed once no reader can reach it; the fields stay, now next's.
    if (seen & MATCHES_TAG) free_matches(reinterpret_cast<Matches*>(seen & ~MATCHES_TAG), false);
    return true;
}

void LogData::set_searches(std::span<const std::uint32_t> slots, SpanSearches& with) {
    change_matches([&](const Fields* fields, const Matches* m, Matches*& next) {
        if (slots.empty() && !m) return false;
        next = build_matches(slots, fields, with);
        return true;
    });
}

bool LogData::add_search_if_matches(std::uint32_t slot, SpanSearches& with) {
    const SpanSearches::Entry& e = with.find(slot);
    if (slot == 0 || !e.search || !e.regex) return false;
    // The content's matches (an empty one included) tell whether it matches,
    // and are its spans.
    thread_local std::vector<std::pair<std::size_t, std::size_t>> found;
    find_all(*e.regex, content(), found);
    if (found.empty()) return false;
    return change_matches([&](const Fields* fields, const Matches* m, Matches*& next) {
        thread_local std::vector<std::uint32_t> slots;
        slots.clear();
        if (m) slots.assign(m->slots(), m->slots() + m->searches);
        slots.push_back(slot);
        // The new search comes last, so the spans before it stay as they are.
        next = build_matches(slots, fields, with, m, m ? m->searches : 0, &found);
        return true;
    });
}

bool LogData::retain_searches(const std::function<bool(std::uint32_t, const Search*)>& keep, SpanSearches& with) {
    // Only the worker changes the record, so a line without one is seen
    // without its lock (most lines of a pass over all of them).
    if (!(extra_.load(std::memory_order_relaxed) & MATCHES_TAG)) return false;
    return change_matches([&](const Fields* fields, const Matches* m, Matches*& next) {
        if (!m) return false;
        thread_local std::vector<std::uint32_t> kept;
        kept.clear();
        for (std::size_t k = 0; k < m->searches; ++k) {
            const std::uint32_t slot = m->slots()[k];
            if (keep(slot, with.find(slot).search.get())) kept.push_back(slot);
        }
        if (kept.size() == m->searches) return false;
        next = build_matches(kept, fields, with);
        return true;
    });
}

void LogData::set_fields(const std::vector<std::pair<std::string_view, std::string_view>>& values, SpanSearches* with) {
    std::unique_lock l(lock_);
    Fields* const old_fields = const_cast<Fields*>(fields_locked());
    Matches* const old_matches = const_cast<Matches*>(matches_locked());
    // Names not seen before on this line extend its name list.
    const NameList& old_names = old_fields ? old_fields->name_list() : intern::name_list(0);
    // Scratch of this thread: no allocation per line.
    thread_local NameList names;
    thread_local std::vector<FieldValue> slots;
    thread_local std::vector<std::uint8_t> packed;
    names.assign(old_names.begin(), old_names.end());
    for (const auto& [name, value] : values)
        if (std::none_of(names.begin(), names.end(), [&](const std::string* n) { return *n == name; })) {
            const auto interned = intern::column_name(name);
            if (!interned) {
                PLOG_ERROR(log_target::LOG_PROCESSOR, "Too many different column names: a line's fields were not stored");
                return;
            }
            names.push_back(interned->name);
        }
    const auto list = intern::name_list_index(names);
    if (!list) {
        PLOG_ERROR(log_target::LOG_PROCESSOR, "Too many different column sets: a line's fields were not stored");
        return;
    }
    slots.assign(names.size(), FieldValue{});
    if (old_fields) old_fields->decode(old_names.size(), [&](std::size_t k, const FieldValue& v) { slots[k] = v; });
    Rare* rare = old_fields ? old_fields->rare : nullptr;
    // Compared as addresses: a value from elsewhere is not ordered against the content.
    const std::string_view text = content();
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const auto end = begin + text.size();
    for (const auto& [name, value] : values) {
        const auto k = static_cast<std::size_t>(
            std::find_if(names.begin(), names.end(), [&](const std::string* n) { return *n == name; }) - names.begin());
        FieldValue& slot = slots[k];
        const auto at = reinterpret_cast<std::uintptr_t>(value.data());
        if (!text.empty() && value.data() && at >= begin && at <= end && value.size() <= end - at) {
            slot = FieldValue{false, static_cast<std::uint32_t>(at - begin), static_cast<std::uint32_t>(value.size())};
            continue;
        }
        if (!rare) rare = new Rare;
        if (slot.owned) {
            // A replaced text of its own is reused in place.
            rare->owned[slot.at].assign(value);
            continue;
        }
        slot = FieldValue{true, static_cast<std::uint32_t>(rare->owned.size()), 0};
        rare->owned.emplace_back(value);
    }
    Fields::encode(slots, packed);
    // Replaced under the exclusive lock; readers hold the shared one.
    Fields* next_fields = Fields::create(*list, packed, rare);
    if (old_fields) old_fields->rare = nullptr;  // now next_fields'
    Matches* next_matches = nullptr;
    if (old_matches) {
        // The spans follow the new texts in the same step.
        SpanSearches own;
        thread_local std::vector<std::uint32_t> kept_slots;
        kept_slots.assign(old_matches->slots(), old_matches->slots() + old_matches->searches);
        next_matches = build_matches(kept_slots, next_fields, with ? *with : own);
    }
    extra_.store(next_matches ? reinterpret_cast<std::uintptr_t>(next_matches) | MATCHES_TAG
                              : reinterpret_cast<std::uintptr_t>(next_fields),
                 std::memory_order_relaxed);
    l.unlock();
    free_matches(old_matches, false);
    free_fields(old_fields);
}
