#include "logs/log_processor.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <re2/re2.h>

#include "base/check.h"
#include "base/log.h"
#include "base/log_targets.h"
#include "logs/build_pool.h"
#include "logs/facet_tally.h"
#include "logs/line_arena.h"
#include "logs/line_parse.h"
#include "logs/thread_regex.h"

namespace {

constexpr std::size_t MAX_BATCH = 5000;
constexpr auto TICK = std::chrono::milliseconds(1);
// Bulk passes over all lines take the SearchSvc or a list's write lock per
// chunk of this many lines, so views never wait long for them.
constexpr std::size_t LOCK_CHUNK = 16384;
// New lines are built on the pool in chunks of this many lines.
constexpr std::size_t BUILD_CHUNK = 256;
// Passes over all lines (adding and removing a search) copy the references
// of this many lines at a time under the list's read lock (well under a
// millisecond), and hand them to the build threads in chunks of this many.
constexpr std::size_t PASS_WINDOW = 16384;
constexpr std::size_t PASS_CHUNK = 1024;
// Passes that hold the list's read lock throughout (custom columns, facet
// filters: a view only reads meanwhile) hand the lines to the pool in one
// chunk per thread, of at least this many lines.
constexpr std::size_t HELD_PASS_MIN_CHUNK = 8192;

// A new line with its own timestamp only (none when it has none), and the
// slots of the searches that match the raw line into `matched`: its spans
// are computed once its custom columns are in (LogData::set_searches).
LogDataPtr build_line(std::string_view raw, const StreamRef& stream,
                      const std::vector<std::shared_ptr<Search>>& searches, std::vector<std::uint32_t>& matched) {
    matched.clear();
    if (!match_by_set(searches, raw, matched))
        for (const auto& s : searches)
            if (s->regex && private_regex(s)->is_match(raw))
                if (const std::uint32_t slot = Search::slot_of(s)) matched.push_back(slot);
    ParsedLine parsed = parse_raw_line(raw);
    // The line keeps its own copy of the content, in the line arena.
    return LogData::make(parsed.datetime ? parsed.timestamp : std::nullopt, parsed.content, parsed.datetime, stream);
}

// The timestamp rule across lines: an own timestamp becomes the last one; a
// line without one inherits it.
void inherit_timestamp(LogData& line, std::optional<std::int64_t>& last_timestamp) {
    if (line.has_datetime())
        last_timestamp = line.timestamp();
    else
        line.set_timestamp(last_timestamp);
}

// Counts the line in the timeline (own date-time only) and appends it to the
// findings of its searches, in a sequence of lines: `last_minute` is the
// minute this caller put into the timeline last (none at first), so
// neighbouring lines of one minute insert it once.
void record_line(const LogDataPtr& line, SearchSvc& svc, std::optional<Minute>& last_minute) {
    std::optional<Minute> minute;
    if (auto dt = line->datetime()) {
        minute = minute_of(*dt);
        if (minute != last_minute) {
            svc.timeline.minutes.insert(*minute);
            last_minute = minute;
        }
    }
    thread_local std::vector<std::uint32_t> slots;
    line->search_slots(slots);
    if (slots.empty()) return;
    thread_local std::vector<std::shared_ptr<Search>> refs;
    refs.clear();
    for (const std::uint32_t slot : slots) refs.push_back(Search::in_slot(slot));
    if (minute) {
        for (const auto& s : refs) {
            if (s)
                ++svc.timeline.counts[s][*minute];
            else
                PLOG_WARN(log_target::LOG_PROCESSOR, "Could not upgrade search reference");
        }
    }
    for (const auto& s : refs) {
        if (s)
            svc.findings[s].push_back(line.get());
        else
            PLOG_WARN(log_target::LOG_PROCESSOR, "Cloud not upgrade search reference");
    }
    refs.clear();
}

}  // namespace

