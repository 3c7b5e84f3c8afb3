#pragma once
// Time helpers and the placement of a line in a time-ordered list. Pure
// functions, usable from any thread.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/guarded.h"
#include "settings/color.h"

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

// Orders two optional timestamps as lines are ordered: none before any value.
inline std::weak_ordering compare_timestamps(const std::optional<std::int64_t>& a,
                                             const std::optional<std::int64_t>& b) {
    if (!a || !b) return a.has_value() <=> b.has_value();
    return *a <=> *b;
}

// Insertion index of `line` into `list` (ordered by timestamp) so that the
// list stays ordered; ties go before the first element, after the last, and
// before the equal element the bisection meets. `Ptr` is any pointer-like
// type to a record with an `std::optional<std::int64_t> timestamp() const`.
template <typename Ptr>
std::size_t search_offset(const std::vector<Ptr>& list, const Ptr& line) {
    const std::size_t n = list.size();
    if (n == 0) return 0;
    const std::optional<std::int64_t> ts = line->timestamp();
    auto cmp = [&](std::size_t i) { return compare_timestamps(ts, list[i]->timestamp()); };
    if (cmp(0) <= 0) return 0;
    if (cmp(n - 1) >= 0) return n;
    std::size_t lo = 0, hi = n, mid = 0;
    while (lo < hi) {
        mid = (lo + hi) / 2;
        auto c = cmp(mid);
        if (c == 0) return mid;
        if (c < 0) {
            if (mid > 0 && cmp(mid - 1) > 0) return mid;
            hi = mid;
        } else {
            lo = mid + 1;
            if (mid < n - 1 && cmp(mid + 1) < 0) return mid + 1;
        }
    }
    return mid;
}

// Process-wide: query text -> highlight colour, so one query keeps one colour
// for the whole run. Take the lock only for the lookup or the insertion.
Guarded<std::unordered_map<std::string, Color32>>& COLORS();

}  // namespace util
