/*
 * UTC date-time arithmetic on a count of whole seconds since the Unix epoch plus a nanosecond
 * fraction. Calendar fields come from day counts in 400-year cycles, then a strftime-like
 * formatter and a strict RFC 3339 parser build on them. Each parse passes through from_civil for
 * field checks and then from_timestamp for the range check.
 */
#include "base/datetime.h"

#include <cstdio>

namespace util {

namespace {
constexpr std::int64_t SECS_PER_DAY = 86400;

// Days from 1970-01-01 to the given proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Ymd {
    std::int64_t y;
    unsigned m;
    unsigned d;
};

// Inverse of days_from_civil. Example z=0: z=719468, era=4, doe=135080, yoe=369, y=1969, doy=306,
// mp=10, d=1, m=1; m<=2 adds a year, giving 1970-01-01.
constexpr Ymd civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Accepted range in seconds: from the first second of MIN_YEAR to the last second of MAX_YEAR.
constexpr std::int64_t MIN_SECS = days_from_civil(DateTime::MIN_YEAR, 1, 1) * SECS_PER_DAY;
constexpr std::int64_t MAX_SECS = days_from_civil(DateTime::MAX_YEAR, 12, 31) * SECS_PER_DAY + SECS_PER_DAY - 1;

constexpr bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Floor division and the matching non-negative remainder.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

std::optional<DateTime> DateTime::from_timestamp(std::int64_t seconds, std::uint32_t nanos) {
    if (seconds < MIN_SECS || seconds > MAX_SECS || nanos >= 1'000'000'000u) return std::nullopt;
    return DateTime(seconds, nanos);
}

DateTime DateTime::from_timestamp_nanos(std::int64_t nanos) {
    // Division and remainder stay in range for every input, INT64_MIN included.
    std::int64_t secs = nanos / 1'000'000'000;
    std::int64_t rem = nanos % 1'000'000'000;
    // A negative remainder moves into 0..999999999 by borrowing a second: -1 ns gives -1 s plus
    // 999999999 ns.
    if (rem < 0) {
        rem += 1'000'000'000;
        --secs;
    }
    return DateTime(secs, static_cast<std::uint32_t>(rem));
}

std::optional<DateTime> DateTime::from_civil(const CivilTime& c) {
    if (c.year < MIN_YEAR || c.year > MAX_YEAR || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > days_in_month(c.year, c.month) || c.hour > 23 || c.minute > 59 || c.second > 59 ||
        c.nanosecond >= 1'000'000'000u)
        return std::nullopt;
    std::int64_t days = days_from_civil(c.year, c.month, c.day);
    return DateTime(days * SECS_PER_DAY + c.hour * 3600 + c.minute * 60 + c.second, c.nanosecond);
}

std::optional<std::int64_t> DateTime::timestamp_nanos() const {
    // Before the epoch, borrow one second so the lowest representable instant
    // (INT64_MIN nanoseconds) does not overflow on the way.
    std::int64_t secs = seconds_;
    std::int64_t nanos = nanos_;
    // Example: -1 s plus 500000000 ns becomes 0 s minus 500000000 ns, giving a total of
    // -500000000.
    if (secs < 0 && nanos > 0) {
        ++secs;
        nanos -= 1'000'000'000;
    }
    std::int64_t scaled;
    if (__builtin_mul_overflow(secs, std::int64_t{1'000'000'000}, &scaled)) return std::nullopt;
    std::int64_t total;
    if (__builtin_add_overflow(scaled, nanos, &total)) return std::nullopt;
    return total;
}

CivilTime DateTime::civil() const {
    // Flooring keeps secs_of_day in 0..86399 before the epoch too: -1 s is day -1 at 23:59:59.
    std::int64_t days = floor_div(seconds_, SECS_PER_DAY);
    std::int64_t secs_of_day = seconds_ - days * SECS_PER_DAY;
    Ymd ymd = civil_from_days(days);
    CivilTime c;
    c.year = static_cast<std::int32_t>(ymd.y);
    c.month = ymd.m;
    c.day = ymd.d;
    c.hour = static_cast<std::uint32_t>(secs_of_day / 3600);
    c.minute = static_cast<std::uint32_t>(secs_of_day / 60 % 60);
    c.second = static_cast<std::uint32_t>(secs_of_day % 60);
    c.nanosecond = nanos_;
    return c;
}

std::string DateTime::format(std::string_view fmt) const {
    CivilTime c = civil();
    std::string out;
    char buf[32];
    auto two = [&](unsigned v) {
        std::snprintf(buf, sizeof buf, "%02u", v);
        out += buf;
    };
    auto fraction = [&](int digits) {
        // Prints all nine digits after the dot, then keeps the dot and the first `digits` of them.
        // This truncates and does not round.
        std::snprintf(buf, sizeof buf, ".%09u", c.nanosecond);
        out.append(buf, static_cast<std::size_t>(digits) + 1);
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        // A lone '%' at the end of the format is copied as it stands.
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        char f = fmt[++i];
        switch (f) {
            case 'Y':
                if (c.year >= 0 && c.year <= 9999) std::snprintf(buf, sizeof buf, "%04d", c.year);
                else std::snprintf(buf, sizeof buf, "%+d", c.year);
                out += buf;
                break;
            case 'm': two(c.month); break;
            case 'd': two(c.day); break;
            case 'H': two(c.hour); break;
            case 'M': two(c.minute); break;
            case 'S': two(c.second); break;
            case '%': out += '%'; break;
            case '.': {
                std::string_view rest = fmt.substr(i + 1);
                if (rest.starts_with("f")) {
                    // Picks the shortest of 3, 6 or 9 digits that is exact: 120000000 ns gives
                    // ".120" and 120500000 ns gives ".120500".
                    if (c.nanosecond == 0) {
                    } else if (c.nanosecond % 1'000'000 == 0) fraction(3);
                    else if (c.nanosecond % 1'000 == 0) fraction(6);
                    else fraction(9);
                    i += 1;
                } else if (rest.size() >= 2 && rest[1] == 'f' && (rest[0] == '3' || rest[0] == '6' || rest[0] == '9')) {
                    fraction(rest[0] - '0');
                    i += 2;
                } else {
                    // Any other text after "%." is kept. The loop then copies the next character
                    // as plain text.
                    out += "%.";
                }
                break;
            }
            default:
                // An unknown specifier is copied with its '%'.
                out += '%';
                out += f;
        }
    }
    return out;
}

std::string DateTime::to_utc_string() const { return format("%Y-%m-%d %H:%M:%S%.f UTC"); }

std::optional<DateTime> datetime_from_timestamp(std::int64_t seconds) { return DateTime::from_timestamp(seconds, 0); }

DateTime timestamp_without_seconds(const DateTime& dt) {
    // Whole minutes never leave the range: the range starts at a day boundary.
    return *DateTime::from_timestamp(floor_div(dt.timestamp(), 60) * 60, 0);
}

namespace {
// Needs exactly n ASCII digits at pos, and checks the bounds itself. On failure `out` is left
// untouched.
bool digits(std::string_view s, std::size_t pos, std::size_t n, unsigned& out) {
    if (pos + n > s.size()) return false;
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    out = v;
    return true;
}
}  // namespace

std::optional<DateTime> parse_rfc3339(std::string_view s) {
    unsigned year, month, day, hour, minute, second;
    // The length check follows the year: digits already guards its own bounds, and every fixed
    // index below 19 is then in range.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day))
        return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
        !digits(s, 17, 2, second))
        return std::nullopt;
    std::size_t pos = 19;
    std::uint32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        std::uint32_t scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Each digit is worth a tenth of the one before it. After the ninth digit the scale is
            // 0, so further digits are read but add nothing; ".5" gives 500000000.
            nanos += static_cast<std::uint32_t>(s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;
    std::int64_t offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        unsigned oh, om;
        // The bounds are checked before each read: the hour digits, the colon at pos+3, then the
        // minute digits at pos+4.
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // The offset is the local time minus UTC, so it is subtracted below: 10:00+02:00 becomes
        // 08:00Z.
        offset = (s[pos] == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Nothing may follow the zone.
    if (pos != s.size()) return std::nullopt;
    // A leap second is kept as the last nanosecond of its minute.
    if (second == 60) {
        second = 59;
        nanos = 999'999'999;
    }
    CivilTime c{static_cast<std::int32_t>(year), month, day, hour, minute, second, nanos};
    // from_civil rejects an hour of 24, day 31 in a 30-day month, a 29 February outside a leap
    // year, and years out of range.
    auto local = DateTime::from_civil(c);
    if (!local) return std::nullopt;
    // The offset can push a valid local time past the range, so the range is checked again.
    return DateTime::from_timestamp(local->timestamp() - offset, nanos);
}

std::optional<std::chrono::sys_seconds> parse_rfc3339_seconds(std::string_view text) {
    auto dt = parse_rfc3339(text);
    if (!dt) return std::nullopt;
    // The fraction is dropped. A 64-bit count of seconds holds every accepted instant.
    return std::chrono::sys_seconds(std::chrono::seconds(dt->timestamp()));
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339_clock(std::string_view text) {
    using Clock = std::chrono::system_clock;
    auto dt = parse_rfc3339(text);
    if (!dt) return std::nullopt;
    // Compare in seconds first: the clock's duration cannot hold the instant.
    const auto lo = std::chrono::floor<std::chrono::seconds>(Clock::time_point::min()).time_since_epoch().count();
    const auto hi = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max()).time_since_epoch().count();
    // Equality also clamps: at the boundary second, adding the fraction could overflow the
    // nanosecond count.
    if (dt->timestamp() <= lo) return Clock::time_point::min();
    if (dt->timestamp() >= hi) return Clock::time_point::max();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(dt->timestamp()) +
                                                                       std::chrono::nanoseconds(dt->subsec_nanos())));
}

}  // namespace util