LogDataPtr process_raw_log_data(const WorkerMsg::LogLine& msg, std::optional<std::int64_t>& last_timestamp,
                                const Guarded<SearchSvc>& search_svc) {
    std::vector<std::shared_ptr<Search>> searches;
    {
        auto svc = search_svc.read();
        searches = svc->searches;
    }
    std::vector<std::uint32_t> matched;
    LogDataPtr line = build_line(msg.line(), msg.stream, searches, matched);
    if (!matched.empty()) {
        SpanSearches with = private_span_searches(searches);
        line->set_searches(matched, with);
    }
    inherit_timestamp(*line, last_timestamp);
    return line;
}

void process_log_data(const LogDataPtr& line, Guarded<SearchSvc>& search_svc) {
    auto svc = search_svc.write();
    std::optional<Minute> last_minute;
    record_line(line, *svc, last_minute);
}

void extract_custom_column_data(LogData& line, const Regex& regex, SpanSearches* with) {
    const re2::RE2& re = regex.re();
    const int groups = re.NumberOfCapturingGroups();
    if (groups < 0) return;
    // Scratch space of this thread, reused line after line.
    thread_local std::vector<re2::StringPiece> sub;
    thread_local std::vector<std::pair<std::string_view, std::string_view>> values;
    sub.assign(static_cast<std::size_t>(groups) + 1, re2::StringPiece());
    values.clear();
    const std::string_view text = line.content();
    if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, sub.data(), groups + 1)) return;
    const auto& names = regex.group_names();
    for (int g = 1; g <= groups; ++g) {
        const auto idx = static_cast<std::size_t>(g);
        if (idx >= names.size() || names[idx].empty() || sub[idx].data() == nullptr) continue;
        values.emplace_back(names[idx], std::string_view(sub[idx].data(), sub[idx].size()));
    }
    if (!values.empty()) line.set_fields(values, with);
}

// ---- the worker ----

