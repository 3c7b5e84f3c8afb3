// Every JSON shape the cluster client reads or writes: API objects, Status
// replies and exec credentials. Kept in one translation unit.
#include <ctime>

#include <nlohmann/json.hpp>

#include "base/datetime.h"
#include "kube/kube_detail.h"

using nlohmann::json;

namespace kube_detail {
namespace {

// Returns the string stored under `key`. It returns "" when obj is not an object, when the key is
// missing, or when the value is not a string (a number or null counts too). Callers therefore
// cannot tell an absent member from an empty one.
std::string text_member(const json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Works like text_member but for nested objects. The result points into obj and is valid only
// while obj lives. It is nullptr when the member is missing or is not an object, so an array or
// null counts as absent.
const json* object_member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_object()) return nullptr;
    return &*it;
}

// Turns the library's parse exception into an Error that names `what`, for example "cannot decode
// PodList: " followed by the parser's message.
Result<json> parse(std::string_view body, const char* what) {
    try {
        return json::parse(body);
    } catch (const json::exception& e) {
        return make_error(std::string("cannot decode ") + what + ": " + e.what());
    }
}

// Falls back to generateName when name is missing or empty, so metadata holding only generateName
// "web-" yields "web-".
std::string object_name(const json& meta) {
    std::string name = text_member(meta, "name");
    if (name.empty()) name = text_member(meta, "generateName");
    return name;
}

// Returns names in array order. An entry without a string name adds "" rather than being skipped,
// so each name keeps its position. A missing key or a non-array value gives an empty list.
std::vector<std::string> container_names(const json& spec, const char* key) {
    std::vector<std::string> out;
    auto it = spec.find(key);
    if (it == spec.end() || !it->is_array()) return out;
    for (const auto& c : *it) out.push_back(text_member(c, "name"));
    return out;
}

// Builds a pod while tolerating missing parts. Metadata that is not an object is replaced by a
// shared empty object. A creation timestamp that does not parse leaves the field at its default.
// has_spec and status are set only when those members are objects, so a status without a string
// phase gives a status whose phase is unset.
KubePod pod_from(const json& item) {
    KubePod pod;
    static const json empty = json::object();
    const json* meta = object_member(item, "metadata");
    const json& m = meta ? *meta : empty;
    pod.name = object_name(m);
    pod.namespace_ = text_member(m, "namespace");
    if (auto ts = text_member(m, "creationTimestamp"); !ts.empty())
        if (auto t = util::parse_rfc3339_seconds(ts)) pod.creation_timestamp = *t;
    if (const json* spec = object_member(item, "spec")) {
        pod.has_spec = true;
        pod.init_containers = container_names(*spec, "initContainers");
        pod.containers = container_names(*spec, "containers");
    }
    if (const json* status = object_member(item, "status")) {
        KubePodStatus s;
        auto it = status->find("phase");
        if (it != status->end() && it->is_string()) s.phase = it->get<std::string>();
        pod.status = std::move(s);
    }
    return pod;
}

// Missing or null items yields a static empty array, so an empty list decodes to zero entries
// instead of failing. Any other non-array items value is an error.
Result<const json*> items_of(const json& list, const char* what) {
    if (!list.is_object()) return make_error(std::string("cannot decode ") + what + ": not an object");
    auto it = list.find("items");
    if (it == list.end() || it->is_null()) {
        static const json none = json::array();
        return &none;
    }
    if (!it->is_array()) return make_error(std::string("cannot decode ") + what + ": items is not a list");
    return &*it;
}

}  // namespace

// Each namespace keeps only its name. An item without a metadata object still adds an entry, with
// an empty name.
Result<std::vector<KubeNamespace>> decode_namespace_list(std::string_view body) {
    auto j = parse(body, "NamespaceList");
    if (!j) return j.error();
    auto items = items_of(*j, "NamespaceList");
    if (!items) return items.error();
    std::vector<KubeNamespace> out;
    for (const auto& item : **items) {
        const json* meta = object_member(item, "metadata");
        out.push_back({meta ? object_name(*meta) : std::string()});
    }
    return out;
}

Result<std::vector<KubePod>> decode_pod_list(std::string_view body) {
    auto j = parse(body, "PodList");
    if (!j) return j.error();
    auto items = items_of(*j, "PodList");
    if (!items) return items.error();
    std::vector<KubePod> out;
    for (const auto& item : **items) out.push_back(pod_from(item));
    return out;
}

