// HTTPS transport on libcurl's multi interface, so a transfer can watch its
// stop token and an idle-read limit while it waits. A session keeps its multi
// handle, whose connection cache holds the connections of finished requests
// open for the next one.
#include <climits>
#include <mutex>

#include <curl/curl.h>

#include "kube/http.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// Header lists of one request.
struct Lists {
    // Both lists are freed when the request's Lists goes out of scope, which happens only after
    // the transfer has finished, because libcurl reads them for as long as the handle runs.
    curl_slist* headers = nullptr;
    curl_slist* connect_to = nullptr;
    ~Lists() {
        if (headers) curl_slist_free_all(headers);
        if (connect_to) curl_slist_free_all(connect_to);
    }
};

struct Url {
    // curl_url() can return null; the destructor checks for that, and get() then returns an empty
    // string.
    CURLU* u = curl_url();
    ~Url() {
        if (u) curl_url_cleanup(u);
    }
    std::string get(CURLUPart part) const {
        char* out = nullptr;
        // A part the URL does not have, or any error, gives an empty string. For example, a URL
        // without an explicit port gives "" for CURLUPART_PORT.
        if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return {};
        std::string s(out);
        curl_free(out);
        return s;
    }
};

// State shared by the two callbacks and the poll loop in Session::transfer, which owns it on its
// stack.
struct TransferState {
    const std::function<bool(int)>* on_head = nullptr;
    const std::function<bool(std::string_view)>* on_data = nullptr;
    CURL* h = nullptr;
    int status = 0;
    bool head_done = false;
    bool aborted_by_caller = false;
    Clock::time_point last_activity = Clock::now();
};

size_t header_cb(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<TransferState*>(user);
    const size_t len = size * n;
    st->last_activity = Clock::now();
    std::string_view line(data, len);
    // A blank line ends a block of headers. Interim replies below 200 (such as 100 Continue) are
    // skipped, and head_done keeps the first final status, so on_head is called at most once.
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(st->h, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200 && !st->head_done) {
            st->status = int(code);
            st->head_done = true;
            if (st->on_head && *st->on_head && !(*st->on_head)(st->status)) {
                st->aborted_by_caller = true;
                // Returning fewer bytes than given makes libcurl abort with CURLE_WRITE_ERROR,
                // which transfer() then treats as a deliberate stop because aborted_by_caller is
                // set.
                return 0;
            }
        }
    }
    return len;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<TransferState*>(user);
    const size_t len = size * n;
    // Every chunk of body data resets the idle clock that the read timeout in transfer() measures
    // against.
    st->last_activity = Clock::now();
    if (st->on_data && *st->on_data && !(*st->on_data)(std::string_view(data, len))) {
        st->aborted_by_caller = true;
        return 0;
    }
    return len;
}

// Drops the times libcurl puts in its messages (" after 3 ms", " after 10001
// milliseconds"): one failure then reads the same on every retry, so it is
// reported once, not once per attempt.
std::string without_elapsed_time(std::string text) {
    static constexpr std::string_view AFTER = " after ";
    // Example: "Connection timed out after 10001 milliseconds" becomes "Connection timed out". An
    // " after " that is not followed by digits and a unit is left as it is.
    for (std::size_t pos = text.find(AFTER); pos != std::string::npos; pos = text.find(AFTER, pos + 1)) {
        std::size_t i = pos + AFTER.size();
        const std::size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits) continue;
        for (std::string_view unit : {" milliseconds", " ms"}) {
            if (text.compare(i, unit.size(), unit) == 0) {
                text.erase(pos, i + unit.size() - pos);
                break;
            }
        }
    }
    return text;
}

}  // namespace

std::string scrub(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) {
        // Secrets shorter than two characters are skipped. This includes the empty strings that
        // Url::get returns for a missing user or password, which would otherwise match at every
        // position.
        if (s.size() < 2) continue;
        for (auto pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos)) text.replace(pos, s.size(), "***");
    }
    return text;
}

void global_init() {
    static std::once_flag once;
    // call_once runs curl_global_init only once per process, even when several sessions are
    // created on different threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string redact_url(std::string_view url) {
    auto scheme_end = url.find("://");
    std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    auto end = url.find_first_of("/?#", start);
    auto authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start));
    out += authority.substr(at + 1);
    if (end != std::string_view::npos) out += url.substr(end);
    return out;
}