namespace {

// Faults in the pages of freshly allocated memory in one call (where the
// kernel offers it): much cheaper than a page fault per page on first touch.
void prefault(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (page == 0 || bytes < page) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

class Worker {
public:
    // The calling thread, which builds lines too, must be a member of `arena`.
    Worker(SharedLogList logs, SharedLogList filtered, SharedSearchSvc svc, bool with_pod_fields,
           std::function<void()> repaint, line_arena::Group& arena)
        : logs_(std::move(logs)),
          filtered_(std::move(filtered)),
          svc_(std::move(svc)),
          repaint_(std::move(repaint)),
          pool_(build_threads() - 1, held_pass_threads() - build_threads(), arena) {
        PELNORA_CHECK(arena.has_this_thread(), "the worker's thread is not a member of its line arena group");
        if (with_pod_fields) facet_columns_ = std::set<std::string>{"Pod", "Container"};
    }
    ~Worker() { finish_pending(); }

    // Handles one batch; false when it held a Stop. The batch's last run of
    // lines may still be building when this returns (see finish_pending):
    // `batch` must then stay untouched until the next call has returned.
    bool handle_batch(std::vector<WorkerMsg>& batch) {
        std::size_t i = 0;
        while (i < batch.size()) {
            auto& msg = batch[i].msg;
            if (std::holds_alternative<WorkerMsg::LogLine>(msg)) {
                std::size_t j = i;
                while (j < batch.size() && std::holds_alternative<WorkerMsg::LogLine>(batch[j].msg)) ++j;
                // The new run builds while the previous one is published.
                Run& run = start_run(batch, i, j, j == batch.size());
                finish_pending();
                pending_ = &run;
                i = j;
                continue;
            }
            // Every line before another message is in place before it is handled.
            finish_pending();
            if (std::holds_alternative<WorkerMsg::Stop>(msg)) return false;
            if (auto* m = std::get_if<WorkerMsg::AddSearch>(&msg)) add_search(m->search);
            else if (auto* r = std::get_if<WorkerMsg::RemoveSearch>(&msg)) remove_search(r->search);
            else if (auto* u = std::get_if<WorkerMsg::UpdateColumns>(&msg)) update_columns(*u);
            else if (auto* f = std::get_if<WorkerMsg::ApplyFacetFilters>(&msg)) apply_filters(f->filters ? std::move(*f->filters) : FacetFilters{});
            ++i;
        }
        if (!pending_ && repaint_) repaint_();
        return true;
    }

    bool has_pending() const { return pending_ != nullptr; }
    // Whether the run still building takes its lines from `batch`.
    bool builds_from(const std::vector<WorkerMsg>& batch) const { return pending_ && pending_->batch == &batch; }

    // Publishes the run of lines still in flight, if any, and repaints when
    // it ended its batch.
    void finish_pending() {
        if (!pending_) return;
        Run& run = *pending_;
        pending_ = nullptr;
        publish(run);
        if (run.ends_batch && repaint_) repaint_();
    }

private:
    // A run of consecutive LogLine messages [from, to) of one batch.
    struct Run {
        std::vector<WorkerMsg>* batch = nullptr;
        std::size_t from = 0, to = 0;
        bool ends_batch = false;
        std::vector<std::shared_ptr<Search>> searches;  // the active searches when it started
        RegexPtr column_regex;
        std::vector<LogDataPtr> lines;
        FacetTally facets;
        std::mutex facets_mutex;
        BuildPool::Job job;
    };

    // Builds the run's lines in parallel; nothing of them is visible yet.
    Run& start_run(std::vector<WorkerMsg>& batch, std::size_t from, std::size_t to, bool ends_batch) {
        Run& run = runs_[next_run_];
        PELNORA_CHECK(&run != pending_, "a run of lines was started again while it was still building");
        next_run_ ^= 1;
        run.batch = &batch;
        run.from = from;
        run.to = to;
        run.ends_batch = ends_batch;
        {
            auto svc = svc_->read();
            run.searches = svc->searches;
        }
        run.column_regex = column_regex_;
        run.lines.assign(to - from, nullptr);
        run.facets.reset(facet_columns_ ? &*facet_columns_ : nullptr);
        run.job.size = to - from;
        run.job.chunk = BUILD_CHUNK;
        run.job.fn = [this, &run](std::size_t b, std::size_t e) { build_chunk(run, b, e); };
        pool_.submit(run.job);
        return run;
    }

    void build_chunk(Run& run, std::size_t b, std::size_t e) {
        const Regex* columns = run.column_regex ? private_copy(run.column_regex) : nullptr;
        FacetTally local(run.facets.active() ? &*facet_columns_ : nullptr);
        SpanSearches with = private_span_searches(run.searches);
        thread_local std::vector<std::uint32_t> matched;
        auto& batch = *run.batch;
        for (std::size_t k = b; k < e; ++k) {
            auto& payload = std::get<WorkerMsg::LogLine>(batch[run.from + k].msg);
            LogDataPtr line = build_line(payload.line(), payload.stream, run.searches, matched);
            if (columns) extract_custom_column_data(*line, *columns);
            // Spans of the content and of every field, before anyone sees the line.
            if (!matched.empty()) line->set_searches(matched, with);
            local.count(*line);
            run.lines[k] = std::move(line);
        }
        if (!local.active()) return;
        std::lock_guard lock(run.facets_mutex);
        run.facets.merge_from(local);
    }

    // Waits for the run's lines, then makes them visible: timestamps in
    // arrival order, facet counts, the line lists, findings and timeline.
    void publish(Run& run) {
        pool_.wait(run.job);
        prepare_list(run.lines.size());
        for (const auto& line : run.lines) inherit_timestamp(*line, last_timestamp_);
        release_texts(*run.batch, run.from, run.to);
        if (run.facets.active()) {
            auto svc = svc_->read();
            auto facets = svc->facets.write();
            run.facets.add_to(*facets);
        }
        run.facets.reset(nullptr);  // its views point into the lines' fields
        accepted_.clear();
        if (applied_filters_)
            for (const auto& line : run.lines)
                if (applied_filters_->matches(*line)) accepted_.push_back(line);

        {
            auto logs = logs_->write();
            {
                auto svc = svc_->write();
                std::optional<Minute> last_minute;
                for (const auto& line : applied_filters_ ? accepted_ : run.lines) record_line(line, *svc, last_minute);
            }
            if (applied_filters_ && !accepted_.empty()) {
                auto filtered = filtered_->write();
                filtered->insert(filtered->end(), accepted_.begin(), accepted_.end());
            }
            insert_ordered(*logs, run.lines);
        }
        accepted_.clear();
        run.lines.clear();
        run.searches.clear();
        run.column_regex.reset();
        run.batch = nullptr;
    }
    // Puts each line after every line with the same timestamp, as if the
    // lines were inserted one by one in arrival order (bisection); lines
    // without one go at the end. Lines mostly arrive in order, so the last
    // line is looked at first. An earlier line never moves the list's last
    // line, so the late ones can be collected and merged in once per run:
    // sorted stably among themselves, and behind equal lines of the list.
    void insert_ordered(LogList& list, std::vector<LogDataPtr>& lines) {
        const auto before = [](const LogDataPtr& a, const LogDataPtr& b) { return a->partial_cmp(*b) < 0; };
        late_.clear();
        for (auto& line : lines) {
            if (!line->timestamp() || list.empty() || list.back()->partial_cmp(*line) <= 0)
                list.push_back(std::move(line));
            else
                late_.push_back(std::move(line));
        }
        if (late_.empty()) return;
        std::stable_sort(late_.begin(), late_.end(), before);
        const auto from = std::upper_bound(list.begin(), list.end(), late_.front(), before);
        tail_.assign(std::make_move_iterator(from), std::make_move_iterator(list.end()));
        list.erase(from, list.end());
        // std::merge takes the first range's element on equal keys: the list's.
        std::merge(std::make_move_iterator(tail_.begin()), std::make_move_iterator(tail_.end()),
                   std::make_move_iterator(late_.begin()), std::make_move_iterator(late_.end()),
                   std::back_inserter(list), before);
        tail_.clear();
        late_.clear();
    }

    // Makes room for `more` lines in `logs` before they are inserted, and
    // faults in the list's pages they and the next runs will fill, outside
    // the write lock: a first touch under the lock would stall every reader
    // once per page. A larger buffer, when one is needed, is prepared the
    // same way, so the list's growth under the lock is a plain copy.
    void prepare_list(std::size_t more) {
        constexpr std::size_t AHEAD = 65536;  // lines faulted in beyond the run
        std::size_t size = 0, capacity = 0;
        {
            // The read lock keeps the buffer in place; only this worker adds lines.
            auto logs = logs_->read();
            size = logs->size();
            capacity = logs->capacity();
            if (size + more <= capacity) {
                if (logs->data() != faulted_buffer_) {
                    faulted_buffer_ = logs->data();
                    faulted_end_ = size;
                }
                const std::size_t end = std::min(capacity, size + more + AHEAD);
                const std::size_t begin = std::max(faulted_end_, size);
                if (begin < end) {
                    prefault(const_cast<LogDataPtr*>(logs->data()) + begin, (end - begin) * sizeof(LogDataPtr));
                    faulted_end_ = end;
                }
                return;
            }
        }
        LogList bigger;
        bigger.reserve(std::max(capacity * 2, size + more));
        prefault(bigger.data(), std::min(bigger.capacity(), size + more + AHEAD) * sizeof(LogDataPtr));
        {
            auto logs = logs_->write();
            // The view may have emptied the list meanwhile.
            if (logs->size() + more <= logs->capacity() || logs->size() + more > bigger.capacity()) return;
            bigger.insert(bigger.end(), std::make_move_iterator(logs->begin()), std::make_move_iterator(logs->end()));
            logs->swap(bigger);
            faulted_buffer_ = logs->data();
            faulted_end_ = std::min(logs->capacity(), size + more + AHEAD);
        }
        // The old buffer, its elements moved out, is freed without the lock.
    }

    // The raw lines' texts go back to their streams, one count change per
    // block of texts.
    static void release_texts(std::vector<WorkerMsg>& batch, std::size_t from, std::size_t to) {
        LineTextRelease release;
        for (std::size_t k = from; k < to; ++k) release.add(std::get<WorkerMsg::LogLine>(batch[k].msg).text);
    }

    // Runs fn(lines, part) over every line of `logs`, on the build threads,
    // in chunks of PASS_CHUNK lines, `part` numbering a chunk within its
    // window (below PASS_WINDOW / PASS_CHUNK); `window_done` runs on this
    // thread after each window, in list order. The lines are taken a window
    // at a time: their references are copied under the list's read lock
    // (the next window's while the threads work on this one), and the
    // threads work with no list lock held, so a view waits at most for one
    // copy. (Holding the lock while the threads work would make a view wait
    // for the slowest of them, which a loaded machine may not run for tens
    // of milliseconds.) False when the list was emptied meanwhile (the
    // view's "Clear log data"; only this worker adds lines).
    bool pass_over_lines(std::size_t size, const std::function<void(std::span<const LogDataPtr>, std::size_t)>& fn,
                         const std::function<void()>& window_done = {}) {
        const auto copy = [&](std::vector<LogDataPtr>& window, std::size_t from) {
            auto logs = logs_->read();
            if (logs->size() != size) return false;
            const auto begin = logs->begin() + static_cast<std::ptrdiff_t>(from);
            window.assign(begin, begin + static_cast<std::ptrdiff_t>(std::min(PASS_WINDOW, size - from)));
            return true;
        };
        // The buffers are made and faulted in before the lock is taken.
        for (auto& w : windows_)
            if (w.capacity() < PASS_WINDOW) {
                w.reserve(PASS_WINDOW);
                prefault(w.data(), PASS_WINDOW * sizeof(LogDataPtr));
            }
        if (size > 0 && !copy(windows_[0], 0)) return false;
        std::size_t current = 0;
        for (std::size_t from = 0; from < size; from += PASS_WINDOW) {
            std::vector<LogDataPtr>* window = &windows_[current];
            BuildPool::Job job;
            job.size = window->size();
            job.chunk = PASS_CHUNK;
            job.fn = [&fn, window](std::size_t b, std::size_t e) {
                fn(std::span<const LogDataPtr>(window->data() + b, e - b), b / PASS_CHUNK);
                // Dropped on the build threads: the last reference may be this one.
                for (std::size_t k = b; k < e; ++k) (*window)[k].reset();
            };
            pool_.submit(job);
            current ^= 1;
            const bool more = from + PASS_WINDOW < size;
            const bool copied = !more || copy(windows_[current], from + PASS_WINDOW);
            pool_.wait(job);
            window->clear();
            if (window_done) window_done();
            if (!copied) return false;
        }
        return true;
    }

    void add_search(const std::shared_ptr<Search>& search) {
        if (!search) return;
        const std::uint32_t slot = Search::slot_of(search);
        // What each chunk of a window found (kept for the capacity): the
        // accepted lines, and the matching lines per minute (lines come in
        // time order, so as runs of one minute).
        parts_.resize(PASS_WINDOW / PASS_CHUNK);
        for (auto& p : parts_) {
            p.findings.clear();
            p.minutes.clear();
        }
        std::unordered_map<Minute, std::int32_t> minutes;
        FindingList findings;
        const std::size_t size = logs_->read()->size();
        const auto chunk = [&](std::span<const LogDataPtr> lines, std::size_t c) {
            SpanSearches with;
            with.add(search, search->regex ? private_regex(search) : nullptr);
            SearchPart& part = parts_[c];
            for (const LogDataPtr& line : lines) {
                // The line's spans grow by the new search's before it is marked.
                if (!line->add_search_if_matches(slot, with)) continue;
                if (!applied_filters_ || applied_filters_->matches(*line)) part.findings.push_back(line.get());
                if (auto dt = line->datetime()) {
                    const Minute m = minute_of(*dt);
                    if (part.minutes.empty() || part.minutes.back().first != m) part.minutes.emplace_back(m, 0);
                    ++part.minutes.back().second;
                }
            }
        };
        std::size_t seen = 0;
        const auto collect = [&] {
            // Room for the findings to come, estimated from those so far: one
            // or two allocations instead of a copy per doubling.
            seen = std::min(size, seen + PASS_WINDOW);
            std::size_t more = 0;
            for (const auto& p : parts_) more += p.findings.size();
            const std::size_t want = findings.size() + more;
            if (want > findings.capacity())
                findings.reserve(std::max(want, static_cast<std::size_t>(static_cast<double>(want) *
                                                                          static_cast<double>(size) /
                                                                          static_cast<double>(seen) * 1.05)));
            for (auto& p : parts_) {
                findings.insert(findings.end(), p.findings.begin(), p.findings.end());
                for (const auto& [m, n] : p.minutes) minutes[m] += n;
                p.findings.clear();
                p.minutes.clear();
            }
        };
        const bool whole = slot != 0 && pass_over_lines(size, chunk, collect);
        // Lines that went with an emptied list leave no findings behind.
        auto logs = logs_->read();
        auto svc = svc_->write();
        if (!whole || logs->size() != size) {
            findings.clear();
            minutes.clear();
        }
        svc->timeline.counts.insert_or_assign(search, std::move(minutes));
        svc->add_search_with_findings(search, std::move(findings));
    }

    void remove_search(const std::shared_ptr<Search>& search) {
        if (!search) return;
        std::vector<std::shared_ptr<Search>> active;
        FindingList findings;  // freed after the lock
        {
            auto svc = svc_->write();
            if (auto found = svc->findings.find(search); found != svc->findings.end()) {
                findings.swap(found->second);
                svc->findings.erase(found);
            }
            auto it = std::find_if(svc->searches.begin(), svc->searches.end(),
                                   [&](const std::shared_ptr<Search>& s) { return s->id == search->id; });
            if (it != svc->searches.end()) svc->searches.erase(it);
            svc->timeline.counts.erase(search);
            active = svc->searches;
        }
        findings = FindingList{};
        const Uuid id = search->id;
        // Dead references go too; spans of the remaining searches are computed again.
        const auto keep = [&id](std::uint32_t, const Search* s) { return s && s->id != id; };
        const std::size_t size = logs_->read()->size();
        pass_over_lines(size, [&](std::span<const LogDataPtr> lines, std::size_t) {
            SpanSearches with = private_span_searches(active);
            for (const LogDataPtr& line : lines) line->retain_searches(keep, with);
        });
    }

    std::size_t held_pass_chunk(std::size_t lines) const {
        return std::max(HELD_PASS_MIN_CHUNK, (lines + pool_.size() - 1) / pool_.size());
    }

    // Cuts the new custom columns out of every line and counts the facets
    // again, on every thread of the pool, under the list's read lock.
    void update_columns(const WorkerMsg::UpdateColumns& msg) {
        std::vector<std::shared_ptr<Search>> active;
        {
            auto svc = svc_->read();
            svc->facets.write()->clear();
            active = svc->searches;
        }
        {
            auto logs = logs_->read();
            const LogList& list = *logs;
            FacetTally facets(&msg.facet_columns);
            std::mutex facets_mutex;
            BuildPool::Job job;
            job.size = list.size();
            job.chunk = held_pass_chunk(job.size);
            job.wide = true;
            job.fn = [&](std::size_t b, std::size_t e) {
                FacetTally local(&msg.facet_columns);
                const Regex* regex = msg.regex ? private_copy(msg.regex) : nullptr;
                // A line's new fields come with their spans (LogData::set_fields).
                SpanSearches with = private_span_searches(active);
                for (std::size_t k = b; k < e; ++k) {
                    LogData& line = *list[k];
                    if (regex) extract_custom_column_data(line, *regex, &with);
                    local.count(line);
                }
                std::lock_guard lock(facets_mutex);
                facets.merge_from(local);
            };
            pool_.run(job);
            // Added while the list's lock keeps the lines, whose fields the tally views.
            auto svc = svc_->read();
            facets.add_to(*svc->facets.write());
        }
        column_regex_ = msg.regex;
        facet_columns_ = msg.facet_columns;
    }

    void apply_filters(FacetFilters filters) {
        filters.clear_inactive();
        {
            auto svc = svc_->write();
            svc->filters_active = filters.total != 0;
            svc->timeline.clear();
            for (auto& [search, lines] : svc->findings) lines.clear();
        }
        filtered_->write()->clear();
        auto logs = logs_->try_read();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!logs.owns_lock() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            logs = logs_->try_read();
        }
        if (logs.owns_lock()) {
            const LogList& list = *logs;
            std::vector<char> accept(list.size(), 0);
            BuildPool::Job job;
            job.size = list.size();
            job.chunk = held_pass_chunk(job.size);
            job.wide = true;
            job.fn = [&](std::size_t b, std::size_t e) {
                for (std::size_t k = b; k < e; ++k) accept[k] = filters.matches(*list[k]) ? 1 : 0;
            };
            pool_.run(job);
            std::vector<LogDataPtr> chunk;
            for (std::size_t b = 0; b < list.size(); b += LOCK_CHUNK) {
                const std::size_t e = std::min(list.size(), b + LOCK_CHUNK);
                chunk.clear();
                for (std::size_t k = b; k < e; ++k)
                    if (accept[k]) chunk.push_back(list[k]);
                if (chunk.empty()) continue;
                {
                    auto svc = svc_->write();
                    std::optional<Minute> last_minute;
                    for (const auto& line : chunk) record_line(line, *svc, last_minute);
                }
                auto filtered = filtered_->write();
                filtered->insert(filtered->end(), chunk.begin(), chunk.end());
            }
        }
        applied_filters_ = std::move(filters);
    }

    SharedLogList logs_;
    SharedLogList filtered_;
    SharedSearchSvc svc_;
    RegexPtr column_regex_;
    std::optional<std::set<std::string>> facet_columns_;
    std::optional<FacetFilters> applied_filters_;
    std::optional<std::int64_t> last_timestamp_;
    std::vector<LogDataPtr> accepted_;
    // Scratch lists of insert_ordered, kept for their capacity.
    std::vector<LogDataPtr> late_;
    std::vector<LogDataPtr> tail_;
    // The lines of a pass's current and next window (see pass_over_lines),
    // and what add_search found in each chunk of a window.
    std::vector<LogDataPtr> windows_[2];
    struct SearchPart {
        FindingList findings;
        std::vector<std::pair<Minute, std::int32_t>> minutes;
    };
    std::vector<SearchPart> parts_;
    std::function<void()> repaint_;
    Run runs_[2];
    std::size_t next_run_ = 0;
    Run* pending_ = nullptr;
    // The list buffer whose pages up to faulted_end_ (in lines) are faulted in.
    const LogDataPtr* faulted_buffer_ = nullptr;
    std::size_t faulted_end_ = 0;
    // Declared last: its threads end before the runs they build go.
    BuildPool pool_;
};

}  // namespace

