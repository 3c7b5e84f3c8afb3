#pragma once
// A fake Kubernetes API server for tests: HTTPS on 127.0.0.1 with its own
// test CA, the JSON shapes of NamespaceList, PodList, Pod, Status and the
// discovery documents kubectl reads, and chunked pod log streams.
//
// Authentication: a request is authenticated by a bearer token (add_token),
// basic credentials (add_basic) or a client certificate issued by ca()
// (user = its CN). Unauthenticated requests get 401 unless
// set_allow_anonymous(true). forbid() answers 403 for a path.
//
// Endpoints:
//   GET /api, /apis, /api/v1, /version                 discovery
//   GET /api/v1/namespaces                              NamespaceList
//   GET /api/v1/pods, /api/v1/namespaces//pods          PodList of all namespaces
//   GET /api/v1/namespaces/{ns}/pods                    PodList
//   GET /api/v1/namespaces/{ns}/pods/{pod}              Pod (404 Status when absent)
//   GET /api/v1/namespaces/{ns}/pods/{pod}/log          chunked log body (see FakeLog)
// Every request is recorded (requests()).
//
//   testsupport::FakeKubeServer kube;
//   kube.add_token("tok", "alice");
//   kube.add_namespace("default");
//   kube.add_pod({.name = "web-1", .namespace_ = "default", .containers = {"app"}});
//   kube.set_log("default", "web-1", "app", {.lines = {"hello"}});
//   write_kubeconfig(path, {{.name = "ctx", .server = kube.url(), .ca_pem = kube.ca_pem(), .token = "tok"}});
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/https_server.h"
#include "support/test_certs.h"

namespace testsupport {

struct FakePod {
    std::string name{};
    std::string namespace_{};
    std::vector<std::string> init_containers{};
    std::vector<std::string> containers{};
    std::optional<std::string> phase = "Running";  // nullopt: a status without phase
    std::optional<std::string> creation_timestamp = "2024-01-02T03:04:05Z";
    std::string generate_name{};
    bool has_status = true;
    bool has_spec = true;
};

// The log of one container. Lines are sent as given, each followed by "\n"
// (the server adds no timestamps, except to the lines of a paced log, see
// `rate`), on every request whatever its "sinceSeconds" or "sinceTime", as a
// server that replays the most it may. With tailLines in the request only
// the last lines are sent. Then the body ends (a container that ended: with
// no lines, a body that ends at once), or with keep_open it stays open and
// append_log() lines are sent as they come, until the client leaves or
// close_streams() is called.
struct FakeLog {
    std::vector<std::string> lines{};
    bool keep_open = false;
    // Splits the body into chunks of this many bytes (0: one chunk per line,
    // or per tick for a paced log).
    std::size_t chunk_size = 0;
    // Called for index 0, 1, ... after `lines`; nullopt ends the generated part.
    std::function<std::optional<std::string>(std::size_t)> generator{};
    // Pause between lines (0: none).
    std::chrono::milliseconds interval{0};
    // Answer the log request with this status and a Status body instead.
    int fail_status = 0;
    // Answer it only after this long (a request in flight), or earlier at
    // close_streams() or when the client leaves.
    std::chrono::milliseconds answer_after{0};
    // Lines per second of a paced log (0: not paced). A paced log is written
    // on a clock, like a container's: after `lines`, generated line i is due
    // at start + i / rate (paced_due), and the body sends, every `tick`, the
    // lines due by then in one chunk, however late the tick (the rate holds on
    // average). With "timestamps=true" each generated line is prefixed with
    // its due time ("2024-01-02T03:04:05.000000000Z "). "sinceSeconds" skips
    // generated lines due before now minus that many seconds, "sinceTime"
    // those due before that instant, "tailLines" keeps the last lines already
    // due; `lines` are sent as before. `interval` does not apply to generated
    // lines. Due times and "now" are on the server's clock (set_clock_offset).
    double rate = 0;
    // When generated line 0 is due; set_log() sets the server's current time when unset.
    std::optional<std::chrono::system_clock::time_point> start{};
    std::chrono::milliseconds tick{10};
    // Generated lines for which this is true are sent without their
    // timestamp even with "timestamps=true" (a relay that strips it); the
    // server still keeps and selects them by their due time.
    std::function<bool(std::size_t)> bare{};
};

// Due time of generated line `index` of a paced log (rate > 0, start set).
std::chrono::system_clock::time_point paced_due(const FakeLog& log, std::size_t index);
// "2024-01-02T03:04:05.123456789Z": the timestamp format of the log endpoint.
std::string log_timestamp(std::chrono::system_clock::time_point t);

// What the log bodies delivered so far, over every stream.
struct LogStats {
    std::size_t lines = 0;  // log lines written to a body
    // Paced logs: the longest time from a line's due time to the end of the
    // write that carried it.
    std::chrono::microseconds max_late{0};
};

struct RecordedRequest {
    std::string method{};
    std::string path{};
    std::string query{};
    std::multimap<std::string, std::string> params{};
    std::string authorization{};  // header value
    std::string user{};           // authenticated user, empty when none
    int status = 0;             // status of the reply
};

class FakeKubeServer {
public:
    struct Options {
        std::vector<std::string> dns_names = {"localhost", "kube.test"};
        std::vector<std::string> ips = {"127.0.0.1"};
    };
    FakeKubeServer();
    explicit FakeKubeServer(Options options);
    ~FakeKubeServer();

