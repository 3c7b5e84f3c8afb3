/*
 * Tests how raw log lines are parsed and processed. It covers timestamp and content extraction by
 * parse_raw_line and the hand-written match_log_line, timestamp inheritance in
 * process_raw_log_data, and which searches a line keeps. It also covers how process_log_data fills
 * a SearchSvc's timeline and findings, and how named regex groups become custom columns. The
 * processing tests call these functions directly on a Guarded<SearchSvc> built with an empty
 * WorkerSender, with no worker thread. An std::optional last timestamp is passed through
 * successive process_raw_log_data calls.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "harness.h"
#include "logs/line_parse.h"
#include "logs/log_processor.h"
#include "support/line_changes.h"

using namespace pipeline_test;

namespace {

// The minute is compared only when it is set and the line parsed to a date-time.
struct TsCase {
    const char* raw;
    std::optional<std::int64_t> timestamp;  // nullopt: no own timestamp
    const char* content;                    // nullptr: the whole raw line
    std::optional<Minute> minute;
};

const std::vector<TsCase>& ts_cases() {
    // A function-local static table shared by both parsing tests. Minutes are whole seconds
    // floored to a multiple of 60: 1704164645123456789 ns is 1704164645 s, which floors to
    // 1704164640. For -500000000 ns, that is -0.5 s, the floor is -60. Out-of-range times still
    // give a minute even though their timestamp is 0.
    static const std::vector<TsCase> cases = {
        {"2024-01-02T03:04:05.123456789Z hello", 1704164645123456789, "hello", 1704164640},
        {"worker-1 2024-01-02T03:04:05.123456789Z hello", 1704164645123456789, "hello", 1704164640},
        {"2024-01-02T03:04:05.123456789Z\tx y", 1704164645123456789, "x y", 1704164640},
        {"2024-01-02T03:04:05.123456789Z ", 1704164645123456789, "", 1704164640},
        {"2024-01-02T03:04:05.123456Z six digits", std::nullopt, nullptr, std::nullopt},
        {"2024-01-02T03:04:05.1234567890Z ten digits", std::nullopt, nullptr, std::nullopt},
        {"2024-01-02T03:04:05,123456789Z comma", std::nullopt, nullptr, std::nullopt},
        {"2024-01-02T03:04:05\xC3\xA9" "123456789Z multibyte dot", std::nullopt, nullptr, std::nullopt},
        {"2024-01-02T03:04:05.123456789Zglued", std::nullopt, nullptr, std::nullopt},
        {"2024-13-02T03:04:05.123456789Z bad month", std::nullopt, nullptr, std::nullopt},
        // The leftmost match decides, even when it does not parse.
        {"2024-01-02T03:04:05,123456789Z a 2024-01-02T03:04:05.123456789Z b", std::nullopt, nullptr, std::nullopt},
        {"x-2024-01-02T03:04:05.000000001Z second", 1704164645000000001, "second", 1704164640},
        // The bounds of 64-bit nanoseconds; beyond them the timestamp is 0.
        {"2262-04-11T23:47:16.854775807Z max", INT64_MAX, "max", 9223372020},
        {"2262-04-11T23:47:16.854775808Z over", 0, "over", 9223372020},
        {"1677-09-21T00:12:43.145224192Z min", INT64_MIN, "min", -9223372080},
        {"1677-09-21T00:12:43.145224191Z under", 0, "under", -9223372080},
        {"2300-01-01T00:00:00.000000000Z far", 0, "far", 10413792000},
        // Minutes floor towards the past.
        {"1969-12-31T23:59:59.500000000Z before epoch", -500000000, "before epoch", -60},
        {"no timestamp at all", std::nullopt, nullptr, std::nullopt},
        {"", std::nullopt, nullptr, std::nullopt},
    };
    return cases;
}

}  // namespace

// Date-time presence is checked against timestamp presence, so a line whose timestamp is 0 because
// it is out of range must still carry a date-time.
TEST(LineParsing, TimestampAndContent) {
    for (const auto& c : ts_cases()) {
        ParsedLine p = parse_raw_line(c.raw);
        EXPECT_EQ(p.datetime.has_value(), c.timestamp.has_value()) << c.raw;
        EXPECT_EQ(p.timestamp, c.timestamp) << c.raw;
        EXPECT_EQ(p.content, c.content ? std::string_view(c.content) : std::string_view(c.raw)) << c.raw;
        if (c.minute && p.datetime) {
            EXPECT_EQ(minute_of(*p.datetime), *c.minute) << c.raw;
        }
    }
}

// The hand-written matcher finds exactly what the line pattern finds.
TEST(LineParsing, MatcherAgreesWithThePattern) {
    // The unescaped '.' before the fraction stands for any one character but a line feed. The
    // comma, two-byte é and newline inputs therefore test that the matcher treats that position
    // the same way.
    const RegexPtr pattern = regex(R"((?P<timestamp>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}.\d{9}Z)\s(?P<data>.*))");
    const re2::RE2& re = pattern->re();
    std::vector<std::string> inputs;
    for (const auto& c : ts_cases()) inputs.emplace_back(c.raw);
    // Extra edge inputs: a second blank that belongs to data, a CR serving as the \s, a line feed
    // inside data where .* stops, a newline in place of the dot, and a five-digit year whose last
    // four digits still start a match.
    inputs.insert(inputs.end(), {"1-2024-01-02T03:04:05.123456789Z  two blanks", "---2024-01-02T03:04:05.123456789Z\r",
                                 "2024-01-02T03:04:05.123456789Z a\nsecond", "2024-01-02T03:04:05\n123456789Z nl-dot",
                                 "20240-01-02T03:04:05.123456789Z five-digit year"});
    for (const auto& in : inputs) {
        re2::StringPiece sub[3];
        // Unanchored, so the leftmost match anywhere in the line is compared; sub[0] is the whole
        // match and sub[1], sub[2] the two groups.
        const bool want = re.Match(in, 0, in.size(), re2::RE2::UNANCHORED, sub, 3);
        auto got = match_log_line(in);
        ASSERT_EQ(got.has_value(), want) << in;
        if (!want) continue;
        EXPECT_EQ(got->timestamp, std::string_view(sub[1].data(), sub[1].size())) << in;
        EXPECT_EQ(got->data, std::string_view(sub[2].data(), sub[2].size())) << in;
    }
}

// last carries the most recent own timestamp across calls. A line without one takes it, and an
// out-of-range time sets it to 0 for the lines that follow.
TEST(LineParsing, LinesWithoutOwnTimestampInheritTheLastOne) {
    Guarded<SearchSvc> svc(std::in_place, std::vector<std::shared_ptr<Search>>{}, WorkerSender{});
    std::optional<std::int64_t> last;
    auto first = process_raw_log_data({"p", "c", "no time yet"}, last, svc);
    EXPECT_EQ(first->timestamp(), std::nullopt);
    auto far = process_raw_log_data({"p", "c", "2300-01-01T00:00:00.000000000Z far"}, last, svc);
    EXPECT_EQ(far->timestamp(), 0);
    ASSERT_TRUE(far->datetime());
    EXPECT_EQ(minute_of(*far->datetime()), 10413792000);
    auto cont = process_raw_log_data({"p", "c", "  at continuation"}, last, svc);
    EXPECT_EQ(cont->timestamp(), 0);
    EXPECT_FALSE(cont->datetime());
    auto own = process_raw_log_data({"p", "c", "2024-01-02T03:04:05.123456789Z x"}, last, svc);
    // Six fraction digits do not parse, so this line inherits the previous timestamp and keeps its
    // whole raw text as content.
    auto six = process_raw_log_data({"p", "c", "2024-01-02T03:04:06.123456Z y"}, last, svc);
    EXPECT_EQ(six->timestamp(), own->timestamp());
    EXPECT_EQ(six->content(), "2024-01-02T03:04:06.123456Z y");
    EXPECT_EQ(own->field("Pod"), "p");
    EXPECT_EQ(own->field("Container"), "c");
}

TEST(LineProcessing, SearchesTestTheWholeRawLine) {
    auto on_time = make_search("03:04");
    auto on_text = make_search("hello");
    auto other = make_search("nothing");
    // on_time matches only the timestamp text, so keeping it shows the raw line is searched.
    // live_searches keeps list order and drops the search that misses.
    Guarded<SearchSvc> svc(std::in_place, std::vector<std::shared_ptr<Search>>{on_time, other, on_text}, WorkerSender{});
    std::optional<std::int64_t> last;
    auto line = process_raw_log_data({"p", "c", "2024-01-02T03:04:05.123456789Z hello"}, last, svc);
    auto live = line->live_searches();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0], on_time);
    EXPECT_EQ(live[1], on_text);
}

// Several searches are asked in one pass; the answer must be the one each
// search gives alone, in list order, and follow changes of the list.
TEST(LineProcessing, SeveralSearchesAnswerAsEachAlone) {
    // The patterns mix case-insensitive groups, anchors, named groups and ones that match the
    // empty string. A combined pass must still give what each pattern's is_match gives.
    const std::vector<std::string> patterns = {
        R"(.*\s((?i)error|fatal|failed(?-i))\s.*)", R"(.*\s((?i)warn(?-i))\s.*)", R"(^2024)", R"(x$)",
        R"((?<word>[a-z]+)=\d)", R"(a*)", R"(\A\z)"};
    const std::vector<std::string> lines = {
        "2024-01-02T03:04:05.123456789Z level ERROR here", "2024-01-02T03:04:05.123456789Z  Warn  x",
        "2024 no timestamp k=1", "", "noerror here", "text with a\nnewline warn x", "fatal failed",
        "2024-01-02T03:04:05.123456789Z \xC3\xA9 Failed \xFF"};
    std::vector<std::shared_ptr<Search>> all;
    for (const auto& p : patterns) all.push_back(make_search(p));
    // The whole list, then a shorter one and a reordered one on the same thread.
    std::vector<std::vector<std::shared_ptr<Search>>> lists = {all, {all[1], all[4]}, {all[4], all[0], all[6], all[2]}};
    for (const auto& list : lists) {
        Guarded<SearchSvc> svc(std::in_place, list, WorkerSender{});
        for (const auto& raw : lines) {
            std::vector<std::shared_ptr<Search>> want;
            for (const auto& s : list)
                if (s->regex->is_match(raw)) want.push_back(s);
            // A fresh last per line, so no earlier line lends it a timestamp.
            std::optional<std::int64_t> last;
            auto line = process_raw_log_data({"p", "c", raw}, last, svc);
            EXPECT_EQ(line->live_searches(), want) << raw << " with " << list.size() << " searches";
        }
    }
}

TEST(LineProcessing, TimelineAndFindings) {
    auto s = make_search("x");
    Guarded<SearchSvc> svc(std::in_place, std::vector<std::shared_ptr<Search>>{s}, WorkerSender{});
    // A new SearchSvc starts with an empty findings list for each search, but with no timeline
    // counts.
    EXPECT_TRUE(svc.read()->findings.at(s).empty());
    EXPECT_FALSE(svc.read()->timeline.counts.contains(s));

    std::optional<std::int64_t> last;
    auto a = process_raw_log_data({"p", "c", "2024-01-02T03:04:05.000000000Z x1"}, last, svc);
    auto b = process_raw_log_data({"p", "c", "continuation x2"}, last, svc);
    auto c = process_raw_log_data({"p", "c", "2024-01-02T03:05:59.999999999Z none"}, last, svc);
    for (auto& l : {a, b, c}) process_log_data(l, svc);
    auto r = svc.read();
    // Both stamped lines add their minute. 03:04:05 floors to 1704164640, and 03:05:59.999999999
    // floors to 1704164700, sixty seconds later. c matches nothing, yet its minute is listed.
    EXPECT_EQ(r->timeline.minutes, (std::unordered_set<Minute>{1704164640, 1704164700}));
    // The continuation line matched but has no date-time of its own: not counted.
    EXPECT_EQ(r->timeline.counts.at(s), (std::unordered_map<Minute, std::int32_t>{{1704164640, 1}}));
    ASSERT_EQ(r->findings.at(s).size(), 2u);
    // Findings are compared with get(), in the order the lines were processed.
    EXPECT_EQ(r->findings.at(s)[0], a.get());
    EXPECT_EQ(r->findings.at(s)[1], b.get());
}

TEST(LineProcessing, DeadSearchReferencesAreLogged) {
    auto s = make_search("x");
    Guarded<SearchSvc> svc(std::in_place, std::vector<std::shared_ptr<Search>>{s}, WorkerSender{});
    std::optional<std::int64_t> last;
    auto line = process_raw_log_data({"p", "c", "2024-01-02T03:04:05.000000000Z x"}, last, svc);
    // With the search gone from the service and its last shared_ptr dropped, the line refers to a
    // search that no longer exists.
    svc.write()->searches.clear();
    svc.write()->findings.clear();
    s.reset();
    LogCapture capture;
    process_log_data(line, svc);
    // Each of the two messages is expected exactly once, and no findings entry comes back for the
    // dead search.
    EXPECT_EQ(capture.count("Could not upgrade search reference"), 1u);
    EXPECT_EQ(capture.count("Cloud not upgrade search reference"), 1u);
    EXPECT_TRUE(svc.read()->findings.empty());
}

TEST(LineProcessing, CustomColumnsKeepFieldsOfGroupsThatDidNotTakePart) {
    // level is required, code sits in an optional group, and the unnamed group needs a whitespace
    // character after them.
    auto re = regex("(?<level>INFO|ERROR)(?: code=(?<code>\\d+))?(\\s)");
    auto line = LogData::make(std::nullopt, "ERROR code=7 boom", std::nullopt, nullptr);
    extract_custom_column_data(*line, *re);
    EXPECT_EQ(line->field("level"), "ERROR");
    EXPECT_EQ(line->field("code"), "7");
    EXPECT_EQ(line->fields().size(), 4u);  // Pod, Container, level, code; the unnamed group adds nothing

    // A later match without "code" leaves the earlier value in place.
    auto other = LogData::make(std::nullopt, "INFO plain", std::nullopt, nullptr);
    set_field(*other, "code", "old");
    extract_custom_column_data(*other, *re);
    EXPECT_EQ(other->field("level"), "INFO");
    EXPECT_EQ(other->field("code"), "old");

    // debug matches neither alternative, so only Pod and Container remain, which a line has even
    // with a null stream.
    auto nomatch = LogData::make(std::nullopt, "debug", std::nullopt, nullptr);
    extract_custom_column_data(*nomatch, *re);
    EXPECT_EQ(nomatch->fields().size(), 2u);
}
