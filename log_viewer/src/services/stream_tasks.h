#pragma once
// The stream tasks that feed a tab's worker channel: one container task per
// pod and container (follows the log through the cluster API and reattaches)
// and the file task (follows a local file). Started by KubeSvc::
// get_k8s_log_stream and KubeSvc::get_file_log_stream; their pauses and the
// helpers their tests reach.
// Log target "pelnora::kube_svc".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/stop_watch.h"
#include "services/replay_filter.h"
#include "logs/search_svc.h"
#include "services/kube_svc.h"
#include "settings/config.h"

// The pauses of the stream tasks. Process-wide; tests shorten them.
struct StreamTimings {
    std::chrono::milliseconds request_retry{2000};   // after a failed log request
    std::chrono::milliseconds reattach_wait{2000};   // pod pending or finished, before a reattach
    std::chrono::milliseconds backoff_start{100};    // first pause after a read error
    std::chrono::milliseconds backoff_step{100};
    std::chrono::milliseconds backoff_max{2000};
    // After a body that ended without a new line (a finished container, one in
    // its restart back-off, a body of lines delivered before): doubled after
    // each such body up to the maximum, back to the start with the next new
    // line.
    std::chrono::milliseconds empty_pause_start{100};
    std::chrono::milliseconds empty_pause_max{2000};
    std::chrono::milliseconds queue_full_pause{200}; // after a line while the channel is nearly full
    std::chrono::milliseconds file_poll{500};        // at the end of a file, and after a read error
};
StreamTimings stream_timings();
void set_stream_timings(const StreamTimings& timings);

// Queue length above which a container task pauses after each line.
inline constexpr std::size_t QUEUE_FULL_MARK = 20000;
// "tailLines" of a previous-logs request.
inline constexpr std::int64_t PREVIOUS_TAIL_LINES = 50000;
