#pragma once
// What the text of a raw line says about it: the Kubernetes timestamp at its
// start (RFC 3339 with nine fraction digits, then one white-space character),
// found without the regex engine, the content after it, and the minute of
// the timeline it falls in. Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/datetime.h"

// The leftmost match of the line pattern
//   (?P<timestamp>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}.\d{9}Z)\s(?P<data>.*)
// (`.` any character but a line feed): the timestamp text and the data after
// the one white-space character, up to the first line feed.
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

// Seconds from the epoch to the start of the date-time's UTC minute (a
// Minute of the timeline, logs/search_svc.h).
std::int64_t minute_of(const util::DateTime& dt);
