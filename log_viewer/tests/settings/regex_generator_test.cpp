#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "group_index.h"
#include "settings/regex_helper.h"

namespace {

// The group names of a generated expression, in order.
std::vector<std::string> groups_of(const GeneratedRegex& g) {
    std::vector<std::string> out;
    for (const std::string& n : g.compiled->group_names())
        if (!n.empty()) out.push_back(n);
    return out;
}

TEST(RegexGenerator, TableRowsAreFifteenAndCompile) {
    auto table = log_patterns();
    ASSERT_TRUE(table.ok()) << table.error().message;
    ASSERT_EQ(table->size(), 15u);
    EXPECT_STREQ((*table)[0].name, "Date");
    EXPECT_STREQ((*table)[5].name, "Level");
    EXPECT_TRUE((*table)[5].facet && (*table)[5].visible);
    EXPECT_STREQ((*table)[14].name, "Other");
}

TEST(RegexGenerator, ClassifiesTokens) {
    struct Case {
        const char* sample;
        std::vector<std::string> groups;  // Message included
    };
    const Case cases[] = {
        {"2024-05-01 12:00:00 INFO GET items done", {"Date", "Time", "Level", "HttpMethod", "String", "Message"}},
        // The bracketed run is one token, and a date by the first row matching inside it.
        {"[2024-05-01 12:00:00] INFO x y z", {"Date", "Level", "String", "String2", "String3", "Message"}},
        {"12 34 rest", {"Number", "Number2", "String", "Message"}},
        // A digit anywhere makes a number before a string.
        {"user1 did", {"Number", "String", "Message"}},
        {"01/02/2024 03.04.2024 1:05 x", {"Date", "Date2", "Number", "String", "Message"}},
        {"a@b.io 10.0.0.1 https://x.io/p 0xff [x] rest", {"Email", "IpAddress", "Url", "Hex", "Brackets", "Message"}},
        {"error: ~~ warn", {"Level", "Other", "Level2", "Message"}},
        // Only the first five tokens take part.
        {"a b c d e f g", {"String", "String2", "String3", "String4", "String5", "Message"}},
        // Unicode white space separates tokens too (U+3000).
        {"a\xE3\x80\x80" "b", {"String", "String2", "Message"}},
    };
    for (const Case& c : cases) {
        auto g = generate_regex({c.sample});
        ASSERT_TRUE(g.ok()) << c.sample << ": " << g.error().message;
        EXPECT_EQ(groups_of(*g), c.groups) << c.sample << " -> " << g->regex;
    }
}

TEST(RegexGenerator, BuildsTheExpressionTextAndFlags) {
    auto g = generate_regex({"2024-05-01 12:00:00 INFO GET items done"});
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g->regex,
              R"((?<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?<Time>\d{2}:\d{2}:\d{2}\S*)\s+)"
              R"((?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?<HttpMethod>GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH)\s+)"
              R"((?<String>\w+\S*)\s+(?<Message>.*))");
    EXPECT_EQ(g->compiled->source(), g->regex);
    const std::vector<RegexInfo> want = {{"Level", true, true}, {"HttpMethod", true, true}};
    EXPECT_EQ(g->infos, want);

    const std::string line = "2024-05-01 12:00:00 INFO GET items done";
    re2::StringPiece sub[7];
    ASSERT_TRUE(g->compiled->re().Match(line, 0, line.size(), re2::RE2::UNANCHORED, sub, 7));
    EXPECT_EQ(sub[group_index(*g->compiled, "Message")], "done");
}

TEST(RegexGenerator, EdgeTexts) {
    // No tokens: only the message group, which still compiles.
    for (const char* empty : {"", "   \t "}) {
        auto g = generate_regex({empty});
        ASSERT_TRUE(g.ok());
        EXPECT_EQ(g->regex, R"(\s+(?<Message>.*))");
        EXPECT_TRUE(g->infos.empty());
    }
    // The separator before Message needs white space after the last token.
    auto g = generate_regex({"a b c"});
    ASSERT_TRUE(g.ok());
    EXPECT_FALSE(g->compiled->is_match("a b c"));
    EXPECT_TRUE(g->compiled->is_match("a b c d"));
}

TEST(RegexGenerator, MostVotesWinAcrossSamples) {
    auto g = generate_regex({"12 x", "ab x", "34 x"});
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(groups_of(*g), (std::vector<std::string>{"Number", "String", "Message"}));
    // A tie goes to the earlier row of the table.
    auto tie = generate_regex({"ab x", "12 x"});
    ASSERT_TRUE(tie.ok());
    EXPECT_EQ(groups_of(*tie).front(), "Number");
}

}  // namespace
