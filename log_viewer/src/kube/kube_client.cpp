// The cluster client: credentials of a context (static, token file, basic,
// client certificate, exec plugin), the API requests and the log stream.
#include "kube/kube_client.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/guarded.h"
#include "base/text.h"
#include "base/utf8.h"
#include "kube/kube_detail.h"

// The current process environment; run_plugin copies it as the base of the plugin's environment.
extern char** environ;

using namespace kube_detail;

namespace {

using SysClock = std::chrono::system_clock;

// Token files are re-read at this age (and on a 401), as the standard clients do.
constexpr auto TOKEN_FILE_MAX_AGE = std::chrono::minutes(1);
// Plugin standard output beyond 1 MiB fails the run as "wrote too much output".
constexpr std::size_t MAX_PLUGIN_OUTPUT = 1u << 20;
// Bytes of a non-2xx log reply kept so api_error can find a Status message in it.
constexpr std::size_t MAX_ERROR_BODY = 64u << 10;

// The authentication of one request. request() places it in the header and tls_for() places it in
// the TLS settings.
struct Credentials {
    std::string authorization;  // header value, empty for none
    std::optional<std::string> client_cert_pem;
    std::optional<std::string> client_key_pem;
};

// Shared by every request of a client behind a lock. valid and expires decide whether cached
// credentials can be reused.
struct CredentialCache {
    bool valid = false;
    Credentials creds;
    std::optional<SysClock::time_point> expires;
    // When the last attempt to obtain credentials ended, and how: requests
    // that waited for it take its outcome instead of running the plugin again.
    std::optional<std::chrono::steady_clock::time_point> settled_at;
    std::optional<Error> failure;
};

// Bytes of the plugin's standard error kept for the error text.
constexpr std::size_t MAX_PLUGIN_STDERR = 4u << 10;

// "60 s", "0.5 s": a time limit as messages give it.
std::string seconds_text(std::chrono::milliseconds d) {
    // Example: 1500 ms gives "1" plus ".500", trimmed to ".5", so "1.5 s". 60000 ms gives "60 s"
    // with no fraction.
    const auto ms = d.count();
    std::string out = std::to_string(ms / 1000);
    if (ms % 1000) {
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(ms % 1000));
        std::string f(frac);
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    return out + " s";
}

// Owns one descriptor and closes it on reset or destruction; -1 means none. Copying is deleted so
// each descriptor is closed exactly once.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Runs the plugin directly (no shell) with the kubeconfig's arguments and
// environment added to ours, in a process group of its own, and returns its
// standard output. It is ended (with everything it started) when `limit`
// passes or `stop` fires. Errors name the command and quote up to 4 KiB of its
// standard error, never its output (the credential) or its environment.
Result<std::string> run_plugin(const ExecConfig& exec, const ClusterConfig& cluster, std::chrono::milliseconds limit,
                               std::stop_token stop) {
    const std::string who = "exec plugin '" + exec.command + "'";
    // A stop that is already requested returns before anything is spawned.
    if (stop.stop_requested()) return make_error(who + " was not run: stopped");
    // Copies environ into env_store. index maps each name to its slot so that set_env replaces a
    // variable in place instead of adding a duplicate.
    std::vector<std::string> env_store;
    std::map<std::string, std::size_t> index;
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        index[kv.substr(0, eq)] = env_store.size();
        env_store.push_back(std::move(kv));
    }
    auto set_env = [&](const std::string& name, const std::string& value) {
        auto it = index.find(name);
        if (it != index.end()) env_store[it->second] = name + "=" + value;
        else {
            index[name] = env_store.size();
            env_store.push_back(name + "=" + value);
        }
    };
    // Kubeconfig variables are applied first and KUBERNETES_EXEC_INFO last, so the latter wins
    // over a same-named variable from either source.
    for (const auto& [k, v] : exec.env) set_env(k, v);
    set_env("KUBERNETES_EXEC_INFO", encode_exec_info(exec.api_version, exec.provide_cluster_info ? &cluster : nullptr));

