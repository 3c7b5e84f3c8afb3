// kubeconfig lookup, merging and resolution of one context.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "base/open_file.h"
#include "kube/kube_detail.h"

namespace kube_detail {
namespace {

namespace fs = std::filesystem;

// One parsed kubeconfig, kept with its path so that relative file names in it resolve against that
// file's folder.
struct LoadedFile {
    std::string path;
    YAML::Node root;
};

// A non-empty HOME wins; otherwise the password entry of the current user is used; an empty result
// makes kubeconfig_paths return no default path.
std::string home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// Yields nullopt both when the file cannot be opened and when the read fails midway, so load_files
// skips an unreadable file just like a missing one.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

// Relative paths name files beside the kubeconfig that mentions them.
std::string resolve_path(const std::string& file, const std::string& kubeconfig) {
    // An empty name stays empty, so callers can keep testing for "not set". Example: "ca.crt"
    // named in /home/u/.kube/config becomes /home/u/.kube/ca.crt.
    if (file.empty()) return file;
    fs::path p(file);
    if (p.is_absolute()) return file;
    return (fs::path(kubeconfig).parent_path() / p).lexically_normal().string();
}

// A missing key and a non-scalar value both read as "", so an empty string stands for "absent"
// throughout this file.
std::string str(const YAML::Node& n, const char* key) {
    const YAML::Node v = n[key];
    if (!v || !v.IsScalar()) return {};
    return v.as<std::string>();
}

// A value yaml-cpp cannot read as a boolean counts as false, as does a missing key.
bool boolean(const YAML::Node& n, const char* key) {
    const YAML::Node v = n[key];
    if (!v || !v.IsScalar()) return false;
    try {
        return v.as<bool>();
    } catch (const YAML::Exception&) {
        return false;
    }
}

// Files are kept in the order given, which is the merge order that find_named and read_contexts
// rely on for "first definition wins".
Result<std::vector<LoadedFile>> load_files(const std::vector<std::string>& paths) {
    std::vector<LoadedFile> files;
    for (const auto& path : paths) {
        auto text = read_file(path);
        if (!text) continue;  // a missing file of the list is skipped, as the standard clients do
        try {
            YAML::Node root = YAML::Load(*text);
            // An empty file loads as a null node and is accepted; only a document whose top level
            // is a list or a scalar is refused.
            if (root && !root.IsNull() && !root.IsMap()) return make_error("invalid kubeconfig '" + path + "': not a mapping");
            files.push_back({path, root});
        } catch (const YAML::Exception& e) {
            // yaml-cpp counts lines from 0, so one is added for the message.
            return make_error("invalid kubeconfig '" + path + "': " + e.msg + " at line " + std::to_string(e.mark.line + 1));
        }
    }
    // Only when every listed file is missing or unreadable; the message names the paths joined by
    // ':', the same way KUBECONFIG is written.
    if (files.empty()) {
        if (paths.empty()) return make_error("no kubeconfig found");
        std::string list;
        for (const auto& p : paths) list += (list.empty() ? "" : ":") + p;
        return make_error("no kubeconfig found (looked for " + list + ")");
    }
    return files;
}

// First entry named `name` in a named list ("clusters", "users", "contexts")
// over all files; the file it came from goes to `origin`.
YAML::Node find_named(const std::vector<LoadedFile>& files, const char* list, const char* body,
                      const std::string& name, std::string* origin) {
    // Scans the files in merge order and stops at the first matching entry, so a name defined
    // again in a later file is never seen.
    for (const auto& f : files) {
        const YAML::Node items = f.root[list];
        if (!items || !items.IsSequence()) continue;
        for (const auto& item : items) {
            if (!item.IsMap() || str(item, "name") != name) continue;
            if (origin) *origin = f.path;
            YAML::Node b = item[body];
            // An entry without a body yields a Null node rather than an Undefined one, which lets
            // load_context tell "no body" apart from "not found".
            return b ? b : YAML::Node(YAML::NodeType::Null);
        }
    }
    // Undefined is the "no such name" signal that callers check with IsDefined.
    return YAML::Node(YAML::NodeType::Undefined);
}

// PEM from a "-data" member (base64) or a file member.
Result<std::optional<std::string>> material(const YAML::Node& n, const char* data_key, const char* file_key,
                                            const std::string& origin, const std::string& what) {
    // The inline "-data" member takes precedence; the file member is read only when the inline one
    // is absent or empty.
    const std::string data = str(n, data_key);
    if (!data.empty()) {
        auto decoded = base64_decode(data);
        if (!decoded) return make_error("invalid base64 in " + std::string(data_key) + " of " + what);
        return std::optional<std::string>(std::move(*decoded));
    }
    const std::string file = str(n, file_key);
    if (!file.empty()) {
        const std::string path = resolve_path(file, origin);
        auto content = read_credential_file(path);
        if (!content)
            return make_error("cannot read " + std::string(file_key) + " file '" + path + "' of " + what + ": " +
                              content.error().message);
        return std::optional<std::string>(std::move(*content));
    }
    // Neither member set: a success holding no value, which load_context needs to tell "no
    // certificate" apart from an error.
    return std::optional<std::string>();
}

}  // namespace

Result<std::string> read_credential_file(const std::string& path) {
    // Anything but a regular file may never end a read (a pipe without a
    // writer, a device): refused before it is opened.
    auto opened = open_for_reading(
        path, [](mode_t m) { return S_ISREG(m); },
        [](mode_t m) { return std::string(file_kind(m)) + ", not a regular file"; });
    // Returns the refusal reason or the open error without a path, so the caller adds the file
    // name.
    if (!opened) return opened.error();
    const int fd = opened->fd;
    std::string out;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read cut short by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return make_error(std::strerror(e));
        }
        if (n == 0) break;
        // Checked before appending, so at most MAX_CREDENTIAL_FILE bytes are ever held; a file of
        // exactly 1 MiB is still accepted.
        if (out.size() + std::size_t(n) > MAX_CREDENTIAL_FILE) {
            ::close(fd);
            return make_error("larger than 1 MiB");
        }
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return out;
}

