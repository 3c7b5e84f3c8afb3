/*
 * Implements SearchSvc and LogStreamData. The UI side never edits the search list itself: it posts
 * WorkerMsg values with send_now, and a failed send becomes an error text. The worker applies the
 * messages and calls add_search_with_findings under the write lock. LogStreamData stops its stream
 * set when destroyed or overwritten by a move, and afterwards holds only null handles.
 */
#include "logs/search_svc.h"

#include <mutex>
#include <random>

#include "base/log.h"
#include "base/log_targets.h"
#include "settings/color_util.h"
#include "settings/config.h"

namespace {

// Each thread seeds its own generator once from random_device, so threads share no generator
// state; each channel is uniform over 0 to 255.
Color32 random_color() {
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 255);
    auto r = static_cast<std::uint8_t>(byte(rng));
    auto g = static_cast<std::uint8_t>(byte(rng));
    auto b = static_cast<std::uint8_t>(byte(rng));
    return Color32::from_rgb(r, g, b);
}

}  // namespace

// Closed, and any value outside the three named ones, leaves the switch and gets "channel closed".
const char* send_error_text(chan::SendError e) {
    switch (e) {
        case chan::SendError::Full:
            return "no available capacity";
        case chan::SendError::Stopped:
            return "send cancelled";
        case chan::SendError::Closed:
            break;
    }
    return "channel closed";
}

SearchSvc::SearchSvc(std::vector<std::shared_ptr<Search>> initial, WorkerSender tx)
    : searches(std::move(initial)), sender(std::move(tx)) {
    // try_emplace never overwrites, so a search equal to an earlier one under the map's comparison
    // shares that one empty list.
    for (const auto& s : searches) findings.try_emplace(s);
}

Result<void> SearchSvc::post(WorkerMsg msg) const {
    auto sent = sender.send_now(std::move(msg));
    if (!sent) return Error(send_error_text(*sent.error));
    return {};
}

Result<void> SearchSvc::search(std::optional<Uuid> id, const std::string& name, const std::string& query,
                               std::optional<Color32> color) const {
    // Compiling first means an invalid query returns its compile error and posts nothing.
    auto regex = compile_regex(query);
    if (!regex) return regex.error();
    Color32 chosen;
    if (color) {
        chosen = *color;
    } else {
        std::optional<Color32> cached;
        {
            // The read guard lives only in this block, so it is released before the write lock
            // below is requested.
            auto colors = color_util::COLORS().read();
            if (auto it = colors->find(query); it != colors->end()) cached = it->second;
        }
        if (cached) {
            chosen = *cached;
        } else {
            // On a cache miss the random colour is stored under the query text, so the same query
            // later gets the same colour.
            chosen = random_color();
            color_util::COLORS().write()->insert_or_assign(query, chosen);
        }
    }
    auto search = std::make_shared<Search>(std::move(regex).value(), id ? *id : Uuid::new_v4(), name, SEARCH_ICON, chosen);
    return add_search(std::move(search));
}

Result<void> SearchSvc::add_search(std::shared_ptr<Search> search) const {
    return post(WorkerMsg::AddSearch{std::move(search)});
}

Result<void> SearchSvc::remove_search(const std::shared_ptr<Search>& search) const {
    return post(WorkerMsg::RemoveSearch{search});
}

void SearchSvc::apply_facet_filters(FacetFilters filters) const {
    auto sent = post(WorkerMsg::ApplyFacetFilters{std::move(filters)});
    if (!sent) PLOG_WARN(log_target::KUBE_SVC, "Failed to apply facet filters: {}", sent.error().message);
}

void SearchSvc::add_search_with_findings(std::shared_ptr<Search> search, FindingList lines) {
    // insert_or_assign replaces the findings of an equal key already in the map, while the search
    // is appended to searches unconditionally.
    searches.push_back(search);
    findings.insert_or_assign(std::move(search), std::move(lines));
}

const FindingList* SearchSvc::findings_of(const std::shared_ptr<Search>& search) const {
    auto it = findings.find(search);
    // The pointer points into the map and dangles once that entry is erased or the map is
    // destroyed.
    return it == findings.end() ? nullptr : &it->second;
}

LogStreamData::LogStreamData(StopWatchSender tx, SharedFlag stopped_flag, SharedLogList all, SharedLogList filtered,
                             SharedSearchSvc svc, SharedStreamStatus stream_status)
    : stop_tx(std::move(tx)),
      stopped(std::move(stopped_flag)),
      logs(std::move(all)),
      filtered_logs(std::move(filtered)),
      search_svc(std::move(svc)),
      status(std::move(stream_status)) {}

LogStreamData& LogStreamData::operator=(LogStreamData&& o) noexcept {
    if (this != &o) {
        // The set this object owns is stopped before the other's handles are taken over; the
        // moved-from handles end up null, so its destructor stops nothing.
        stop();
        stop_tx = std::move(o.stop_tx);
        stopped = std::move(o.stopped);
        logs = std::move(o.logs);
        filtered_logs = std::move(o.filtered_logs);
        search_svc = std::move(o.search_svc);
        status = std::move(o.status);
    }
    return *this;
}

LogStreamData::~LogStreamData() { stop(); }

void LogStreamData::stop() {
    // A moved-from value owns nothing and stops nothing.
    if (!stopped || !search_svc) return;
    // Each failed step is only logged, and the next step still runs.
    if (auto sent = stop_tx.send_stop(); !sent)
        PLOG_ERROR(log_target::KUBE_SVC, "Failed to stop log stream: {}", sent.error().message);
    *stopped->write() = true;
    {
        // A read lock is enough because post is const and the sender is mutable.
        auto svc = search_svc->read();
        if (auto sent = svc->post(WorkerMsg::Stop{}); !sent)
            PLOG_ERROR(log_target::KUBE_SVC, "Failed to stop search svc: {}", sent.error().message);
    }
    // Dropping every handle makes the guard above return early on any later call, so the stop
    // steps run at most once.
    stop_tx = StopWatchSender();
    stopped.reset();
    logs.reset();
    filtered_logs.reset();
    search_svc.reset();
}