    // argv and envp point into args_store and env_store, which must outlive the spawn call.
    // argv[0] is the command itself.
    std::vector<char*> envp, argv;
    for (auto& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args_store{exec.command};
    args_store.insert(args_store.end(), exec.args.begin(), exec.args.end());
    for (auto& s : args_store) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Pipes are close-on-exec, so the child keeps only the copies placed at 1 and 2. Each end is
    // wrapped in Fd at once so that every early return closes it.
    int out_fds[2], err_fds[2];
    if (pipe2(out_fds, O_CLOEXEC) != 0) return make_error("cannot run " + who + ": " + std::strerror(errno));
    Fd out_r(out_fds[0]), out_w(out_fds[1]);
    if (pipe2(err_fds, O_CLOEXEC) != 0) return make_error("cannot run " + who + ": " + std::strerror(errno));
    Fd err_r(err_fds[0]), err_w(err_fds[1]);
    // The stop callback writes to this eventfd to wake a poll that is waiting.
    Fd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.fd < 0) return make_error("cannot run " + who + ": " + std::strerror(errno));

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input is /dev/null, so a plugin that reads input gets end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_w.fd, 2);
    // Signals this program ignores (SIGPIPE) are the plugin's to handle; its
    // own process group lets a time-out end what it started too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Process group 0 makes the child lead a new group whose id is its pid, which kill(-pid, ...)
    // below relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    // A command without '/' is searched for on PATH; one with a slash is used as a path.
    const bool search = exec.command.find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, exec.command.c_str(), &fa, &attr, argv.data(), envp.data())
                    : posix_spawn(&pid, exec.command.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Closes the parent's write ends. While they stay open, reading the pipes never reaches end of
    // file.
    out_w.reset();
    err_w.reset();
    // posix_spawn returns the error number rather than setting errno.
    if (rc != 0) return make_error("cannot run " + who + ": " + std::strerror(rc));

    // If stop is already requested, the callback runs at once. The loop also checks
    // stop_requested() on each pass.
    std::stop_callback on_stop(stop, [fd = wake.fd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string out, err;
    bool too_much = false, timed_out = false, stopped = false, reaped = false;
    int broken = 0;  // errno of a failed wait
    int status = 0;
    char buf[8192];
    // Reads one pipe; false at its end.
    auto drain = [&](Fd& fd, bool is_out) {
        // One buffer serves both pipes. EINTR and EAGAIN mean the pipe is still open; 0 or any
        // other error means its end.
        const ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) return false;
        if (is_out) {
            // Once a chunk would pass the limit, too_much is set, the chunk is dropped and the
            // loop stops.
            if (out.size() + std::size_t(n) > MAX_PLUGIN_OUTPUT) too_much = true;
            else out.append(buf, std::size_t(n));
        } else if (err.size() < MAX_PLUGIN_STDERR) {
            // Standard error beyond 4 KiB is still read but discarded, so the plugin never blocks
            // on a full pipe.
            err.append(buf, std::min(std::size_t(n), MAX_PLUGIN_STDERR - err.size()));
        }
        return true;
    };
    // Reads what the pipes hold; waits up to `wait_ms` for something.
    auto read_pipes = [&](int wait_ms) {
        // A closed pipe has fd -1, which poll ignores, so the same array serves after either pipe
        // closes.
        pollfd fds[3] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}, {wake.fd, POLLIN, 0}};
        const int ready = ::poll(fds, 3, wait_ms);
        // EINTR only ends this round. Any other poll error records errno, which ends the main
        // loop.
        if (ready < 0 && errno != EINTR) broken = errno;
        if (ready <= 0) return false;
        // Any event, including hang-up, leads to a read. A read that returns end closes that pipe.
        if (fds[0].revents && !drain(out_r, true)) out_r.reset();
        if (fds[1].revents && !drain(err_r, false)) err_r.reset();
        // Activity on the eventfd alone returns false, so the loop goes on to check the stop and
        // the process.
        return fds[0].revents || fds[1].revents;
    };
    // Until the plugin has ended: its output, or the limit, or the stop.
    // Slices notice a plugin that ended while something it started still
    // holds its pipes, and one that closed its pipes but goes on running.
    while (!too_much && !broken) {
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        // Rounds up, so 0.3 ms left counts as 1 ms rather than as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        const bool pipes_open = out_r.fd >= 0 || err_r.fd >= 0;
        // Waits in slices of 100 ms while a pipe is open and 10 ms once both are closed, never
        // past the deadline. After data arrives, the loop reads again before checking the process.
        if (read_pipes(int(std::min<std::int64_t>(left.count(), pipes_open ? 100 : 10)))) continue;
        // Checks for exit only after a slice with no pipe data.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            // Drains only what is already buffered. A descendant that still holds the pipes cannot
            // delay the return.
            while (!too_much && (out_r.fd >= 0 || err_r.fd >= 0) && read_pipes(0)) {
            }
            break;
        }
    }
    // Any exit other than reaping (stop, time-out, too much output or a poll error) kills the
    // whole group, then blocks to reap the child.
    if (!reaped) {
        ::kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // These outcomes take precedence over the exit status, in this order.
    if (stopped) return make_error(who + " was ended: stopped");
    if (broken) return make_error("cannot wait for " + who + ": " + std::strerror(broken));
    if (timed_out) return make_error(who + ": credential plugin timed out after " + seconds_text(limit));
    if (too_much) return make_error(who + " wrote too much output");
    // Its standard error, as text for a message, without any value of the
    // credential it printed (a plugin in a verbose mode may repeat it there).
    std::string reason;
    // Makes standard error valid UTF-8, trims it, and replaces every credential value found in
    // stdout with "***".
    utf8::append_lossy(reason, err);
    reason = http::scrub(trim(std::move(reason)), exec_credential_values(out));
    auto with_reason = [&](std::string msg) { return reason.empty() ? msg : msg + ": " + reason; };
    // Exit status 127 with empty output is reported as command not found. A 127 after some output
    // falls through to the generic message below.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && out.empty())
        return make_error(with_reason("cannot run " + who + ": command not found"));
    // Example: exit status 2 gives "exec plugin 'x' exited with status 2", followed by the
    // scrubbed standard error when there is any.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                            : "was killed by signal " + std::to_string(WTERMSIG(status));
        return make_error(with_reason(who + " " + how));
    }
    return out;
}

