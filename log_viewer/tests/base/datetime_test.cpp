/*
 * Exercises the util date-time layer: second and nanosecond timestamps, the civil breakdown,
 * truncation to the minute, strftime-like formatting with fractional seconds, and RFC 3339
 * parsing. The tests press on the boundaries. DateTime::MIN_YEAR and MAX_YEAR bound from_civil and
 * datetime_from_timestamp, while nanosecond timestamps must round-trip over the whole int64 range.
 * The seconds parser and the system_clock parser are run on the same texts, so they must agree on
 * which texts are refused.
 */
#include <gtest/gtest.h>

#include "base/datetime.h"

namespace {

TEST(DateTime, DatetimeFromTimestamp) {
    auto epoch = util::datetime_from_timestamp(0);
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->to_utc_string(), "1970-01-01 00:00:00 UTC");
    // A negative timestamp floors to the previous second instead of truncating toward zero, so -1
    // is 23:59:59 on the last day of 1969.
    auto before = util::datetime_from_timestamp(-1);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->civil(), (util::CivilTime{1969, 12, 31, 23, 59, 59, 0}));
    EXPECT_EQ(util::datetime_from_timestamp(1700000040)->format("%H:%M"), "22:14");
    // 951782400 must land on 29 February 2000, so the leap day of a year divisible by 400 is
    // counted.
    EXPECT_EQ(util::datetime_from_timestamp(951782400)->format("%Y-%m-%d"), "2000-02-29");
    // The int64 extremes lie far outside MIN_YEAR..MAX_YEAR, so conversion must report failure
    // rather than overflow.
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MAX));
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MIN));
    // The first and last seconds of the range, and one past each.
    auto first = util::DateTime::from_civil({util::DateTime::MIN_YEAR, 1, 1, 0, 0, 0, 0});
    auto last = util::DateTime::from_civil({util::DateTime::MAX_YEAR, 12, 31, 23, 59, 59, 0});
    ASSERT_TRUE(first && last);
    EXPECT_EQ(util::datetime_from_timestamp(first->timestamp())->civil().year, util::DateTime::MIN_YEAR);
    EXPECT_EQ(util::datetime_from_timestamp(last->timestamp())->civil(),
              (util::CivilTime{util::DateTime::MAX_YEAR, 12, 31, 23, 59, 59, 0}));
    // One second beyond either end is refused, so the range closes exactly at these two civil
    // instants.
    EXPECT_FALSE(util::datetime_from_timestamp(first->timestamp() - 1));
    EXPECT_FALSE(util::datetime_from_timestamp(last->timestamp() + 1));
}

TEST(DateTime, TimestampWithoutSeconds) {
    auto dt = util::DateTime::from_civil({2024, 5, 1, 12, 34, 56, 789'000'000});
    ASSERT_TRUE(dt);
    // Both the seconds and the nanoseconds are cleared: 12:34:56.789 becomes 12:34:00.000.
    EXPECT_EQ(util::timestamp_without_seconds(*dt).civil(), (util::CivilTime{2024, 5, 1, 12, 34, 0, 0}));
    // Before the epoch the minute is still the one the time lies in.
    auto early = util::DateTime::from_timestamp_nanos(-1);
    // -1 ns is 23:59:59.999999999 on 1969-12-31. Truncation floors it to 23:59 and does not move
    // it toward the epoch at 00:00 of 1970.
    EXPECT_EQ(util::timestamp_without_seconds(early).civil(), (util::CivilTime{1969, 12, 31, 23, 59, 0, 0}));
}

TEST(DateTime, FormatsFractions) {
    // Every call uses the same second, 2024-05-01 10:00:00 UTC as the expectations show; only the
    // fraction changes.
    auto at = [](std::uint32_t nanos) { return util::DateTime::from_timestamp(1714557600, nanos)->to_utc_string(); };
    EXPECT_EQ(at(0), "2024-05-01 10:00:00 UTC");
    // The fraction is printed in groups of three digits with trailing zero groups trimmed, giving
    // millis, micros or nanos. A zero fraction prints no fraction at all.
    EXPECT_EQ(at(123'000'000), "2024-05-01 10:00:00.123 UTC");
    EXPECT_EQ(at(123'456'000), "2024-05-01 10:00:00.123456 UTC");
    EXPECT_EQ(at(123'456'789), "2024-05-01 10:00:00.123456789 UTC");
    // "%.3f" always gives three digits (5 ms becomes ".005"), and "%%" gives a literal percent
    // sign.
    EXPECT_EQ(util::DateTime::from_timestamp(0, 5'000'000)->format("%H:%M:%S%.3f %%"), "00:00:00.005 %");
}

