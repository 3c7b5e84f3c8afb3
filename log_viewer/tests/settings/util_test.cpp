/*
 * Tests the timestamp helpers. search_offset finds where a line belongs in a timestamp-ordered
 * list, with lines lacking a timestamp ordered first, and compare_timestamps confirms the order
 * after insertion. DateTime is checked for conversion from seconds and nanoseconds, range limits,
 * minute truncation, fraction formatting and RFC 3339 parsing. A last test covers the process-wide
 * COLORS cache. A minimal Line type exposing only timestamp() is what the search tests pass in.
 */
#include <gtest/gtest.h>

#include <memory>

#include "settings/util.h"

namespace {

// Provides timestamp(), the only member these tests read from a line.
struct Line {
    std::optional<std::int64_t> ts;
    std::optional<std::int64_t> timestamp() const { return ts; }
};
using LinePtr = std::shared_ptr<Line>;

// Builds one shared line per timestamp, keeping the order given, so each case's list must already
// be sorted.
std::vector<LinePtr> lines(std::initializer_list<std::optional<std::int64_t>> ts) {
    std::vector<LinePtr> out;
    for (auto t : ts) out.push_back(std::make_shared<Line>(Line{t}));
    return out;
}

TEST(Util, SearchOffset) {
    const auto none = std::optional<std::int64_t>();
    struct Case {
        std::vector<LinePtr> list;
        std::optional<std::int64_t> ts;
        std::size_t expected;
    };
    // Equal stamps go before the first element and after the last; in between they go before
    // whichever equal element the bisection reaches. A missing stamp counts as earlier than any
    // stamp, so in none, none, 10 a stamp of 5 lands at 2.
    const Case cases[] = {
        {lines({}), 5, 0},
        {lines({10}), 5, 0},
        {lines({10}), 10, 0},  // equal to the first goes before it
        {lines({10}), 11, 1},
        {lines({10, 20, 30, 40}), 25, 2},
        {lines({10, 20, 30, 40}), 20, 1},
        {lines({10, 20, 30, 40}), 35, 3},
        {lines({10, 20, 30, 40}), 15, 1},
        {lines({10, 20, 30, 40}), 40, 4},  // equal to the last goes after it
        {lines({10, 20, 30, 40}), 10, 0},
        {lines({10, 20, 30, 40}), 99, 4},
        {lines({10, 20, 30, 40}), none, 0},  // no timestamp goes before every timestamp
        {lines({none, none, 10}), 5, 2},
        {lines({none, none}), none, 0},
        {lines({none, 10, 20}), none, 0},
        {lines({10, 20, 20, 20, 30}), 20, 2},  // before the equal element the bisection meets
    };
    for (const auto& c : cases) {
        auto line = std::make_shared<Line>(Line{c.ts});
        std::size_t at = util::search_offset(c.list, line);
        EXPECT_EQ(at, c.expected) << "n=" << c.list.size() << " ts=" << (c.ts ? std::to_string(*c.ts) : "none");
        // Inserting there keeps the list ordered.
        auto list = c.list;
        // Inserting at the returned offset and checking every adjacent pair with
        // compare_timestamps <= 0 confirms the list stays ordered for each case.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), line);
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_TRUE(util::compare_timestamps(list[i - 1]->timestamp(), list[i]->timestamp()) <= 0);
    }
}

TEST(Util, SearchOffsetKeepsLongRandomListsOrdered) {
    std::vector<LinePtr> list;
    // A fixed seed makes the xorshift sequence, and so the test, repeatable.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::optional<std::int64_t> ts;
        // Values whose residue mod 10 is zero get no timestamp, and stamps fall in 0..499, so
        // duplicates and missing stamps are both common among 2000 lines.
        if (x % 10) ts = static_cast<std::int64_t>(x % 500);
        auto line = std::make_shared<Line>(Line{ts});
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(util::search_offset(list, line)), line);
    }
    for (std::size_t i = 1; i < list.size(); ++i)
        ASSERT_TRUE(util::compare_timestamps(list[i - 1]->timestamp(), list[i]->timestamp()) <= 0) << i;
}

TEST(Util, DatetimeFromTimestamp) {
    auto epoch = util::datetime_from_timestamp(0);
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->to_utc_string(), "1970-01-01 00:00:00 UTC");
    // -1 must give 23:59:59 of the previous day, rounding to the earlier second rather than toward
    // zero.
    auto before = util::datetime_from_timestamp(-1);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->civil(), (util::CivilTime{1969, 12, 31, 23, 59, 59, 0}));
    // 1700000040 is an exact minute, 22:14:00; 951782400 is midnight on a leap day in a century
    // year divisible by 400.
    EXPECT_EQ(util::datetime_from_timestamp(1700000040)->format("%H:%M"), "22:14");
    EXPECT_EQ(util::datetime_from_timestamp(951782400)->format("%Y-%m-%d"), "2000-02-29");
    // The extreme second counts fall outside the supported years, so conversion yields nothing
    // instead of wrapping.
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MAX));
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MIN));
    // The first and last seconds of the range, and one past each.
    auto first = util::DateTime::from_civil({util::DateTime::MIN_YEAR, 1, 1, 0, 0, 0, 0});
    auto last = util::DateTime::from_civil({util::DateTime::MAX_YEAR, 12, 31, 23, 59, 59, 0});
    ASSERT_TRUE(first && last);
    EXPECT_EQ(util::datetime_from_timestamp(first->timestamp())->civil().year, util::DateTime::MIN_YEAR);
    EXPECT_EQ(util::datetime_from_timestamp(last->timestamp())->civil(),
              (util::CivilTime{util::DateTime::MAX_YEAR, 12, 31, 23, 59, 59, 0}));
    EXPECT_FALSE(util::datetime_from_timestamp(first->timestamp() - 1));
    EXPECT_FALSE(util::datetime_from_timestamp(last->timestamp() + 1));
}

