#pragma once
// The state a tab's stream set shares with its views: the active searches
// with their findings, timeline and facet counts (SearchSvc), the worker's
// message type (WorkerMsg), and the handles a log view keeps (LogStreamData).
//
// Locks (see base/guarded.h for the project's order): the list of all lines,
// then SearchSvc, then the facet counts inside it. A view never takes a lock
// of either line list while it holds a SearchSvc lock. Every send from the
// UI thread into the worker channel is send_now, which never waits, so a
// send under a SearchSvc lock cannot block the worker that needs that lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/stop_watch.h"
#include "base/uuid.h"
#include "logs/facet_filters.h"
#include "logs/line_text.h"
#include "logs/log_data.h"
#include "logs/stream_status.h"
#include "settings/color.h"
#include "settings/regex_helper.h"

// Capacity of a tab's worker channel.
inline constexpr std::size_t WORKER_CHANNEL_CAPACITY = 22000;

// A message of a tab's worker channel.
struct WorkerMsg {
    struct AddSearch {
        std::shared_ptr<Search> search;
    };
    struct RemoveSearch {
        std::shared_ptr<Search> search;
    };
    // One raw line of a stream. Pod and container are shared by all lines of
    // one stream (empty texts for a file); the text sits in a block of the
    // stream's (see logs/line_text.h).
    struct LogLine {
        StreamRef stream;
        LineText text;

        LogLine(std::string pod, std::string container, std::string_view raw)
            : stream(std::make_shared<const StreamFields>(StreamFields{std::move(pod), std::move(container)})),
              text(raw) {}
        LogLine(StreamRef s, LineText t) : stream(std::move(s)), text(std::move(t)) {}
        std::string_view line() const { return text.view(); }
        const std::string& pod() const { return stream.fields().pod; }
        const std::string& container() const { return stream.fields().container; }
    };
    struct UpdateColumns {
        RegexPtr regex;  // the custom-column expression; null for none
        std::set<std::string> facet_columns;
    };
    // Boxed, so the common message (a line) stays small in the channel.
    struct ApplyFacetFilters {
        std::unique_ptr<FacetFilters> filters;
        explicit ApplyFacetFilters(FacetFilters f) : filters(std::make_unique<FacetFilters>(std::move(f))) {}
    };
    struct Stop {};

    using Variant = std::variant<AddSearch, RemoveSearch, LogLine, UpdateColumns, ApplyFacetFilters, Stop>;
    Variant msg;

    template <typename T>
        requires(!std::is_same_v<std::decay_t<T>, WorkerMsg>)
    WorkerMsg(T m) : msg(std::move(m)) {}

    template <typename T>
    bool is() const { return std::holds_alternative<T>(msg); }
};

using WorkerSender = chan::Sender<WorkerMsg>;
using WorkerReceiver = chan::Receiver<WorkerMsg>;

// Text of a failed channel send.
const char* send_error_text(chan::SendError e);

// Seconds from the Unix epoch to the start of a UTC minute.
using Minute = std::int64_t;

struct TimelineData {
    // per search, matching lines per minute
    std::unordered_map<std::shared_ptr<Search>, std::unordered_map<Minute, std::int32_t>, SearchPtrHash, SearchPtrEq>
        counts;
    // every minute holding at least one processed line with its own timestamp
    std::unordered_set<Minute> minutes;

    void clear() {
        counts.clear();
        minutes.clear();
    }
};

struct FacetData {
    // column name -> value -> count, both ordered by bytes
    std::map<std::string, std::map<std::string, std::uint32_t>> columns;

    void clear() { columns = {}; }
};

// The findings of one search: lines of the tab's list of all lines, 8 bytes
// each, not owned: the list keeps them alive, and whoever empties that list
// empties every findings list under the same list lock.
using FindingList = std::vector<const LogData*>;
using FindingsMap = std::unordered_map<std::shared_ptr<Search>, FindingList, SearchPtrHash, SearchPtrEq>;

class SearchSvc {
public:
    // Each given search gets an empty findings list at once.
    SearchSvc(std::vector<std::shared_ptr<Search>> searches, WorkerSender sender);

    // Active searches in the order the worker added them.
    std::vector<std::shared_ptr<Search>> searches;
    // Per search, the matching lines (that pass the facet filters), in the
    // order the worker added them (see FindingList).
    FindingsMap findings;
    TimelineData timeline;
    // Sending end of the tab's worker channel.
    mutable WorkerSender sender;
    // Facet value counts; its lock is always taken inside a SearchSvc lock.
    mutable Guarded<FacetData> facets;
    bool show_facets = false;
    bool filters_active = false;

    // Compiles `query` and posts a new search (colour from `color`, else the
    // process-wide cache, else random; id from `id`, else new). Errors: the
    // compile error, or the send error once the worker has ended.
    Result<void> search(std::optional<Uuid> id, const std::string& name, const std::string& query,
                        std::optional<Color32> color) const;
    // Posts the search; it joins `searches` once the worker has handled it.
    Result<void> add_search(std::shared_ptr<Search> search) const;
    Result<void> remove_search(const std::shared_ptr<Search>& search) const;
    // Posts the filters; a failed send is logged at warn level only.
    void apply_facet_filters(FacetFilters filters) const;

    // The worker's step once it has matched a new search over every line
    // (views post the search with add_search instead). The write lock is
    // held by construction: a SearchSvc in a Guarded is not const only
    // through write().
    void add_search_with_findings(std::shared_ptr<Search> search, FindingList lines);

    // Findings of a search (by id); nullptr when it has no entry.
    const FindingList* findings_of(const std::shared_ptr<Search>& search) const;

    // Posts a message from the UI thread: never waits for channel space.
    Result<void> post(WorkerMsg msg) const;
};

using LogList = std::vector<LogDataPtr>;
using SharedLogList = std::shared_ptr<Guarded<LogList>>;
using SharedSearchSvc = std::shared_ptr<Guarded<SearchSvc>>;
using SharedFlag = std::shared_ptr<Guarded<bool>>;

// The handles of one running stream set, kept by its log view. Dropping it
// stops the set: the stop signal, `stopped`, then WorkerMsg::Stop.
class LogStreamData {
public:
    LogStreamData(StopWatchSender stop_tx, SharedFlag stopped, SharedLogList logs, SharedLogList filtered_logs,
                  SharedSearchSvc search_svc,
                  SharedStreamStatus status = std::make_shared<Guarded<StreamStatus>>());
    LogStreamData(LogStreamData&&) noexcept = default;
    LogStreamData& operator=(LogStreamData&& o) noexcept;
    ~LogStreamData();

    StopWatchSender stop_tx;
    SharedFlag stopped;
    SharedLogList logs;
    SharedLogList filtered_logs;
    SharedSearchSvc search_svc;
    // What the stream tasks report; polled by the view.
    SharedStreamStatus status;

private:
    void stop();
};