std::vector<std::string> kubeconfig_paths() {
    std::vector<std::string> out;
    // Set and non-empty, KUBECONFIG replaces the default file entirely. Example: "a::b:" yields
    // "a" and "b", since the empty parts between and after the colons are dropped.
    if (const char* env = std::getenv("KUBECONFIG"); env && *env) {
        std::string_view rest(env);
        while (true) {
            auto pos = rest.find(':');
            auto part = rest.substr(0, pos);
            if (!part.empty()) out.emplace_back(part);
            if (pos == std::string_view::npos) break;
            rest.remove_prefix(pos + 1);
        }
        return out;
    }
    const std::string home = home_dir();
    // Without a home folder the list stays empty, which load_files reports as "no kubeconfig
    // found".
    if (!home.empty()) out.push_back(home + "/.kube/config");
    return out;
}

Result<std::vector<KubeContextInfo>> read_contexts(const std::vector<std::string>& paths) {
    auto files = load_files(paths);
    if (!files) return files.error();
    std::vector<KubeContextInfo> out;
    // Names seen only in files before the current one; entries of the current file go to `here`
    // first, so duplicates inside a single file are all kept.
    std::set<std::string> earlier;  // names defined by earlier files win
    for (const auto& f : *files) {
        std::set<std::string> here;
        const YAML::Node items = f.root["contexts"];
        if (!items || !items.IsSequence()) continue;
        for (const auto& item : items) {
            if (!item.IsMap()) continue;
            std::string name = str(item, "name");
            // A context whose name an earlier file already defined is left out of the list,
            // matching what load_context would resolve.
            if (earlier.count(name)) continue;
            here.insert(name);
            KubeContextInfo info{name, std::nullopt};
            const YAML::Node body = item["context"];
            if (body && body.IsMap()) {
                std::string ns = str(body, "namespace");
                if (!ns.empty()) info.namespace_ = ns;
            }
            out.push_back(std::move(info));
        }
        earlier.insert(here.begin(), here.end());
    }
    return out;
}

