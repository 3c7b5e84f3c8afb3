#include "logs/log_data.h"

#include <algorithm>
#include <map>
#include <unordered_set>

struct LogData::Fields {
    // Custom columns by group name, in the order first set; a custom column
    // named "Pod" or "Container" overrides the stream's value.
    // Names are interned: a tab's lines share a handful of column names.
    std::vector<std::pair<const std::string*, std::string>> custom;
    std::vector<std::weak_ptr<Search>> searches;
    // The own date-time when it lies beyond the 64-bit nanosecond range
    // (the timestamp is then 0). Set at creation, never changed.
    std::optional<util::DateTime> far_datetime;
    // The span cache by column key (interned), behind the line's cache lock.
    std::vector<std::pair<const std::string*, SearchMatchList>> cache;
};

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

// One entry per distinct pod and container ever streamed (a file's lines
// share the empty one); entries are never freed, so lines need no count.
const StreamFields* intern_stream(const StreamFieldsPtr& stream) {
    static const StreamFields empty;
    if (!stream || (stream->pod.empty() && stream->container.empty())) return &empty;
    // Each thread remembers the streams it has seen; holding them keeps their
    // addresses from being reused by another stream.
    thread_local std::vector<std::pair<StreamFieldsPtr, const StreamFields*>> seen;
    thread_local std::size_t last = 0;
    if (last < seen.size() && seen[last].first == stream) return seen[last].second;
    for (std::size_t k = 0; k < seen.size(); ++k)
        if (seen[k].first == stream) {
            last = k;
            return seen[k].second;
        }
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<const StreamFields>> streams;
    const StreamFields* interned;
    {
        std::lock_guard lock(mutex);
        auto& slot = streams[{stream->pod, stream->container}];
        if (!slot) slot = std::make_unique<const StreamFields>(*stream);
        interned = slot.get();
    }
    if (seen.size() >= 1024) seen.clear();
    last = seen.size();
    seen.emplace_back(stream, interned);
    return interned;
}

}  // namespace

std::shared_ptr<Search> Search::from_saved(const SavedSearch& saved) {
    return std::make_shared<Search>(saved.query, Uuid::new_v4(), saved.name, saved.icon, saved.color);
}

LogData::LogData(Private, std::optional<std::int64_t> ts, std::string text, StreamFieldsPtr stream)
    : timestamp(ts), content(std::move(text)), id(Uuid::new_v4()), stream_(intern_stream(stream)) {}

LogData::~LogData() = default;

std::shared_ptr<LogData> LogData::make(std::optional<std::int64_t> timestamp, std::string content,
                                       std::optional<util::DateTime> datetime, StreamFieldsPtr stream,
                                       std::vector<std::weak_ptr<Search>> searches) {
    auto line = std::make_shared<LogData>(Private{}, timestamp, std::move(content), std::move(stream));
    if (datetime) {
        line->has_datetime_ = true;
        if (!(timestamp && datetime->timestamp_nanos() == timestamp)) {
            line->fields_ = std::make_unique<Fields>();
            line->fields_->far_datetime = datetime;
            line->far_datetime_ = true;
        }
    }
    if (!searches.empty()) {
        if (!line->fields_) line->fields_ = std::make_unique<Fields>();
        line->fields_->searches = std::move(searches);
    }
    return line;
}

std::optional<util::DateTime> LogData::datetime() const {
    if (!has_datetime_) return std::nullopt;
    if (far_datetime_) {
        std::shared_lock l(lock_);
        return fields_->far_datetime;
    }
    return util::DateTime::from_timestamp_nanos(timestamp.value_or(0));
}

std::weak_ordering LogData::partial_cmp(const LogData& other) const {
    return util::compare_timestamps(timestamp, other.timestamp);
}

// ---- fields ----

const std::string* LogData::find_field_locked(std::string_view name) const {
    if (fields_) {
        for (const auto& [k, v] : fields_->custom)
            if (*k == name) return &v;
    }
    if (name == POD) return &stream_->pod;
    if (name == CONTAINER) return &stream_->container;
    return nullptr;
}

const std::string* LogData::FieldsView::get(std::string_view name) const { return line_->find_field_locked(name); }

void LogData::FieldsView::for_each(const std::function<void(const std::string&, const std::string&)>& fn) const {
    fn(POD, *line_->find_field_locked(POD));
    fn(CONTAINER, *line_->find_field_locked(CONTAINER));
    if (!line_->fields_) return;
    for (const auto& [k, v] : line_->fields_->custom)
        if (*k != POD && *k != CONTAINER) fn(*k, v);
}

std::vector<std::string> LogData::FieldsView::names() const {
    std::vector<std::string> out;
    for_each([&](const std::string& k, const std::string&) { out.push_back(k); });
    return out;
}

std::size_t LogData::FieldsView::size() const {
    std::size_t n = 2;
    if (line_->fields_)
        for (const auto& [k, v] : line_->fields_->custom)
            if (*k != POD && *k != CONTAINER) ++n;
    return n;
}

std::optional<std::string> LogData::field(std::string_view name) const {
    std::shared_lock l(lock_);
    if (const auto* v = find_field_locked(name)) return *v;
    return std::nullopt;
}

// ---- searches ----