    std::string url() const;  // https://127.0.0.1:PORT
    int port() const;
    // Connections accepted so far (each a TCP and TLS handshake).
    int connections() const;
    // The server's clock runs this far ahead of this machine's (a cluster
    // whose clock differs); it paces logs and answers "sinceSeconds".
    void set_clock_offset(std::chrono::system_clock::duration offset);
    std::chrono::system_clock::time_point now() const;
    const TestCa& ca() const { return *ca_; }
    std::string ca_pem() const { return ca_->cert_pem(); }
    // A client certificate for `user` that this server accepts.
    CertAndKey client_cert(const std::string& user, const std::vector<std::string>& groups = {}) const;

    void add_token(const std::string& token, const std::string& user);
    void revoke_token(const std::string& token);
    void add_basic(const std::string& username, const std::string& password);
    void set_allow_anonymous(bool allow);
    // 403 Forbidden Status for this path (exact match), for every user.
    void forbid(const std::string& path);
    // A fixed reply for this path (exact match): status and raw body.
    void set_reply(const std::string& path, int status, const std::string& body);
    void clear_reply(const std::string& path);

    void add_namespace(const std::string& name);
    void set_namespaces(const std::vector<std::string>& names);
    void add_pod(FakePod pod);
    void set_pod_phase(const std::string& ns, const std::string& name, std::optional<std::string> phase);
    void remove_pod(const std::string& ns, const std::string& name);
    void set_log(const std::string& ns, const std::string& pod, const std::string& container, FakeLog log);
    // Sends a line on every open stream of that container (and keeps it for later requests).
    void append_log(const std::string& ns, const std::string& pod, const std::string& container,
                    const std::string& line);
    // Ends every open log stream (the body ends normally).
    void close_streams();
    int open_streams() const;
    LogStats log_stats() const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    void clear_requests();

    // The JSON documents, for tests that want the shapes themselves.
    static std::string status_json(int code, const std::string& reason, const std::string& message);

private:
    void handle(const HttpServerRequest& req, ResponseWriter& w);
    void serve_log(const HttpServerRequest& req, ResponseWriter& w, const std::string& ns, const std::string& pod,
                   RecordedRequest& rec);
    // The generated part of a paced log; false when close_streams() ended it.
    bool serve_paced(const HttpServerRequest& req, ResponseWriter& w, const FakeLog& log, std::string& pending,
                     std::size_t& pending_lines, bool& alive, const std::function<void(bool)>& flush,
                     const std::function<bool()>& closed);
    std::string pod_json(const FakePod& p) const;

    std::unique_ptr<TestCa> ca_{};
    mutable std::mutex mutex_;
    std::condition_variable cv_{};
    std::map<std::string, std::string> tokens_{};
    std::map<std::string, std::string> basic_{};
    bool anonymous_ = false;
    std::map<std::string, std::pair<int, std::string>> replies_{};
    std::vector<std::string> namespaces_{};
    std::vector<FakePod> pods_{};
    std::map<std::string, FakeLog> logs_{};  // key ns/pod/container
    std::size_t close_generation_ = 0;
    std::chrono::system_clock::duration clock_offset_{0};
    std::size_t lines_sent_ = 0;
    std::chrono::microseconds max_late_{0};
    int open_streams_ = 0;
    std::vector<RecordedRequest> requests_{};
    std::unique_ptr<HttpsServer> server_{};
};

}  // namespace testsupport
