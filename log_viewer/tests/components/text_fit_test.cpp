// Cutting a text to a width: the longest prefix of whole characters, found
// with a logarithmic number of measurements, and kept between frames.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "components/util.h"
#include "ui_support/headless.h"

namespace {

// One point per byte-long character, two per longer one.
float width_of(std::string_view s) {
    // "a" + "é" + "b" measures 1 + 2 + 1 = 4 points; utf8::char_length steps over whole
    // characters.
    float w = 0;
    for (std::size_t i = 0; i < s.size(); i += utf8::char_length(s, i)) w += utf8::char_length(s, i) == 1 ? 1.0f : 2.0f;
    return w;
}

TEST(UtilFittingPrefix, TakesTheLongestPrefixOfWholeCharacters) {
    struct Case {
        std::string text;
        float width;
        std::size_t bytes;
    };
    const std::string e = "\xC3\xA9";        // é, two bytes
    const std::string euro = "\xE2\x82\xAC";  // €, three bytes
    for (const Case& c : {
             // "é" × 3 at width 3.9: one é measures 2 and two measure 4 > 3.9, so 2 bytes fit.
             // "a€b" at 2.5: "a€" measures 3, so only "a" (1 byte) fits.
             Case{"", 0, 0},
             Case{"abc", 3, 3},          // fits whole
             Case{"abcdef", 3.5f, 3},
             Case{"abcdef", 0, 0},       // not even the first character
             Case{"a" + e + "b", 2, 1},  // never half of é
             Case{e + e + e, 4, 4},
             Case{e + e + e, 3.9f, 2},
             Case{"a" + euro + "b", 2.5f, 1},
             Case{"a" + euro + "b", 3, 4},
         }) {
        EXPECT_EQ(util::fitting_prefix(c.text, c.width, width_of), c.bytes) << c.text << " " << c.width;
    }
}

TEST(UtilFittingPrefix, AgreesWithTheLinearCutInLogarithmicMeasurements) {
    std::string text;
    // Every seventh character is é and every other eleventh is €; the text is 3000 + 429 + 2 × 234
    // = 3897 bytes long.
    for (int i = 0; i < 3000; ++i) text += i % 7 == 0 ? "\xC3\xA9" : i % 11 == 0 ? "\xE2\x82\xAC" : "x";
    // ceil(log2(3897)) = 12, so at most 14 measurements are allowed per width.
    const int limit = static_cast<int>(std::ceil(std::log2(text.size()))) + 2;
    for (float width : {0.0f, 1.0f, 17.5f, 200.0f, 1999.0f, 3300.0f}) {
        // The reference cut grows the prefix one whole character at a time and stops before the
        // first one that would overflow.
        std::size_t linear = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t next = at + utf8::char_length(text, at);
            if (width_of(std::string_view(text).substr(0, next)) > width) break;
            linear = at = next;
        }
        int measured = 0;
        const std::size_t got = util::fitting_prefix(text, width, [&](std::string_view s) {
            ++measured;
            return width_of(s);
        });
        EXPECT_EQ(got, linear) << width;
        EXPECT_LE(measured, limit) << width;
    }
}

TEST(UtilTextFit, CutsInTheCurrentFontAndAgainWhenTheFontSizeChanges) {
    HeadlessImGui ui;
    const std::string text(400, 'W');
    util::TextFit fit;
    std::string normal, larger;
    ui.frame([&] {
        ImGui::Begin("w");
        // The cut must fit within 200 points, and one more 'W' must not fit, so it is the longest
        // prefix that fits.
        normal = fit.fit(text, 200);
        EXPECT_LE(ImGui::CalcTextSize(normal.c_str()).x, 200);
        EXPECT_GT(ImGui::CalcTextSize((normal + "W").c_str()).x, 200);
        // size() reports the measured size of the text from the last fit.
        EXPECT_FLOAT_EQ(fit.size().x, ImGui::CalcTextSize(normal.c_str()).x);
        ImGui::SetWindowFontScale(2.0f);
        larger = fit.fit(text, 200);
        ImGui::End();
    });
    // At double scale the same 200 points hold fewer characters, so a fit of the same text must
    // cut again rather than reuse the earlier result.
    EXPECT_LT(larger.size(), normal.size());
    EXPECT_GT(larger.size(), 0u);
}

}  // namespace
