#pragma once
// Our own Kubernetes API client: kubeconfig loading (contexts, clusters,
// users, credential plugins), HTTPS requests with the context's TLS material
// and credentials, the listings the cluster browser needs, pod reads and
// container log streams. No curl, YAML or JSON types appear here.
//
// Secrets (tokens, passwords, key material, plugin output, proxy user and
// password) never appear in an error message or a log line of this client.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/proxy_config.h"

// A named context of the kubeconfig; namespace_ is the namespace its body
// names, if any.
struct KubeContextInfo {
    std::string name;
    std::optional<std::string> namespace_;
};

// The standard lookup: "KUBECONFIG" (colon-separated files, merged in order,
// the first definition of a name wins; empty entries skipped) else
// ~/.kube/config. Contexts in file order; duplicates are kept as they appear.
Result<std::vector<KubeContextInfo>> read_kubeconfig_contexts();

// --- API objects, reduced to what the program uses -------------------------

struct KubeNamespace {
    std::string name;  // metadata name, else generate name, else empty
};

struct KubePodStatus {
    std::optional<std::string> phase;
};

struct KubePod {
    std::string name;        // metadata name, else generate name, else empty
    std::string namespace_;  // empty when absent
    std::optional<std::chrono::sys_seconds> creation_timestamp;
    bool has_spec = false;
    std::vector<std::string> init_containers;  // names, spec order
    std::vector<std::string> containers;       // names, spec order
    std::optional<KubePodStatus> status;
};

// Query parameters of one container log request. Exactly the parameters
// given are sent ("previous" only when true).
struct LogParams {
    std::string container;
    bool follow = true;
    bool timestamps = true;
    bool previous = false;
    std::optional<std::int64_t> tail_lines;
    std::optional<std::int64_t> since_seconds;
    // "sinceTime": an RFC 3339 instant the server compares with its own clock.
    std::optional<std::string> since_time;
};

struct StreamOutcome {
    enum class Kind { Ended, Stopped, RequestFailed, ReadFailed } kind = Kind::Ended;
    Error error;  // set for RequestFailed and ReadFailed
};

// A client bound to one context's cluster, user and proxy. Thread-safe:
// shared by many tasks through std::shared_ptr; its requests share one cache
// of open connections (keep-alive). Credentials that expire (exec plugins,
// token files) are obtained again when they expire or when the server answers
// 401 (the request is then repeated once); requests waiting meanwhile take the
// outcome of that one run. A credential plugin runs at most the client's
// timeout, or PLUGIN_TIME_LIMIT without one, and is ended when the request's
// `stop` fires.
//
// Errors carry the HTTP status (Error::status) and, when the server sent a
// Status object, its message; a 403 can thus be told from a 401.
// `stop`, where taken, aborts a request in flight (checked at least every
// 250 ms).
class KubeClient {
public:
    struct Impl;
    explicit KubeClient(std::shared_ptr<Impl> impl);
    ~KubeClient();

    // GET /api/v1/namespaces
    Result<std::vector<KubeNamespace>> list_namespaces(std::stop_token stop = {});
    // GET /api/v1/namespaces/{ns}/pods; an empty ns lists all namespaces.
    Result<std::vector<KubePod>> list_pods(const std::string& ns, std::stop_token stop = {});
    // GET /api/v1/namespaces/{ns}/pods/{pod}
    Result<KubePod> read_pod(const std::string& ns, const std::string& pod, std::stop_token stop = {});
    // The pod's status.phase ("" when absent).
    Result<std::string> read_pod_phase(const std::string& ns, const std::string& pod, std::stop_token stop = {});

    // Streams one container's log body. on_started is called once when the
    // server accepted the request (2xx headers); on_data gets raw body bytes
    // as they arrive (any chunking; lines are split by the caller); returning
    // false stops reading. Returns Ended when the body ended (or on_data
    // returned false), Stopped when `stop` fired (checked at least every
    // 250 ms, also while the stream is idle), RequestFailed (with the HTTP
    // status and the API Status message when there is one) or ReadFailed.
    StreamOutcome stream_log(const std::string& ns, const std::string& pod, const LogParams& params,
                             const std::function<void()>& on_started,
                             const std::function<bool(std::string_view)>& on_data, std::stop_token stop);

    // Server address of the context's cluster (for diagnostics; no secrets).
    const std::string& server() const;

private:
    std::shared_ptr<Impl> impl_;
};

// Longest run of a credential plugin for a client without a timeout (streams).
inline constexpr std::chrono::seconds PLUGIN_TIME_LIMIT{60};

// Builds a client for a context of the kubeconfig (standard lookup).
// Proxy: the settings' proxy when use_proxy is on and proxy_url not empty
// (an unparsable URL is an error), else the cluster's proxy-url, else
// "HTTPS_PROXY", else "https_proxy" (empty counts as absent). Only "http"
// proxies are accepted. `timeout` bounds connecting and reading each request
// (reading: no byte for that long); none means no limit, so an idle stream is
// never cut. TCP keepalive is always on. Writes no log lines.
Result<std::shared_ptr<KubeClient>> get_kube_client(const std::string& context,
                                                    const std::optional<ProxyConfig>& proxy_config,
                                                    std::optional<std::chrono::milliseconds> timeout);
