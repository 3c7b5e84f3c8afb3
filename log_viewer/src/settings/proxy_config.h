#pragma once
// The proxy settings of the settings record, apart so that the cluster client
// needs no more of the record than these.
#include <string>

struct ProxyConfig {
    bool use_proxy = false;
    std::string proxy_url;  // as typed; never validated

    ProxyConfig clone() const { return *this; }
    bool operator==(const ProxyConfig&) const = default;
};
