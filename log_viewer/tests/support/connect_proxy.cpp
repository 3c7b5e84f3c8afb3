/*
 * Runs an HTTP CONNECT proxy on a loopback port for tests. The constructor binds a kernel-chosen
 * port and starts an acceptor thread that spawns one thread per client. Each client thread reads
 * the request head, answers 405 to other methods and 407 to missing or wrong Basic credentials,
 * then dials the target, replies 200 and relays bytes both ways until a side closes or stopping is
 * set. Open sockets, threads and recorded tunnel targets share one mutex. The destructor stops the
 * acceptor, shuts down tracked sockets to wake blocked relays, and joins every client thread.
 */
#include "support/connect_proxy.h"

#include "support/kubeconfig_writer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

// send may write fewer bytes than asked, so it loops until all are out; MSG_NOSIGNAL stops a
// closed peer from raising SIGPIPE, and an error or zero-byte write reports failure.
bool send_all(int fd, const char* d, std::size_t n) {
    while (n) {
        ssize_t k = ::send(fd, d, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        d += k;
        n -= std::size_t(k);
    }
    return true;
}

}  // namespace

struct ConnectProxy::Impl {
    // User and password; when set, every CONNECT must carry matching Basic credentials.
    std::optional<std::pair<std::string, std::string>> auth;
    int listen_fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    // Counts the 405 and 407 replies only; 502 replies are not counted.
    std::atomic<int> rejected{0};
    mutable std::mutex mutex;
    std::vector<std::string> tunnels;
    // Client and upstream sockets still open, kept so the destructor can shut them down and wake
    // threads blocked on them.
    std::set<int> fds;
    std::list<std::thread> threads;
    std::thread acceptor;

    void track(int fd, bool add) {
        std::lock_guard l(mutex);
        if (add) fds.insert(fd);
        else fds.erase(fd);
    }

    // Reads until the blank line that ends the request head, polling 100 ms at a time so stopping
    // is noticed even if the client sends nothing.
    void serve(int client) {
        std::string head;
        char buf[16384];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            if (stopping) return;
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            head.append(buf, std::size_t(n));
        }
        auto end = head.find("\r\n\r\n");
        // Bytes received after the head already belong to the tunnel and are sent upstream once it
        // is connected.
        std::string rest = head.substr(end + 4);
        head.resize(end);
        // The request line, such as CONNECT host:port HTTP/1.1, splits at its first two spaces
        // into method and target.
        auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        std::string method = head.substr(0, sp1), target = head.substr(sp1 + 1, sp2 - sp1 - 1);
        if (method != "CONNECT") {
            ++rejected;
            const char* r = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            send_all(client, r, std::strlen(r));
            return;
        }
        if (auth) {
            // Both the header block and the expected line are lowercased before searching, so the
            // header name and the Basic scheme match in any case.
            std::string expected = "proxy-authorization: basic " + b64(auth->first + ":" + auth->second);
            std::string lower;
            for (char c : head) lower += char(std::tolower((unsigned char)c));
            std::string exp_lower;
            for (char c : expected) exp_lower += char(std::tolower((unsigned char)c));
            if (lower.find(exp_lower) == std::string::npos) {
                ++rejected;
                const char* r =
                    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
                send_all(client, r, std::strlen(r));
                return;
            }
        }
        // rfind splits at the last colon so a target like [::1]:443 keeps its address whole; the
        // brackets are then stripped for getaddrinfo.
        auto colon = target.rfind(':');
        std::string host = target.substr(0, colon), port_s = target.substr(colon + 1);
        if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
        addrinfo hints{}, *res = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(host.c_str(), port_s.c_str(), &hints, &res) != 0 || !res) {
            const char* r = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            send_all(client, r, std::strlen(r));
            return;
        }
        // Only the first resolved address is tried.
        int up = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int rc = ::connect(up, res->ai_addr, res->ai_addrlen);
        freeaddrinfo(res);
        if (rc != 0) {
            ::close(up);
            const char* r = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            send_all(client, r, std::strlen(r));
            return;
        }
        // Tracked before the 200 reply so the destructor can shut the upstream socket down while
        // bytes are being relayed.
        track(up, true);
        {
            std::lock_guard l(mutex);
            tunnels.push_back(target);
        }
        const char* ok = "HTTP/1.1 200 Connection established\r\n\r\n";
        bool alive = send_all(client, ok, std::strlen(ok));
        if (alive && !rest.empty()) alive = send_all(up, rest.data(), rest.size());
        // Each side that is readable or reports hangup or error is read and its bytes written to
        // the other; a zero or failed read, or a failed send, ends the tunnel.
        while (alive && !stopping) {
            pollfd p[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            for (int i = 0; i < 2 && alive; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) alive = false;
                else alive = send_all(i == 0 ? up : client, buf, std::size_t(n));
            }
        }
        // Untracked before closing so the destructor never shuts down a descriptor number the
        // system may already have reused.
        track(up, false);
        ::close(up);
    }
};

ConnectProxy::ConnectProxy(std::optional<std::pair<std::string, std::string>> required_auth)
    : impl_(std::make_unique<Impl>()) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test program
    impl_->auth = std::move(required_auth);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the kernel picks a free one, read back below with getsockname.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error("test proxy: bind failed");
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->listen_fd = fd;
    impl_->port = ntohs(addr.sin_port);
    // Polls in 50 ms slices, so setting stopping ends the loop without closing the listener.
    impl_->acceptor = std::thread([this] {
        Impl& s = *impl_;
        while (!s.stopping) {
            pollfd p{s.listen_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(s.listen_fd, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard l(s.mutex);
            s.fds.insert(c);
            // Each client thread untracks and closes its own descriptor once serve returns.
            s.threads.emplace_back([&s, c] {
                s.serve(c);
                s.track(c, false);
                ::close(c);
            });
        }
    });
}

ConnectProxy::~ConnectProxy() {
    // The acceptor is joined first so no new client thread can appear after the list is swapped
    // out.
    impl_->stopping = true;
    impl_->acceptor.join();
    std::list<std::thread> threads;
    {
        std::lock_guard l(impl_->mutex);
        // shutdown, unlike close, wakes a blocked recv and ends the relay loops, while each thread
        // still closes its own descriptor.
        for (int fd : impl_->fds) ::shutdown(fd, SHUT_RDWR);
        threads.swap(impl_->threads);
    }
    for (auto& t : threads) t.join();
    ::close(impl_->listen_fd);
}

int ConnectProxy::port() const { return impl_->port; }
std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
// Returns a copy taken under the lock, so callers can read it while relays are still running.
std::vector<std::string> ConnectProxy::tunnels() const {
    std::lock_guard l(impl_->mutex);
    return impl_->tunnels;
}
int ConnectProxy::rejected() const { return impl_->rejected; }

}  // namespace testsupport
