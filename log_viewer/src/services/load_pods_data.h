#pragma once
// The request to open the logs of pods: built by the pod list, carried by
// AppMsg::LoadSelectedPods, kept by the log view, and the start of a tab's
// stream set.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "services/kube_svc.h"

struct LoadPodsData {
    std::vector<PodData> pods;
    std::int64_t since_seconds = 0;  // 60 .. 2678400 as the pod list makes it
    std::string kube_context;
    bool load_previous_logs = false;

    LoadPodsData clone() const { return *this; }
    bool operator==(const LoadPodsData&) const = default;
    // LoadPodsData { pods: [PodData { .. }], since_seconds: 60, kube_context: "ctx", load_previous_logs: false }
    std::string debug_string() const;
};
std::ostream& operator<<(std::ostream& os, const LoadPodsData& data);
