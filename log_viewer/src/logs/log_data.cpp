#include "logs/log_data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include "base/log.h"
#include "base/log_targets.h"
#include "logs/line_arena.h"

// Each part is allocated only when a line has it: most lines have no
// search, and lines with custom columns mostly have none either.
struct LogData::Matching {
    std::vector<std::weak_ptr<Search>> searches;
    // The span cache by column key (interned), behind the line's cache lock.
    std::vector<std::pair<const std::string*, SearchMatchList>> cache;
};

namespace {

// The names of a line's custom columns in the order first set. Interned as a
// whole: a tab's lines share one or two such lists, by index.
using NameList = std::vector<const std::string*>;

// Values interned for the whole run by index: entries are never freed, so a
// line keeps a plain index, and readers index the table without a lock.
// Entry 0 is the value the table is made with.
template <class Value, std::uint32_t CHUNK_BITS, std::uint32_t CAPACITY, class Less = std::less<Value>>
class InternTable {
public:
    static constexpr std::uint32_t CHUNK = 1u << CHUNK_BITS;

    explicit InternTable(const Value& first) { (void)add_locked(first); }

    const Value& at(std::uint32_t index) const {
        return *chunks_[index >> CHUNK_BITS].load(std::memory_order_acquire)[index & (CHUNK - 1)];
    }

    // The value's index, its entry made on first sight; none when full.
    std::optional<std::uint32_t> intern(const Value& value) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(value); found != index_.end()) return found->second;
        if (entries_.size() >= CAPACITY) return std::nullopt;
        return add_locked(value);
    }

private:
    std::uint32_t add_locked(const Value& value) {
        const auto index = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(std::make_unique<const Value>(value));
        const std::uint32_t chunk = index >> CHUNK_BITS;
        if (chunk == storage_.size()) storage_.push_back(std::make_unique<const Value*[]>(CHUNK));
        storage_[chunk][index & (CHUNK - 1)] = entries_.back().get();
        // The slot is written before its index is handed out.
        chunks_[chunk].store(storage_[chunk].get(), std::memory_order_release);
        index_.emplace(value, index);
        return index;
    }

    std::mutex mutex_;
    std::map<Value, std::uint32_t, Less> index_;
    std::vector<std::unique_ptr<const Value>> entries_;
    std::vector<std::unique_ptr<const Value*[]>> storage_;
    std::array<std::atomic<const Value* const*>, CAPACITY / CHUNK> chunks_{};
};

using NameLists = InternTable<NameList, 10, 1u << 20>;

NameLists& name_lists() {
    // Never destroyed: lines may outlive static destruction.
    static NameLists* lists = new NameLists(NameList{});
    return *lists;
}

// The index of a line's name list; this thread's last list is answered
// without the table's lock.
std::optional<std::uint32_t> intern_name_list(const NameList& list) {
    thread_local std::optional<std::pair<NameList, std::uint32_t>> last;
    if (last && last->first == list) return last->second;
    const auto index = name_lists().intern(list);
    if (index) last.emplace(list, *index);
    return index;
}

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
    std::unique_ptr<Matching> matching;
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

    const NameList& name_list() const { return name_lists().at(names); }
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

void LogData::FieldsDeleter::operator()(Fields* fields) const {
    delete fields->rare;
    fields->~Fields();
    line_arena::release(fields);
}

