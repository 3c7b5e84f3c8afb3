/*
 * Builds kubeconfig YAML by hand from KubeContextSpec values and writes it with write_file.
 * kubeconfig_yaml emits the clusters, users and contexts sections in that order, one entry per
 * spec, except that write_cluster or write_user set to false drops that entry. Every scalar goes
 * through q, so it is always written as a double-quoted string. ScopedEnv sets or unsets an
 * environment variable and restores the earlier state when destroyed.
 */
#include "support/kubeconfig_writer.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Makes a YAML double-quoted scalar: quote and backslash get a backslash and a newline becomes \n,
// so a"b gives "a\"b". Other characters pass through unchanged.
std::string q(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}


}  // namespace

// Maps each three bytes to four six-bit characters. A trailing one or two bytes are padded with
// '=', so "M" gives "TQ==", "Ma" gives "TWE=" and "" gives "".
std::string b64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i < in.size()) {
        // Missing trailing bytes count as zero bits, and the positions they would fill become '='.
        unsigned v = (unsigned char)in[i] << 16 | (i + 1 < in.size() ? (unsigned char)in[i + 1] << 8 : 0);
        out += {t[v >> 18], t[(v >> 12) & 63], i + 1 < in.size() ? t[(v >> 6) & 63] : '=', '='};
    }
    return out;
}

std::string kubeconfig_yaml(const std::vector<KubeContextSpec>& contexts, const std::string& current_context) {
    std::ostringstream y;
    y << "apiVersion: v1\nkind: Config\npreferences: {}\n";
    // An empty current_context falls back to the first spec's name; with no specs, an empty quoted
    // string is written.
    y << "current-context: " << q(current_context.empty() && !contexts.empty() ? contexts.front().name : current_context) << "\n";
    y << "clusters:\n";
    for (const auto& c : contexts) {
        if (!c.write_cluster) continue;
        // Uses the same fallback, cluster_name or else the context name, that the contexts section
        // uses below, so the references match.
        y << "- name: " << q(c.cluster_name.empty() ? c.name : c.cluster_name) << "\n  cluster:\n";
        y << "    server: " << q(c.server) << "\n";
        if (c.ca_pem) y << "    certificate-authority-data: " << q(b64(*c.ca_pem)) << "\n";
        // ca_pem and ca_file are independent, so both keys can appear in one cluster.
        if (c.ca_file) y << "    certificate-authority: " << q(*c.ca_file) << "\n";
        if (c.insecure_skip_tls_verify) y << "    insecure-skip-tls-verify: true\n";
        if (!c.tls_server_name.empty()) y << "    tls-server-name: " << q(c.tls_server_name) << "\n";
        if (!c.proxy_url.empty()) y << "    proxy-url: " << q(c.proxy_url) << "\n";
    }
    y << "users:\n";
    for (const auto& c : contexts) {
        if (!c.write_user) continue;
        y << "- name: " << q(c.user_name.empty() ? c.name : c.user_name) << "\n  user:\n";
        bool any = false;
        auto line = [&](const char* k, const std::string& v) {
            y << "    " << k << ": " << q(v) << "\n";
            any = true;
        };
        if (!c.token.empty()) line("token", c.token);
        if (!c.token_file.empty()) line("tokenFile", c.token_file);
        if (!c.username.empty()) line("username", c.username);
        if (!c.password.empty()) line("password", c.password);
        if (c.client_cert_pem) line("client-certificate-data", b64(*c.client_cert_pem));
        if (c.client_key_pem) line("client-key-data", b64(*c.client_key_pem));
        if (c.client_cert_file) line("client-certificate", *c.client_cert_file);
        if (c.client_key_file) line("client-key", *c.client_key_file);
        if (!c.auth_provider.empty()) {
            y << "    auth-provider:\n      name: " << q(c.auth_provider) << "\n      config: {}\n";
            any = true;
        }
        if (c.exec) {
            const ExecSpec& e = *c.exec;
            y << "    exec:\n      apiVersion: " << q(e.api_version) << "\n      command: " << q(e.command) << "\n";
            if (!e.args.empty()) {
                y << "      args:\n";
                for (const auto& a : e.args) y << "      - " << q(a) << "\n";
            }
            if (!e.env.empty()) {
                y << "      env:\n";
                for (const auto& [k, v] : e.env) y << "      - name: " << q(k) << "\n        value: " << q(v) << "\n";
            }
            if (!e.interactive_mode.empty()) y << "      interactiveMode: " << q(e.interactive_mode) << "\n";
            if (e.provide_cluster_info) y << "      provideClusterInfo: true\n";
            any = true;
        }
        // A user with no fields is written as an empty mapping, so the user entry is still a map.
        if (!any) y << "    {}\n";
    }
    y << "contexts:\n";
    for (const auto& c : contexts) {
        y << "- name: " << q(c.name) << "\n  context:\n";
        y << "    cluster: " << q(c.cluster_name.empty() ? c.name : c.cluster_name) << "\n";
        // user_ref takes precedence over user_name, so a context can name a user that has no users
        // entry.
        y << "    user: " << q(c.user_ref ? *c.user_ref : c.user_name.empty() ? c.name : c.user_name) << "\n";
        if (c.namespace_) y << "    namespace: " << q(*c.namespace_) << "\n";
    }
    return y.str();
}

void write_kubeconfig(const std::string& path, const std::vector<KubeContextSpec>& contexts,
                      const std::string& current_context) {
    write_file(path, kubeconfig_yaml(contexts, current_context));
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // old_ records whether the variable was set before, so the destructor can unset it instead of
    // setting it to an empty value.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

}  // namespace testsupport
