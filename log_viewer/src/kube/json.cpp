// Every JSON shape the service reads or writes: API objects, Status replies,
// exec credentials and the update check. Kept in one translation unit.
#include <ctime>

#include <nlohmann/json.hpp>

#include "kube/kube_detail.h"
#include "kube/kube_svc.h"

using nlohmann::json;

namespace kube_detail {
namespace {

std::string text_member(const json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

const json* object_member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_object()) return nullptr;
    return &*it;
}

Result<json> parse(std::string_view body, const char* what) {
    try {
        return json::parse(body);
    } catch (const json::exception& e) {
        return make_error(std::string("cannot decode ") + what + ": " + e.what());
    }
}

std::string object_name(const json& meta) {
    std::string name = text_member(meta, "name");
    if (name.empty()) name = text_member(meta, "generateName");
    return name;
}

std::vector<std::string> container_names(const json& spec, const char* key) {
    std::vector<std::string> out;
    auto it = spec.find(key);
    if (it == spec.end() || !it->is_array()) return out;
    for (const auto& c : *it) out.push_back(text_member(c, "name"));
    return out;
}

KubePod pod_from(const json& item) {
    KubePod pod;
    static const json empty = json::object();
    const json* meta = object_member(item, "metadata");
    const json& m = meta ? *meta : empty;
    pod.name = object_name(m);
    pod.namespace_ = text_member(m, "namespace");
    if (auto ts = text_member(m, "creationTimestamp"); !ts.empty())
        if (auto t = parse_rfc3339(ts)) pod.creation_timestamp = std::chrono::floor<std::chrono::seconds>(*t);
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

int days_from_civil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int(doe) - 719468;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s) {
    auto num = [&](std::size_t pos, std::size_t len, int& out) {
        if (pos + len > s.size()) return false;
        out = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, sec;
    if (!num(0, 4, y) || s.size() < 20 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
        (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) ||
        s[16] != ':' || !num(17, 2, sec))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    std::size_t pos = 19;
    std::chrono::nanoseconds frac{0};
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::int64_t ns = 0;
        int digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (digits < 9) {
                ns = ns * 10 + (s[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        while (digits++ < 9) ns *= 10;
        frac = std::chrono::nanoseconds(ns);
    }
    int offset_min = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!num(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !num(pos + 4, 2, om)) return std::nullopt;
        offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    using namespace std::chrono;
    auto t = sys_days(days{days_from_civil(y, unsigned(mo), unsigned(d))}) + hours(h) + minutes(mi) + seconds(sec) -
             minutes(offset_min);
    return time_point_cast<system_clock::duration>(t + frac);
}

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

Result<KubePod> decode_pod(std::string_view body) {
    auto j = parse(body, "Pod");
    if (!j) return j.error();
    if (!j->is_object()) return make_error("cannot decode Pod: not an object");
    return pod_from(*j);
}

std::optional<std::string> decode_status_message(std::string_view body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || text_member(j, "kind") != "Status") return std::nullopt;
    std::string msg = text_member(j, "message");
    if (msg.empty()) msg = text_member(j, "reason");
    if (msg.empty()) return std::nullopt;
    return msg;
}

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
    if (cert.empty() != key.empty()) return make_error("exec plugin returned a client certificate without a key or a key without a certificate");
    if (!cert.empty()) {
        c.client_cert_pem = std::move(cert);
        c.client_key_pem = std::move(key);
    }
    if (c.token.empty() && !c.client_cert_pem) return make_error("exec plugin returned neither a token nor a client certificate");
    if (auto exp = text_member(*status, "expirationTimestamp"); !exp.empty()) {
        c.expiration = parse_rfc3339(exp);
        if (!c.expiration) return make_error("exec plugin returned an invalid expirationTimestamp");
    }
    return c;
}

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

std::string UpdateCheckRequest::to_json() const {
    nlohmann::ordered_json j;
    j["device_id"] = device_id;
    j["version"] = version;
    j["platform"] = platform;
    return j.dump();
}

Result<UpdateCheckResponse> UpdateCheckResponse::from_json(std::string_view body) {
    static const std::string prefix = "cannot decode struct UpdateCheckResponse: ";
    std::string duplicate;
    int counts[2] = {0, 0};
    json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            const auto& k = parsed.get_ref<const std::string&>();
            int idx = k == "current" ? 0 : k == "msg" ? 1 : -1;
            if (idx >= 0 && ++counts[idx] == 2 && duplicate.empty()) duplicate = k;
        }
        return true;
    };
    json j;
    try {
        j = json::parse(body, cb);
    } catch (const json::exception& e) {
        return make_error(prefix + e.what());
    }
    if (!j.is_object()) return make_error(prefix + "invalid type: expected struct UpdateCheckResponse, found " + j.type_name());
    if (!duplicate.empty()) return make_error(prefix + "duplicate field `" + duplicate + "`");
    UpdateCheckResponse r;
    auto cur = j.find("current");
    if (cur == j.end()) return make_error(prefix + "missing field `current`");
    if (!cur->is_string()) return make_error(prefix + "invalid type for `current`: expected a string, found " + cur->type_name());
    r.current = cur->get<std::string>();
    auto msg = j.find("msg");
    if (msg != j.end() && !msg->is_null()) {
        if (!msg->is_string()) return make_error(prefix + "invalid type for `msg`: expected a string, found " + msg->type_name());
        r.msg = msg->get<std::string>();
    }
    return r;
}