std::vector<std::weak_ptr<Search>> LogData::searches() const {
    std::shared_lock l(lock_);
    if (!fields_) return {};
    return fields_->searches;
}

std::vector<std::shared_ptr<Search>> LogData::live_searches() const {
    std::vector<std::shared_ptr<Search>> out;
    std::shared_lock l(lock_);
    if (!fields_) return out;
    out.reserve(fields_->searches.size());
    for (const auto& w : fields_->searches)
        if (auto s = w.lock()) out.push_back(std::move(s));
    return out;
}

bool LogData::has_searches() const {
    std::shared_lock l(lock_);
    return fields_ && !fields_->searches.empty();
}

// ---- span cache ----

SearchMatchList LogData::compute_matches_locked(std::string_view text) const {
    std::vector<SearchMatch> list;
    std::vector<SearchMatch> next;
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const auto& weak : fields_->searches) {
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
    std::string_view text = content;
    if (column) {
        if (const auto* v = find_field_locked(*column)) {
            key = *column;
            text = *v;
        } else if (!fall_back) {
            return nullptr;
        }
    }
    const bool any_search = fields_ && !fields_->searches.empty();
    {
        std::shared_lock c(cache_lock_);
        if (cache_present_) {
            if (!any_search) return empty_matches();
            for (const auto& [k, v] : fields_->cache)
                if (*k == key) return v;
        }
    }
    if (!any_search) {
        // Every list of a line without searches is empty: nothing to store.
        std::unique_lock c(cache_lock_);
        cache_present_ = true;
        return empty_matches();
    }
    SearchMatchList list = compute_matches_locked(text);
    std::unique_lock c(cache_lock_);
    auto& cache = fields_->cache;
    cache_present_ = true;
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
    if (!fields_ || fields_->searches.empty()) {
        // Every list of a line without searches is empty.
        std::unique_lock c(cache_lock_);
        cache_present_ = true;
        return;
    }
    {
        // One entry per column: the content, Pod, Container and the custom columns.
        std::unique_lock c(cache_lock_);
        if (fields_->cache.capacity() == 0) fields_->cache.reserve(3 + fields_->custom.size());
    }
    (void)extract_search_matches(std::nullopt, false);
    (void)extract_search_matches(POD, false);
    (void)extract_search_matches(CONTAINER, false);
    if (fields_)
        for (const auto& [k, v] : fields_->custom)
            if (*k != POD && *k != CONTAINER) (void)extract_search_matches(*k, false);
}

bool LogData::has_cached_search_matches(std::string_view key) const {
    std::shared_lock l(lock_);
    std::shared_lock c(cache_lock_);
    if (!cache_present_) return false;
    if (!fields_ || fields_->searches.empty()) return key == DEFAULT_CONTENT_COL || find_field_locked(key) != nullptr;
    return std::any_of(fields_->cache.begin(), fields_->cache.end(), [&](const auto& e) { return *e.first == key; });
}

bool LogData::search_matches_present() const {
    std::shared_lock c(cache_lock_);
    return cache_present_;
}

// ---- worker-side changes ----

namespace {
template <typename FieldsPtr>
void reset_cache(FieldsPtr& fields, bool& present, RwSpinLock& lock) {
    std::unique_lock c(lock);
    if (fields) fields->cache.clear();
    present = false;
}
}  // namespace

void LogData::set_searches(std::vector<std::weak_ptr<Search>> searches) {
    std::unique_lock l(lock_);
    if (!fields_) {
        if (searches.empty()) {
            reset_cache(fields_, cache_present_, cache_lock_);
            return;
        }
        fields_ = std::make_unique<Fields>();
    }
    fields_->searches = std::move(searches);
    reset_cache(fields_, cache_present_, cache_lock_);
}

void LogData::add_search(std::weak_ptr<Search> search) {
    std::unique_lock l(lock_);
    if (!fields_) fields_ = std::make_unique<Fields>();
    fields_->searches.push_back(std::move(search));
    reset_cache(fields_, cache_present_, cache_lock_);
}

void LogData::remove_search(const Uuid& id) {
    std::unique_lock l(lock_);
    if (fields_) {
        auto& list = fields_->searches;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const std::weak_ptr<Search>& w) {
                                      auto s = w.lock();
                                      return !s || s->id == id;
                                  }),
                   list.end());
    }
    reset_cache(fields_, cache_present_, cache_lock_);
}

void LogData::set_field(std::string_view name, std::string_view value) { set_fields({{name, value}}); }

void LogData::set_fields(const std::vector<std::pair<std::string_view, std::string_view>>& values) {
    std::unique_lock l(lock_);
    if (!fields_) fields_ = std::make_unique<Fields>();
    auto& custom = fields_->custom;
    if (custom.empty()) custom.reserve(values.size());
    for (const auto& [name, value] : values) {
        auto it = std::find_if(custom.begin(), custom.end(), [&](const auto& e) { return *e.first == name; });
        if (it != custom.end())
            it->second.assign(value);
        else
            custom.emplace_back(intern(name), std::string(value));
    }
    reset_cache(fields_, cache_present_, cache_lock_);
}

void LogData::reset_search_matches() {
    std::unique_lock l(lock_);
    reset_cache(fields_, cache_present_, cache_lock_);
}
