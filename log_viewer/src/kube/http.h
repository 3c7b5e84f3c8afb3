#pragma once
// The HTTPS transport of the cluster client and the update check: requests
// over libcurl, with in-memory certificates, proxies, timeouts and a stop
// token; sessions keep their connections open between requests. Messages
// never carry credentials.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"

namespace http {

struct TlsOptions {
    std::optional<std::string> ca_pem;  // none: the system trust store
    bool insecure = false;
    std::string tls_server_name;        // name checked in the server's certificate
    std::optional<std::string> client_cert_pem;
    std::optional<std::string> client_key_pem;
};

struct TransportOptions {
    // "" disables every proxy (environment too); nullopt leaves the HTTP
    // library's standard proxy environment variables in charge.
    std::optional<std::string> proxy_url = std::string();
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<std::chrono::milliseconds> read_timeout;  // longest wait for a byte
    std::size_t max_body = 256u << 20;                      // for collected bodies
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

enum class TransferFailure { None, Connect, Read, Stopped, BodyTooLarge };

struct TransferResult {
    int status = 0;  // 0 when no reply head arrived
    TransferFailure failure = TransferFailure::None;
    std::string error;  // the transport's message (no secrets), when failed
};

// One transfer context whose connections stay open between requests
// (keep-alive): successive requests to one server skip the TCP and TLS
// handshakes. Used by one thread at a time; it may move between threads
// between requests.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Streams the reply: on_head(status) once when the head arrived (return
    // false to stop before the body), then on_data for the body. `stop` is
    // checked at least every 250 ms. Collect bodies with perform().
    TransferResult transfer(const HttpRequest& req, const TlsOptions& tls, const TransportOptions& transport,
                            std::stop_token stop, const std::function<bool(int)>& on_head,
                            const std::function<bool(std::string_view)>& on_data);
    // The whole reply; a transport failure is an Error (status 0). A body over
    // transport.max_body fails with a message containing "too large".
    Result<HttpResponse> perform(const HttpRequest& req, const TlsOptions& tls, const TransportOptions& transport,
                                 std::stop_token stop);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The connection cache of one client: idle sessions, lent to one request at a
// time and taken back after it, so requests of many threads reuse each
// other's open connections. Thread-safe; its lock is a leaf, held only to
// lend or take back.
class SessionPool {
public:
    // Idle sessions kept; one returned beyond that is closed.
    static constexpr std::size_t MAX_IDLE = 32;

    class Lease {
    public:
        Lease(SessionPool* pool, std::unique_ptr<Session> session) : pool_(pool), session_(std::move(session)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Session* operator->() const { return session_.get(); }
        Session& operator*() const { return *session_; }

    private:
        SessionPool* pool_;
        std::unique_ptr<Session> session_;
    };

    // The most recently returned idle session (its connection is the
    // likeliest still open), or a new one.
    Lease take();

private:
    Guarded<std::vector<std::unique_ptr<Session>>> idle_;
};

// One request on a session of its own (closed afterwards).
Result<HttpResponse> perform(const HttpRequest& req, const TlsOptions& tls, const TransportOptions& transport,
                             std::stop_token stop);

// `text` with every secret (2 bytes or longer) replaced by "***".
std::string scrub(std::string text, const std::vector<std::string>& secrets);
// URL text with user and password removed, for messages.
std::string redact_url(std::string_view url);
// Scheme of a URL after parsing it; an error with the parser's message.
Result<std::string> parse_url_scheme(const std::string& url);
// Percent-encodes a path segment or query value.
std::string url_encode(std::string_view s);

void global_init();  // once, before threads start (idempotent)

}  // namespace http
