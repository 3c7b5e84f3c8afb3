#pragma once
// Internals of the cluster client shared by its translation units: the
// resolved kubeconfig of one context and the JSON decoders. Not for use
// outside log_viewer/src/kube; the transport is public in kube/http.h.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kube/http.h"
#include "kube/kube_client.h"

namespace kube_detail {

using http::global_init;
using http::HttpRequest;
using http::parse_url_scheme;
using http::redact_url;
using http::TlsOptions;
using http::TransferFailure;
using http::TransferResult;
using http::TransportOptions;
using http::url_encode;

// ---- kubeconfig (kubeconfig.cpp) -------------------------------------------

struct ExecConfig {
    std::string api_version;
    std::string command;  // resolved against the kubeconfig's folder when relative with a slash
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool provide_cluster_info = false;
    std::string interactive_mode;  // "Never", "IfAvailable", "Always" or empty
};

struct ClusterConfig {
    std::string server;                 // without trailing slash
    std::optional<std::string> ca_pem;  // from certificate-authority(-data)
    bool insecure_skip_tls_verify = false;
    std::string tls_server_name;
    std::string proxy_url;
};

struct UserConfig {
    std::optional<std::string> client_cert_pem;
    std::optional<std::string> client_key_pem;
    std::string token;
    std::string token_file;  // absolute
    std::string username;
    std::string password;
    std::optional<ExecConfig> exec;
};

struct ContextConfig {
    std::string context_name;
    std::optional<std::string> namespace_;
    ClusterConfig cluster;
    UserConfig user;
};

// Files a kubeconfig names (certificate authority, client certificate and
// key, token file) are small regular files: one longer than this is refused
// instead of read into memory, and anything else (a pipe, a device, a socket,
// a directory), whose read may never end, before it is opened.
inline constexpr std::size_t MAX_CREDENTIAL_FILE = 1u << 20;
// The bytes of such a file; else an error with the reason ("a named pipe, not
// a regular file", "larger than 1 MiB" or the system's), for the caller to
// name the file in.
Result<std::string> read_credential_file(const std::string& path);

// The kubeconfig files of the standard lookup, in merge order.
std::vector<std::string> kubeconfig_paths();
Result<std::vector<KubeContextInfo>> read_contexts(const std::vector<std::string>& paths);
// Cluster, user and files of a context; errors for a missing context,
// cluster or user, unreadable files, bad data, an auth-provider entry.
Result<ContextConfig> load_context(const std::vector<std::string>& paths, const std::string& context);

std::string base64_encode(std::string_view in);
std::optional<std::string> base64_decode(std::string_view in);

// ---- JSON (json.cpp) -------------------------------------------------------

Result<std::vector<KubeNamespace>> decode_namespace_list(std::string_view body);
Result<std::vector<KubePod>> decode_pod_list(std::string_view body);
Result<KubePod> decode_pod(std::string_view body);
// The message of an API Status object, when the body is one.
std::optional<std::string> decode_status_message(std::string_view body);

struct ExecCredential {
    std::string token;
    std::optional<std::string> client_cert_pem;
    std::optional<std::string> client_key_pem;
    std::optional<std::chrono::system_clock::time_point> expiration;
};
// Checks kind and apiVersion; messages never quote the output.
Result<ExecCredential> decode_exec_credential(std::string_view body, const std::string& api_version);
// The string values (8 bytes or longer) under an ExecCredential's status:
// what no message may quote, even where the plugin repeats them elsewhere.
std::vector<std::string> exec_credential_values(std::string_view body);
// KUBERNETES_EXEC_INFO for a plugin.
std::string encode_exec_info(const std::string& api_version, const ClusterConfig* cluster);

}  // namespace kube_detail
