/*
 * Implements a fake Kubernetes API server on top of the test HTTPS server, whose handler is
 * handle(), using a CA it creates itself. Test-facing setters change the tokens, fixed replies,
 * namespaces, pods and logs under one mutex, and handle() reads them under the same mutex.
 * handle() authenticates and records each request, then answers discovery, namespace and pod
 * lookups, or passes log requests to serve_log. serve_log streams a container's lines in chunks
 * and may stay open for appended lines until close_generation_ changes. The generated lines of a
 * paced log go through serve_paced, which uses paced_due and log_timestamp.
 */
#include "support/fake_kube_server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/datetime.h"

using nlohmann::ordered_json;

namespace testsupport {
namespace {

// Reads the standard base64 alphabet and skips any other character, so '=' padding and whitespace
// are dropped. Each character adds 6 bits, and a byte is emitted once 8 are buffered. For example,
// "YQ==" gives Y=24, then Q=16, so buf=1552 with 12 bits, and (1552>>4)&0xFF=97, which is "a".
// Leftover bits under 8 are discarded.
std::string b64decode(const std::string& in) {
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        // buf is unsigned, so high bits shifted out are simply lost; only the low bits still to be
        // emitted matter.
        buf = (buf << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buf >> bits) & 0xFF);
        }
    }
    return out;
}

// Key of logs_, built the same way by set_log, append_log and serve_log so that they meet on one
// entry.
std::string log_key(const std::string& ns, const std::string& pod, const std::string& c) { return ns + "/" + pod + "/" + c; }

// Splits after the leading '/' and keeps empty segments. "/api/v1/namespaces//pods" gives
// ["api","v1","namespaces","","pods"], and "/api/" gives ["api",""] because the loop runs while
// pos equals the size.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> out;
    std::size_t pos = 1;
    while (pos <= path.size()) {
        auto e = path.find('/', pos);
        if (e == std::string::npos) e = path.size();
        out.push_back(path.substr(pos, e - pos));
        pos = e + 1;
    }
    return out;
}

}  // namespace

// ordered_json keeps insertion order, so the dumped keys appear in the order written here.
std::string FakeKubeServer::status_json(int code, const std::string& reason, const std::string& message) {
    ordered_json j = {{"kind", "Status"},  {"apiVersion", "v1"}, {"metadata", ordered_json::object()},
                      {"status", "Failure"}, {"message", message}, {"reason", reason},
                      {"details", ordered_json::object()}, {"code", code}};
    return j.dump();
}

FakeKubeServer::FakeKubeServer() : FakeKubeServer(Options{}) {}

// The server certificate covers the option's DNS names and IPs. The same CA is set as client CA,
// so certificates from client_cert() are accepted and their CN becomes the user.
FakeKubeServer::FakeKubeServer(Options options) : ca_(std::make_unique<TestCa>(TestCa::create("fake kube CA"))) {
    CertAndKey server_cert = ca_->issue_server(options.dns_names, options.ips);
    HttpServerOptions o;
    o.cert_pem = server_cert.cert_pem;
    o.key_pem = server_cert.key_pem;
    o.client_ca_pem = ca_->cert_pem();
    // The handler captures this and runs on the server's threads, so every shared member it reads
    // is guarded by mutex_.
    server_ = std::make_unique<HttpsServer>(o, [this](const HttpServerRequest& r, ResponseWriter& w) { handle(r, w); });
}

// close_streams() runs first, so log handlers waiting in answer_after, keep_open or paced ticks
// see a new generation and return before the server is stopped.
FakeKubeServer::~FakeKubeServer() {
    close_streams();
    // Requests still served use the server until its threads are joined.
    server_->stop();
    server_.reset();
}

std::string FakeKubeServer::url() const { return server_->url(); }
int FakeKubeServer::port() const { return server_->port(); }
int FakeKubeServer::connections() const { return server_->connections(); }
void FakeKubeServer::set_clock_offset(std::chrono::system_clock::duration offset) {
    std::lock_guard l(mutex_);
    clock_offset_ = offset;
}
// Locks because set_clock_offset may change the offset while a log stream reads the clock.
std::chrono::system_clock::time_point FakeKubeServer::now() const {
    std::lock_guard l(mutex_);
    return std::chrono::system_clock::now() + clock_offset_;
}