// A non-object document is rejected explicitly here, because pod_from would otherwise return an
// empty pod for it.
Result<KubePod> decode_pod(std::string_view body) {
    auto j = parse(body, "Pod");
    if (!j) return j.error();
    if (!j->is_object()) return make_error("cannot decode Pod: not an object");
    return pod_from(*j);
}

// Parses without exceptions. Only an object whose kind is "Status" counts. Its message is used,
// else its reason, and nullopt results when both are empty.
std::optional<std::string> decode_status_message(std::string_view body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || text_member(j, "kind") != "Status") return std::nullopt;
    std::string msg = text_member(j, "message");
    if (msg.empty()) msg = text_member(j, "reason");
    if (msg.empty()) return std::nullopt;
    return msg;
}

// Checks run in this order: the output is an object, kind matches, apiVersion equals the expected
// one exactly, and status is an object. An expirationTimestamp that is present but unparsable is
// an error; an absent one means no expiry.
Result<ExecCredential> decode_exec_credential(std::string_view body, const std::string& api_version) {
    // Never quote the output: it holds the credential.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return make_error("exec plugin output is not a JSON object");
    if (text_member(j, "kind") != "ExecCredential") return make_error("exec plugin output is not an ExecCredential");
    if (text_member(j, "apiVersion") != api_version)
        return make_error("exec plugin returned apiVersion '" + text_member(j, "apiVersion") + "', expected '" +
                          api_version + "'");
    const json* status = object_member(j, "status");
    if (!status) return make_error("exec plugin output has no status");
    ExecCredential c;
    c.token = text_member(*status, "token");
    std::string cert = text_member(*status, "clientCertificateData");
    std::string key = text_member(*status, "clientKeyData");
    // True exactly when one of the two is present without the other.
    if (cert.empty() != key.empty()) return make_error("exec plugin returned a client certificate without a key or a key without a certificate");
    if (!cert.empty()) {
        c.client_cert_pem = std::move(cert);
        c.client_key_pem = std::move(key);
    }
    // The credential must carry at least one of a token or a certificate pair.
    if (c.token.empty() && !c.client_cert_pem) return make_error("exec plugin returned neither a token nor a client certificate");
    if (auto exp = text_member(*status, "expirationTimestamp"); !exp.empty()) {
        c.expiration = util::parse_rfc3339_clock(exp);
        if (!c.expiration) return make_error("exec plugin returned an invalid expirationTimestamp");
    }
    return c;
}

// Collects every string of 8 bytes or more anywhere under "status", descending through nested
// objects and arrays; these are the values to hide from messages. A body that is not an object
// with a status yields an empty list. The lambda takes itself as `self` so that it can recurse.
std::vector<std::string> exec_credential_values(std::string_view body) {
    std::vector<std::string> values;
    const json doc = json::parse(body, nullptr, false);
    if (!doc.is_object()) return values;
    const auto status = doc.find("status");
    if (status == doc.end()) return values;
    auto walk = [&](const json& v, auto& self) -> void {
        if (v.is_string() && v.get_ref<const std::string&>().size() >= 8) values.push_back(v.get<std::string>());
        if (v.is_structured())
            for (const auto& e : v) self(e, self);
    };
    walk(*status, walk);
    return values;
}

// Builds the JSON given to the plugin in KUBERNETES_EXEC_INFO. interactive is always false. A
// cluster object is added only when `cluster` is non-null, and each optional key is added only
// when set. The certificate authority is sent base64-encoded.
std::string encode_exec_info(const std::string& api_version, const ClusterConfig* cluster) {
    json spec = json::object();
    spec["interactive"] = false;
    if (cluster) {
        json c = json::object();
        c["server"] = cluster->server;
        if (!cluster->tls_server_name.empty()) c["tls-server-name"] = cluster->tls_server_name;
        if (cluster->insecure_skip_tls_verify) c["insecure-skip-tls-verify"] = true;
        if (cluster->ca_pem) c["certificate-authority-data"] = base64_encode(*cluster->ca_pem);
        if (!cluster->proxy_url.empty()) c["proxy-url"] = cluster->proxy_url;
        spec["cluster"] = std::move(c);
    }
    json info = {{"kind", "ExecCredential"}, {"apiVersion", api_version}, {"spec", std::move(spec)}};
    return info.dump();
}

}  // namespace kube_detail
