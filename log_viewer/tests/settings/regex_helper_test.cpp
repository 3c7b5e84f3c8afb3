/*
 * Exercises the regex wrapper. rewrite_named_groups turns (?<name> into (?P<name> only where it is
 * real group syntax. compile_regex keeps the user's text and exposes group names, with an empty
 * name at index 0 for the whole match. Compile errors come back as messages with nothing printed
 * to stderr, dot matches a whole UTF-8 character, and find_all collects non-overlapping match
 * spans.
 */
#include <gtest/gtest.h>

#include "group_index.h"
#include "settings/regex_helper.h"

namespace {

TEST(RegexHelper, RewritesNamedGroupsOnlyOutsideEscapesAndClasses) {
    struct Case {
        const char* source;
        const char* rewritten;
    };
    // Each case tests scanner state: a backslash escapes exactly one character, '[' opens a class
    // where a leading ']' or '^]' is literal and '[:name:]' nests, and \Q quotes text up to \E.
    const Case cases[] = {
        {"(?<level>\\w+)", "(?P<level>\\w+)"},
        {"(?P<a>x)(?<b>y)", "(?P<a>x)(?P<b>y)"},
        {"\\(?<x>", "\\(?<x>"},                  // escaped parenthesis: literal text
        {"[(?<x>]", "[(?<x>]"},                  // inside a class
        {"[]](?<a>b)", "[]](?P<a>b)"},           // ']' first in a class is literal
        {"[^]](?<a>b)", "[^]](?P<a>b)"},
        {"[[:alpha:]](?<a>b)", "[[:alpha:]](?P<a>b)"},
        {"(?<=a)(?<!b)", "(?<=a)(?<!b)"},        // lookbehind is left for RE2 to reject
        {"\\\\(?<a>b)", "\\\\(?P<a>b)"},         // an escaped backslash ends the escape
        {"\\Q(?<x>\\E(?<y>.)", "\\Q(?<x>\\E(?P<y>.)"},  // quoted literal text
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite_named_groups(c.source), c.rewritten) << c.source;
}

TEST(RegexHelper, CompilesUserSyntaxAndKeepsSourceText) {
    auto re = compile_regex("(?<ts>\\d+) (?<msg>.*)");
    ASSERT_TRUE(re.ok()) << re.error().message;
    EXPECT_EQ((*re)->source(), "(?<ts>\\d+) (?<msg>.*)");
    EXPECT_EQ((*re)->group_count(), 2);
    EXPECT_EQ((*re)->group_names(), (std::vector<std::string>{"", "ts", "msg"}));
    // group_index skips the unnamed entry 0, so msg at position 2 of group_names gives 2.
    EXPECT_EQ(group_index(**re, "msg"), 2);
    EXPECT_EQ(group_index(**re, "nope"), -1);
    EXPECT_TRUE((*re)->is_match("12 hello"));
    EXPECT_FALSE((*re)->is_match("hello"));
}

TEST(RegexHelper, RejectedPatternGivesEngineMessageWithoutStderr) {
    // Capturing stderr shows that failures are reported only through the returned error.
    testing::internal::CaptureStderr();
    auto bad = compile_regex("(unclosed");
    // Lookbehind passes through rewriting untouched (see the case above) and is refused when
    // compiled.
    auto look = compile_regex("(?<=a)b");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find("missing )"), std::string::npos) << bad.error().message;
    ASSERT_FALSE(look.ok());
    EXPECT_FALSE(look.error().message.empty());
    EXPECT_EQ(err, "");
}

TEST(RegexHelper, MatchesUtf8AsCharacters) {
    auto re = compile_regex("^.$");
    ASSERT_TRUE(re.ok());
    EXPECT_TRUE((*re)->is_match("\xc3\xa9"));  // one character, two bytes
}

TEST(RegexHelper, FindAllSpans) {
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char* pattern;
        const char* text;
        Spans spans;
    };
    // Spans are byte ranges [start, end). For a* in aab the match [0,2) comes first; the empty
    // match at 2 right after it is skipped; b cannot match, so the next match is the empty one at
    // 3. For the empty pattern, the step after 0 jumps the two-byte character to 2.
    const Case cases[] = {
        {"ab", "xxabyyabab", {{2, 4}, {6, 8}, {8, 10}}},
        {"aa", "aaa", {{0, 2}}},                     // non-overlapping
        {"x", "none", {}},
        {"a*", "aab", {{0, 2}, {3, 3}}},             // no empty match right after a match
        {"", "\xc3\xa9z", {{0, 0}, {2, 2}, {3, 3}}},  // empty matches step a whole character
        {"(?i)error", "ERROR error", {{0, 5}, {6, 11}}},
    };
    // out is reused across cases and starts non-empty, so each pass shows find_all replaces its
    // contents rather than appending.
    Spans out{{99, 99}};
    for (const auto& c : cases) {
        auto re = compile_regex(c.pattern);
        ASSERT_TRUE(re.ok()) << c.pattern;
        find_all(**re, c.text, out);
        EXPECT_EQ(out, c.spans) << c.pattern << " in " << c.text;
    }
}

}  // namespace
