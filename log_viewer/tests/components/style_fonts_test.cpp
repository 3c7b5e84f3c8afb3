#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "components/fonts.h"
#include "components/style.h"
#include "ui_support/headless.h"

namespace {

bool has_glyph(ImFont* font, ImWchar c) { return font && font->FindGlyphNoFallback(c) != nullptr; }

ImU32 u32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

bool same_colors(const ImGuiStyle& a, const ImGuiStyle& b) {
    return std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0;
}

// Phosphor code points the views draw.
constexpr ImWchar ICONS[] = {0xE03E, 0xE08E, 0xE094, 0xE0AA, 0xE0EA, 0xE0EC, 0xE150, 0xE184, 0xE1CA, 0xE1D8,
                             0xE248, 0xE266, 0xE270, 0xE2CE, 0xE30C, 0xE310, 0xE3AE, 0xE46A, 0xE4A6, 0xE4A8,
                             0xE4AA, 0xE4F6, 0xE4F8, 0xE518, 0xE6B6, 0xE6EE, 0xEAE2, 0xEC54};
// Latin, Latin-1, Latin Extended-A/B, a replacement character.
constexpr ImWchar TEXT[] = {'A', 'z', '0', '~', 0x00E9, 0x00DF, 0x0142, 0x0150, 0x0161, 0x01B0, 0x0219, 0xFFFD};

}  // namespace

TEST(StyleFonts, EveryFamilyHoldsTheGlyphsTheViewsDraw) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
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
    // Fixed pitch across Latin and Latin Extended (both Roboto Mono subsets).
    const float w = mono->FindGlyphNoFallback('i')->AdvanceX;
    for (ImWchar ch : {ImWchar('W'), ImWchar('.'), ImWchar(0x0142), ImWchar(0x0150)})
        EXPECT_FLOAT_EQ(mono->FindGlyphNoFallback(ch)->AdvanceX, w) << std::hex << ch;
    EXPECT_NE(body->FindGlyphNoFallback('i')->AdvanceX, body->FindGlyphNoFallback('W')->AdvanceX);
    // Greek is not in the Roboto Mono subsets: it comes from the fallback.
    EXPECT_TRUE(has_glyph(mono, 0x03A9));
}

TEST(StyleFonts, IconInsideProportionalTextRendersAsTheIcon) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    ImFont* body = fonts::get(fonts::TextStyle::Body);
    const ImFontGlyph* icon = body->FindGlyph(0xE4F6);
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(icon, body->FallbackGlyph);
    EXPECT_TRUE(icon->Visible);
}

TEST(StyleFonts, BothStylesCarryTheirColours) {
    const ImGuiStyle dark = style::dark_style();
    const ImGuiStyle light = style::light_style();
    struct Case {
        const char* name;
        ImU32 actual, expected;
    };
    const Case cases[] = {
        {"dark text", u32(dark.Colors[ImGuiCol_Text]), IM_COL32(200, 200, 200, 255)},
        {"dark window", u32(dark.Colors[ImGuiCol_WindowBg]), IM_COL32(26, 26, 26, 255)},
        {"dark text field", u32(dark.Colors[ImGuiCol_FrameBg]), IM_COL32(28, 27, 27, 255)},
        {"dark hovered", u32(dark.Colors[ImGuiCol_ButtonHovered]), IM_COL32(71, 71, 71, 255)},
        {"dark selection replaces the common one", u32(dark.Colors[ImGuiCol_Header]), IM_COL32(80, 80, 80, 255)},
        {"dark panel", u32(style::dark_extras().panel_bg), IM_COL32(22, 21, 21, 255)},
        {"dark hyperlink", u32(style::dark_extras().hyperlink), IM_COL32(70, 141, 198, 255)},
        {"light text", u32(light.Colors[ImGuiCol_Text]), IM_COL32(41, 41, 41, 255)},
        {"light text field", u32(light.Colors[ImGuiCol_FrameBg]), IM_COL32(239, 239, 239, 255)},
        {"light selection", u32(light.Colors[ImGuiCol_Header]), IM_COL32(210, 210, 210, 255)},
        {"light hyperlink", u32(style::light_extras().hyperlink), IM_COL32(0, 71, 128, 255)},
        {"no resize grip", u32(light.Colors[ImGuiCol_ResizeGrip]) >> IM_COL32_A_SHIFT, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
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
            style::SelectionColor blue;
            EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Header), style::SELECTION_BLUE);
            style::set_theme_preference(PelnoraTheme::Light);
        }
        ImGui::End();
    });
    ui.frame({});
    EXPECT_TRUE(same_colors(ImGui::GetStyle(), style::light_style()));
    int w = 0, h = 0;
    unsigned char* px = nullptr;
    ui.io().Fonts->GetTexDataAsAlpha8(&px, &w, &h);
    RecordProperty("atlas", std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(u32(style::extras().text_cursor), IM_COL32(0, 0, 0, 255));

    style::set_theme_preference(PelnoraTheme::Dark);
    ui.frame({});
    EXPECT_TRUE(same_colors(ImGui::GetStyle(), style::dark_style()));
    EXPECT_TRUE(same_colors(style::stored_style(PelnoraTheme::Light), style::light_style()));
}

TEST(StyleFonts, ZoomRebuildsTheAtlasAndKeepsLayoutInPoints) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    style::zoom_in();
    style::zoom_in();
    float font_size = 0;
    ui.frame([&] { font_size = ImGui::GetFontSize(); });
    EXPECT_FLOAT_EQ(style::zoom(), 1.2f);
    EXPECT_FLOAT_EQ(font_size, 12.0f);  // points
    EXPECT_FLOAT_EQ(fonts::get(fonts::TextStyle::Body)->FontSize, 12.0f * 1.2f);  // pixels, rasterised sharp
    EXPECT_TRUE(has_glyph(fonts::get(fonts::Family::Phosphor, 14), 0xE4F6));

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
