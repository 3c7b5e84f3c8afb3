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
    // its restart back-off): doubled after each such body up to the maximum,
    // back to the start with the next line.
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

// The timestamp a Kubernetes log line starts with (RFC 3339, then a blank),
// as nanoseconds; none when it has none or it does not fit.
std::optional<std::int64_t> leading_timestamp(std::string_view line);
// Bytes of that timestamp and its blank; 0 when the line has none.
std::size_t timestamp_prefix_length(std::string_view line);

// "sinceSeconds" of a reattach: whole seconds from `anchor_nanos` to
// `now_nanos`, rounded up, at least 1.
std::int64_t since_seconds_from(std::int64_t anchor_nanos, std::int64_t now_nanos);
// "sinceTime" of a reattach: the instant rounded down to its whole second, as
// the API takes it ("2024-01-02T03:04:05Z").
std::string since_time_text(std::int64_t nanos);

// What a container task delivered, so that a reattached body, which starts at
// or before the newest delivered line, repeats nothing: a line older than
// that line's timestamp is skipped, a line with that very timestamp is skipped
// as often as it was delivered, and a line without a timestamp of its own
// goes with the line before it (skipped after a skipped line, when it was
// delivered). The first new line ends the replay. The pieces of a long line
// all carry its timestamp, so they count as that line. Lines are remembered
// by hash, so a flood of lines at one timestamp costs little.
class ReplayFilter {
public:
    // A new body; `replay` when it asks from the newest delivered line on.
    void start_body(bool replay);
    // True for a repeat; otherwise the line counts as delivered.
    bool skip(std::string_view line);
    std::optional<std::int64_t> last_timestamp() const { return last_ts_; }

private:
    void record(std::string_view line, const std::optional<std::int64_t>& ts);

    std::optional<std::int64_t> last_ts_;
    // The delivered lines with the newest timestamp and the lines without one
    // that followed them.
    std::vector<std::size_t> at_last_;
    bool in_last_group_ = false;  // the last delivered line belongs to at_last_
    // What the current body may still repeat of at_last_.
    std::vector<std::size_t> pool_;
    bool replaying_ = false;
    enum class Prev { Delivered, SkippedOlder, SkippedAtLast } prev_ = Prev::Delivered;
};