CertAndKey FakeKubeServer::client_cert(const std::string& user, const std::vector<std::string>& groups) const {
    return ca_->issue_client(user, groups);
}

void FakeKubeServer::add_token(const std::string& token, const std::string& user) {
    std::lock_guard l(mutex_);
    tokens_[token] = user;
}
void FakeKubeServer::revoke_token(const std::string& token) {
    std::lock_guard l(mutex_);
    tokens_.erase(token);
}
void FakeKubeServer::add_basic(const std::string& username, const std::string& password) {
    std::lock_guard l(mutex_);
    basic_[username] = password;
}
void FakeKubeServer::set_allow_anonymous(bool allow) {
    std::lock_guard l(mutex_);
    anonymous_ = allow;
}
// The message text is the same whatever the path.
void FakeKubeServer::forbid(const std::string& path) {
    set_reply(path, 403,
              status_json(403, "Forbidden",
                          "namespaces is forbidden: User cannot list resource \"namespaces\" in API group \"\" at the cluster scope"));
}
void FakeKubeServer::set_reply(const std::string& path, int status, const std::string& body) {
    std::lock_guard l(mutex_);
    replies_[path] = {status, body};
}
void FakeKubeServer::clear_reply(const std::string& path) {
    std::lock_guard l(mutex_);
    replies_.erase(path);
}
void FakeKubeServer::add_namespace(const std::string& name) {
    std::lock_guard l(mutex_);
    namespaces_.push_back(name);
}
void FakeKubeServer::set_namespaces(const std::vector<std::string>& names) {
    std::lock_guard l(mutex_);
    namespaces_ = names;
}
void FakeKubeServer::add_pod(FakePod pod) {
    std::lock_guard l(mutex_);
    pods_.push_back(std::move(pod));
}
// Changes every pod with this namespace and name, so duplicates all change.
void FakeKubeServer::set_pod_phase(const std::string& ns, const std::string& name, std::optional<std::string> phase) {
    std::lock_guard l(mutex_);
    for (auto& p : pods_)
        if (p.namespace_ == ns && p.name == name) p.phase = phase;
}
void FakeKubeServer::remove_pod(const std::string& ns, const std::string& name) {
    std::lock_guard l(mutex_);
    std::erase_if(pods_, [&](const FakePod& p) { return p.namespace_ == ns && p.name == name; });
}
void FakeKubeServer::set_log(const std::string& ns, const std::string& pod, const std::string& container, FakeLog log) {
    // now() is called before taking the lock because now() locks mutex_ itself, and std::mutex is
    // not recursive.
    if (log.rate > 0 && !log.start) log.start = now();
    std::lock_guard l(mutex_);
    logs_[log_key(ns, pod, container)] = std::move(log);
}
void FakeKubeServer::append_log(const std::string& ns, const std::string& pod, const std::string& container,
                                const std::string& line) {
    std::lock_guard l(mutex_);
    // operator[] creates an empty log when none was set, so appending before set_log works.
    logs_[log_key(ns, pod, container)].lines.push_back(line);
    // Wakes keep-open streams waiting on cv_ in serve_log so that they send the line without
    // waiting out their 20 ms poll.
    cv_.notify_all();
}
void FakeKubeServer::close_streams() {
    std::lock_guard l(mutex_);
    // A counter rather than a flag: each stream compares it with the value it captured at its
    // start, so streams that begin after this call are not ended.
    ++close_generation_;
    cv_.notify_all();
}
// Incremented when a log body starts and decremented when serve_log returns, including after the
// client leaves.
int FakeKubeServer::open_streams() const {
    std::lock_guard l(mutex_);
    return open_streams_;
}
std::vector<RecordedRequest> FakeKubeServer::requests() const {
    std::lock_guard l(mutex_);
    return requests_;
}
std::vector<RecordedRequest> FakeKubeServer::requests_to(const std::string& path) const {
    std::lock_guard l(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}
void FakeKubeServer::clear_requests() {
    std::lock_guard l(mutex_);
    requests_.clear();
}

// uid is derived from namespace and name, e.g. "uid-default-web-1". name, generateName, namespace
// and creationTimestamp are left out when empty or unset.
std::string FakeKubeServer::pod_json(const FakePod& p) const {
    ordered_json meta = ordered_json::object();
    if (!p.name.empty()) meta["name"] = p.name;
    if (!p.generate_name.empty()) meta["generateName"] = p.generate_name;
    if (!p.namespace_.empty()) meta["namespace"] = p.namespace_;
    meta["uid"] = "uid-" + p.namespace_ + "-" + p.name;
    meta["resourceVersion"] = "1";
    if (p.creation_timestamp) meta["creationTimestamp"] = *p.creation_timestamp;
    ordered_json j = {{"kind", "Pod"}, {"apiVersion", "v1"}, {"metadata", meta}};
    // has_spec and has_status let tests send pods without these sections; each container gets the
    // same image entry.
    if (p.has_spec) {
        auto containers = [](const std::vector<std::string>& names) {
            ordered_json a = ordered_json::array();
            for (const auto& n : names) a.push_back({{"name", n}, {"image", "busybox:1.36"}, {"resources", ordered_json::object()}});
            return a;
        };
        ordered_json spec = ordered_json::object();
        if (!p.init_containers.empty()) spec["initContainers"] = containers(p.init_containers);
        spec["containers"] = containers(p.containers);
        spec["restartPolicy"] = "Always";
        j["spec"] = spec;
    }
    if (p.has_status) {
        ordered_json st = ordered_json::object();
        if (p.phase) st["phase"] = *p.phase;
        st["podIP"] = "10.0.0.1";
        j["status"] = st;
    }
    return j.dump();
}

void FakeKubeServer::handle(const HttpServerRequest& req, ResponseWriter& w) {
    // user and status are filled in below; user stays empty when no credential matches.
    RecordedRequest rec{req.method, req.path, req.query, req.params, req.header("authorization"), "", 0};
    // Records the request before sending, so a test that sees the response also finds it in
    // requests().
    auto reply = [&](int status, const std::string& body, const std::string& type = "application/json") {
        rec.status = status;
        {
            std::lock_guard l(mutex_);
            requests_.push_back(rec);
        }
        w.send(status, body, type);
    };

    // Authentication.
    {
        std::lock_guard l(mutex_);
        const std::string auth = rec.authorization;
        // substr(7) drops "Bearer ". A token not in tokens_ (for example revoked) leaves the user
        // empty.
        if (auth.rfind("Bearer ", 0) == 0) {
            auto it = tokens_.find(auth.substr(7));
            if (it != tokens_.end()) rec.user = it->second;
        } else if (auth.rfind("Basic ", 0) == 0) {
            // substr(6) drops "Basic ". The decoded text splits at its first colon, so a password
            // may itself contain colons.
            std::string up = b64decode(auth.substr(6));
            auto colon = up.find(':');
            if (colon != std::string::npos) {
                auto it = basic_.find(up.substr(0, colon));
                if (it != basic_.end() && it->second == up.substr(colon + 1)) rec.user = it->first;
            }
        }
        // A client certificate names the user only when no Authorization header was sent. A wrong
        // token or password is not rescued by a valid certificate.
        if (rec.user.empty() && req.client_cert_cn && auth.empty()) rec.user = *req.client_cert_cn;
    }
    bool anonymous;
    std::optional<std::pair<int, std::string>> fixed;
    {
        std::lock_guard l(mutex_);
        anonymous = anonymous_;
        // Fixed replies match the exact path only; the query string plays no part.
        if (auto it = replies_.find(req.path); it != replies_.end()) fixed = it->second;
    }
    // Authentication comes before fixed replies, so forbid() and set_reply paths still answer 401
    // to unauthenticated callers when anonymous access is off.
    if (rec.user.empty() && !anonymous) return reply(401, status_json(401, "Unauthorized", "Unauthorized"));
    // A fixed reply answers for any method, before the GET-only check.
    if (fixed) return reply(fixed->first, fixed->second);
    if (req.method != "GET") return reply(405, status_json(405, "MethodNotAllowed", "the server does not allow this method"));

    // Reported as serverAddress in /api, pointing back at this server's own port.
    const std::string host = "127.0.0.1:" + std::to_string(port());
    if (req.path == "/version")
        return reply(200, ordered_json({{"major", "1"}, {"minor", "30"}, {"gitVersion", "v1.30.0"}, {"platform", "linux/amd64"}}).dump());
    if (req.path == "/api")
        return reply(200, ordered_json({{"kind", "APIVersions"},
                                        {"versions", {"v1"}},
                                        {"serverAddressByClientCIDRs", {{{"clientCIDR", "0.0.0.0/0"}, {"serverAddress", host}}}}})
                              .dump());
    if (req.path == "/apis")
        return reply(200, ordered_json({{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", ordered_json::array()}}).dump());
    if (req.path == "/api/v1") {
        auto res = [](const char* name, const char* kind, bool namespaced, std::vector<std::string> shorts,
                      std::vector<std::string> verbs) {
            ordered_json r = {{"name", name}, {"singularName", ""}, {"namespaced", namespaced}, {"kind", kind}, {"verbs", verbs}};
            if (!shorts.empty()) r["shortNames"] = shorts;
            return r;
        };
        ordered_json list = {{"kind", "APIResourceList"},
                             {"groupVersion", "v1"},
                             {"resources",
                              {res("namespaces", "Namespace", false, {"ns"}, {"get", "list", "watch"}),
                               res("pods", "Pod", true, {"po"}, {"get", "list", "watch"}),
                               res("pods/log", "Pod", true, {}, {"get"})}}};
        return reply(200, list.dump());
    }

    // From here, paths are matched by segment count and content; anything unmatched falls through
    // to the final 404.
    auto seg = split_path(req.path);
    if (seg.size() >= 2 && seg[0] == "api" && seg[1] == "v1") {
        // Each namespace gets uid "ns-" plus its name and the same creation time.
        if (seg.size() == 3 && seg[2] == "namespaces") {
            ordered_json items = ordered_json::array();
            {
                std::lock_guard l(mutex_);
                for (const auto& n : namespaces_)
                    items.push_back({{"metadata", {{"name", n}, {"uid", "ns-" + n}, {"resourceVersion", "1"},
                                                   {"creationTimestamp", "2024-01-01T00:00:00Z"}}},
                                     {"spec", {{"finalizers", {"kubernetes"}}}},
                                     {"status", {{"phase", "Active"}}}});
            }
            return reply(200, ordered_json({{"kind", "NamespaceList"}, {"apiVersion", "v1"},
                                            {"metadata", {{"resourceVersion", "1"}}}, {"items", items}})
                                  .dump());
        }
        std::optional<std::string> list_ns;
        // An empty list_ns means all namespaces: "/api/v1/pods" sets it here, and
        // "/api/v1/namespaces//pods" yields an empty seg[3].
        if (seg.size() == 3 && seg[2] == "pods") list_ns = "";
        if (seg.size() == 5 && seg[2] == "namespaces" && seg[4] == "pods") list_ns = seg[3];
        if (list_ns) {
            std::string items = "[";
            {
                std::lock_guard l(mutex_);
                bool first = true;
                for (const auto& p : pods_) {
                    if (!list_ns->empty() && p.namespace_ != *list_ns) continue;
                    // Items reuse pod_json and drop kind and apiVersion, since a list item carries
                    // neither. The list is joined as text around them.
                    auto pj = ordered_json::parse(pod_json(p));
                    pj.erase("kind");
                    pj.erase("apiVersion");
                    items += (first ? "" : ",") + pj.dump();
                    first = false;
                }
            }
            items += "]";
            return reply(200, R"({"kind":"PodList","apiVersion":"v1","metadata":{"resourceVersion":"1"},"items":)" + items + "}");
        }
        // Seven segments ending in "log" go to serve_log and six to a single pod; other shapes
        // under a pod path reach the final 404.
        if (seg.size() >= 6 && seg[2] == "namespaces" && seg[4] == "pods") {
            if (seg.size() == 7 && seg[6] == "log") return serve_log(req, w, seg[3], seg[5], rec);
            if (seg.size() == 6) {
                std::optional<std::string> body;
                {
                    std::lock_guard l(mutex_);
                    // The loop does not stop at a match, so with duplicate pods the last one added
                    // is returned.
                    for (const auto& p : pods_)
                        if (p.namespace_ == seg[3] && p.name == seg[5]) body = pod_json(p);
                }
                if (body) return reply(200, *body);
                return reply(404, status_json(404, "NotFound", "pods \"" + seg[5] + "\" not found"));
            }
        }
    }
    return reply(404, status_json(404, "NotFound", "the server could not find the requested resource"));
}

// Copies what it needs under the lock, then streams without holding it, taking the lock only for
// short reads and counters.
void FakeKubeServer::serve_log(const HttpServerRequest& req, ResponseWriter& w, const std::string& ns,
                               const std::string& pod, RecordedRequest& rec) {
    auto fail = [&](int status, const std::string& reason, const std::string& msg) {
        rec.status = status;
        {
            std::lock_guard l(mutex_);
            requests_.push_back(rec);
        }
        w.send(status, status_json(status, reason, msg));
    };
    // A copy of the pod, so remove_pod during the request does not affect it; with duplicates the
    // last match wins.
    std::optional<FakePod> found;
    FakeLog log;
    std::string container = req.param("container").value_or("");
    std::size_t close_gen;
    {
        std::lock_guard l(mutex_);
        for (const auto& p : pods_)
            if (p.namespace_ == ns && p.name == pod) found = p;
        // Captured once at the start, so a close_streams() call at any later point, including
        // during answer_after, ends this stream.
        close_gen = close_generation_;
    }
    if (!found) return fail(404, "NotFound", "pods \"" + pod + "\" not found");
    // Init containers count too: a pod with one init and one regular container needs the container
    // parameter.
    std::vector<std::string> all = found->init_containers;
    all.insert(all.end(), found->containers.begin(), found->containers.end());
    if (container.empty()) {
        if (all.size() != 1) return fail(400, "BadRequest", "a container name must be specified for pod " + pod);
        container = all.front();
    }
    if (std::find(all.begin(), all.end(), container) == all.end())
        return fail(400, "BadRequest", "container \"" + container + "\" in pod \"" + pod + "\" is not valid");
    const std::string key = log_key(ns, pod, container);
    {
        std::lock_guard l(mutex_);
        // A copy, so a later set_log does not change this stream. Without an entry, the default
        // FakeLog gives an empty body that ends at once.
        if (auto it = logs_.find(key); it != logs_.end()) log = it->second;
    }
    if (log.fail_status) return fail(log.fail_status, "InternalError", "log of container \"" + container + "\" is unavailable");
    // Waits in slices of at most 20 ms, checking the close generation between them. For example,
    // 50 ms waits 20, 20 and 10. It stops early when w.wait returns false, then still goes on to
    // the 200 below.
    if (log.answer_after.count() > 0) {
        const auto until = std::chrono::steady_clock::now() + log.answer_after;
        for (;;) {
            {
                std::lock_guard l(mutex_);
                if (close_generation_ != close_gen) break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !w.wait(std::min(left, std::chrono::milliseconds(20)))) break;
        }
    }

    // Recorded before streaming, so requests() shows a keep-open request while it is still open.
    rec.status = 200;
    {
        std::lock_guard l(mutex_);
        requests_.push_back(rec);
        ++open_streams_;
    }
    w.start_chunked(200, "text/plain");
    std::string pending;
    std::size_t pending_lines = 0;
    bool alive = true;
    // Lines handed to the socket count once the write went through.
    auto count_sent = [&] {
        if (!alive || pending_lines == 0) return;
        std::lock_guard l(mutex_);
        lines_sent_ += pending_lines;
        pending_lines = 0;
    };
    // With chunk_size 4 and pending "hello\n", flush(false) sends "hell" and keeps "o\n", so the
    // line is not yet counted. flush(true) then sends "o\n" and counts it.
    auto flush = [&](bool all_of_it) {
        // Without chunk_size, all of pending goes as one chunk: one line per emit, or a whole
        // tick's batch from serve_paced.
        if (log.chunk_size == 0) {
            if (!pending.empty()) alive = alive && w.chunk(pending);
            pending.clear();
            count_sent();
            return;
        }
        while (alive && pending.size() >= log.chunk_size) {
            alive = w.chunk(std::string_view(pending).substr(0, log.chunk_size));
            pending.erase(0, log.chunk_size);
        }
        if (all_of_it && alive && !pending.empty()) {
            alive = w.chunk(pending);
            pending.clear();
        }
        if (pending.empty()) count_sent();
    };
    // Each line is flushed as it is added, and the interval pause follows it. A failed write or
    // wait makes the stream dead, which stops every later loop.
    auto emit = [&](const std::string& line) {
        pending += line + "\n";
        ++pending_lines;
        flush(false);
        if (alive && log.interval.count() > 0) alive = w.wait(log.interval);
    };
    auto closed = [&] {
        std::lock_guard l(mutex_);
        return close_generation_ != close_gen;
    };

    // tailLines keeps only the last n stored lines; n at or above their count sends them all.
    std::size_t index = 0;
    if (auto tail = req.param("tailLines")) {
        std::size_t n = std::stoul(*tail);
        if (log.lines.size() > n) index = log.lines.size() - n;
    }
    // index stays past the last line sent, so the keep-open loop continues from there with
    // appended lines.
    for (; alive && index < log.lines.size(); ++index) emit(log.lines[index]);
    bool closed_early = false;
    // Pacing needs a generator, a positive rate and a start. The stored lines are flushed first so
    // they are not held back to the first tick.
    if (log.generator && log.rate > 0 && log.start) {
        flush(true);
        closed_early = !serve_paced(req, w, log, pending, pending_lines, alive, flush, closed);
    } else if (log.generator) {
        for (std::size_t i = 0; alive; ++i) {
            auto line = log.generator(i);
            if (!line) break;
            emit(*line);
        }
    }
    flush(true);
    // A paced stream ended by close_streams() skips this loop and finishes.
    while (alive && log.keep_open && !closed_early) {
        std::vector<std::string> fresh;
        {
            std::unique_lock l(mutex_);
            // Woken early by append_log or close_streams; the 20 ms timeout bounds how long a
            // generation change or departed client goes unseen.
            cv_.wait_for(l, std::chrono::milliseconds(20));
            if (close_generation_ != close_gen) break;
            auto it = logs_.find(key);
            if (it != logs_.end())
                for (; index < it->second.lines.size(); ++index) fresh.push_back(it->second.lines[index]);
        }
        // Lines are sent after the lock is released, so a slow write does not block the setters or
        // other streams.
        for (const auto& line : fresh) emit(line);
        flush(true);
        // Polls liveness when there was nothing to send, so a client that left or a stopping
        // server ends the loop.
        if (alive && fresh.empty()) alive = w.wait(std::chrono::milliseconds(0)) && !w.stopping();
    }
    // A dead stream gets no final chunk, but open_streams_ is decremented either way.
    if (alive) w.finish();
    {
        std::lock_guard l(mutex_);
        --open_streams_;
    }
}

// next, the first generated index to send, is set from the query. Each pass then sends every line
// due by the server's now as one batch and waits for the next tick. It returns true when the
// generator ends or the stream dies, and false only when closed.
bool FakeKubeServer::serve_paced(const HttpServerRequest& req, ResponseWriter& w, const FakeLog& log,
                                 std::string& pending, std::size_t& pending_lines, bool& alive,
                                 const std::function<void(bool)>& flush, const std::function<bool()>& closed) {
    using namespace std::chrono;
    const bool timestamps = req.param("timestamps") == "true";
    // Lines due by `t`: the first index whose due time is after t.
    auto due_by = [&](system_clock::time_point t) -> std::size_t {
        if (t < *log.start) return 0;
        auto n = std::size_t(duration<long double>(t - *log.start).count() * static_cast<long double>(log.rate));
        while (n > 0 && paced_due(log, n - 1) > t) --n;
        while (paced_due(log, n) <= t) ++n;
        return n;
    };
    std::size_t next = 0;
    const auto now = this->now();
    auto start_at = [&](system_clock::time_point from) {
        next = due_by(from);
        if (next > 0 && paced_due(log, next - 1) == from) --next;  // a line due exactly then is inside
    };
    // Measured on the server's clock. When both are given, sinceTime runs last and its start
    // replaces sinceSeconds'; an unparsable sinceTime changes nothing.
    if (auto since = req.param("sinceSeconds")) start_at(now - seconds(std::stoll(*since)));
    if (auto since = req.param("sinceTime")) {
        if (auto t = util::parse_rfc3339_clock(*since)) start_at(*t);
    }
    // Keeps the last n lines already due, but never moves back before a since bound. With 10 due
    // and n = 3, next becomes at least 7.
    if (auto tail = req.param("tailLines")) {
        const std::size_t n = std::stoul(*tail), due = due_by(now);
        if (due > n) next = std::max(next, due - n);
    }

    // One second's date text, reused by every line due inside that second.
    std::int64_t cached_second = std::numeric_limits<std::int64_t>::min();
    // The cached second starts at the lowest int64, so the first stamp always formats its date.
    std::string second_text;
    auto stamp = [&](system_clock::time_point t) {
        const std::int64_t ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
        // Floor division, so times before the epoch keep a fraction in [0, 1e9). For ns = -1, sec
        // = -1 and the fraction is 999999999.
        const std::int64_t sec = ns >= 0 ? ns / 1'000'000'000 : (ns - 999'999'999) / 1'000'000'000;
        if (sec != cached_second) {
            cached_second = sec;
            const std::string full = log_timestamp(t);
            second_text = full.substr(0, full.size() - 11);  // without ".nnnnnnnnnZ"
        }
        char frac[16];
        // The trailing space separates the stamp from the line text; the 16-byte buffer holds the
        // 12 characters and the terminator.
        std::snprintf(frac, sizeof frac, ".%09lldZ ", static_cast<long long>(ns - sec * 1'000'000'000));
        pending += second_text;
        pending += frac;
    };

    // Ticks run on the steady clock, so set_clock_offset moves due times but not the pace of
    // ticks.
    auto tick_at = steady_clock::now();
    for (;;) {
        const auto now_t = this->now();
        std::optional<system_clock::time_point> oldest;
        bool ended = false;
        // next carries across ticks; only indices from next on are ever passed to the generator.
        for (;; ++next) {
            const auto due = paced_due(log, next);
            if (due > now_t) break;
            auto line = log.generator(next);
            if (!line) {
                ended = true;
                break;
            }
            // The due time of the batch's first line, used below for lateness.
            if (!oldest) oldest = due;
            // Bare lines are still selected and counted by due time, only sent without their
            // stamp.
            if (timestamps && !(log.bare && log.bare(next))) stamp(due);
            pending += *line;
            pending += '\n';
            ++pending_lines;
        }
        flush(true);
        if (!alive) return true;
        // Measured after the flush, so lateness includes the time the write took.
        if (oldest) {
            const auto late = duration_cast<microseconds>(this->now() - *oldest);
            std::lock_guard l(mutex_);
            max_late_ = std::max(max_late_, late);
        }
        if (ended) return true;
        if (closed()) return false;
        // Ticks on a fixed grid; ticks missed while late are skipped, not repeated.
        tick_at += log.tick;
        const auto steady_now = steady_clock::now();
        if (tick_at < steady_now) tick_at = steady_now;
        // Rounded up so the wait never ends before the tick; a tick already passed waits zero.
        alive = w.wait(ceil<milliseconds>(tick_at - steady_now));
        if (!alive) return true;
    }
}

// Requires rate > 0 and start set, since start is dereferenced. The offset is index·1e9/rate
// nanoseconds rounded to nearest, e.g. rate 3, index 1 is 333333333 ns, computed in long double to
// keep large indices exact.
std::chrono::system_clock::time_point paced_due(const FakeLog& log, std::size_t index) {
    const auto offset = std::llround(static_cast<long double>(index) * 1e9L / static_cast<long double>(log.rate));
    return *log.start + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(offset));
}

std::string log_timestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const std::int64_t ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    // Truncating division, corrected below so the fraction is non-negative: ns = -1 gives
    // "1969-12-31T23:59:59.999999999Z".
    std::int64_t sec = ns / 1'000'000'000, frac = ns % 1'000'000'000;
    if (frac < 0) {
        frac += 1'000'000'000;
        --sec;
    }
    // gmtime_r is the POSIX form of gmtime that writes into the caller's tm.
    const std::time_t tt = static_cast<std::time_t>(sec);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[48];
    // The fraction is always nine digits, which stamp() relies on when it cuts the last 11
    // characters.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
    return buf;
}

// One snapshot under the lock, so the line count and lateness are read together.
LogStats FakeKubeServer::log_stats() const {
    std::lock_guard l(mutex_);
    return {lines_sent_, max_late_};
}
}  // namespace testsupport