// Only a loose check: "-----BEGIN " and "<label_end>-----" must each appear somewhere. "PRIVATE
// KEY" therefore also accepts "RSA PRIVATE KEY" and "EC PRIVATE KEY" blocks.
bool looks_like_pem(const std::string& s, std::string_view label_end) {
    return s.find("-----BEGIN ") != std::string::npos && s.find(std::string(label_end) + "-----") != std::string::npos;
}

// Codes not listed give "", and api_error then prints the number alone.
std::string reason_phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

// Example: 403 with a Status message "pods is forbidden" gives "the API server answered 403
// Forbidden: pods is forbidden". The status code stays in the Error.
Error api_error(int status, std::string_view body) {
    std::string msg = "the API server answered " + std::to_string(status);
    if (auto phrase = reason_phrase(status); !phrase.empty()) msg += " " + phrase;
    if (auto status_msg = decode_status_message(body)) msg += ": " + *status_msg;
    return Error(msg, status);
}

}  // namespace

struct KubeClient::Impl {
    ContextConfig cfg;
    TlsOptions tls;
    TransportOptions transport;
    // Replaced by the client's timeout when get_kube_client is given one.
    std::chrono::milliseconds plugin_limit{PLUGIN_TIME_LIMIT};
    Guarded<CredentialCache> cache;
    // Idle connections to the server, shared by every request of the client.
    http::SessionPool sessions;

    // Only exec and token-file credentials can change when obtained again, so only they justify
    // retrying after a 401.
    bool refreshable() const { return cfg.user.exec.has_value() || !cfg.user.token_file.empty(); }

    // Holds the cache's write lock for the whole call, plugin run included, so concurrent callers
    // queue. A caller that asked before the last attempt settled takes that outcome even when
    // force is set. Example: two requests get a 401 at once; the first runs the plugin, and the
    // second then finds settled_at later than its own start and reuses the result.
    Result<Credentials> credentials(bool force, std::stop_token stop) {
        const auto asked = std::chrono::steady_clock::now();
        auto c = cache.write();
        if (c->settled_at && *c->settled_at > asked) {
            if (c->failure) return *c->failure;
            return c->creds;
        }
        const auto now = SysClock::now();
        // Reuses cached credentials unless forced or expired. Credentials without an expiry stay
        // until a forced refresh.
        if (c->valid && !force && (!c->expires || now < *c->expires)) return c->creds;
        auto got = obtain(stop);
        if (!got && stop.stop_requested()) return got.error();  // this request's own end, not an outcome to share
        // Stamped after obtain() returns, so every caller that was waiting on the lock sees
        // settled_at later than its own `asked`.
        c->settled_at = std::chrono::steady_clock::now();
        if (!got) {
            c->failure = got.error();
            return got.error();
        }
        // A success clears an earlier failure, so later waiters do not see the old error.
        c->failure.reset();
        c->valid = true;
        c->creds = std::move(got->first);
        c->expires = got->second;
        return c->creds;
    }

