// The font atlas baked at build time is the atlas the FreeType build makes:
// the same glyphs (code points, metrics, texture places), lookup tables,
// custom rectangles and pixels, so the program looks as it did when it
// rasterised its fonts at every start.
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "components/fonts.h"
#include "ui_support/headless.h"

namespace {

// The atlas of a context after `build`, as baked bytes, with the parts the
// bytes do not hold checked against each other.
struct Built {
    std::vector<unsigned char> bytes;
    int fonts = 0;
    int configs = 0;
};

void expect_whole(const ImFontAtlas& atlas) {
    ASSERT_TRUE(atlas.IsBuilt());
    ASSERT_NE(atlas.TexPixelsAlpha8, nullptr);
    for (const ImFont* font : atlas.Fonts) {
        EXPECT_EQ(font->ContainerAtlas, &atlas);
        ASSERT_NE(font->ConfigData, nullptr);
        EXPECT_EQ(font->ConfigData->DstFont, font);
        EXPECT_FALSE(font->ConfigData->MergeMode);
        EXPECT_FALSE(font->DirtyLookupTables);
        ASSERT_NE(font->FallbackGlyph, nullptr);
        EXPECT_EQ(font->FallbackGlyph->Codepoint, font->FallbackChar);
    }
    // The embedded data is neither copied nor owned (Clear() must not free it).
    for (const ImFontConfig& cfg : atlas.ConfigData) EXPECT_FALSE(cfg.FontDataOwnedByAtlas);
}

TEST(BakedFonts, TheCompiledAtlasIsTheFreeTypeBuild) {
    std::vector<unsigned char> rasterised;
    {
        HeadlessImGui ui;
        fonts::build_with_freetype(ui.io(), fonts::kBakedZoom);
        EXPECT_FALSE(fonts::built_from_baked());
        expect_whole(*ui.io().Fonts);
        rasterised = fonts::bake_atlas(*ui.io().Fonts, fonts::kBakedZoom);
    }
    const std::span<const unsigned char> compiled = fonts::baked_atlas();
    ASSERT_EQ(compiled.size(), rasterised.size());
    EXPECT_EQ(std::memcmp(compiled.data(), rasterised.data(), rasterised.size()), 0);
}

// Text of each family drawn in one frame: its vertices (places, UVs, colours).
std::vector<ImDrawVert> drawn_text(HeadlessImGui& ui) {
    std::vector<ImDrawVert> out;
    ui.frames(2, [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 200});
        ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("Pelnora 0123 \xc3\xa9\xce\xb1\xd0\x96 \xe2\x8f\xba \xee\x80\xbe \xe2\x98\xb0");
        ImGui::PushFont(fonts::get(fonts::TextStyle::Monospace));
        ImGui::TextUnformatted("level=info msg=\xe2\x80\xa6 \xef\xbf\xbd \xe1\xbb\x87");
        ImGui::PopFont();
        ImGui::PushFont(fonts::get(fonts::Family::Phosphor, 14));
        ImGui::TextUnformatted("\xee\x83\xaa\xee\x87\x98");
        ImGui::PopFont();
        ImGui::End();
    });
    const ImDrawData* dd = ImGui::GetDrawData();
    for (const ImDrawList* list : std::span(dd->CmdLists, dd->CmdListsCount))
        out.insert(out.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
    return out;
}

TEST(BakedFonts, RestoredAtlasEqualsTheRasterisedOne) {
    HeadlessImGui ui;
    ImGuiIO& io = ui.io();
    fonts::build_with_freetype(io, 1.0f);
    const std::vector<unsigned char> plain = fonts::bake_atlas(*io.Fonts, 1.0f);
    const std::vector<ImFontConfig> plain_configs(io.Fonts->ConfigData.begin(), io.Fonts->ConfigData.end());
    std::vector<int> plain_dst;
    for (const ImFontConfig& cfg : plain_configs) plain_dst.push_back(io.Fonts->Fonts.index_from_ptr(io.Fonts->Fonts.find(cfg.DstFont)));
    const int plain_default = io.Fonts->Fonts.index_from_ptr(io.Fonts->Fonts.find(io.FontDefault));
    const float plain_scale = io.FontGlobalScale;
    const std::vector<ImDrawVert> plain_text = drawn_text(ui);
    ASSERT_FALSE(plain_text.empty());

    fonts::build(io, 1.0f);
    ASSERT_TRUE(fonts::built_from_baked());
    const ImFontAtlas& b = *io.Fonts;
    expect_whole(b);
    EXPECT_EQ(fonts::bake_atlas(b, 1.0f), plain);

    // What the bytes do not hold: the configurations the fonts came from.
    ASSERT_EQ(static_cast<std::size_t>(b.ConfigData.Size), plain_configs.size());
    for (int i = 0; i < b.ConfigData.Size; ++i) {
        const ImFontConfig& x = plain_configs[static_cast<std::size_t>(i)];
        const ImFontConfig& y = b.ConfigData[i];
        EXPECT_EQ(x.FontData, y.FontData);
        EXPECT_EQ(x.FontDataSize, y.FontDataSize);
        EXPECT_EQ(x.SizePixels, y.SizePixels);
        EXPECT_EQ(x.GlyphRanges, y.GlyphRanges);
        EXPECT_EQ(x.MergeMode, y.MergeMode);
        EXPECT_EQ(plain_dst[static_cast<std::size_t>(i)], b.Fonts.index_from_ptr(b.Fonts.find(y.DstFont)));
    }
    EXPECT_EQ(plain_default, b.Fonts.index_from_ptr(b.Fonts.find(io.FontDefault)));
    EXPECT_EQ(plain_scale, io.FontGlobalScale);
    // And the same text is drawn the same.
    const std::vector<ImDrawVert> baked_text = drawn_text(ui);
    ASSERT_EQ(plain_text.size(), baked_text.size());
    EXPECT_EQ(std::memcmp(plain_text.data(), baked_text.data(), plain_text.size() * sizeof(ImDrawVert)), 0);
}

TEST(BakedFonts, StaleOrDamagedBytesAreRefused) {
    const std::span<const unsigned char> compiled = fonts::baked_atlas();
    ASSERT_FALSE(compiled.empty());
    HeadlessImGui ui;
    // Another zoom: the key does not match.
    EXPECT_FALSE(fonts::build_from(ui.io(), compiled, 1.5f));
    // A changed key (as from other fonts), a cut-off end, trailing bytes.
    std::vector<unsigned char> bytes(compiled.begin(), compiled.end());
    bytes[16] ^= 1;
    EXPECT_FALSE(fonts::build_from(ui.io(), bytes, 1.0f));
    bytes[16] ^= 1;
    EXPECT_FALSE(fonts::build_from(ui.io(), std::span(bytes).first(bytes.size() - 1), 1.0f));
    EXPECT_FALSE(fonts::build_from(ui.io(), std::span(bytes).first(100), 1.0f));
    bytes.push_back(0);
    EXPECT_FALSE(fonts::build_from(ui.io(), bytes, 1.0f));
    bytes.pop_back();
    EXPECT_TRUE(fonts::build_from(ui.io(), bytes, 1.0f));
    // A refused atlas leaves build() to rasterise; a zoom rebuild rasterises.
    fonts::build(ui.io(), 1.2f);
    EXPECT_FALSE(fonts::built_from_baked());
    expect_whole(*ui.io().Fonts);
    EXPECT_NE(fonts::get(fonts::TextStyle::Body), nullptr);
}

}  // namespace
