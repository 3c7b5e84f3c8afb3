#pragma once
// Writes kubeconfig files for tests: one cluster, one user and one context
// per KubeContextSpec (cluster and user named after the context unless
// given). PEM material is written as -data (base64) or as files beside the
// kubeconfig, as each field asks. Also an environment override that restores
// the old value (and, from support/temp_dir.h, the temporary folder and file
// helpers these tests write with).
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace testsupport {

// Standard base64 with padding (kubeconfig "-data" fields, basic auth).
std::string b64(const std::string& in);

struct ExecSpec {
    std::string command{};
    std::vector<std::string> args{};
    std::vector<std::pair<std::string, std::string>> env{};
    std::string api_version = "client.authentication.k8s.io/v1";
    std::string interactive_mode = "Never";  // empty: member left out
    bool provide_cluster_info = false;
};

struct KubeContextSpec {
    std::string name{};
    std::string server{};
    std::optional<std::string> namespace_{};
    // Cluster
    std::optional<std::string> ca_pem{};   // certificate-authority-data
    std::optional<std::string> ca_file{};  // certificate-authority (path as written)
    bool insecure_skip_tls_verify = false;
    std::string tls_server_name{};
    std::string proxy_url{};
    // User
    std::string token{};
    std::string token_file{};
    std::string username{};
    std::string password{};
    std::optional<std::string> client_cert_pem{};  // client-certificate-data
    std::optional<std::string> client_key_pem{};   // client-key-data
    std::optional<std::string> client_cert_file{};
    std::optional<std::string> client_key_file{};
    std::optional<ExecSpec> exec{};
    std::string auth_provider{};  // name of an auth-provider entry
    // Names; empty: the context's name. user_ref names a user that may not exist.
    std::string cluster_name{};
    std::string user_name{};
    std::optional<std::string> user_ref{};
    bool write_user = true;     // false: no users entry for this context
    bool write_cluster = true;  // false: no clusters entry
};

std::string kubeconfig_yaml(const std::vector<KubeContextSpec>& contexts, const std::string& current_context = "");
void write_kubeconfig(const std::string& path, const std::vector<KubeContextSpec>& contexts,
                      const std::string& current_context = "");
// Sets (or with nullopt unsets) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_{};
    std::optional<std::string> old_{};
};

}  // namespace testsupport