    // Fresh credentials and their expiry.
    Result<std::pair<Credentials, std::optional<SysClock::time_point>>> obtain(std::stop_token stop) {
        Credentials creds;
        std::optional<SysClock::time_point> expires;
        const UserConfig& u = cfg.user;
        creds.client_cert_pem = u.client_cert_pem;
        creds.client_key_pem = u.client_key_pem;
        if (u.exec) {
            auto out = run_plugin(*u.exec, cfg.cluster, plugin_limit, stop);
            if (!out) return out.error();
            auto cred = decode_exec_credential(*out, u.exec->api_version);
            // The plugin's output is never quoted in the message; only the decoder's text is.
            if (!cred) return Error("exec plugin '" + u.exec->command + "': " + cred.error().message);
            if (!cred->token.empty()) creds.authorization = "Bearer " + cred->token;
            if (cred->client_cert_pem) {
                // decode_exec_credential sets the key whenever it sets the certificate, so the key
                // can be dereferenced here.
                if (!looks_like_pem(*cred->client_cert_pem, "CERTIFICATE") ||
                    !looks_like_pem(*cred->client_key_pem, "PRIVATE KEY"))
                    return Error("exec plugin '" + u.exec->command + "' returned invalid client certificate data");
                creds.client_cert_pem = cred->client_cert_pem;
                creds.client_key_pem = cred->client_key_pem;
            }
            expires = cred->expiration;
            // An instant before the clock's range (a zero time of year 1, as
            // plugins written in Go send for "no expiry") never expires here;
            // the server's 401 still renews it. Past the range's end is "never"
            // as it stands.
            if (expires && *expires == SysClock::time_point::min()) expires.reset();
        } else if (!u.token_file.empty()) {
            // The file is read again on every obtain. The one-minute expiry forces a re-read on
            // the first use after it passes.
            auto text = read_credential_file(u.token_file);
            if (!text) return Error("cannot read tokenFile '" + u.token_file + "': " + text.error().message);
            std::string token = trim(std::move(*text));
            if (token.empty()) return Error("tokenFile '" + u.token_file + "' is empty");
            creds.authorization = "Bearer " + token;
            expires = SysClock::now() + TOKEN_FILE_MAX_AGE;
        } else if (!u.token.empty()) {
            creds.authorization = "Bearer " + u.token;
        } else if (!u.username.empty() || !u.password.empty()) {
            // Basic credentials are built even when only one of the two fields is set, giving for
            // example "user:".
            creds.authorization = "Basic " + base64_encode(u.username + ":" + u.password);
        }
        return std::make_pair(std::move(creds), expires);
    }

    // The Authorization header is left out when the credentials have none, for example with client
    // certificates only.
    HttpRequest request(const std::string& path, const Credentials& creds) const {
        HttpRequest req;
        req.url = cfg.cluster.server + path;
        req.headers.push_back("Accept: application/json");
        req.headers.push_back("User-Agent: pelnora/" PELNORA_VERSION);
        if (!creds.authorization.empty()) req.headers.push_back("Authorization: " + creds.authorization);
        return req;
    }

    // Copies the client's CA and verification settings and adds the credential's client pair,
    // which an exec plugin may have replaced.
    TlsOptions tls_for(const Credentials& creds) const {
        TlsOptions t = tls;
        t.client_cert_pem = creds.client_cert_pem;
        t.client_key_pem = creds.client_key_pem;
        return t;
    }

    // Makes at most two attempts. A 401 on the first attempt with refreshable credentials forces
    // new credentials and retries. Any other non-2xx reply, or a second 401, becomes api_error.
    Result<std::string> get(const std::string& path, std::stop_token stop) {
        for (int attempt = 0;; ++attempt) {
            auto creds = credentials(attempt > 0, stop);
            if (!creds) return creds.error();
            // The lease is a temporary, so the session returns to the pool at the end of this
            // statement.
            auto resp = sessions.take()->perform(request(path, *creds), tls_for(*creds), transport, stop);
            if (!resp) return resp.error();
            if (resp->status == 401 && attempt == 0 && refreshable()) continue;
            if (resp->status < 200 || resp->status >= 300) return api_error(resp->status, resp->body);
            return std::move(resp->body);
        }
    }
};

