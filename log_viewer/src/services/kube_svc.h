#pragma once
// The one service through which all background work runs: it owns the
// runtime, starts cluster requests and the update check as tasks and hands
// their results back by promise, and runs the stream sets of the log tabs.
// Log target "pelnora::kube_svc".
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/promise.h"
#include "base/result.h"
#include "base/stop_watch.h"
#include "base/uuid.h"
#include "kube/kube_client.h"
#include "logs/search_svc.h"
#include "settings/proxy_config.h"

class Runtime;  // base/runtime.h

// One row of the namespace list.
struct NamespaceData {
    std::string name;        // shown; "All" for the all-namespaces entry
    std::string namespace_;  // used in requests; empty for the All entry
    bool selected = false;
    bool is_all = false;

    static NamespaceData all() { return {"All", "", false, true}; }
    static NamespaceData of(const std::string& ns) { return {ns, ns, false, false}; }
    NamespaceData clone() const { return *this; }
    bool operator==(const NamespaceData&) const = default;
};

enum class PodState { Undefined, Pending, Running, Terminated, Succeeded };

// Exact phase match: "Pending", "Running", "Succeeded", "Failed"
// (Terminated); anything else, a missing status or phase, gives Undefined.
PodState pod_state_from_status(const std::optional<KubePodStatus>& status);
std::string_view to_string(PodState state);  // the variant name
std::ostream& operator<<(std::ostream& os, PodState state);

struct PodData {
    std::optional<std::chrono::sys_seconds> created_at;
    std::string name;
    std::string namespace_;
    bool selected = false;
    std::vector<std::string> containers;  // init containers first, then containers
    PodState state = PodState::Undefined;

    // A pod of the API in this form (not selected).
    static PodData from_pod(const KubePod& pod);
    PodData clone() const { return *this; }
    bool operator==(const PodData&) const = default;
    // Diagnostic form: PodData { created_at: Some(2024-01-02T03:04:05Z), name: "a",
    // namespace: "ns", selected: false, containers: ["x", "y"], state: Running }
    std::string debug_string() const;
};
std::ostream& operator<<(std::ostream& os, const PodData& pod);

// Body of the update-check POST.
struct UpdateCheckRequest {
    std::string device_id;
    std::string version;
    std::string platform;

    // Compact JSON, members in field order.
    std::string to_json() const;
};

// Reply of the update check.
struct UpdateCheckResponse {
    std::string current;
    std::optional<std::string> msg;

    // Extra members ignored; a duplicate member, missing "current" or a wrong
    // type is an error naming "struct UpdateCheckResponse".
    static Result<UpdateCheckResponse> from_json(std::string_view body);
    bool operator==(const UpdateCheckResponse&) const = default;
};

// Distribution display name from an os-release file (PRETTY_NAME, else NAME);
// "Unknown Linux" when it cannot be read.
std::string distribution_name(const std::string& os_release_path = "/etc/os-release");

// Arguments of KubeSvc::create_log_stream.
struct LogStreamWorkerArgs {
    SharedLogList logs;
    SharedLogList filtered_logs;
    SharedSearchSvc search_svc;
    WorkerReceiver receiver;
    std::function<void()> repaint;
    bool with_pod_fields = false;
};

// Arguments of KubeSvc::get_k8s_log_stream.
struct K8sLogStreamArgs {
    std::vector<PodData> pods;  // name, namespace_ and containers are used
    std::string kube_context;
    std::optional<ProxyConfig> proxy_config;
    std::int64_t since_seconds = 0;
    bool load_previous_logs = false;
    StopWatchReceiver stop;
    WorkerSender sender;
    SharedFlag stopped;
    SharedStreamStatus status;  // one stream per pod and container
};

// Arguments of KubeSvc::get_file_log_stream.
struct FileLogStreamArgs {
    std::string path;
    StopWatchReceiver stop;
    WorkerSender sender;
    SharedStreamStatus status;  // one stream
};

class KubeSvc {
public:
    // Builds the runtime; a failure is fatal ("Could not create runtime: ...").
    static std::unique_ptr<KubeSvc> create();
    ~KubeSvc();
    KubeSvc(const KubeSvc&) = delete;
    KubeSvc& operator=(const KubeSvc&) = delete;

    Runtime& runtime();

    // Fired when the service shuts down; long requests without their own
    // timeout (the update check) watch it so the runtime can be joined.
    std::stop_token shutdown_token() const { return shutdown_.get_token(); }

    // Asks the window for a frame whenever a promise of the service is
    // fulfilled (the UI polls them once per frame). Call before the first
    // request.
    void set_repaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }

    // Runs `work` as a task on the runtime and returns its promise at once.
    // Once the value is in the promise, `fulfilled` (if any) runs on the
    // task's thread with it, then the repaint request: the frame it asks
    // for finds the value. A value handed to a dropped promise is discarded
    // silently.
    template <typename T>
    Promise<T> spawn_async(std::function<T()> work, std::function<void(const T&)> fulfilled = {}) {
        auto made = Promise<T>::make();
        spawn_task([this, work = std::move(work), fulfilled = std::move(fulfilled), promise = made.first,
                    sender = std::move(made.second)]() mutable {
            sender.set(work());
            if (const T* value = promise.poll(); value && fulfilled) fulfilled(*value);
            if (repaint_) repaint_();
        });
        return std::move(made.first);
    }

    // Namespaces of a context: the All entry first, then the cluster's
    // namespaces in reply order; on a 403 the context's own namespace alone.
    Promise<Result<std::vector<NamespaceData>>> get_namespaces(const std::string& context,
                                                               const std::optional<ProxyConfig>& proxy_config);
    // Pods of each entry's namespace, in entry order; the first failure wins.
    Promise<Result<std::vector<PodData>>> get_pods(const std::string& context,
                                                   const std::vector<NamespaceData>& namespaces,
                                                   const std::optional<ProxyConfig>& proxy_config);

    // POST ws_url("api/update"); `on_success` runs (on the task's thread)
    // once a decoded reply is in the promise.
    Promise<Result<UpdateCheckResponse>> get_version(std::optional<Uuid> device_id,
                                                     std::function<void()> on_success);
    // The update service's base address (no trailing slash), "/", path.
    std::string ws_url(std::string_view path) const;

    // Tests: point the update check at another base address and trust
    // `ca_pem` instead of the system store. Call before get_version.
    void set_update_service(std::string base_url, std::optional<std::string> ca_pem);

    // The stream set of a tab (stream_tasks.cpp). Each returns at once.
    // Runs the worker of a stream set (log_processor) as its own task.
    void create_log_stream(LogStreamWorkerArgs args);
    // Starts the cluster task: builds the client, then one container stream
    // task per pod and container, in order.
    void get_k8s_log_stream(K8sLogStreamArgs args);
    // Starts the file stream task.
    void get_file_log_stream(FileLogStreamArgs args);

private:
    explicit KubeSvc(std::unique_ptr<Runtime> runtime);
    void spawn_task(std::function<void()> task);

    std::unique_ptr<Runtime> runtime_;
    std::stop_source shutdown_;
    std::string update_base_;
    std::optional<std::string> update_ca_pem_;
    std::function<void()> repaint_;

};
