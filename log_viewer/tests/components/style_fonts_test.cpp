/*
 * Gathers every code point the program's sources put in string or character literals, or give as
 * `char32_t` hex numbers, and checks that the app's fonts hold a glyph for each. It also checks
 * that each font family and size holds the Latin text, icon and marker glyphs the views draw, and
 * that the monospace font keeps a fixed advance. Further tests cover the colours of both styles, a
 * theme switch asked for in mid-frame, zoom limits, and fonts after their context is gone. The
 * font tests first build a HeadlessImGui with the App look, so that fonts::get has fonts to hand
 * out.
 */
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "components/fonts.h"
#include "base/utf8.h"
#include "components/style.h"
#include "ui_support/headless.h"

namespace {

// A null font counts as lacking the glyph; FindGlyphNoFallback keeps a font's fallback glyph from
// passing for a missing character.
bool has_glyph(ImFont* font, ImWchar c) { return font && font->FindGlyphNoFallback(c) != nullptr; }

ImU32 u32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

// Compares the whole Colors array bitwise, so every colour must match exactly, not just closely.
bool same_colors(const ImGuiStyle& a, const ImGuiStyle& b) {
    return std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0;
}

// Phosphor code points the views draw.
constexpr ImWchar ICONS[] = {0xE03E, 0xE08E, 0xE094, 0xE0AA, 0xE0EA, 0xE0EC, 0xE150, 0xE184, 0xE1CA, 0xE1D8,
                             0xE248, 0xE266, 0xE270, 0xE2CE, 0xE30C, 0xE310, 0xE3AE, 0xE46A, 0xE4A6, 0xE4A8,
                             0xE4AA, 0xE4F6, 0xE4F8, 0xE518, 0xE6B6, 0xE6EE, 0xEAE2, 0xEC54};
// Latin, Latin-1, Latin Extended-A/B, a replacement character.
constexpr ImWchar TEXT[] = {'A', 'z', '0', '~', 0x00E9, 0x00DF, 0x0142, 0x0150, 0x0161, 0x01B0, 0x0219, 0xFFFD};

// The text of a C++ string or character literal's body, its escapes
// decoded: \xNN as a byte, \uXXXX and \UXXXXXXXX as UTF-8, \n and the
// like as themselves.
std::string unescape(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A lone backslash at the very end of the body has nothing to escape, so it is kept as it
        // is.
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        // `i` now rests on the escape letter, and `hex` advances it over the digits it takes.
        const char e = body[++i];
        auto hex = [&](std::size_t max) {
            std::size_t n = 0;
            unsigned long v = 0;
            while (n < max && i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1]))) {
                v = v * 16 + std::stoul(std::string(1, body[++i]), nullptr, 16);
                ++n;
            }
            return v;
        };
        if (e == 'x')
            out += static_cast<char>(hex(2));
        else if (e == 'u')
            utf8::append(out, static_cast<char32_t>(hex(4)));
        else if (e == 'U')
            utf8::append(out, static_cast<char32_t>(hex(8)));
        else if (e == 'n' || e == 't' || e == 'r' || e == '0')
            out += ' ';
        else
            out += e;
    }
    return out;
}

