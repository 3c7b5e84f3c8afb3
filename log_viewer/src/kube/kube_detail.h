#pragma once
// Internals of the cluster client shared by its translation units: the
// resolved kubeconfig of one context, the HTTPS transport and the JSON
// decoders. Not for use outside log_viewer/src/kube.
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
#include "kube/kube_client.h"

namespace kube_detail {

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

// The kubeconfig files of the standard lookup, in merge order.
std::vector<std::string> kubeconfig_paths();
Result<std::vector<KubeContextInfo>> read_contexts(const std::vector<std::string>& paths);
// Cluster, user and files of a context; errors for a missing context,
// cluster or user, unreadable files, bad data, an auth-provider entry.
Result<ContextConfig> load_context(const std::vector<std::string>& paths, const std::string& context);

std::string base64_encode(std::string_view in);
std::optional<std::string> base64_decode(std::string_view in);

// ---- HTTPS transport (http.cpp) -------------------------------------------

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

// URL text with user and password removed, for messages.
std::string redact_url(std::string_view url);
// Scheme of a URL after parsing it; an error with the parser's message.
Result<std::string> parse_url_scheme(const std::string& url);
// Percent-encodes a path segment or query value.
std::string url_encode(std::string_view s);

void global_init();  // once, before threads start (idempotent)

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
// KUBERNETES_EXEC_INFO for a plugin.
std::string encode_exec_info(const std::string& api_version, const ClusterConfig* cluster);

// RFC 3339 date-time ("2024-01-02T03:04:05Z", fractions and offsets).
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s);

}  // namespace kube_detail