KubeClient::KubeClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
KubeClient::~KubeClient() = default;

const std::string& KubeClient::server() const { return impl_->cfg.cluster.server; }

Result<std::vector<KubeNamespace>> KubeClient::list_namespaces(std::stop_token stop) {
    auto body = impl_->get("/api/v1/namespaces", stop);
    if (!body) return body.error();
    return decode_namespace_list(*body);
}

Result<std::vector<KubePod>> KubeClient::list_pods(const std::string& ns, std::stop_token stop) {
    // Names are percent-encoded so that they stay a single path segment.
    auto body = impl_->get("/api/v1/namespaces/" + url_encode(ns) + "/pods", stop);
    if (!body) return body.error();
    return decode_pod_list(*body);
}

Result<KubePod> KubeClient::read_pod(const std::string& ns, const std::string& pod, std::stop_token stop) {
    auto body = impl_->get("/api/v1/namespaces/" + url_encode(ns) + "/pods/" + url_encode(pod), stop);
    if (!body) return body.error();
    return decode_pod(*body);
}

Result<std::string> KubeClient::read_pod_phase(const std::string& ns, const std::string& pod, std::stop_token stop) {
    auto p = read_pod(ns, pod, stop);
    if (!p) return p.error();
    // Returns "" when the pod has no status or no phase.
    return p->status && p->status->phase ? *p->status->phase : std::string();
}

// Adds query parameters in a fixed order, then runs the same two-attempt 401 loop as get().
StreamOutcome KubeClient::stream_log(const std::string& ns, const std::string& pod, const LogParams& params,
                                     const std::function<void()>& on_started,
                                     const std::function<bool(std::string_view)>& on_data, std::stop_token stop) {
    std::string path = "/api/v1/namespaces/" + url_encode(ns) + "/pods/" + url_encode(pod) + "/log";
    std::vector<std::string> q;
    if (!params.container.empty()) q.push_back("container=" + url_encode(params.container));
    if (params.follow) q.push_back("follow=true");
    if (params.timestamps) q.push_back("timestamps=true");
    if (params.previous) q.push_back("previous=true");
    if (params.tail_lines) q.push_back("tailLines=" + std::to_string(*params.tail_lines));
    if (params.since_seconds) q.push_back("sinceSeconds=" + std::to_string(*params.since_seconds));
    if (params.since_time) q.push_back("sinceTime=" + url_encode(*params.since_time));
    // Example: follow with tailLines 10 gives "/log?follow=true&tailLines=10".
    for (std::size_t i = 0; i < q.size(); ++i) path += (i == 0 ? "?" : "&") + q[i];

    for (int attempt = 0;; ++attempt) {
        auto creds = impl_->credentials(attempt > 0, stop);
        if (!creds) {
            // A credential failure after a stop is reported as Stopped, not as a failed request.
            if (stop.stop_requested()) return {StreamOutcome::Kind::Stopped, Error("stopped")};
            return {StreamOutcome::Kind::RequestFailed, creds.error()};
        }
        int head_status = 0;
        std::string error_body;
        // on_started runs only for a 2xx head. Returning true always lets the body arrive, either
        // to on_data or into error_body.
        std::function<bool(int)> on_head = [&](int status) {
            head_status = status;
            if (status >= 200 && status < 300 && on_started) on_started();
            return true;
        };
        std::function<bool(std::string_view)> data = [&](std::string_view d) {
            // The body of a non-2xx reply goes into error_body (at most 64 KiB) for the Status
            // message, never to on_data.
            if (head_status >= 200 && head_status < 300) return on_data(d);
            if (error_body.size() < MAX_ERROR_BODY) error_body.append(d.substr(0, MAX_ERROR_BODY - error_body.size()));
            return true;
        };
        TransportOptions transport = impl_->transport;
        TransferResult r = impl_->sessions.take()->transfer(impl_->request(path, *creds), impl_->tls_for(*creds), transport,
                                                            stop, on_head, data);
        // A stop takes precedence over every other outcome.
        if (r.failure == TransferFailure::Stopped) return {StreamOutcome::Kind::Stopped, Error("stopped")};
        // A non-2xx head is reported as an API error even when a read failure came after it.
        if (r.status != 0 && (r.status < 200 || r.status >= 300)) {
            if (r.status == 401 && attempt == 0 && impl_->refreshable()) continue;
            return {StreamOutcome::Kind::RequestFailed, api_error(r.status, error_body)};
        }
        // Connect failures count as request failures. Other failures, such as a read failure or an
        // oversized body, are read failures and keep the status.
        if (r.failure == TransferFailure::Connect) return {StreamOutcome::Kind::RequestFailed, Error(r.error)};
        if (r.failure != TransferFailure::None) return {StreamOutcome::Kind::ReadFailed, Error(r.error, r.status)};
        return {StreamOutcome::Kind::Ended, Error()};
    }
}

