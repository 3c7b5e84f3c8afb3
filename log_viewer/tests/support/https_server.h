#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, over TLS (OpenSSL) or
// plain TCP. One thread per connection, keep-alive, Content-Length request
// bodies. The handler writes the reply through ResponseWriter: a whole body,
// or a chunked body piece by piece (for streams that stay open).
//
//   testsupport::HttpsServer srv({.cert_pem = c.cert_pem, .key_pem = c.key_pem},
//       [](const HttpServerRequest& r, ResponseWriter& w) { w.send(200, "{}"); });
//   srv.url();  // "https://127.0.0.1:PORT"
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpServerRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // percent-decoded
    std::string query;   // raw, without '?'
    std::multimap<std::string, std::string> params;  // decoded query parameters
    std::map<std::string, std::string> headers;      // names in lower case
    std::string body;
    // Common name of a client certificate that verified against client_ca_pem.
    std::optional<std::string> client_cert_cn;
    std::vector<std::string> client_cert_orgs;

    std::string header(const std::string& lower_name) const;
    std::optional<std::string> param(const std::string& name) const;
};

class ResponseWriter {
public:
    virtual ~ResponseWriter() = default;
    // A complete reply with Content-Length.
    virtual void send(int status, std::string_view body, const std::string& content_type = "application/json",
                      const std::vector<std::pair<std::string, std::string>>& extra_headers = {}) = 0;
    // Starts a chunked reply; then chunk() any number of times and finish().
    virtual void start_chunked(int status, const std::string& content_type = "text/plain") = 0;
    // False once the client has gone.
    virtual bool chunk(std::string_view data) = 0;
    virtual void finish() = 0;
    // Closes the connection after this reply (no keep-alive).
    virtual void close_after() = 0;
    // Waits up to `d`; false when the client went away or the server stops.
    virtual bool wait(std::chrono::milliseconds d) = 0;
    virtual bool stopping() const = 0;
};

using HttpHandler = std::function<void(const HttpServerRequest&, ResponseWriter&)>;

struct HttpServerOptions {
    bool tls = true;
    std::string cert_pem{};
    std::string key_pem{};
    // When set, clients may present certificates issued by this CA; a bad
    // certificate fails the handshake, no certificate is allowed.
    std::string client_ca_pem{};
    int port = 0;  // 0: any free port
};

class HttpsServer {
public:
    HttpsServer(HttpServerOptions options, HttpHandler handler);
    ~HttpsServer();  // stops, closes every connection and joins
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const;
    std::string url() const;  // scheme://127.0.0.1:port
    // Connections accepted so far (TLS handshakes included, failed or not).
    int connections() const;
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

std::string percent_decode(std::string_view s);

}  // namespace testsupport
