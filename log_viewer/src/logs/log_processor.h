#pragma once
// The worker of a tab: it runs every message of the tab's worker channel,
// turning raw lines into LogData and keeping the tab's shared state in step
// (findings and timeline, custom columns, facet counts). Its parts live
// beside it: logs/line_parse (timestamp and content of a raw line),
// logs/build_pool (its threads), logs/thread_regex (their private
// expressions and the set matcher), logs/facet_tally (facet counts).
// Log target "pelnora::log_processor".
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "base/guarded.h"
#include "logs/log_data.h"
#include "logs/search_svc.h"
#include "settings/regex_helper.h"

// The worker of one tab: handles messages until WorkerMsg::Stop, the end of
// the channel, or `stop` (runtime shutdown). Calls `repaint` once per batch.
void log_processor(SharedLogList logs, SharedLogList filtered_logs, SharedSearchSvc search_svc, WorkerReceiver receiver,
                   std::function<void()> repaint, bool with_pod_fields, std::stop_token stop = {});

// ---- one line at a time ----
// The reference path of the worker's batch code, kept on purpose: the same
// steps for a single line, with the same helpers, so that tests can state
// what the worker does to each line of a run (the run builds lines on
// several threads, publishes them together and records their minutes once
// per run of equal minutes).

// One raw line into a new line: fields, the searches that match the raw
// line, timestamp (own or `last_timestamp`, which an own one replaces).
LogDataPtr process_raw_log_data(const WorkerMsg::LogLine& msg, std::optional<std::int64_t>& last_timestamp,
                                const Guarded<SearchSvc>& search_svc);
// Counts the line in the timeline (own date-time only) and appends it to the
// findings of its searches, under the SearchSvc write lock.
void process_log_data(const LogDataPtr& line, Guarded<SearchSvc>& search_svc);

// Stores the named groups of the leftmost match in the content as fields;
// the line's spans are computed again with `with` (see LogData::set_fields).
// The worker's step for custom columns, on every thread of its pool.
void extract_custom_column_data(LogData& line, const Regex& regex, SpanSearches* with = nullptr);