namespace {

const std::string POD = "Pod";

// Column names live for the whole run; there are few of them.
const std::string* intern(std::string_view name) {
    // Each thread remembers the names it has seen, so bulk updates take the
    // shared lock only once per name.
    thread_local std::vector<const std::string*> seen;
    for (const std::string* known : seen)
        if (*known == name) return known;
    static std::mutex mutex;
    static std::unordered_set<std::string> names;
    const std::string* interned;
    {
        std::lock_guard lock(mutex);
        interned = &*names.emplace(name).first;
    }
    if (seen.size() < 64) seen.push_back(interned);
    return interned;
}
const std::string CONTAINER = "Container";

const SearchMatchList& empty_matches() {
    static const SearchMatchList empty = std::make_shared<const std::vector<SearchMatch>>();
    return empty;
}

struct StreamLess {
    bool operator()(const StreamFields& a, const StreamFields& b) const {
        return std::tie(a.pod, a.container) < std::tie(b.pod, b.container);
    }
};
// Pod and container of every stream ever seen (0: the empty one that a
// file's lines share); a line keeps a 24-bit index.
using StreamTable = InternTable<StreamFields, 12, 1u << 24, StreamLess>;

StreamTable& stream_table() {
    // Never destroyed: lines and threads may outlive static destruction.
    static StreamTable* table = new StreamTable(StreamFields{});
    return *table;
}

// Index of a stream in the table; none when the table is full.
std::optional<std::uint32_t> intern_stream(const StreamFieldsPtr& stream) {
    if (!stream || (stream->pod.empty() && stream->container.empty())) return 0;
    // Each thread remembers the streams it has seen; holding them keeps their
    // addresses from being reused by another stream.
    thread_local std::vector<std::pair<StreamFieldsPtr, std::uint32_t>> seen;
    thread_local std::size_t last = 0;
    if (last < seen.size() && seen[last].first == stream) return seen[last].second;
    for (std::size_t k = 0; k < seen.size(); ++k)
        if (seen[k].first == stream) {
            last = k;
            return seen[k].second;
        }
    const auto index = stream_table().intern(*stream);
    if (!index) return std::nullopt;
    if (seen.size() >= 1024) seen.clear();
    last = seen.size();
    seen.emplace_back(stream, *index);
    return index;
}

}  // namespace

std::shared_ptr<Search> Search::from_saved(const SavedSearch& saved) {
    return std::make_shared<Search>(saved.query, Uuid::new_v4(), saved.name, saved.icon, saved.color);
}

#if defined(__GLIBCXX__) && defined(__x86_64__)
// Every byte here is paid by every line.
static_assert(sizeof(LogData) == 56, "LogData grew");
#endif

LogData::LogData(Private, std::optional<std::int64_t> ts, std::string_view text, StreamFieldsPtr stream)
    : id(Uuid::new_v4()), text_(""), text_size_(static_cast<std::uint32_t>(text.size())) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("log line too long");
    if (!text.empty()) {
        char* copy = static_cast<char*>(line_arena::allocate(text.size(), 1, line_arena::Kind::Lines));
        std::memcpy(copy, text.data(), text.size());
        text_ = copy;
    }
    set_timestamp(ts);
    if (auto index = intern_stream(stream)) {
        bits_.fetch_or(*index, std::memory_order_relaxed);
    } else {
        // The stream table is full: this line keeps its own copies.
        set_fields({{POD, stream->pod}, {CONTAINER, stream->container}});
    }
}

LogData::~LogData() {
    if (text_size_ > 0) line_arena::release(const_cast<char*>(text_));
}

void LogData::set_timestamp(std::optional<std::int64_t> ts) {
    timestamp_ = ts.value_or(0);
    if (ts)
        bits_.fetch_or(HAS_TIMESTAMP, std::memory_order_relaxed);
    else
        bits_.fetch_and(~HAS_TIMESTAMP, std::memory_order_relaxed);
}

const StreamFields& LogData::stream() const {
    return stream_table().at(bits_.load(std::memory_order_relaxed) & STREAM_MASK);
}

void LogData::set_cache_present(bool present) const {
    if (present)
        bits_.fetch_or(CACHE_PRESENT, std::memory_order_relaxed);
    else
        bits_.fetch_and(~CACHE_PRESENT, std::memory_order_relaxed);
}

std::shared_ptr<LogData> LogData::make(std::optional<std::int64_t> timestamp, std::string_view content,
                                       std::optional<util::DateTime> datetime, StreamFieldsPtr stream,
                                       std::vector<std::weak_ptr<Search>> searches) {
    auto line = std::allocate_shared<LogData>(line_arena::Allocator<LogData>{}, Private{}, timestamp, content,
                                              std::move(stream));
    if (datetime) {
        line->bits_.fetch_or(HAS_DATETIME, std::memory_order_relaxed);
        if (!(timestamp && datetime->timestamp_nanos() == timestamp)) {
            line->rare_for_write().far_datetime = std::make_unique<const util::DateTime>(*datetime);
            line->bits_.fetch_or(FAR_DATETIME, std::memory_order_relaxed);
        }
    }
    if (!searches.empty()) {
        line->matching_for_write().searches = std::move(searches);
    }
    return line;
}

std::optional<util::DateTime> LogData::datetime() const {
    const std::uint32_t bits = bits_.load(std::memory_order_relaxed);
    if (!(bits & HAS_DATETIME)) return std::nullopt;
    if (bits & FAR_DATETIME) {
        std::shared_lock l(lock_);
        return *fields_->rare->far_datetime;
    }
    return util::DateTime::from_timestamp_nanos(timestamp_);
}

