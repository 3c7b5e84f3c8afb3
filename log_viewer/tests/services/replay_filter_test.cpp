#include <gtest/gtest.h>

#include <random>

#include "base/datetime.h"
#include "logs/line_splitter.h"
#include "services/replay_filter.h"

TEST(ReattachWindow, SecondsSinceTheLastLineRoundedUpAndAtLeastOne) {
    constexpr std::int64_t S = 1'000'000'000;
    struct Case {
        std::int64_t anchor, now, want;
    };
    for (const auto& c : std::vector<Case>{{0, 0, 1}, {10 * S, 5 * S, 1}, {0, S, 1}, {0, S + 1, 2}, {0, 90 * S, 90}})
        EXPECT_EQ(since_seconds_from(c.anchor, c.now), c.want) << c.anchor << " " << c.now;

    EXPECT_EQ(leading_timestamp("2024-01-02T03:04:05.123456789Z text"), 1704164645123456789);
    EXPECT_EQ(leading_timestamp("2024-01-02T03:04:05Z text"), 1704164645000000000);
    EXPECT_EQ(leading_timestamp("no timestamp here"), std::nullopt);
    EXPECT_EQ(leading_timestamp("2024-01-02T03:04:05.1Z"), std::nullopt);  // no blank after it
}

TEST(ReattachWindow, SinceTimeIsTheLastLineRoundedDownToItsSecond) {
    EXPECT_EQ(since_time_text(1704164645123456789), "2024-01-02T03:04:05Z");
    EXPECT_EQ(since_time_text(1704164645000000000), "2024-01-02T03:04:05Z");
    EXPECT_EQ(since_time_text(1704164644999999999), "2024-01-02T03:04:04Z");
    EXPECT_EQ(timestamp_prefix_length("2024-01-02T03:04:05.123456789Z text"), 31u);
    EXPECT_EQ(timestamp_prefix_length("no timestamp here"), 0u);
}

namespace {

constexpr std::int64_t MS = 1'000'000, SEC = 1'000 * MS;

// One body through a filter: its lines read at `at`, the server ending it.
std::vector<std::string> run_body(ReplayFilter& filter, const LogStart& asked, bool reattach,
                                  const std::vector<std::string>& lines, std::int64_t at = 0, bool ended = true,
                                  std::vector<std::string> rest = {}) {
    std::vector<std::string> out;
    auto deliver = [&](std::string_view l) { out.emplace_back(l); };
    filter.start_body(asked, at, reattach);
    for (const auto& l : lines) filter.feed(l, at, deliver);
    filter.end_body(ended, std::move(rest), deliver);
    return out;
}

}  // namespace

// Reattached bodies that start where the filter asked, or earlier (a server
// that sends more than it is asked): each case gives the bodies and what
// each one lets through.
TEST(ReplayFilter, SkipsWhatWasDeliveredAndNothingElse) {
    const std::string T1 = "2024-01-02T03:04:01.000000000Z ", T2 = "2024-01-02T03:04:02.000000000Z ",
                      T2b = "2024-01-02T03:04:02.500000000Z ", T3 = "2024-01-02T03:04:03.000000000Z ";
    using Lines = std::vector<std::string>;
    struct Body {
        Lines lines;
        Lines through;
    };
    struct Case {
        const char* what;
        std::vector<Body> bodies;
    };
    const std::vector<Case> cases = {
        {"older and equal lines skipped, the first newer one ends the replay",
         {{{T1 + "a", T2 + "b"}, {T1 + "a", T2 + "b"}},
          {{T1 + "a", T2 + "b", T3 + "c", T2 + "late"}, {T3 + "c", T2 + "late"}}}},
        {"a new line of the newest second gets through",
         {{{T2 + "b"}, {T2 + "b"}}, {{T2 + "b", T2 + "b2"}, {T2 + "b2"}}}},
        {"the same text twice at one timestamp counts twice",
         {{{T2 + "x", T2 + "x"}, {T2 + "x", T2 + "x"}}, {{T2 + "x", T2 + "x", T2 + "x"}, {T2 + "x"}}}},
        {"lines without a timestamp, replayed from the start of the log",
         {{{T1 + "boom", "  at one", T2 + "retry", "  at two"}, {T1 + "boom", "  at one", T2 + "retry", "  at two"}},
          {{T1 + "boom", "  at one", T2 + "retry", "  at two", "  at three"}, {"  at three"}},
          {{T2 + "retry", "  at two", "  at three", T3 + "ok", "  at four"}, {T3 + "ok", "  at four"}}}},
        {"unprefixed lines of the asked second before its first prefixed line are held, then skipped",
         {{{T1 + "a", "u1", "u2", T2 + "b", "u3"}, {T1 + "a", "u1", "u2", T2 + "b", "u3"}},
          {{"u2", T2 + "b", "u3", "u3", T2b + "c"}, {"u3", T2b + "c"}},
          {{T2 + "b", "u3", "u3", T2b + "c"}, {}}}},
        {"a body that ends among the held lines of the gap brings nothing",
         {{{T1 + "a", "u1", "u2", T2 + "b"}, {T1 + "a", "u1", "u2", T2 + "b"}}, {{"u1", "u2"}, {}},
          {{"u2", T2 + "b", "u9"}, {"u9"}}}},
        {"a continuation not delivered before the body ended comes now",
         {{{T2 + "retry"}, {T2 + "retry"}}, {{T2 + "retry", "  at two"}, {"  at two"}}}},
        {"the pieces of a long line count as that line",
         {{{T2 + "piece 1", T2 + "piece 2"}, {T2 + "piece 1", T2 + "piece 2"}},
          {{T2 + "piece 1", T2 + "piece 2"}, {}}}},
        {"a body that is not the delivered log (the container started anew) is delivered whole",
         {{{T1 + "a", "u1", T2 + "b"}, {T1 + "a", "u1", T2 + "b"}}, {{"fresh", T3 + "start"}, {"fresh", T3 + "start"}},
          {{"fresh", T3 + "start", "more"}, {"more"}}}},
    };
    for (const Case& c : cases) {
        ReplayFilter filter;
        for (std::size_t b = 0; b < c.bodies.size(); ++b) {
            const auto got = run_body(filter, b ? filter.next_start() : LogStart{}, b > 0, c.bodies[b].lines);
            EXPECT_EQ(got, c.bodies[b].through) << c.what << ": body " << b;
        }
    }
}

