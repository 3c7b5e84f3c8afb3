#pragma once
// The one date-time code of the program: UTC civil time, RFC 3339 parsing and
// formatting. Pure functions, usable from any thread.
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace util {

// Calendar fields of a UTC date-time.
struct CivilTime {
    std::int32_t year = 1970;
    std::uint32_t month = 1;  // 1..12
    std::uint32_t day = 1;    // 1..31
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    std::uint32_t nanosecond = 0;
    bool operator==(const CivilTime&) const = default;
};

// A UTC date-time with nanosecond precision: whole seconds since the Unix
// epoch plus a fraction. Covers the years MIN_YEAR..MAX_YEAR, well beyond
// what nanoseconds in 64 bits reach (1677..2262).
class DateTime {
public:
    static constexpr std::int32_t MIN_YEAR = -262143;
    static constexpr std::int32_t MAX_YEAR = 262142;

    DateTime() = default;  // the epoch

    // None outside the year range or for nanos >= 1e9.
    static std::optional<DateTime> from_timestamp(std::int64_t seconds, std::uint32_t nanos = 0);
    // Any 64-bit nanosecond count is in range.
    static DateTime from_timestamp_nanos(std::int64_t nanos);
    // None for invalid fields or outside the year range.
    static std::optional<DateTime> from_civil(const CivilTime& c);

    std::int64_t timestamp() const { return seconds_; }
    std::uint32_t subsec_nanos() const { return nanos_; }
    // Nanoseconds since the epoch; none when that does not fit in 64 bits.
    std::optional<std::int64_t> timestamp_nanos() const;

    CivilTime civil() const;

    // strftime-like: %Y %m %d %H %M %S %%, and the fraction forms %.f
    // (".", then 3, 6 or 9 digits, nothing when zero), %.3f, %.6f, %.9f.
    // Other characters are copied.
    std::string format(std::string_view fmt) const;
    // "2024-05-01 10:00:00.123456789 UTC": the fraction as %.f.
    std::string to_utc_string() const;

    auto operator<=>(const DateTime&) const = default;

private:
    DateTime(std::int64_t s, std::uint32_t n) : seconds_(s), nanos_(n) {}
    std::int64_t seconds_ = 0;
    std::uint32_t nanos_ = 0;
};

// That second, nanoseconds 0; none outside the supported range.
std::optional<DateTime> datetime_from_timestamp(std::int64_t seconds);

// Same day, hour and minute; seconds and nanoseconds 0.
DateTime timestamp_without_seconds(const DateTime& dt);

// RFC 3339 date-time ("2024-01-02T03:04:05.123456789Z", "T" or "t" or a
// blank between date and time, "Z"/"z" or a +hh:mm/-hh:mm offset, fraction
// of any length, truncated to nanoseconds), converted to UTC. None on
// anything else.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// The same text as whole seconds: pod creation times and other instants of
// the API server (the full year range, so nothing wraps).
std::optional<std::chrono::sys_seconds> parse_rfc3339_seconds(std::string_view text);

// The same text as a point of the system clock, whose nanosecond count spans
// only the years 1677 to 2262: an instant beyond either end is clamped to the
// clock's first or last point instead of wrapping around.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339_clock(std::string_view text);

// Orders two optional timestamps as lines are ordered: none before any value.
inline std::weak_ordering compare_timestamps(const std::optional<std::int64_t>& a,
                                             const std::optional<std::int64_t>& b) {
    if (!a || !b) return a.has_value() <=> b.has_value();
    return *a <=> *b;
}

}  // namespace util
