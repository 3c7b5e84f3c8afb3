/*
 * Checks the time helpers a log reattach relies on, then drives ReplayFilter through consecutive
 * bodies of one log. Each body is opened with start_body, where true marks a reattach, and then
 * each of its lines goes to skip, which answers whether that line repeats one delivered earlier.
 * What counts as delivered carries over from one body to the next within a filter, so each case
 * uses a fresh filter and feeds its bodies in order. Lines without a leading timestamp are judged
 * by the prefixed line before them.
 */
#include <gtest/gtest.h>

#include "services/stream_tasks.h"

// Cases, traced: anchor equal to now gives 1, the floor of one second; now before the anchor also
// gives 1; exactly one second gives 1; one nanosecond more rounds up to 2; ninety whole seconds
// give 90.
TEST(ReattachWindow, SecondsSinceTheLastLineRoundedUpAndAtLeastOne) {
    constexpr std::int64_t S = 1'000'000'000;
    struct Case {
        std::int64_t anchor, now, want;
    };
    for (const auto& c : std::vector<Case>{{0, 0, 1}, {10 * S, 5 * S, 1}, {0, S, 1}, {0, S + 1, 2}, {0, 90 * S, 90}})
        EXPECT_EQ(since_seconds_from(c.anchor, c.now), c.want) << c.anchor << " " << c.now;

    // The result is nanoseconds since the epoch, and the fraction is optional, as the next line
    // shows, so a prefix with no fraction reads as the whole second.
    EXPECT_EQ(leading_timestamp("2024-01-02T03:04:05.123456789Z text"), 1704164645123456789);
    EXPECT_EQ(leading_timestamp("2024-01-02T03:04:05Z text"), 1704164645000000000);
    EXPECT_EQ(leading_timestamp("no timestamp here"), std::nullopt);
    // A timestamp that ends the text is rejected, because the blank that separates it from the
    // message is part of the prefix.
    EXPECT_EQ(leading_timestamp("2024-01-02T03:04:05.1Z"), std::nullopt);  // no blank after it
}

TEST(ReattachWindow, SinceTimeIsTheLastLineRoundedDownToItsSecond) {
    // The time is cut down to its second, never rounded up: one nanosecond before a whole second
    // gives the second before it.
    EXPECT_EQ(since_time_text(1704164645123456789), "2024-01-02T03:04:05Z");
    EXPECT_EQ(since_time_text(1704164645000000000), "2024-01-02T03:04:05Z");
    EXPECT_EQ(since_time_text(1704164644999999999), "2024-01-02T03:04:04Z");
    // 31 is the 30 characters of the nanosecond timestamp plus the blank after it; text with no
    // prefix gives 0.
    EXPECT_EQ(timestamp_prefix_length("2024-01-02T03:04:05.123456789Z text"), 31u);
    EXPECT_EQ(timestamp_prefix_length("no timestamp here"), 0u);
}

// Bodies after the first replay from the newest delivered line's second on;
// each row is one line of a body and whether it is a repeat.
TEST(ReplayFilter, SkipsWhatWasDeliveredAndNothingElse) {
    // Whole-second prefixes, so the replay point falls on the same second as each delivered line.
    const std::string T1 = "2024-01-02T03:04:01.000000000Z ", T2 = "2024-01-02T03:04:02.000000000Z ",
                      T3 = "2024-01-02T03:04:03.000000000Z ";
    struct Line {
        std::string text;
        bool repeat;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Line>> bodies;
    };
    const std::vector<Case> cases = {
        {"older and equal lines skipped, the first newer one ends the replay",
         {{{T1 + "a", false}, {T2 + "b", false}},
          {{T1 + "a", true}, {T2 + "b", true}, {T3 + "c", false}, {T2 + "late", false}}}},
        {"a new line with the newest timestamp gets through",
         {{{T2 + "b", false}}, {{T2 + "b", true}, {T2 + "b2", false}}}},
        {"the same text twice at one timestamp counts twice",
         {{{T2 + "x", false}, {T2 + "x", false}}, {{T2 + "x", true}, {T2 + "x", true}, {T2 + "x", false}}}},
        {"lines without a timestamp go with the line before them",
         {{{T1 + "boom", false}, {"  at one", false}, {T2 + "retry", false}, {"  at two", false}},
          {{T1 + "boom", true}, {"  at one", true}, {T2 + "retry", true}, {"  at two", true}, {"  at three", false}},
          {{T2 + "retry", true}, {"  at two", true}, {"  at three", true}, {T3 + "ok", false}, {"  at four", false}}}},
        {"a continuation not delivered before the body ended comes now",
         {{{T2 + "retry", false}}, {{T2 + "retry", true}, {"  at two", false}}}},
        {"a continuation after a delivered line is delivered",
         {{{T2 + "a", false}}, {{T2 + "a", true}, {T2 + "new", false}, {"  of new", false}}}},
        {"the pieces of a long line count as that line",
         {{{T2 + "piece 1", false}, {T2 + "piece 2", false}}, {{T2 + "piece 1", true}, {T2 + "piece 2", true}}}},
    };
    // Each case starts from a new filter so that no delivered lines leak from one case into the
    // next.
    for (const Case& c : cases) {
        ReplayFilter filter;
        for (std::size_t b = 0; b < c.bodies.size(); ++b) {
            // Only bodies after the first are reattaches; the first body must let every line
            // through.
            filter.start_body(b > 0);
            // The line text goes into the failure message so the row that went wrong can be found.
            for (const Line& l : c.bodies[b]) EXPECT_EQ(filter.skip(l.text), l.repeat) << c.what << ": body " << b << " " << l.text;
        }
    }
    // Without a timestamp delivered there is nothing to replay against.
    ReplayFilter plain;
    // With no prefixed line ever seen, neither a first body nor a reattach marks anything as a
    // repeat, and last_timestamp stays empty.
    plain.start_body(false);
    EXPECT_FALSE(plain.skip("no time"));
    plain.start_body(true);
    EXPECT_FALSE(plain.skip("no time"));
    EXPECT_EQ(plain.last_timestamp(), std::nullopt);
}
