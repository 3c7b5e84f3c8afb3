#pragma once
// Turning raw lines into LogData and keeping a tab's shared state in step:
// parsing (timestamp and content), findings and timeline, custom columns,
// facet counts, and the worker task that runs every message of a tab's
// worker channel. Log target "pelnora::log_processor".
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "logs/log_data.h"
#include "logs/search_svc.h"
#include "settings/regex_helper.h"

// The line pattern, compiled once for the whole process:
// (?P<timestamp>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}.\d{9}Z)\s(?P<data>.*)
const Regex& log_line_pattern();

// The leftmost match of the line pattern, found without the regex engine:
// the timestamp text and the data after the one whitespace.
struct LogLineMatch {
    std::string_view timestamp;
    std::string_view data;
};
std::optional<LogLineMatch> match_log_line(std::string_view raw);

// Parsed timestamp of a raw line: its content, its own date-time, and the
// nanosecond timestamp (0 when the instant lies outside 64-bit nanoseconds).
struct ParsedLine {
    std::string_view content;
    std::optional<util::DateTime> datetime;
    std::optional<std::int64_t> timestamp;
};
ParsedLine parse_raw_line(std::string_view raw);

// Seconds from the epoch to the start of the date-time's UTC minute.
Minute minute_of(const util::DateTime& dt);

// One raw line into a new line: fields, the searches that match the raw
// line, timestamp (own or `last_timestamp`, which an own one replaces).
LogDataPtr process_raw_log_data(const WorkerMsg::LogLine& msg, std::optional<std::int64_t>& last_timestamp,
                                const Guarded<SearchSvc>& search_svc);
// Counts the line in the timeline (own date-time only) and appends it to the
// findings of its searches.
void process_log_data(const LogDataPtr& line, Guarded<SearchSvc>& search_svc);
// Same, with the SearchSvc write lock already held.
void process_log_data_locked(const LogDataPtr& line, SearchSvc& svc);
// Stores the named groups of the leftmost match in the content as fields;
// the line's spans are computed again with `with` (see LogData::set_fields).
void extract_custom_column_data(LogData& line, const Regex& regex, SpanSearches* with = nullptr);

// The worker of one tab: handles messages until WorkerMsg::Stop, the end of
// the channel, or `stop` (runtime shutdown). Calls `repaint` once per batch.
void log_processor(SharedLogList logs, SharedLogList filtered_logs, SharedSearchSvc search_svc, WorkerReceiver receiver,
                   std::function<void()> repaint, bool with_pod_fields, std::stop_token stop = {});