// Every code point of the program's own texts: the string and character
// literals of its sources (comments left out), and the glyphs given as
// numbers (`char32_t NAME = 0xE4F6`, `char32_t{0xEAE2}`).
std::set<char32_t> program_code_points() {
    std::set<char32_t> out;
    auto add_text = [&](const std::string& text) {
        for (std::size_t i = 0; i < text.size();) {
            char32_t c = 0;
            // `n` is the byte length of the character at `i`; 0 means the bytes there form no
            // valid UTF-8 character.
            const std::size_t n = utf8::decode(text, i, c);
            if (n == 0) {  // a stray byte on purpose (tests of bad input)
                ++i;
                continue;
            }
            // Control characters (below U+0020 and U+007F to U+009F) are left out, so the test
            // demands no glyph for them.
            if (c >= 0x20 && !(c >= 0x7F && c < 0xA0)) out.insert(c);
            i += n;
        }
    };
    // Captures the hex digits of `char32_t NAME = 0x...` or `char32_t{0x...`; `char32_t{0xEAE2}`
    // yields 0xEAE2.
    const std::regex number(R"(char32_t\s*(?:[A-Za-z_]\w*\s*=\s*|\{\s*)0x([0-9A-Fa-f]+))");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PELNORA_SOURCE_DIR)) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream buf;
        buf << in.rdbuf();
        const std::string src = buf.str();
        // The number pattern runs over the raw text before comments are skipped, so a match inside
        // a comment counts too.
        for (std::sregex_iterator m(src.begin(), src.end(), number), end; m != end; ++m)
            out.insert(static_cast<char32_t>(std::stoul((*m)[1].str(), nullptr, 16)));
        for (std::size_t i = 0; i < src.size(); ++i) {
            const char ch = src[i];
            // At the start of the file, a space stands in for the previous character, so no prefix
            // or digit test fires.
            const char prev = i ? src[i - 1] : ' ';
            if (ch == '/' && i + 1 < src.size() && src[i + 1] == '/') {
                // `i` lands on the newline; the loop's increment steps past it.
                i = src.find('\n', i);
                if (i == std::string::npos) break;
            } else if (ch == '/' && i + 1 < src.size() && src[i + 1] == '*') {
                i = src.find("*/", i + 2);
                if (i == std::string::npos) break;
                ++i;
            } else if (ch == '"' && prev == 'R') {
                const std::size_t open = src.find('(', i);
                const std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
                const std::size_t stop = src.find(close, open);
                add_text(src.substr(open + 1, stop - open - 1));
                i = stop + close.size() - 1;
            } else if (ch == '"' || ch == '\'') {
                // A quote after a digit separates digits (1'000'000).
                if (ch == '\'' && std::isalnum(static_cast<unsigned char>(prev)) && prev != 'U' && prev != 'u' &&
                    prev != 'L')
                    continue;
                // Scans to the matching quote, stepping two over each backslash so that an escaped
                // quote does not end the literal.
                std::size_t j = i + 1;
                while (j < src.size() && src[j] != ch) j += src[j] == '\\' ? 2 : 1;
                add_text(unescape(std::string_view(src).substr(i + 1, j - i - 1)));
                // `i` rests on the closing quote, and the loop's increment moves past it.
                i = j;
            }
        }
    }
    return out;
}

}  // namespace

TEST(StyleFonts, EveryCharacterOfTheProgramsTextsHasAGlyph) {
    // The App look gives fonts::get the app's fonts; a plain context yields none.
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    const std::set<char32_t> used = program_code_points();
    // The walk sees the texts: the markers of pods, containers, searches and
    // pod states, and the icons.
    for (char32_t c : {U'\u2630', U'\u26ED', U'\u23FA', U'\u2714', U'\uE4F6', U'A'}) EXPECT_TRUE(used.count(c)) << std::hex << unsigned(c);
    ImFont* body = fonts::get(fonts::TextStyle::Body);
    ImFont* icons = fonts::get(fonts::Family::Phosphor, 14);
    for (const char32_t c : used) {
        // ASSERT stops the test at the first code point that does not fit in a 16-bit ImWchar,
        // before the glyph checks run on a truncated value.
        ASSERT_LE(c, 0xFFFFu) << "ImWchar holds no glyph above U+FFFF";
        EXPECT_TRUE(has_glyph(body, ImWchar(c))) << "U+" << std::hex << unsigned(c);
        // Code points in the Private Use Area range checked here must also be in the Phosphor 14
        // font itself, not only in the body font.
        if (c >= 0xE000 && c <= 0xEE82) {
            EXPECT_TRUE(has_glyph(icons, ImWchar(c))) << "icon U+" << std::hex << unsigned(c);
        }
    }
}

