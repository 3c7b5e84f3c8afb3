/*
 * Runs a small HTTP/1.1 server for tests. The constructor builds an optional OpenSSL context,
 * binds a loopback listening socket and starts an acceptor thread. accept_loop gives each accepted
 * socket its own thread running serve, which does the TLS handshake and reads the verified client
 * certificate subject once. serve then parses requests in a keep-alive loop and passes each one to
 * the handler, with a Conn as the ResponseWriter. stop sets the shared stopping flag that every
 * loop polls, shuts down open sockets under the mutex and joins all threads.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace testsupport {

// Decodes %XX escapes and turns '+' into a space. A '%' not followed by two hex digits is kept as
// it is, so "a%2Fb+c%zz" gives "a/b c%zz".
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
            std::isxdigit((unsigned char)s[i + 2])) {
            // Parses the two hex digits as base 16. i += 2 plus the loop's ++i then moves past the
            // whole escape.
            out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// The lookup is exact, so the name must already be lower case, as serve stores keys. A missing
// header gives an empty string, the same as a header with an empty value.
std::string HttpServerRequest::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

// params is a multimap, so when a name repeats, find returns one of the matching values, not
// necessarily the first.
std::optional<std::string> HttpServerRequest::param(const std::string& name) const {
    auto it = params.find(name);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

namespace {

// Gives the reason phrase for the status line. Codes not listed get a generic word, but the
// numeric code is still sent as given.
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 407: return "Proxy Authentication Required";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        default: return "Status";
    }
}

}  // namespace

// Holds the state shared by the acceptor, the connection threads and stop(). stopping and
// connections are atomics read without the lock; open_fds and threads are touched only under
// mutex.
struct HttpsServer::Impl {
    HttpServerOptions opts;
    HttpHandler handler;
    SSL_CTX* ctx = nullptr;
    int listen_fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> connections{0};
    std::mutex mutex;
    // Holds the sockets of connections still being served, so stop() can shut them down and wake
    // their blocking polls and reads.
    std::set<int> open_fds;
    // A list, because emplace_back never moves existing thread objects, and stop() swaps out the
    // whole list at once.
    std::list<std::thread> threads;
    std::thread acceptor;

    // Holds the reply state of one connection. ssl is null for plain TCP, and each read and write
    // chooses the SSL_* call or the socket call on that basis. broken latches after a failed
    // write, and replied records whether the handler wrote a status line.
    struct Conn : ResponseWriter {
        Impl* srv;
        int fd;
        SSL* ssl = nullptr;
        std::string inbuf;
        bool chunked = false;
        bool close = false;
        bool broken = false;
        bool replied = false;

        Conn(Impl* s, int f) : srv(s), fd(f) {}

        // Loops because SSL_write and send may write less than asked. MSG_NOSIGNAL keeps a closed
        // peer from raising SIGPIPE on plain TCP. Any n <= 0 marks the connection broken, and
        // later calls write nothing.
        bool write_all(std::string_view d) {
            while (!d.empty() && !broken) {
                int n = ssl ? SSL_write(ssl, d.data(), int(d.size())) : int(::send(fd, d.data(), d.size(), MSG_NOSIGNAL));
                if (n <= 0) {
                    broken = true;
                    return false;
                }
                d.remove_prefix(std::size_t(n));
            }
            return !broken;
        }
        // Reads more input; false at end of stream or error.
        bool read_more() {
            char buf[16384];
            for (;;) {
                if (srv->stopping) return false;
                // Bytes already decrypted inside OpenSSL do not make the socket readable, so poll
                // is skipped while SSL_pending reports data. Otherwise poll waits in 100 ms slices
                // so that a stop is noticed.
                if (!ssl || SSL_pending(ssl) == 0) {
                    pollfd p{fd, POLLIN, 0};
                    int r = ::poll(&p, 1, 100);
                    if (r == 0) continue;
                    if (r < 0) return false;
                }
                int n = ssl ? SSL_read(ssl, buf, sizeof buf) : int(::recv(fd, buf, sizeof buf, 0));
                // Zero or less means end of stream, close_notify or an error; serve then leaves
                // the connection.
                if (n <= 0) return false;
                inbuf.append(buf, std::size_t(n));
                return true;
            }
        }
        void head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
            // Writes the status line and headers in one write. Connection: close is added when
            // close_after() was called or the request asked for it. replied is set even if the
            // write failed, so serve does not add its own 500 reply.
            std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
            for (const auto& [k, v] : headers) h += k + ": " + v + "\r\n";
            if (close) h += "Connection: close\r\n";
            h += "\r\n";
            write_all(h);
            replied = true;
        }
        void send(int status, std::string_view body, const std::string& content_type,
                  const std::vector<std::pair<std::string, std::string>>& extra) override {
            // Copies extra so that Content-Type and Content-Length come after the caller's
            // headers.
            std::vector<std::pair<std::string, std::string>> hs = extra;
            hs.emplace_back("Content-Type", content_type);
            hs.emplace_back("Content-Length", std::to_string(body.size()));
            head(status, hs);
            write_all(body);
        }
        void start_chunked(int status, const std::string& content_type) override {
            // chunked tells serve to send the last chunk itself if the handler returns without
            // calling finish().
            chunked = true;
            head(status, {{"Content-Type", content_type}, {"Transfer-Encoding", "chunked"}});
        }
        // One write per chunk (size line, data, CRLF), so a chunk travels in as
        // few TLS records and segments as its size allows.
        bool chunk(std::string_view data) override {
            // An empty chunk would be the terminator, so nothing is sent; the call only reports
            // whether the client is still there.
            if (data.empty()) return !broken && !peer_gone();
            char size[32];
            // The size line is in hex: 300 bytes gives "12c\r\n".
            const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            std::string frame;
            frame.reserve(std::size_t(n) + data.size() + 2);
            frame.append(size, std::size_t(n));
            frame.append(data);
            frame.append("\r\n");
            return write_all(frame);
        }
        void finish() override {
            // Writes the zero-length last chunk. Clearing chunked makes a second finish(),
            // including serve's own call, do nothing.
            if (chunked) write_all("0\r\n\r\n");
            chunked = false;
        }
        void close_after() override { close = true; }
        // Checks without blocking (poll with timeout 0). Over plain TCP, a one-byte peek tells
        // pending request bytes (client still there) from EOF or an error (recv <= 0).
        bool peer_gone() {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 0);
            if (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
                char c;
                if (ssl) {
                    // Anything arriving during a streamed reply means close_notify or EOF.
                    return true;
                }
                return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
            }
            return false;
        }
        // Sleeps in poll() on the socket, so the peer's hang-up ends the wait at
        // once; slices of at most 20 ms notice the server stopping. Timeouts are
        // rounded up: a remainder below 1 ms must not turn into a busy loop.
        bool wait(std::chrono::milliseconds d) override {
            const auto end = std::chrono::steady_clock::now() + d;
            for (;;) {
                if (srv->stopping || broken || peer_gone()) return false;
                const auto now = std::chrono::steady_clock::now();
                if (now >= end) return true;
                // With 0.4 ms left, ceil gives 1 ms rather than 0, so poll still sleeps instead of
                // spinning.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
                const auto slice = std::min(left, std::chrono::milliseconds(20));
                pollfd p{fd, POLLIN, 0};
                // Readable without a hang-up (plain TCP, a pipelined request): sleep instead.
                if (::poll(&p, 1, int(slice.count())) > 0 && !peer_gone()) std::this_thread::sleep_for(slice);
            }
        }
        bool stopping() const override { return srv->stopping; }
    };

    // Runs on the connection's own thread. The caller closes fd afterwards, so serve frees only
    // the SSL object. A failed handshake returns at once, and the connection has already been
    // counted.
    void serve(int fd) {
        Conn c(this, fd);
        if (opts.tls) {
            c.ssl = SSL_new(ctx);
            SSL_set_fd(c.ssl, fd);
            if (SSL_accept(c.ssl) != 1) {
                SSL_free(c.ssl);
                return;
            }
        }
        std::optional<std::string> cn;
        std::vector<std::string> orgs;
        if (c.ssl) {
            // Reads the subject only when a certificate was sent and it verified. Otherwise cn and
            // orgs stay empty for every request on this connection. SSL_get1_peer_certificate adds
            // a reference, which X509_free below releases.
            if (X509* peer = SSL_get1_peer_certificate(c.ssl)) {
                if (SSL_get_verify_result(c.ssl) == X509_V_OK) {
                    X509_NAME* name = X509_get_subject_name(peer);
                    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
                        X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
                        int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(e));
                        ASN1_STRING* s = X509_NAME_ENTRY_get_data(e);
                        // ASN1 string data is not nul-terminated, so it is copied by length.
                        std::string v(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), std::size_t(ASN1_STRING_length(s)));
                        // If the subject has several CN entries, the last one wins; every O entry
                        // is kept, in order.
                        if (nid == NID_commonName) cn = v;
                        if (nid == NID_organizationName) orgs.push_back(v);
                    }
                }
                X509_free(peer);
            }
        }
        while (!stopping && !c.close && !c.broken) {
            std::size_t end;
            // Reads until the blank line that ends the headers. Bytes after it stay in inbuf as
            // the start of the body or of a pipelined request.
            while ((end = c.inbuf.find("\r\n\r\n")) == std::string::npos)
                if (!c.read_more()) goto done;
            HttpServerRequest req;
            req.client_cert_cn = cn;
            req.client_cert_orgs = orgs;
            {
                std::string head = c.inbuf.substr(0, end);
                // The +4 also drops the CRLFCRLF itself.
                c.inbuf.erase(0, end + 4);
                auto line_end = head.find("\r\n");
                std::string first = head.substr(0, line_end);
                // The target lies between the first and last space of the request line, so "GET
                // /a?b=1 HTTP/1.1" gives "/a?b=1". A line with fewer than two spaces ends the
                // connection without a reply.
                auto sp1 = first.find(' '), sp2 = first.rfind(' ');
                if (sp1 == std::string::npos || sp2 == sp1) break;
                req.method = first.substr(0, sp1);
                req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
                std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
                while (pos < head.size()) {
                    auto e = head.find("\r\n", pos);
                    if (e == std::string::npos) e = head.size();
                    std::string line = head.substr(pos, e - pos);
                    pos = e + 2;
                    auto colon = line.find(':');
                    if (colon == std::string::npos) continue;
                    std::string k = line.substr(0, colon);
                    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char ch) { return std::tolower(ch); });
                    std::string v = line.substr(colon + 1);
                    // Only leading spaces are trimmed. A value made only of spaces becomes empty,
                    // and a repeated header replaces the earlier value.
                    v.erase(0, v.find_first_not_of(' '));
                    req.headers[k] = v;
                }
            }
            auto q = req.target.find('?');
            // The path is percent-decoded, so a '+' in the path also becomes a space.
            req.path = percent_decode(req.target.substr(0, q));
            if (q != std::string::npos) {
                req.query = req.target.substr(q + 1);
                std::string_view rest(req.query);
                while (!rest.empty()) {
                    auto amp = rest.find('&');
                    auto kv = rest.substr(0, amp);
                    auto eq = kv.find('=');
                    // A pair without '=' gets an empty value, so "a=1&b&a=2" stores a→1, b→"" and
                    // a→2.
                    req.params.emplace(percent_decode(kv.substr(0, eq)),
                                       eq == std::string_view::npos ? std::string() : percent_decode(kv.substr(eq + 1)));
                    if (amp == std::string_view::npos) break;
                    rest.remove_prefix(amp + 1);
                }
            }
            // The body is read only by Content-Length, waiting until that many bytes are buffered.
            // Without the header, body stays empty.
            if (auto len = req.header("content-length"); !len.empty()) {
                std::size_t n = std::stoul(len);
                while (c.inbuf.size() < n)
                    if (!c.read_more()) goto done;
                req.body = c.inbuf.substr(0, n);
                c.inbuf.erase(0, n);
            }
            if (req.header("connection") == "close") c.close = true;
            // Reset for each request so the 500 fallback below can detect a handler that wrote
            // nothing.
            c.replied = false;
            handler(req, c);
            if (!c.replied) c.send(500, "no reply", "text/plain", {});
            if (c.chunked) c.finish();
        }
    done:
        if (c.ssl) {
            // close_notify is sent only while the connection is still writable.
            if (!c.broken) SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
    }

    void accept_loop() {
        while (!stopping) {
            pollfd p{listen_fd, POLLIN, 0};
            // The 50 ms timeout lets the loop recheck stopping. Every socket accept returns is
            // counted, before any handshake.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) continue;
            int one = 1;
            // Sends small writes, such as chunks, at once instead of holding them for Nagle's
            // delay.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++connections;
            std::lock_guard lock(mutex);
            // Rechecked under the lock, so a socket accepted while stop() begins is closed instead
            // of served.
            if (stopping) {
                ::close(fd);
                break;
            }
            open_fds.insert(fd);
            threads.emplace_back([this, fd] {
                serve(fd);
                {
                    std::lock_guard l(mutex);
                    // The descriptor is removed before it is closed, so stop() never shuts down a
                    // descriptor number that may have been reused.
                    open_fds.erase(fd);
                }
                ::close(fd);
            });
        }
    }
};

HttpsServer::HttpsServer(HttpServerOptions options, HttpHandler handler) : impl_(std::make_unique<Impl>()) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test program
    impl_->opts = std::move(options);
    impl_->handler = std::move(handler);
    if (impl_->opts.tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // Parses one PEM object from memory with the given PEM_read_bio_* function; the result is
        // null when parsing fails.
        auto load = [](const std::string& pem, auto fn) {
            BIO* b = BIO_new_mem_buf(pem.data(), int(pem.size()));
            auto* obj = fn(b, nullptr, nullptr, nullptr);
            BIO_free(b);
            return obj;
        };
        X509* cert = load(impl_->opts.cert_pem, PEM_read_bio_X509);
        EVP_PKEY* key = load(impl_->opts.key_pem, PEM_read_bio_PrivateKey);
        if (!cert || !key || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
            throw std::runtime_error("test server: bad certificate or key");
        // SSL_CTX_use_* keep their own references, so the local ones are released here.
        X509_free(cert);
        EVP_PKEY_free(key);
        // With a client CA, the server asks for a certificate and names this CA in the request.
        // SSL_VERIFY_PEER without FAIL_IF_NO_PEER_CERT lets clients with no certificate in, while
        // a certificate that fails verification fails the handshake.
        if (!impl_->opts.client_ca_pem.empty()) {
            X509* ca = load(impl_->opts.client_ca_pem, PEM_read_bio_X509);
            X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca);
            STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
            sk_X509_NAME_push(names, X509_NAME_dup(X509_get_subject_name(ca)));
            SSL_CTX_set_client_CA_list(ctx, names);
            X509_free(ca);
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        }
        // Clients resume their TLS sessions on new connections, as with a real
        // API server; with client certificates OpenSSL needs a context for that.
        static const unsigned char session_context[] = "pelnora-test";
        // The length leaves out the array's trailing nul.
        SSL_CTX_set_session_id_context(ctx, session_context, sizeof session_context - 1);
        impl_->ctx = ctx;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname below reads back.
    addr.sin_port = htons(uint16_t(impl_->opts.port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error(std::string("test server: bind: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->listen_fd = fd;
    impl_->port = ntohs(addr.sin_port);
    // The acceptor starts only after listen_fd and port are set.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

void HttpsServer::stop() {
    // exchange makes stop idempotent, so the destructor's call after an explicit stop() returns at
    // once. The order matters: join the acceptor so no new threads appear, shut down open sockets
    // to wake their waits, then join outside the lock, since each thread takes the mutex when it
    // exits.
    if (impl_->stopping.exchange(true)) return;
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    std::list<std::thread> threads;
    {
        std::lock_guard lock(impl_->mutex);
        for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
        threads.swap(impl_->threads);
    }
    for (auto& t : threads) t.join();
    ::close(impl_->listen_fd);
    if (impl_->ctx) SSL_CTX_free(impl_->ctx);
    impl_->ctx = nullptr;
}

HttpsServer::~HttpsServer() { stop(); }

int HttpsServer::port() const { return impl_->port; }
std::string HttpsServer::url() const {
    return std::string(impl_->opts.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}
int HttpsServer::connections() const { return impl_->connections; }

}  // namespace testsupport
