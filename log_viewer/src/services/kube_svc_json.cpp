// The JSON shapes of the update check, apart from kube_svc.cpp because the
// JSON library is slow to compile.
#include <nlohmann/json.hpp>

#include "services/kube_svc.h"

using nlohmann::json;

// ordered_json keeps insertion order, and dump() with no indent is compact, so the output is
// {"device_id":"d","version":"1","platform":"p"} for those values.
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
    // Top-level occurrences of "current" (index 0) and "msg" (index 1). The parsed object keeps
    // only one value per key, so a duplicate can only be seen here as its keys stream by.
    int counts[2] = {0, 0};
    json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
        // Depth 1 is a key of the top-level object. Keys of nested objects and other names are
        // ignored. The first name to reach a count of 2 is kept, e.g.
        // {"current":"a","current":"b"} gives "current".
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
    // The type check runs before the duplicate check, so a body like [1] or "x" is reported by its
    // JSON type.
    if (!j.is_object()) return make_error(prefix + "invalid type: expected struct UpdateCheckResponse, found " + j.type_name());
    if (!duplicate.empty()) return make_error(prefix + "duplicate field `" + duplicate + "`");
    UpdateCheckResponse r;
    auto cur = j.find("current");
    if (cur == j.end()) return make_error(prefix + "missing field `current`");
    if (!cur->is_string()) return make_error(prefix + "invalid type for `current`: expected a string, found " + cur->type_name());
    r.current = cur->get<std::string>();
    auto msg = j.find("msg");
    // "msg": null is taken as absent, so r.msg stays empty just as when the member is missing.
    if (msg != j.end() && !msg->is_null()) {
        if (!msg->is_string()) return make_error(prefix + "invalid type for `msg`: expected a string, found " + msg->type_name());
        r.msg = msg->get<std::string>();
    }
    return r;
}
