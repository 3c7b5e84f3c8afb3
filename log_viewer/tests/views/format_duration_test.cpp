/*
 * Table-driven tests for duration text: format_duration turns seconds into "Nd Nh Nm",
 * parse_duration and parse_duration_part read that text back, and clamp_since_seconds fits a value
 * to the slider's range and step. A round trip over the slider range checks that formatting and
 * then parsing returns every sampled slider value.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "views/pod_list_view.h"

namespace {

using std::chrono::seconds;

// Seconds are dropped: 90 gives "1m" and 90061 = 86400 + 3600 + 60 + 1 gives "1d 1h 1m". Anything
// under a minute, negatives included, gives the empty text.
TEST(FormatDuration, DaysHoursMinutesWithoutSeconds) {
    const struct {
        long long s;
        const char* text;
    } cases[] = {
        {0, ""},          {59, ""},          {60, "1m"},          {90, "1m"},
        {3599, "59m"},    {3600, "1h"},      {3660, "1h 1m"},     {86400, "1d"},
        {86460, "1d 1m"}, {90061, "1d 1h 1m"}, {183840, "2d 3h 4m"}, {2678400, "31d"},
        {-1, ""},         {-3600, ""},  // a creation time in the future
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration(seconds(c.s)), c.text) << c.s << " s";
}

// Parsing sums the parts: "1d 2h 3m" = 86400 + 7200 + 180 = 93780, with or without spaces. Text
// without any part reads as 0, not as failure.
TEST(ParseDuration, SinceTextToSeconds) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"30m", 1800},        {"1d 2h", 93600},   {"1d 2h 3m", 93780}, {"2h", 7200},
        {"90m", 5400},        {"1d", 86400},      {"1d2h3m", 93780},   {"1h 1m", 3660},
        {"", 0},              {"garbage", 0},     {"xyz 5", 0},        {"+3m", 0},  // the group starts at a digit
        {"99999999999d", 0},  // overflows 32 bits: that part counts as 0
    };
    for (const auto& c : cases) {
        const std::optional<double> got = parse_duration(c.text);
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.seconds) << c.text;
    }
}

TEST(ParseDuration, EveryFormattedSliderValueReadsBack) {
    // Samples every seventh step. Parsing then clamping must give the exact slider value back.
    for (std::int64_t s = SINCE_MIN_SECONDS; s <= SINCE_MAX_SECONDS; s += 7 * SINCE_STEP_SECONDS) {
        const auto got = parse_duration(format_duration(seconds(s)));
        ASSERT_TRUE(got);
        ASSERT_EQ(clamp_since_seconds(*got), s);
    }
}

TEST(ParseDuration, PartIgnoresItsUnitAndRejectsOtherText) {
    const SinceCaptures captures{{"days", "12d"}, {"hours", "2 h"}, {"min", "+5m"}};
    // The unit letter is ignored, a leading '+' or '-' is allowed, but "+-" or trailing text
    // before the unit makes the part 0.
    EXPECT_EQ(parse_duration_part(captures, "days", 'd'), 12);
    EXPECT_EQ(parse_duration_part(captures, "hours", 'h'), 0);  // "2 " is no number
    EXPECT_EQ(parse_duration_part(captures, "min", 'm'), 5);
    EXPECT_EQ(parse_duration_part(captures, "absent", 'm'), 0);
    EXPECT_EQ(parse_duration_part({{"min", "+-5m"}}, "min", 'm'), 0);
    EXPECT_EQ(parse_duration_part({{"min", "-5m"}}, "min", 'm'), -5);
}

TEST(ClampSinceSeconds, RangeThenStep) {
    const struct {
        double in;
        std::int64_t out;
    } cases[] = {
        {0, 60}, {-500, 60}, {59, 60}, {89, 60}, {90, 120}, {93780, 93780}, {93799, 93780},
        {1e12, 2678400}, {std::nan(""), 60},
    };
    for (const auto& c : cases) EXPECT_EQ(clamp_since_seconds(c.in), c.out) << c.in;
}

}  // namespace
