/*
 * Builds the diagnostic text of a load request by nesting each pod's own debug form in a list,
 * quoting the context, and streaming the result through operator<<.
 */
#include "services/load_pods_data.h"

namespace {

// Only '"' and '\\' get a backslash, e.g. a"b becomes "a\"b". Other characters, control characters
// included, are copied as they are.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::string LoadPodsData::debug_string() const {
    std::string out = "LoadPodsData { pods: [";
    for (std::size_t i = 0; i < pods.size(); ++i) {
        if (i) out += ", ";
        out += pods[i].debug_string();
    }
    out += "], since_seconds: " + std::to_string(since_seconds) + ", kube_context: " + quoted(kube_context) +
           ", load_previous_logs: " + (load_previous_logs ? "true" : "false") + " }";
    return out;
}

std::ostream& operator<<(std::ostream& os, const LoadPodsData& data) { return os << data.debug_string(); }