TEST(StyleFonts, EveryFamilyHoldsTheGlyphsTheViewsDraw) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    // The flags say which glyph sets each family and size must hold; the monospace case is not
    // asked for the icons.
    struct Case {
        const char* name;
        fonts::Family family;
        float size;
        bool text, icons, marker;
    };
    const Case cases[] = {
        {"proportional body", fonts::Family::Proportional, 12, true, true, true},
        {"proportional heading", fonts::Family::Proportional, 16, true, true, true},
        {"monospace", fonts::Family::Monospace, 13, true, false, true},
        {"phosphor 14", fonts::Family::Phosphor, 14, true, true, false},
        {"phosphor 12", fonts::Family::Phosphor, 12, true, true, false},
        {"phosphor-fill", fonts::Family::PhosphorFill, 14, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImFont* f = fonts::get(c.family, c.size);
        ASSERT_NE(f, nullptr);
        // The font returned must be built at exactly the size asked for, so a font handed out at
        // another size fails.
        EXPECT_FLOAT_EQ(f->FontSize, c.size);
        if (c.text) {
            for (ImWchar ch : TEXT) EXPECT_TRUE(has_glyph(f, ch)) << std::hex << ch;
        }
        if (c.icons) {
            for (ImWchar ch : ICONS) EXPECT_TRUE(has_glyph(f, ch)) << std::hex << ch;
        }
        if (c.marker) {
            EXPECT_TRUE(has_glyph(f, 0x23FA));
            EXPECT_TRUE(has_glyph(f, 0x2714));
        }
    }
    // The default font is the body text style of the proportional family.
    EXPECT_EQ(ui.io().FontDefault, fonts::get(fonts::TextStyle::Body));
}

TEST(StyleFonts, MonospaceTextIsRobotoMonoAndFallsBack) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    ImFont* mono = fonts::get(fonts::TextStyle::Monospace);
    ImFont* body = fonts::get(fonts::TextStyle::Body);
    ASSERT_TRUE(mono && body);
    // Fixed pitch across every subset of Roboto Mono: Latin, Latin
    // Extended, Greek, Cyrillic, Cyrillic Extended, Vietnamese.
    const float w = mono->FindGlyphNoFallback('i')->AdvanceX;
    for (ImWchar ch : {ImWchar('W'), ImWchar('.'), ImWchar(0x0142), ImWchar(0x0150), ImWchar(0x03A9), ImWchar(0x03B1),
                       ImWchar(0x0416), ImWchar(0x044F), ImWchar(0x0462), ImWchar(0x04D8), ImWchar(0x1EA0)}) {
        ASSERT_TRUE(has_glyph(mono, ch)) << std::hex << ch;
        EXPECT_FLOAT_EQ(mono->FindGlyphNoFallback(ch)->AdvanceX, w) << std::hex << ch;
    }
    // A contrast check: in the proportional body font 'i' and 'W' differ, so equal widths above
    // really do come from the fixed pitch.
    EXPECT_NE(body->FindGlyphNoFallback('i')->AdvanceX, body->FindGlyphNoFallback('W')->AdvanceX);
    // What Roboto Mono lacks comes from the fallbacks: the symbols.
    EXPECT_TRUE(has_glyph(mono, 0x2630));
}

TEST(StyleFonts, IconInsideProportionalTextRendersAsTheIcon) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    ImFont* body = fonts::get(fonts::TextStyle::Body);
    // FindGlyph may return the fallback glyph, so the test also requires that the result is not
    // the fallback and is visible.
    const ImFontGlyph* icon = body->FindGlyph(0xE4F6);
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(icon, body->FallbackGlyph);
    EXPECT_TRUE(icon->Visible);
}