Result<std::string> parse_url_scheme(const std::string& url) {
    Url u;
    // CURLU_NON_SUPPORT_SCHEME lets the URL parse even when libcurl does not support its scheme,
    // so the caller receives the scheme itself and can decide what to do with it.
    CURLUcode rc = curl_url_set(u.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return make_error(std::string("invalid URL: ") + curl_url_strerror(rc));
    std::string scheme = u.get(CURLUPART_SCHEME);
    for (auto& c : scheme) c = char(std::tolower((unsigned char)c));
    return scheme;
}

std::string url_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // The RFC 3986 unreserved characters stay as they are; every other byte becomes %XX in
        // upper-case hex. For example, '/' (0x2F) becomes "%2F" and a space becomes "%20".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct Session::Impl {
    // The multi handle owns the connection cache; it goes after the easy handle.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {0};

    Impl() {
        global_init();
        multi = curl_multi_init();
        // If either init returns null, the handle stays null, and transfer() reports a Connect
        // failure instead of using it.
        easy = curl_easy_init();
    }
    ~Impl() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

Session::Session() : impl_(std::make_unique<Impl>()) {}
Session::~Session() = default;

SessionPool::Lease::~Lease() {
    if (!pool_ || !session_) return;
    auto idle = pool_->idle_.write();
    // At most MAX_IDLE sessions are kept. A session beyond that is destroyed together with the
    // Lease, and the connections it had cached go with it.
    if (idle->size() < MAX_IDLE) idle->push_back(std::move(session_));
}

SessionPool::Lease SessionPool::take() {
    {
        auto idle = idle_.write();
        if (!idle->empty()) {
            // The session returned most recently is handed out first.
            std::unique_ptr<Session> s = std::move(idle->back());
            idle->pop_back();
            return Lease(this, std::move(s));
        }
    }
    return Lease(this, std::make_unique<Session>());
}

Result<HttpResponse> perform(const HttpRequest& req, const TlsOptions& tls, const TransportOptions& transport,
                             std::stop_token stop) {
    // A new session for each call, so no connection is shared with any earlier call.
    Session session;
    return session.perform(req, tls, transport, std::move(stop));
}

TransferResult Session::transfer(const HttpRequest& req, const TlsOptions& tls, const TransportOptions& transport,
                                 std::stop_token stop, const std::function<bool(int)>& on_head,
                                 const std::function<bool(std::string_view)>& on_data) {
    TransferResult out;
    if (!impl_->easy || !impl_->multi) {
        out.failure = TransferFailure::Connect;
        out.error = "cannot initialise the HTTP client";
        return out;
    }
    CURL* h = impl_->easy;
    CURLM* multi = impl_->multi;
    // Every option is set again for each request; the connections stay.
    curl_easy_reset(h);
    char* errbuf = impl_->errbuf;
    // Cleared so that a message left over from the previous request on this handle is not appended
    // to the error text at the end.
    errbuf[0] = 0;
    Lists lists;
    TransferState st;
    st.on_head = &on_head;
    st.on_data = &on_data;
    st.h = h;

    std::vector<std::string> secrets;
    std::string url = req.url;
    std::vector<std::string> headers = req.headers;
    std::string connect_to;
    if (!tls.tls_server_name.empty()) {
        // Connect to the URL's host but verify (and send as SNI) the given name.
        Url u;
        if (curl_url_set(u.u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            std::string host = u.get(CURLUPART_HOST);
            std::string port = u.get(CURLUPART_PORT);
            if (port.empty()) port = "443";
            if (host != tls.tls_server_name) {
                curl_url_set(u.u, CURLUPART_HOST, tls.tls_server_name.c_str(), 0);
                curl_url_set(u.u, CURLUPART_PORT, port.c_str(), 0);
                url = u.get(CURLUPART_URL);
                connect_to = tls.tls_server_name + ":" + port + ":" + host + ":" + port;
                headers.push_back("Host: " + host + ":" + port);
            }
        }
    }

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Stops libcurl from using signals for its timeouts, which matters in a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A request stopped while its host name is looked up does not wait for
    // the lookup's thread (a slow name server would hold the exit).
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    // TCP keep-alive probes start after 30 idle seconds and repeat every 10 seconds, so a dead
    // connection kept in the cache is noticed.
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 10L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Headers of a proxy's CONNECT reply are not passed to header_cb, so the blank line it watches
    // for comes only from the server's reply.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A configured timeout is raised to at least 1 ms, because 0 would mean libcurl's default.
    // With no timeout, INT_MAX ms leaves the connect phase practically unbounded.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     transport.connect_timeout ? long(std::max<std::int64_t>(1, transport.connect_timeout->count()))
                                               : long(INT_MAX));
    if (!connect_to.empty()) {
        lists.connect_to = curl_slist_append(nullptr, connect_to.c_str());
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, lists.connect_to);
    }

    if (req.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // POSTFIELDS does not copy the body, so req.body must stay alive until this function
        // returns. The empty "Expect:" header stops libcurl from waiting for a 100 Continue.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
        headers.push_back("Expect:");
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    for (const auto& hd : headers) lists.headers = curl_slist_append(lists.headers, hd.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lists.headers);

    curl_blob ca_blob{}, cert_blob{}, key_blob{};
    if (tls.ca_pem) {
        // CURL_BLOB_COPY makes libcurl copy the PEM data, so these stack blobs may go out of
        // scope.
        ca_blob = {const_cast<char*>(tls.ca_pem->data()), tls.ca_pem->size(), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca_blob);
    }
    if (tls.insecure) {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    // A client certificate is set only when both the certificate and its key are present.
    if (tls.client_cert_pem && tls.client_key_pem) {
        cert_blob = {const_cast<char*>(tls.client_cert_pem->data()), tls.client_cert_pem->size(), CURL_BLOB_COPY};
        key_blob = {const_cast<char*>(tls.client_key_pem->data()), tls.client_key_pem->size(), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &cert_blob);
        curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
        curl_easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key_blob);
    }
    if (transport.proxy_url) {
        // An empty proxy URL turns proxying off, including proxies taken from the environment. A
        // non-empty one is used for every host, and its user and password are masked in error
        // text.
        curl_easy_setopt(h, CURLOPT_PROXY, transport.proxy_url->c_str());
        if (!transport.proxy_url->empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
            curl_easy_setopt(h, CURLOPT_NOPROXY, "");
            Url pu;
            if (curl_url_set(pu.u, CURLUPART_URL, transport.proxy_url->c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
                secrets.push_back(pu.get(CURLUPART_USER));
                secrets.push_back(pu.get(CURLUPART_PASSWORD));
            }
        }
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);

    curl_multi_add_handle(multi, h);
    // Wakes curl_multi_poll when a stop is requested, so the stop is seen at once rather than
    // after up to 250 ms. The callback is removed when the function returns.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    bool connected = false;
    bool stopped = false, timed_out = false;
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            // The DONE message carries the result of the single easy handle added to this multi
            // handle.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) code = msg->data.result;
            break;
        }
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        const auto now = Clock::now();
        // The idle clock starts once the TLS handshake (or, for plain HTTP, the pre-transfer
        // stage) is done. Before that, the connect timeout governs, and the reset keeps connect
        // time from counting as idle time.
        if (!connected) {
            curl_off_t t = 0;
            curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &t);
            if (t == 0) curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &t);
            if (t > 0) {
                connected = true;
                st.last_activity = now;
            }
        }
        // Idle time is measured from the last header or body bytes. The callbacks run only inside
        // curl_multi_perform, so this check follows each perform.
        if (connected && transport.read_timeout && now - st.last_activity > *transport.read_timeout) {
            timed_out = true;
            break;
        }
        // The 250 ms cap makes the stop and idle checks run at least that often, even on a silent
        // connection.
        curl_multi_poll(multi, nullptr, 0, 250, nullptr);
    }
    // A connection whose reply was read to its end goes back to the cache.
    curl_multi_remove_handle(multi, h);

    // Status is 0 when no final header block arrived.
    out.status = st.head_done ? st.status : 0;
    if (stopped) {
        out.failure = TransferFailure::Stopped;
        out.error = "stopped";
        return out;
    }
    if (timed_out) {
        // A timeout before the first final header counts as a Connect failure; after it, as a Read
        // failure.
        out.failure = st.head_done ? TransferFailure::Read : TransferFailure::Connect;
        out.error = "timed out waiting for the server";
        return out;
    }
    // An abort by on_head or on_data is not a failure here. perform() tells an oversized body
    // apart through its own flag.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && st.aborted_by_caller)) return out;
    out.failure = st.head_done ? TransferFailure::Read : TransferFailure::Connect;
    std::string msg = curl_easy_strerror(code);
    // The elapsed time is removed so repeated attempts produce the same text, and proxy
    // credentials are masked before the message is returned.
    if (errbuf[0]) msg += ": " + without_elapsed_time(errbuf);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
    out.error = scrub(std::move(msg), secrets);
    return out;
}

Result<HttpResponse> Session::perform(const HttpRequest& req, const TlsOptions& tls, const TransportOptions& transport,
                                      std::stop_token stop) {
    HttpResponse resp;
    bool too_large = false;
    // Left empty, so header_cb never calls it.
    std::function<bool(int)> on_head;
    std::function<bool(std::string_view)> on_data = [&](std::string_view d) {
        // Example: with max_body 10, a first chunk of 8 bytes is kept; a second chunk of 4 makes
        // 12, which is over 10, so the transfer is aborted and the response is reported as too
        // large.
        if (resp.body.size() + d.size() > transport.max_body) {
            too_large = true;
            return false;
        }
        resp.body.append(d);
        return true;
    };
    TransferResult r = transfer(req, tls, transport, std::move(stop), on_head, on_data);
    resp.status = r.status;
    // Only the too-large error carries the HTTP status; every other failure, including a stop,
    // reports status 0.
    if (too_large) return make_error("response body too large (over " + std::to_string(transport.max_body) + " bytes)", r.status);
    if (r.failure != TransferFailure::None) return make_error(r.error, 0);
    return resp;
}

}  // namespace http
