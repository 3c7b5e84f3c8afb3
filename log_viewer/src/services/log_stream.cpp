/*
 * Starts a tab's stream set for a cluster load or a local file. make_parts creates one stop watch,
 * one worker channel and fresh shared lists, flag, status and search service. The worker task is
 * started first, taking the channel's receiver. The source task then writes into that channel. The
 * caller gets a LogStreamData holding the stop sender and the shared state both tasks use.
 */
#include "services/log_stream.h"

#include "base/log.h"
#include "base/log_targets.h"
#include "services/stream_tasks.h"

namespace {

// Everything one stream set shares between its tasks and the view; each call of make_parts makes
// new ones, so sets never share lists or channels.
struct Parts {
    StopWatchSender stop_tx;
    StopWatchReceiver stop_rx;
    WorkerSender sender;
    WorkerReceiver receiver;
    SharedLogList logs;
    SharedLogList filtered_logs;
    SharedSearchSvc search_svc;
    SharedFlag stopped;
    SharedStreamStatus status;
};

Parts make_parts(const std::vector<SavedSearch>& saved_searches) {
    Parts p;
    auto [tx, rx] = StopWatchSender::create();
    p.stop_tx = std::move(tx);
    p.stop_rx = std::move(rx);
    auto [sender, receiver] = chan::make_channel<WorkerMsg>(WORKER_CHANNEL_CAPACITY);
    p.sender = std::move(sender);
    p.receiver = std::move(receiver);
    p.logs = std::make_shared<Guarded<LogList>>();
    p.filtered_logs = std::make_shared<Guarded<LogList>>();
    // The search service starts with the default searches and is also handed the worker sender.
    p.search_svc = std::make_shared<Guarded<SearchSvc>>(std::in_place, default_searches(saved_searches), p.sender);
    p.stopped = std::make_shared<Guarded<bool>>(false);
    p.status = std::make_shared<Guarded<StreamStatus>>();
    return p;
}

}  // namespace

// A saved search marked default but without a query is left out.
std::vector<std::shared_ptr<Search>> default_searches(const std::vector<SavedSearch>& saved_searches) {
    std::vector<std::shared_ptr<Search>> out;
    for (const auto& s : saved_searches)
        if (s.is_default && s.query) out.push_back(Search::from_saved(s));
    return out;
}

LogStreamData start_k8s_stream_set(KubeSvc& kube, const LoadPodsData& request, std::optional<ProxyConfig> proxy_config,
                                   const std::vector<SavedSearch>& saved_searches, std::function<void()> repaint) {
    PLOG_INFO(log_target::KUBE_SVC, "Starting log stream");
    // Copied because the request is only borrowed, while the task arguments take the pods and
    // context by value.
    std::vector<PodData> pods = request.pods;
    std::string context = request.kube_context;
    Parts p = make_parts(saved_searches);
    // The receiver is moved, so the worker task holds the channel's only receiving end. true turns
    // on the pod fields.
    kube.create_log_stream(LogStreamWorkerArgs{p.logs, p.filtered_logs, p.search_svc, std::move(p.receiver),
                                               std::move(repaint), true});
    kube.get_k8s_log_stream(K8sLogStreamArgs{std::move(pods), std::move(context), std::move(proxy_config),
                                             request.since_seconds, request.load_previous_logs, p.stop_rx, p.sender,
                                             p.stopped, p.status});
    // The stream task got its own stop receiver and sender in its arguments, so these leftovers
    // are reset and the returned data keeps neither.
    p.stop_rx = StopWatchReceiver();
    p.sender = WorkerSender();
    return LogStreamData(std::move(p.stop_tx), p.stopped, p.logs, p.filtered_logs, p.search_svc, p.status);
}

// Unlike the cluster path, nothing is logged here, the worker runs without pod fields, and the
// file task gets no stopped flag.
LogStreamData start_file_stream_set(KubeSvc& kube, const std::string& path,
                                    const std::vector<SavedSearch>& saved_searches, std::function<void()> repaint) {
    Parts p = make_parts(saved_searches);
    kube.create_log_stream(LogStreamWorkerArgs{p.logs, p.filtered_logs, p.search_svc, std::move(p.receiver),
                                               std::move(repaint), false});
    kube.get_file_log_stream(FileLogStreamArgs{path, p.stop_rx, p.sender, p.status});
    p.stop_rx = StopWatchReceiver();
    p.sender = WorkerSender();
    return LogStreamData(std::move(p.stop_tx), p.stopped, p.logs, p.filtered_logs, p.search_svc, p.status);
}