// Without a prefixed line the reattach asks from when the last line arrived
// after a body the server ended, from where a broken body asked otherwise,
// and skips by count what that broken body delivered.
TEST(ReplayFilter, WithoutTimestampsAsksFromWhereTheDeliveredLinesEnd) {
    ReplayFilter filter;
    EXPECT_FALSE(filter.next_start().anchor);
    EXPECT_EQ(run_body(filter, {.anchor = -60 * SEC}, false, {"a", "a"}, 5 * SEC), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(filter.next_start().anchor, 5 * SEC);
    EXPECT_FALSE(filter.next_start().since_time);
    // A body that broke off: asked again from its own start.
    EXPECT_EQ(run_body(filter, filter.next_start(), true, {"a", "b"}, 7 * SEC, false), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(filter.next_start().anchor, 5 * SEC);
    EXPECT_EQ(run_body(filter, filter.next_start(), true, {"a", "b", "a"}, 9 * SEC), (std::vector<std::string>{"a"}));
    EXPECT_EQ(filter.next_start().anchor, 9 * SEC);
    // An empty body moves the anchor to when it was asked for; any start
    // since the anchor before asks for the same.
    EXPECT_TRUE(run_body(filter, filter.next_start(), true, {}, 12 * SEC).empty());
    EXPECT_EQ(filter.next_start().anchor, 12 * SEC);
    EXPECT_EQ(filter.next_start().anchor_floor, 9 * SEC);
    // A rest without a line feed is taken when two bodies in a row end with it.
    EXPECT_TRUE(run_body(filter, filter.next_start(), true, {}, 13 * SEC, true, {"done"}).empty());
    EXPECT_EQ(filter.next_start().anchor, 12 * SEC);
    EXPECT_EQ(run_body(filter, filter.next_start(), true, {}, 14 * SEC, true, {"done"}), (std::vector<std::string>{"done"}));
    EXPECT_EQ(filter.next_start().anchor, 14 * SEC);
}

namespace {

// A log as the server keeps it: each line with the time it was recorded,
// shown as the prefix or not.
struct LogLine {
    std::int64_t t;
    std::string text;  // as sent, prefix included when shown
};

std::string prefix_of(std::int64_t t) {
    return util::DateTime::from_timestamp_nanos(t).format("%Y-%m-%dT%H:%M:%S.%.9fZ").replace(19, 2, ".") + " ";
}

}  // namespace

// The property: a first body plus what the filter lets through of every
// reattach body, each starting where its request asked the server to start
// and ending where the server ended it or broke off (at any byte), is the log,
// whatever mix of lines with and without a prefix it has, with several lines
// in one second, identical lines that repeat and a last line without a line
// feed. The server: the lines recorded at or after the start; a body sends the
// lines recorded before its request at once, the others when recorded, and
// each arrives 1 ns after it was sent; a body that the server ends holds
// every line recorded until then; "sinceSeconds" counts back from the
// server's now, which is this computer's clock.
TEST(ReplayFilter, AReattachDeliversExactlyTheLinesNotDeliveredBefore) {
    std::mt19937_64 rng(20240102);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::vector<std::string> words = {"x", "x", "x", "y", "  at frame", "GET /", "z"};
    const std::vector<std::int64_t> steps = {0, 1, MS, 40 * MS, 300 * MS, 999 * MS, SEC, 2500 * MS};
    constexpr int LOGS = 3000;
    for (int run = 0; run < LOGS; ++run) {
        // Share of prefixed lines: none, every third missing, mixed, all.
        const int mix = run % 5;
        std::vector<LogLine> log;
        std::int64_t t = 1704164645 * SEC + static_cast<std::int64_t>(pick(1000)) * MS;
        const std::size_t n = 1 + pick(40);
        for (std::size_t i = 0; i < n; ++i) {
            t += steps[pick(steps.size())];
            const bool prefixed = mix == 0 ? false : mix == 1 ? i % 3 != 2 : mix == 2 ? pick(2) == 0 : mix == 3 ? pick(4) == 0 : true;
            const std::string word = words[pick(words.size())];
            log.push_back({t, (prefixed ? prefix_of(t) : std::string()) + word});
        }
        const bool unterminated = pick(5) == 0;
        std::string want;
        for (std::size_t i = 0; i < log.size(); ++i) want += log[i].text + (i + 1 < log.size() || !unterminated ? "\n" : "");

        ReplayFilter filter;
        std::string got;
        auto deliver = [&](std::string_view l) {
            got += l;
            got += '\n';
        };
        const std::int64_t first = log.front().t;
        std::int64_t now = first + static_cast<std::int64_t>(pick(3)) * SEC - SEC / 2;
        const int bodies = 1 + static_cast<int>(pick(8));
        std::string trace;
        for (int b = 0; b < bodies + 3; ++b) {
            const bool last_ones = b >= bodies;  // bodies that the server ends after the whole log
            LogStart asked = b ? filter.next_start() : LogStart{};
            std::int64_t start, sent = now;
            if (asked.since_time) {
                start = *asked.since_time;
            } else if (asked.anchor) {
                // As the task asks: whole seconds back to the anchor or a
                // little before it, else sent when the count is whole.
                const std::int64_t seconds = since_seconds_from(*asked.anchor, now);
                start = now - seconds * SEC;
                if (start < asked.anchor_floor.value_or(*asked.anchor)) {
                    sent = *asked.anchor + seconds * SEC;
                    start = *asked.anchor;
                }
            } else {
                asked.anchor = now - 3600 * SEC;
                start = *asked.anchor;
            }
            // The lines the server has for it and when it sends each.
            std::size_t i = 0;
            while (i < log.size() && log[i].t < start) ++i;
            const std::int64_t end = last_ones ? std::max(sent, log.back().t) + SEC
                                               : sent + static_cast<std::int64_t>(pick(4)) * 700 * MS;
            std::string bytes;
            std::vector<std::int64_t> arrives;  // per byte
            for (; i < log.size() && log[i].t <= end; ++i) {
                const std::string line = log[i].text + (i + 1 < log.size() || !unterminated ? "\n" : "");
                bytes += line;
                arrives.insert(arrives.end(), line.size(), std::max(log[i].t, sent) + 1);
            }
            const bool broken = !last_ones && pick(3) == 0;
            if (broken && !bytes.empty()) {
                const std::size_t cut = pick(bytes.size() + 1);
                bytes.resize(cut);
                arrives.resize(cut);
            }
            trace += " body " + std::to_string(b) + (asked.since_time ? " sinceTime" : " sinceSeconds") + " from " +
                     std::to_string(start) + (broken ? " broken" : "") + ": " + std::to_string(bytes.size()) + " bytes;";
            filter.start_body(asked, sent, b > 0);
            LineSplitter splitter;
            for (std::size_t k = 0; k < bytes.size(); ++k)
                splitter.feed(std::string_view(bytes).substr(k, 1),
                              [&](std::string_view l) { filter.feed(l, arrives[k], deliver); });
            std::vector<std::string> rest;
            if (!broken) splitter.flush([&](std::string_view l) { rest.emplace_back(l); });
            filter.end_body(!broken, std::move(rest), deliver);
            now = std::max(sent, end) + 1 + static_cast<std::int64_t>(pick(3)) * 100 * MS;
        }
        // An unterminated last line is delivered with the line feed this test adds.
        if (unterminated) want += "\n";
        if (got != want) for (auto& l : log) trace += "\n" + std::to_string(l.t) + " " + l.text;
        ASSERT_EQ(got, want) << "log " << run << " mix " << mix << ":" << trace;
    }
}