Result<std::vector<KubeContextInfo>> read_kubeconfig_contexts() { return read_contexts(kubeconfig_paths()); }

Result<std::shared_ptr<KubeClient>> get_kube_client(const std::string& context,
                                                    const std::optional<ProxyConfig>& proxy_config,
                                                    std::optional<std::chrono::milliseconds> timeout) {
    // Must run before any request; it is idempotent.
    global_init();
    auto cfg = load_context(kubeconfig_paths(), context);
    if (!cfg) return cfg.error();

    // Proxy: the settings' override, else the cluster's, else the environment.
    std::string proxy;
    // Precedence: the settings' URL when use_proxy is set and the URL is non-empty, then the
    // cluster's proxy, then HTTPS_PROXY, then https_proxy.
    if (proxy_config && proxy_config->use_proxy && !proxy_config->proxy_url.empty()) {
        auto scheme = parse_url_scheme(proxy_config->proxy_url);
        if (!scheme) return Error("invalid proxy URL: " + scheme.error().message);
        proxy = proxy_config->proxy_url;
    } else if (!cfg->cluster.proxy_url.empty()) {
        proxy = cfg->cluster.proxy_url;
    } else if (const char* e = std::getenv("HTTPS_PROXY"); e && *e) {
        proxy = e;
    } else if (const char* e2 = std::getenv("https_proxy"); e2 && *e2) {
        proxy = e2;
    }
    if (!proxy.empty()) {
        auto scheme = parse_url_scheme(proxy);
        if (!scheme) return Error("invalid proxy URL: " + scheme.error().message);
        // Only http proxies are accepted. redact_url keeps user and password out of the message.
        if (*scheme == "socks5" || *scheme == "socks5h")
            return Error("proxy " + redact_url(proxy) + ": socks5 proxies are not supported");
        if (*scheme != "http")
            return Error("proxy " + redact_url(proxy) + ": the scheme '" + *scheme + "' is not supported (only http)");
    }

    // The server must parse and use http or https.
    auto server_scheme = parse_url_scheme(cfg->cluster.server);
    if (!server_scheme || (*server_scheme != "https" && *server_scheme != "http"))
        return Error("cluster server '" + redact_url(cfg->cluster.server) + "' is not an http(s) URL");
    // Malformed PEM data fails here, when the client is created, rather than at its first request.
    if (cfg->cluster.ca_pem && !looks_like_pem(*cfg->cluster.ca_pem, "CERTIFICATE"))
        return Error("certificate authority of context '" + context + "' is not a PEM certificate");
    if (cfg->user.client_cert_pem && !looks_like_pem(*cfg->user.client_cert_pem, "CERTIFICATE"))
        return Error("client certificate of context '" + context + "' is not a PEM certificate");
    if (cfg->user.client_key_pem && !looks_like_pem(*cfg->user.client_key_pem, "PRIVATE KEY"))
        return Error("client key of context '" + context + "' is not a PEM private key");

    auto impl = std::make_shared<KubeClient::Impl>();
    impl->tls.ca_pem = cfg->cluster.ca_pem;
    impl->tls.insecure = cfg->cluster.insecure_skip_tls_verify;
    impl->tls.tls_server_name = cfg->cluster.tls_server_name;
    // "" when no proxy was found. That disables the library's own proxy environment handling, so
    // only the variables read above apply.
    impl->transport.proxy_url = proxy;
    // One timeout serves connect, the longest wait for a byte, and the plugin limit. Without one,
    // the plugin keeps its default.
    impl->transport.connect_timeout = timeout;
    impl->transport.read_timeout = timeout;
    if (timeout) impl->plugin_limit = *timeout;
    // Moved last because the lines above still read cfg.
    impl->cfg = std::move(*cfg);
    return std::make_shared<KubeClient>(std::move(impl));
}
