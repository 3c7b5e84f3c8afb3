/*
 * Finds the Kubernetes timestamp at a line's start with byte checks instead of a regex.
 * match_log_line picks candidate starts and match_at checks the fixed layout at each one;
 * parse_raw_line turns a match into a date-time and nanoseconds.
 */
#include "logs/line_parse.h"

#include <cstring>

#include "base/utf8.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// There is no bounds check here, so callers only pass positions that match_at has already checked
// against the size.
bool digits(std::string_view s, std::size_t at, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        if (!is_digit(s[at + k])) return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::optional<LogLineMatch> match_at(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    if (i + 20 > n) return std::nullopt;
    if (!digits(s, i, 4) || s[i + 4] != '-' || !digits(s, i + 5, 2) || s[i + 7] != '-' || !digits(s, i + 8, 2) ||
        s[i + 10] != 'T' || !digits(s, i + 11, 2) || s[i + 13] != ':' || !digits(s, i + 14, 2) || s[i + 16] != ':' ||
        !digits(s, i + 17, 2) || s[i + 19] == '\n')
        return std::nullopt;
    // The character after the seconds may span several UTF-8 bytes, so the fraction starts after
    // its full length, and the timestamp text ends at the Z (j + 10).
    const std::size_t j = i + 19 + utf8::char_length(s, i + 19);
    if (j + 11 > n || !digits(s, j, 9) || s[j + 9] != 'Z' || !is_space(s[j + 10])) return std::nullopt;
    const std::size_t data = j + 11;
    std::size_t end = s.find('\n', data);
    if (end == std::string_view::npos) end = n;
    return LogLineMatch{s.substr(i, j + 10 - i), s.substr(data, end - data)};
}

}  // namespace

std::optional<LogLineMatch> match_log_line(std::string_view s) {
    // Every match has a '-' four bytes in; try those places left to right.
    std::size_t from = 4;
    while (from < s.size()) {
        const void* p = std::memchr(s.data() + from, '-', s.size() - from);
        if (!p) return std::nullopt;
        const std::size_t dash = static_cast<std::size_t>(static_cast<const char*>(p) - s.data());
        // from starts at 4, so dash - 4 never wraps; for example, a dash at byte 6 tries a match
        // starting at byte 2.
        if (auto m = match_at(s, dash - 4)) return m;
        from = dash + 1;
    }
    return std::nullopt;
}

ParsedLine parse_raw_line(std::string_view raw) {
    ParsedLine out{raw, std::nullopt, std::nullopt};
    auto m = match_log_line(raw);
    // Without a match or a parsable date, the whole raw line is the content and both times stay
    // empty.
    if (!m) return out;
    auto dt = util::parse_rfc3339(m->timestamp);
    if (!dt) return out;
    out.content = m->data;
    out.datetime = dt;
    out.timestamp = dt->timestamp_nanos().value_or(0);
    return out;
}

std::int64_t minute_of(const util::DateTime& dt) {
    // The epoch seconds of util::timestamp_without_seconds(dt), without the calendar round trip.
    const std::int64_t s = dt.timestamp();
    // Rounds down for negative seconds: -61 gives -((61 + 59) / 60) = -2, so -120, while 125 gives
    // 120.
    return (s >= 0 ? s / 60 : -((-s + 59) / 60)) * 60;
}
