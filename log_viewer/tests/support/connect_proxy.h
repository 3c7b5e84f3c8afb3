#pragma once
// A plain HTTP proxy on 127.0.0.1 that serves CONNECT tunnels only, for
// tests of proxied cluster connections. Optionally requires Basic
// Proxy-Authorization (407 otherwise). Records the CONNECT targets.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ConnectProxy {
public:
    // required_auth: user and password the proxy insists on.
    explicit ConnectProxy(std::optional<std::pair<std::string, std::string>> required_auth = std::nullopt);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const;
    std::string url() const;  // http://127.0.0.1:PORT
    // "host:port" of every CONNECT that was tunnelled.
    std::vector<std::string> tunnels() const;
    int rejected() const;  // requests refused (407 or not CONNECT)

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
