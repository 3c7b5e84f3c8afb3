#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace {

// Every sequence the decoders of the program meet: the well-formed ones of
// each length and the ill-formed ones Unicode names (overlong, surrogate,
// past U+10FFFF, stray continuation, cut short).
TEST(Utf8, DecodesWellFormedAndRejectsIllFormedSequences) {
    struct Case {
        std::string bytes;
        std::size_t length;  // 0: ill-formed
        char32_t code_point;
        std::size_t subpart;  // bytes one U+FFFD replaces, when ill-formed
        bool incomplete;
    };
    const Case cases[] = {
        {"A", 1, U'A', 1, false},
        {"\xC3\xA9", 2, U'\u00e9', 1, false},
        {"\xEE\x82\x94", 3, U'\uE094', 1, false},
        {"\xF0\x9F\x98\x80", 4, U'\U0001F600', 1, false},
        {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF', 1, false},
        {"\xC0\xAF", 0, 0, 1, false},          // overlong '/'
        {"\xE0\x80\xAF", 0, 0, 1, false},      // overlong, three bytes
        {"\xED\xA0\x80", 0, 0, 1, false},      // surrogate U+D800
        {"\xF4\x90\x80\x80", 0, 0, 1, false},  // U+110000
        {"\x80", 0, 0, 1, false},              // stray continuation
        {"\xE2\x82", 0, 0, 2, true},           // cut short: more bytes may follow
        {"\xE2\x82x", 0, 0, 2, false},         // broken by an ASCII byte
        {"\xFF", 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::size_t subpart = 0;
        bool incomplete = false;
        EXPECT_EQ(utf8::sequence_length(c.bytes, 0, &subpart, &incomplete), c.length);
        char32_t cp = U'?';
        EXPECT_EQ(utf8::decode(c.bytes, 0, cp), c.length);
        if (c.length) {
            EXPECT_EQ(cp, c.code_point);
            EXPECT_EQ(utf8::encode(cp), c.bytes);
            EXPECT_TRUE(utf8::valid(c.bytes));
        } else {
            EXPECT_EQ(cp, U'?');
            EXPECT_EQ(subpart, c.subpart);
            EXPECT_EQ(incomplete, c.incomplete);
            EXPECT_FALSE(utf8::valid(c.bytes));
            EXPECT_EQ(utf8::char_length(c.bytes, 0), 1u);
        }
    }
}

TEST(Utf8, LengthAndBoundaries) {
    const std::string text = "a\xC3\xA9\xE2\x98\xB0\xF0\x9F\x98\x80\xFF";  // a é ☰ 😀 and a bad byte
    EXPECT_EQ(utf8::length(text), 5u);
    EXPECT_EQ(utf8::length(""), 0u);
    EXPECT_TRUE(utf8::is_boundary(text, 0));
    EXPECT_TRUE(utf8::is_boundary(text, 1));
    EXPECT_FALSE(utf8::is_boundary(text, 2));
    EXPECT_TRUE(utf8::is_boundary(text, text.size()));
    EXPECT_EQ(utf8::previous_boundary(text, 3), 1u);   // back over é
    EXPECT_EQ(utf8::previous_boundary(text, 10), 6u);  // back over the emoji
    EXPECT_EQ(utf8::previous_boundary(text, 0), 0u);
    EXPECT_TRUE(utf8::valid(""));
    EXPECT_FALSE(utf8::valid(text));
    EXPECT_TRUE(utf8::valid(text.substr(0, 10)));
}

}  // namespace