std::weak_ordering LogData::partial_cmp(const LogData& other) const {
    return util::compare_timestamps(timestamp(), other.timestamp());
}

// ---- fields ----

namespace {

std::string_view value_of(const FieldValue& v, std::string_view content, const LogData::Rare* rare) {
    if (v.owned) return rare->owned[v.at];
    return content.substr(v.at, v.length);
}

}  // namespace

std::optional<std::string_view> LogData::find_field_locked(std::string_view name) const {
    if (fields_) {
        const NameList& names = fields_->name_list();
        for (std::size_t k = 0; k < names.size(); ++k)
            if (*names[k] == name) {
                std::string_view out;
                fields_->decode(k + 1, [&](std::size_t i, const FieldValue& v) {
                    if (i == k) out = value_of(v, content(), fields_->rare);
                });
                return out;
            }
    }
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
    const Fields* fields = line_->fields_.get();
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
    if (line_->fields_)
        for (const std::string* name : line_->fields_->name_list())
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
    std::shared_lock l(lock_);
    const Matching* m = matching_locked();
    if (!m) return {};
    return m->searches;
}

std::vector<std::shared_ptr<Search>> LogData::live_searches() const {
    std::vector<std::shared_ptr<Search>> out;
    std::shared_lock l(lock_);
    const Matching* m = matching_locked();
    if (!m) return out;
    out.reserve(m->searches.size());
    for (const auto& w : m->searches)
        if (auto s = w.lock()) out.push_back(std::move(s));
    return out;
}

bool LogData::has_searches() const {
    std::shared_lock l(lock_);
    return has_searches_locked();
}

// ---- span cache ----

SearchMatchList LogData::compute_matches_locked(std::string_view text) const {
    std::vector<SearchMatch> list;
    std::vector<SearchMatch> next;
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const auto& weak : matching_locked()->searches) {
        auto search = weak.lock();
        if (!search || !search->regex) continue;
        find_all(*search->regex, text, found);
        for (auto [start, end] : found) {
            // A later span wins over every earlier span it overlaps.
            next.clear();
            for (auto& m : list) {
                if (m.end <= start || m.start >= end) {
                    next.push_back(std::move(m));
                    continue;
                }
                if (m.start < start) next.push_back(SearchMatch{m.search, m.start, start});
                if (m.end > end) next.push_back(SearchMatch{m.search, end, m.end});
            }
            next.push_back(SearchMatch{weak, start, end});
            list.swap(next);
        }
    }
    if (list.empty()) return empty_matches();  // shared: most columns of a matching line have no span
    std::stable_sort(list.begin(), list.end(), [](const SearchMatch& a, const SearchMatch& b) { return a.start < b.start; });
    return std::make_shared<const std::vector<SearchMatch>>(std::move(list));
}

SearchMatchList LogData::extract_search_matches(std::optional<std::string_view> column, bool fall_back) const {
    // Fields and searches stay fixed while the shared lock is held, so the
    // list stored below always belongs to the current searches and columns.
    std::shared_lock l(lock_);
    std::string_view key = DEFAULT_CONTENT_COL;
    std::string_view text = content();
    if (column) {
        if (const auto v = find_field_locked(*column)) {
            key = *column;
            text = *v;
        } else if (!fall_back) {
            return nullptr;
        }
    }
    const bool any_search = has_searches_locked();
    {
        std::shared_lock c(cache_lock_);
        if (cache_present()) {
            if (!any_search) return empty_matches();
            for (const auto& [k, v] : fields_->rare->matching->cache)
                if (*k == key) return v;
        }
    }
    if (!any_search) {
        // Every list of a line without searches is empty: nothing to store.
        std::unique_lock c(cache_lock_);
        set_cache_present(true);
        return empty_matches();
    }
    SearchMatchList list = compute_matches_locked(text);
    std::unique_lock c(cache_lock_);
    auto& cache = fields_->rare->matching->cache;
    set_cache_present(true);
    for (auto& [k, v] : cache)
        if (*k == key) {
            v = list;
            return list;
        }
    cache.emplace_back(intern(key), list);
    return list;
}