Result<ContextConfig> load_context(const std::vector<std::string>& paths, const std::string& context) {
    auto files = load_files(paths);
    if (!files) return files.error();

    std::string ctx_origin;
    // The context, cluster and user may each come from a different file; each origin is recorded
    // for resolving that entry's relative paths.
    const YAML::Node ctx = find_named(*files, "contexts", "context", context, &ctx_origin);
    if (!ctx.IsDefined()) return make_error("context '" + context + "' not found in kubeconfig");
    // Covers an entry with no "context" member as well as one whose body is not a mapping.
    if (!ctx.IsMap()) return make_error("context '" + context + "' has no body");

    ContextConfig out;
    out.context_name = context;
    if (auto ns = str(ctx, "namespace"); !ns.empty()) out.namespace_ = ns;

    const std::string cluster_name = str(ctx, "cluster");
    if (cluster_name.empty()) return make_error("context '" + context + "' names no cluster");
    std::string cl_origin;
    const YAML::Node cl = find_named(*files, "clusters", "cluster", cluster_name, &cl_origin);
    if (!cl.IsDefined() || !cl.IsMap())
        return make_error("cluster '" + cluster_name + "' of context '" + context + "' not found in kubeconfig");
    out.cluster.server = str(cl, "server");
    while (!out.cluster.server.empty() && out.cluster.server.back() == '/') out.cluster.server.pop_back();
    if (out.cluster.server.empty()) return make_error("cluster '" + cluster_name + "' has no server");
    out.cluster.insecure_skip_tls_verify = boolean(cl, "insecure-skip-tls-verify");
    out.cluster.tls_server_name = str(cl, "tls-server-name");
    out.cluster.proxy_url = str(cl, "proxy-url");
    auto ca = material(cl, "certificate-authority-data", "certificate-authority", cl_origin, "cluster '" + cluster_name + "'");
    if (!ca) return ca.error();
    out.cluster.ca_pem = std::move(*ca);

    const std::string user_name = str(ctx, "user");
    // A context without a user still needs its cluster, which is why the cluster was resolved
    // first; the client then sends no credentials.
    if (user_name.empty()) return out;  // anonymous access
    std::string user_origin;
    const YAML::Node user = find_named(*files, "users", "user", user_name, &user_origin);
    if (!user.IsDefined())
        return make_error("user '" + user_name + "' of context '" + context + "' not found in kubeconfig");
    // A user entry without a mapping body gives no credentials rather than an error.
    if (!user.IsMap()) return out;

    const std::string what = "user '" + user_name + "'";
    if (const YAML::Node ap = user["auth-provider"]; ap && ap.IsMap()) {
        std::string name = str(ap, "name");
        return make_error(what + " uses the auth-provider '" + name +
                          "', which is not supported; use an exec credential plugin instead");
    }
    auto cert = material(user, "client-certificate-data", "client-certificate", user_origin, what);
    if (!cert) return cert.error();
    auto key = material(user, "client-key-data", "client-key", user_origin, what);
    if (!key) return key.error();
    // A certificate without its key, or a key without its certificate, is refused here rather than
    // being left to fail during the TLS handshake.
    if (cert->has_value() != key->has_value())
        return make_error(what + " has a client certificate without a key or a key without a certificate");
    out.user.client_cert_pem = std::move(*cert);
    out.user.client_key_pem = std::move(*key);
    out.user.token = str(user, "token");
    // Only the path is stored; the token itself is read later by the client.
    if (auto tf = str(user, "tokenFile"); !tf.empty()) out.user.token_file = resolve_path(tf, user_origin);
    out.user.username = str(user, "username");
    out.user.password = str(user, "password");

    if (const YAML::Node ex = user["exec"]; ex && ex.IsMap()) {
        ExecConfig e;
        e.api_version = str(ex, "apiVersion");
        if (e.api_version != "client.authentication.k8s.io/v1" && e.api_version != "client.authentication.k8s.io/v1beta1")
            return make_error(what + ": exec plugin apiVersion '" + e.api_version + "' is not supported");
        e.command = str(ex, "command");
        if (e.command.empty()) return make_error(what + ": exec plugin names no command");
        // Only commands containing a slash are resolved: "bin/get-token" beside
        // /home/u/.kube/config becomes /home/u/.kube/bin/get-token, while a bare name like
        // "get-token" is kept as written.
        if (e.command.find('/') != std::string::npos) e.command = resolve_path(e.command, user_origin);
        if (const YAML::Node args = ex["args"]; args && args.IsSequence())
            for (const auto& a : args) e.args.push_back(a.IsScalar() ? a.as<std::string>() : std::string());
        if (const YAML::Node env = ex["env"]; env && env.IsSequence())
            for (const auto& v : env)
                if (v.IsMap()) e.env.emplace_back(str(v, "name"), str(v, "value"));
        e.provide_cluster_info = boolean(ex, "provideClusterInfo");
        e.interactive_mode = str(ex, "interactiveMode");
        // The v1 apiVersion requires interactiveMode to be set, while v1beta1 allows it to be left
        // out.
        if (e.api_version == "client.authentication.k8s.io/v1" && e.interactive_mode.empty())
            return make_error(what + ": exec plugin interactiveMode must be set for apiVersion v1");
        if (!e.interactive_mode.empty() && e.interactive_mode != "Never" && e.interactive_mode != "IfAvailable" &&
            e.interactive_mode != "Always")
            return make_error(what + ": exec plugin interactiveMode '" + e.interactive_mode + "' is not valid");
        // "Always" is refused because the plugin would need a terminal that a desktop program
        // cannot provide.
        if (e.interactive_mode == "Always")
            return make_error(what + ": exec plugin needs interactive mode, which a desktop program cannot offer");
        out.user.exec = std::move(e);
    }
    return out;
}

std::string base64_encode(std::string_view in) {
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes yields four characters, padding included.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        out += tbl[(v >> 6) & 63];
        out += tbl[v & 63];
    }
    // One or two leftover bytes: with one, "A" (0x41) becomes "QQ=="; with two, only the last
    // character is '='.
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        out += i + 1 < in.size() ? tbl[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Takes both the standard and the URL-safe alphabets, skips whitespace, and does not require
// padding.
std::optional<std::string> base64_decode(std::string_view in) {
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    bool padding = false;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        else if (c == '=') { padding = true; continue; }
        else if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
        else return std::nullopt;
        // Any symbol after an '=' makes the input invalid.
        if (padding) return std::nullopt;
        buf = (buf << 6) | unsigned(v);
        bits += 6;
        // Each group of eight bits yields one byte. Example: "QQ==" gives Q=16 twice, 12 bits;
        // byte (1040 >> 4) & 0xFF = 65, "A", leaving 4 bits.
        if (bits >= 8) {
            bits -= 8;
            out += char((buf >> bits) & 0xFF);
        }
    }
    // Four or fewer leftover bits are discarded padding bits; six or more mean a single symbol was
    // left over, which cannot encode a byte.
    if (bits >= 6) return std::nullopt;  // a lone trailing symbol
    return out;
}

}  // namespace kube_detail