TEST(Util, TimestampWithoutSeconds) {
    auto dt = util::DateTime::from_civil({2024, 5, 1, 12, 34, 56, 789'000'000});
    ASSERT_TRUE(dt);
    EXPECT_EQ(util::timestamp_without_seconds(*dt).civil(), (util::CivilTime{2024, 5, 1, 12, 34, 0, 0}));
    // Before the epoch the minute is still the one the time lies in.
    auto early = util::DateTime::from_timestamp_nanos(-1);
    EXPECT_EQ(util::timestamp_without_seconds(early).civil(), (util::CivilTime{1969, 12, 31, 23, 59, 0, 0}));
}

TEST(Util, FormatsFractions) {
    // 1714557600 is 2024-05-01 10:00:00 UTC; the fraction prints with 0, 3, 6 or 9 digits, the
    // shortest group that keeps every nonzero digit.
    auto at = [](std::uint32_t nanos) { return util::DateTime::from_timestamp(1714557600, nanos)->to_utc_string(); };
    EXPECT_EQ(at(0), "2024-05-01 10:00:00 UTC");
    EXPECT_EQ(at(123'000'000), "2024-05-01 10:00:00.123 UTC");
    EXPECT_EQ(at(123'456'000), "2024-05-01 10:00:00.123456 UTC");
    EXPECT_EQ(at(123'456'789), "2024-05-01 10:00:00.123456789 UTC");
    // %.3f always gives three digits (5 ms prints as .005), and %% is a literal percent sign.
    EXPECT_EQ(util::DateTime::from_timestamp(0, 5'000'000)->format("%H:%M:%S%.3f %%"), "00:00:00.005 %");
}

TEST(Util, ParseRfc3339) {
    auto dt = util::parse_rfc3339("2024-01-02T03:04:05.123456789Z");
    ASSERT_TRUE(dt);
    EXPECT_EQ(dt->timestamp_nanos(), std::optional<std::int64_t>(1704164645123456789));
    EXPECT_EQ(util::timestamp_without_seconds(*dt).timestamp(), 1704164640);
    // The +02:00 offset is subtracted, so 05:04:05+02:00 is the same instant as 03:04:05Z.
    EXPECT_EQ(util::parse_rfc3339("2024-01-02T05:04:05+02:00")->timestamp(), 1704164645);
    // A space in place of T and a lower-case z are both accepted.
    EXPECT_EQ(util::parse_rfc3339("2024-01-02 03:04:05.5z")->subsec_nanos(), 500'000'000u);
    // Beyond the reach of 64-bit nanoseconds the date-time still exists.
    auto far = util::parse_rfc3339("2300-01-01T00:00:00Z");
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->timestamp_nanos());
    EXPECT_GE(util::timestamp_without_seconds(*far).timestamp(), 10413792000);
    // Rejected forms: no offset, 30 February, hour 24, a dot with no digits, an offset without a
    // colon, non-date text, and trailing characters.
    for (const char* bad : {"2024-01-02T03:04:05", "2024-02-30T00:00:00Z", "2024-01-02T24:00:00Z", "2024-01-02T03:04:05.Z",
                            "2024-01-02T03:04:05+0200", "hello", "2024-01-02T03:04:05Zx"})
        EXPECT_FALSE(util::parse_rfc3339(bad)) << bad;
}

TEST(Util, ColorsCacheIsProcessWide) {
    // write() and read() give guarded access to one shared map; the entry for q stays in it for
    // the rest of the process.
    util::COLORS().write()->insert_or_assign("q", Color32{1, 2, 3, 255});
    EXPECT_EQ(util::COLORS().read()->at("q"), (Color32{1, 2, 3, 255}));
}

}  // namespace

// Nanosecond timestamps of log lines span the whole 64-bit range: both ends
// must convert without overflow and read back unchanged.
TEST(Util, NanosecondRangeRoundTrips) {
    // Covers both extremes, values on each side of zero, and an exact negative second, all of
    // which must survive the round trip through DateTime unchanged.
    for (std::int64_t ns : {INT64_MIN, INT64_MIN + 1, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
                            std::int64_t{-1'000'000'000}, INT64_MAX}) {
        SCOPED_TRACE(ns);
        auto dt = util::DateTime::from_timestamp_nanos(ns);
        ASSERT_TRUE(dt.timestamp_nanos());
        EXPECT_EQ(*dt.timestamp_nanos(), ns);
    }
    // INT64_MIN nanoseconds is the earliest instant, 1677-09-21 00:12:43.145224192.
    EXPECT_EQ(util::DateTime::from_timestamp_nanos(INT64_MIN).civil(),
              (util::CivilTime{1677, 9, 21, 0, 12, 43, 145'224'192}));
}
