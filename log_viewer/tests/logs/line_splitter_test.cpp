#include <gtest/gtest.h>

#include "logs/line_splitter.h"

#include "base/utf8.h"

namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t max_line = MAX_LINE_BYTES,
                               bool flush = true) {
    LineSplitter s(max_line);
    std::vector<std::string> out;
    auto sink = [&](std::string_view l) { out.emplace_back(l); };
    for (const auto& c : chunks) s.feed(c, sink);
    if (flush) s.flush(sink);
    return out;
}

bool valid_utf8(std::string_view s) {
    std::string again;
    utf8::append_lossy(again, s);
    return again == s;
}

}  // namespace

TEST(LineSplitting, LineFeedsCarriageReturnsAndChunks) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"plain", {"a\nb\n"}, {"a", "b"}},
        {"CR before LF removed", {"a\r\nb\r\n"}, {"a", "b"}},
        {"CR elsewhere kept", {"a\rb\n\r\r\n"}, {"a\rb", "\r"}},
        {"CR and LF in different chunks", {"a\r", "\nb"}, {"a", "b"}},
        {"empty lines kept", {"\n\nx\n"}, {"", "", "x"}},
        {"unterminated rest at the end", {"a\nrest"}, {"a", "rest"}},
        {"line across chunks", {"ab", "c", "d\ne"}, {"abcd", "e"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.want) << c.what;
}

TEST(LineSplitting, InvalidUtf8IsReplacedNeverDropped) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"lone continuation", {"a\x80z\n"}, {"a" + R + "z"}},
        {"bad lead byte", {"\xFF\n"}, {R}},
        {"truncated sequence before LF", {"x\xE2\x82\n"}, {"x" + R}},
        {"overlong encoding", {"\xC0\xAF\n"}, {R + R}},
        {"surrogate", {"\xED\xA0\x80\n"}, {R + R + R}},
        {"valid multibyte kept", {"\xE2\x82\xAC \xF0\x9F\x98\x80\n"}, {"\xE2\x82\xAC \xF0\x9F\x98\x80"}},
        {"sequence split across chunks", {"\xE2", "\x82", "\xAC\n"}, {"\xE2\x82\xAC"}},
        {"truncated at the very end", {"ok\xF0\x9F"}, {"ok" + R}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.want) << c.what;
}

TEST(LineSplitting, LongLinesComeInPiecesAtCharacterBoundaries) {
    // A small limit shows the rule; the real one is 1 MiB.
    const std::string euro = "\xE2\x82\xAC";
    auto pieces = split({"abcdefghij" + euro + "kl\n"}, 11);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "abcdefghij");  // the euro sign would cross the limit
    EXPECT_EQ(pieces[1], euro + "kl");

    // A line of exactly the limit plus CR LF is one line, without an empty piece.
    EXPECT_EQ(split({std::string(11, 'x') + "\r", "\n"}, 11), std::vector<std::string>{std::string(11, 'x')});

    // The real limit, fed in small chunks with no line feed: memory stays bounded.
    LineSplitter s;
    std::vector<std::size_t> sizes;
    std::string chunk(4096, 'y');
    chunk[100] = '\xC3';
    chunk[101] = '\xA9';
    std::size_t total = 0;
    auto sink = [&](std::string_view l) {
        EXPECT_TRUE(valid_utf8(l));
        sizes.push_back(l.size());
        total += l.size();
    };
    for (int i = 0; i < 300; ++i) s.feed(chunk, sink);
    s.feed("\n", sink);
    EXPECT_EQ(total, 4096u * 300u);
    ASSERT_EQ(sizes.size(), 2u);
    for (auto n : sizes) EXPECT_LE(n, MAX_LINE_BYTES);
}

// With a piece prefix (the log endpoint's timestamp) the limit counts what
// follows it, and every piece carries it; the pieces of a cut line are told once.
TEST(LineSplitting, PiecesOfALongLineCarryItsPrefix) {
    auto split_prefixed = [](const std::vector<std::string>& chunks, std::size_t& pieces) {
        LineSplitter s(4);
        s.set_piece_prefix([](std::string_view head) {
            const auto blank = head.find(' ');
            return head.rfind("TS", 0) == 0 && blank != std::string_view::npos ? blank + 1 : 0;
        });
        std::vector<std::string> out;
        auto sink = [&](std::string_view l) { out.emplace_back(l); };
        for (const auto& c : chunks) s.feed(c, sink);
        s.flush(sink);
        pieces = s.take_split_pieces();
        EXPECT_EQ(s.take_split_pieces(), 0u);
        return out;
    };
    std::size_t pieces = 0;
    EXPECT_EQ(split_prefixed({"TS1 abcd\nTS2 ab\n"}, pieces), (std::vector<std::string>{"TS1 abcd", "TS2 ab"}));
    EXPECT_EQ(pieces, 0u);
    EXPECT_EQ(split_prefixed({"TS1 abcdefghij\n"}, pieces), (std::vector<std::string>{"TS1 abcd", "TS1 efgh", "TS1 ij"}));
    EXPECT_EQ(pieces, 3u);
    // Fed byte by byte, the line is cut the same way.
    std::vector<std::string> bytes;
    for (char c : std::string("TS9 abcdefghi\r\nx\n")) bytes.emplace_back(1, c);
    EXPECT_EQ(split_prefixed(bytes, pieces), (std::vector<std::string>{"TS9 abcd", "TS9 efgh", "TS9 i", "x"}));
    // Without a prefix the whole line counts.
    EXPECT_EQ(split_prefixed({"abcdef\n"}, pieces), (std::vector<std::string>{"abcd", "ef"}));
}