void log_processor(SharedLogList logs, SharedLogList filtered_logs, SharedSearchSvc search_svc, WorkerReceiver receiver,
                   std::function<void()> repaint, bool with_pod_fields, std::stop_token stop) {
    // The tab's lines fill blocks of its own, shared by its threads.
    line_arena::Group arena;
    line_arena::Member in_arena(arena);
    Worker worker(std::move(logs), std::move(filtered_logs), std::move(search_svc), with_pod_fields, std::move(repaint),
                  arena);
    // Two batches: the last run of lines of one may still be building while
    // the next one is taken.
    std::vector<WorkerMsg> batches[2];
    std::size_t current = 0;
    for (auto& b : batches) b.reserve(MAX_BATCH);
    auto next_tick = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        std::optional<WorkerMsg> first;
        if (worker.has_pending()) {
            // Lines in flight are published at once when nothing else is queued.
            first = receiver.try_recv();
            if (!first) {
                worker.finish_pending();
                continue;
            }
        } else {
            first = receiver.recv_for(std::chrono::milliseconds(100));
            if (!first) {
                if (receiver.is_disconnected()) break;
                continue;
            }
        }
        // At most one batch per tick; ticks missed while a batch ran come at once.
        if (std::chrono::steady_clock::now() < next_tick) std::this_thread::sleep_until(next_tick);
        next_tick += TICK;
        auto& batch = batches[current];
        current ^= 1;
        PELNORA_CHECK(!worker.builds_from(batch), "a batch was refilled while its last run of lines was still building");
        batch.clear();
        batch.push_back(std::move(*first));
        receiver.recv_batch(batch, MAX_BATCH - 1);
        if (!worker.handle_batch(batch)) break;
    }
    worker.finish_pending();
    PLOG_INFO(log_target::LOG_PROCESSOR, "Closing stream");
}