TEST(StyleFonts, BothStylesCarryTheirColours) {
    // The styles are built as plain values, so no ImGui context is needed.
    const ImGuiStyle dark = style::dark_style();
    const ImGuiStyle light = style::light_style();
    struct Case {
        const char* name;
        ImU32 actual, expected;
    };
    // The resize grip case keeps only the alpha byte (shifted down by IM_COL32_A_SHIFT), and 0
    // means fully transparent.
    const Case cases[] = {
        {"dark text", u32(dark.Colors[ImGuiCol_Text]), IM_COL32(200, 200, 200, 255)},
        {"dark window", u32(dark.Colors[ImGuiCol_WindowBg]), IM_COL32(26, 26, 26, 255)},
        {"dark text field", u32(dark.Colors[ImGuiCol_FrameBg]), IM_COL32(28, 27, 27, 255)},
        {"dark hovered", u32(dark.Colors[ImGuiCol_ButtonHovered]), IM_COL32(71, 71, 71, 255)},
        {"dark selection replaces the common one", u32(dark.Colors[ImGuiCol_Header]), IM_COL32(80, 80, 80, 255)},
        {"dark panel", u32(style::dark_extras().panel_bg), IM_COL32(22, 21, 21, 255)},
        {"light text", u32(light.Colors[ImGuiCol_Text]), IM_COL32(41, 41, 41, 255)},
        {"light text field", u32(light.Colors[ImGuiCol_FrameBg]), IM_COL32(239, 239, 239, 255)},
        {"light selection", u32(light.Colors[ImGuiCol_Header]), IM_COL32(210, 210, 210, 255)},
        {"no resize grip", u32(light.Colors[ImGuiCol_ResizeGrip]) >> IM_COL32_A_SHIFT, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
    // These metrics are shared: both styles must carry them.
    for (const ImGuiStyle* s : {&dark, &light}) {
        EXPECT_FLOAT_EQ(s->WindowRounding, 4.0f);
        EXPECT_FLOAT_EQ(s->ScrollbarSize, 8.0f);
        EXPECT_FLOAT_EQ(s->Colors[ImGuiCol_ScrollbarGrab].w, 0.3f);
    }
}

TEST(StyleFonts, ThemeSwitchesBetweenFramesAndKeepsBothStyles) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App, PelnoraTheme::Dark);
    EXPECT_EQ(u32(ImGui::GetStyle().Colors[ImGuiCol_Text]), IM_COL32(200, 200, 200, 255));
    EXPECT_EQ(u32(style::extras().panel_bg), IM_COL32(22, 21, 21, 255));

    // A switch asked for while a colour is pushed (as inside the Theme menu)
    // must not be undone by the pop.
    ui.frame([] {
        ImGui::Begin("w");
        {
            // SelectionColor pushes the blue selection colour for this scope and pops it at the
            // brace; the theme is switched while it is still pushed.
            style::SelectionColor blue;
            EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Header), style::SELECTION_BLUE);
            style::set_theme_preference(PelnoraTheme::Light);
        }
        ImGui::End();
    });
    // The switch takes effect on the next frame, where the whole colour array must then equal
    // light_style.
    ui.frame({});
    EXPECT_TRUE(same_colors(ImGui::GetStyle(), style::light_style()));
    int w = 0, h = 0;
    unsigned char* px = nullptr;
    // Building the texture data makes the atlas, and its size is recorded as a test property.
    ui.io().Fonts->GetTexDataAsAlpha8(&px, &w, &h);
    RecordProperty("atlas", std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(u32(style::extras().text_cursor), IM_COL32(0, 0, 0, 255));

    style::set_theme_preference(PelnoraTheme::Dark);
    ui.frame({});
    EXPECT_TRUE(same_colors(ImGui::GetStyle(), style::dark_style()));
    // After switching back to Dark, the stored Light style must still equal light_style, so
    // neither the switch nor the push left anything in it.
    EXPECT_TRUE(same_colors(style::stored_style(PelnoraTheme::Light), style::light_style()));
}

TEST(StyleFonts, ZoomRebuildsTheAtlasAndKeepsLayoutInPoints) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    style::zoom_in();
    style::zoom_in();
    float font_size = 0;
    ui.frame([&] { font_size = ImGui::GetFontSize(); });
    // Two zoom steps reach 1.2. Layout still sees a 12-point font, while the atlas font is
    // rasterised at 12 × 1.2 = 14.4 pixels.
    EXPECT_FLOAT_EQ(style::zoom(), 1.2f);
    EXPECT_FLOAT_EQ(font_size, 12.0f);  // points
    EXPECT_FLOAT_EQ(fonts::get(fonts::TextStyle::Body)->FontSize, 12.0f * 1.2f);  // pixels, rasterised sharp
    EXPECT_TRUE(has_glyph(fonts::get(fonts::Family::Phosphor, 14), 0xE4F6));

    // Thirty steps down hold at the lower limit of 0.2, and sixty steps up hold at 5.0; the upper
    // limit is read without a frame in between.
    for (int i = 0; i < 30; ++i) style::zoom_out();
    ui.frame({});
    EXPECT_FLOAT_EQ(style::zoom(), 0.2f);
    for (int i = 0; i < 60; ++i) style::zoom_in();
    EXPECT_FLOAT_EQ(style::zoom(), 5.0f);
}

TEST(StyleFonts, FontsOfADestroyedContextAreNeverHandedOut) {
    { HeadlessImGui app_look({1600, 800}, HeadlessImGui::Look::App); }
    HeadlessImGui plain;
    EXPECT_EQ(fonts::get(fonts::TextStyle::Body), nullptr);
    EXPECT_EQ(fonts::get(fonts::Family::Phosphor, 14), nullptr);
}