TEST(DateTime, ParseRfc3339) {
    auto dt = util::parse_rfc3339("2024-01-02T03:04:05.123456789Z");
    ASSERT_TRUE(dt);
    // The nanosecond value is the second 1704164645 times 10^9 plus the parsed fraction 123456789.
    EXPECT_EQ(dt->timestamp_nanos(), std::optional<std::int64_t>(1704164645123456789));
    // Dropping the 05 seconds from 1704164645 gives 1704164640.
    EXPECT_EQ(util::timestamp_without_seconds(*dt).timestamp(), 1704164640);
    // The +02:00 offset is subtracted, so 05:04:05 at +02:00 is the same instant as 03:04:05Z.
    EXPECT_EQ(util::parse_rfc3339("2024-01-02T05:04:05+02:00")->timestamp(), 1704164645);
    // A space in place of 'T' and a lowercase 'z' are both accepted; ".5" is 500 million
    // nanoseconds.
    EXPECT_EQ(util::parse_rfc3339("2024-01-02 03:04:05.5z")->subsec_nanos(), 500'000'000u);
    // Beyond the reach of 64-bit nanoseconds the date-time still exists.
    auto far = util::parse_rfc3339("2300-01-01T00:00:00Z");
    ASSERT_TRUE(far);
    // timestamp_nanos gives nullopt once seconds times 10^9 no longer fits in int64, yet the
    // DateTime itself stays valid.
    EXPECT_FALSE(far->timestamp_nanos());
    EXPECT_GE(util::timestamp_without_seconds(*far).timestamp(), 10413792000);
    // Refused texts: no offset, a day that does not exist, hour 24, a dot with no digits, an
    // offset without a colon, non-date text, and trailing characters.
    for (const char* bad : {"2024-01-02T03:04:05", "2024-02-30T00:00:00Z", "2024-01-02T24:00:00Z", "2024-01-02T03:04:05.Z",
                            "2024-01-02T03:04:05+0200", "hello", "2024-01-02T03:04:05Zx"})
        EXPECT_FALSE(util::parse_rfc3339(bad)) << bad;
}

// The instants of the API server and of credential plugins: invalid dates are
// refused, and years the system clock cannot hold are clamped to its ends.
TEST(DateTime, ClockAndSecondsOfApiTimes) {
    using Clock = std::chrono::system_clock;
    // A case with no seconds value must be refused by both parsers. The clock field says whether
    // the system_clock result is the exact instant or clamped to time_point::min or max.
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;  // none: refused
        enum { Exact, Min, Max } clock;
    };
    const Case cases[] = {
        {"2024-01-02T03:04:05Z", 1704164645, Case::Exact},
        {"2024-01-02T05:04:05+02:00", 1704164645, Case::Exact},
        {"1970-01-01T00:00:00Z", 0, Case::Exact},
        {"2262-01-01T00:00:00Z", 9214646400, Case::Exact},  // the clock ends in April 2262
        {"9999-12-31T23:59:59Z", 253402300799, Case::Max},
        {"0001-01-01T00:00:00Z", -62135596800, Case::Min},
        {"2024-02-31T00:00:00Z", std::nullopt, Case::Exact},  // no 31 February
        {"2024-01-02T03:04:05+24:00", std::nullopt, Case::Exact},
        {"2023-02-29T00:00:00Z", std::nullopt, Case::Exact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto secs = util::parse_rfc3339_seconds(c.text);
        const auto clock = util::parse_rfc3339_clock(c.text);
        ASSERT_EQ(secs.has_value(), c.seconds.has_value());
        ASSERT_EQ(clock.has_value(), c.seconds.has_value());
        if (!c.seconds) continue;
        EXPECT_EQ(secs->time_since_epoch().count(), *c.seconds);
        switch (c.clock) {
            case Case::Exact:
                // The clock result is floored to whole seconds because system_clock may tick finer
                // than one second.
                EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*clock).time_since_epoch().count(), *c.seconds);
                break;
            case Case::Min: EXPECT_EQ(*clock, Clock::time_point::min()); break;
            case Case::Max: EXPECT_EQ(*clock, Clock::time_point::max()); break;
        }
    }
}

}  // namespace

// Nanosecond timestamps of log lines span the whole 64-bit range: both ends
// must convert without overflow and read back unchanged.
TEST(DateTime, NanosecondRangeRoundTrips) {
    // The two int64 ends test overflow, and -1 and -10^9 test that a negative value splits into a
    // floored second and a fraction without losing a nanosecond.
    for (std::int64_t ns : {INT64_MIN, INT64_MIN + 1, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
                            std::int64_t{-1'000'000'000}, INT64_MAX}) {
        SCOPED_TRACE(ns);
        auto dt = util::DateTime::from_timestamp_nanos(ns);
        ASSERT_TRUE(dt.timestamp_nanos());
        EXPECT_EQ(*dt.timestamp_nanos(), ns);
    }
    // INT64_MIN ns lies in 1677 with a fraction of 145224192 ns, which shows the split floors the
    // seconds and keeps the fraction within [0, 10^9).
    EXPECT_EQ(util::DateTime::from_timestamp_nanos(INT64_MIN).civil(),
              (util::CivilTime{1677, 9, 21, 0, 12, 43, 145'224'192}));
}