void LogData::extract_all_search_matches() const {
    std::shared_lock l(lock_);
    if (!has_searches_locked()) {
        // Every list of a line without searches is empty.
        std::unique_lock c(cache_lock_);
        set_cache_present(true);
        return;
    }
    {
        // One entry per column: the content, Pod, Container and the custom columns.
        std::unique_lock c(cache_lock_);
        auto& cache = fields_->rare->matching->cache;
        if (cache.capacity() == 0) cache.reserve(3 + fields_->count());
    }
    (void)extract_search_matches(std::nullopt, false);
    (void)extract_search_matches(POD, false);
    (void)extract_search_matches(CONTAINER, false);
    if (fields_)
        for (const std::string* name : fields_->name_list())
            if (*name != POD && *name != CONTAINER) (void)extract_search_matches(*name, false);
}

bool LogData::has_cached_search_matches(std::string_view key) const {
    std::shared_lock l(lock_);
    std::shared_lock c(cache_lock_);
    if (!cache_present()) return false;
    if (!has_searches_locked()) return key == DEFAULT_CONTENT_COL || find_field_locked(key).has_value();
    const auto& cache = fields_->rare->matching->cache;
    return std::any_of(cache.begin(), cache.end(), [&](const auto& e) { return *e.first == key; });
}

bool LogData::search_matches_present() const {
    std::shared_lock c(cache_lock_);
    return cache_present();
}

// ---- worker-side changes ----

const LogData::Matching* LogData::matching_locked() const {
    return fields_ && fields_->rare ? fields_->rare->matching.get() : nullptr;
}

bool LogData::has_searches_locked() const {
    const Matching* m = matching_locked();
    return m && !m->searches.empty();
}

// With lock_ held exclusively, or before the line is published.
LogData::Rare& LogData::rare_for_write() {
    if (!fields_) fields_.reset(Fields::create(0, {}, nullptr));
    if (!fields_->rare) fields_->rare = new Rare;
    return *fields_->rare;
}

// With lock_ held exclusively, or before the line is published.
LogData::Matching& LogData::matching_for_write() {
    Rare& rare = rare_for_write();
    if (!rare.matching) rare.matching = std::make_unique<Matching>();
    return *rare.matching;
}

// With lock_ held exclusively.
void LogData::reset_cache_locked() const {
    std::unique_lock c(cache_lock_);
    if (const Matching* m = matching_locked()) const_cast<Matching*>(m)->cache.clear();
    set_cache_present(false);
}

void LogData::set_searches(std::vector<std::weak_ptr<Search>> searches) {
    std::unique_lock l(lock_);
    if (!searches.empty() || matching_locked()) matching_for_write().searches = std::move(searches);
    reset_cache_locked();
}

void LogData::add_search(std::weak_ptr<Search> search) {
    std::unique_lock l(lock_);
    matching_for_write().searches.push_back(std::move(search));
    reset_cache_locked();
}

void LogData::remove_search(const Uuid& id) {
    std::unique_lock l(lock_);
    if (matching_locked()) {
        auto& list = fields_->rare->matching->searches;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const std::weak_ptr<Search>& w) {
                                      auto s = w.lock();
                                      return !s || s->id == id;
                                  }),
                   list.end());
    }
    reset_cache_locked();
}

void LogData::set_field(std::string_view name, std::string_view value) { set_fields({{name, value}}); }

void LogData::set_fields(const std::vector<std::pair<std::string_view, std::string_view>>& values) {
    std::unique_lock l(lock_);
    // Names not seen before on this line extend its name list.
    const NameList& old_names = fields_ ? fields_->name_list() : name_lists().at(0);
    // Scratch of this thread: no allocation per line.
    thread_local NameList names;
    thread_local std::vector<FieldValue> slots;
    thread_local std::vector<std::uint8_t> packed;
    names.assign(old_names.begin(), old_names.end());
    for (const auto& [name, value] : values)
        if (std::none_of(names.begin(), names.end(), [&](const std::string* n) { return *n == name; }))
            names.push_back(intern(name));
    const auto list = intern_name_list(names);
    if (!list) {
        PLOG_ERROR(log_target::LOG_PROCESSOR, "Too many different column sets: a line's fields were not stored");
        return;
    }
    slots.assign(names.size(), FieldValue{});
    if (fields_) fields_->decode(old_names.size(), [&](std::size_t k, const FieldValue& v) { slots[k] = v; });
    Rare* rare = fields_ ? fields_->rare : nullptr;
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
    FieldsPtr next(Fields::create(*list, packed, rare));
    if (fields_) fields_->rare = nullptr;  // now next's
    fields_ = std::move(next);
    reset_cache_locked();
}

void LogData::reset_search_matches() {
    std::unique_lock l(lock_);
    reset_cache_locked();
}
