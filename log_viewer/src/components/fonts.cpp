#include "components/fonts.h"

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include <imgui.h>
#include <imgui_freetype.h>

#include "platform/assets.h"

namespace fonts {
namespace {

// Ranges ImGui keeps pointers to: static, zero-terminated. The FreeType
// builder packs only the code points a font actually has.
constexpr ImWchar TEXT_RANGES[] = {
    0x0020, 0x052F,  // Latin, Latin Extended, IPA, Greek, Cyrillic
    0x1E00, 0x1FFF,  // Latin Extended Additional, Greek Extended
    0x2000, 0x22FF,  // punctuation, currency, letterlike, arrows, maths
    0x2400, 0x25FF,  // control pictures, box drawing, shapes
    0xFB00, 0xFB06,  // ligatures
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
constexpr ImWchar ICON_RANGES[] = {0xE000, 0xEE82, 0};
// Symbols missing from Inter: the search marker, the check mark of pod
// states and the replacement character.
constexpr ImWchar MARKER_RANGES[] = {0x23FA, 0x23FA, 0x2714, 0x2714, 0xFFFD, 0xFFFD, 0};

struct Face {
    std::span<const unsigned char> data;
    const ImWchar* ranges;
};

Face inter() { return {assets::inter(), TEXT_RANGES}; }
Face mono_latin() { return {assets::mono_latin(), TEXT_RANGES}; }
Face mono_latin_ext() { return {assets::mono_latin_ext(), TEXT_RANGES}; }
Face phosphor() { return {assets::phosphor(), ICON_RANGES}; }
Face phosphor_fill() { return {assets::phosphor_fill(), ICON_RANGES}; }
Face marker() { return {assets::symbols(), MARKER_RANGES}; }

std::vector<Face> faces_of(Family family) {
    switch (family) {
        case Family::Proportional: return {inter(), phosphor(), marker()};
        case Family::Monospace: return {mono_latin(), mono_latin_ext(), inter(), marker()};
        case Family::Phosphor: return {phosphor(), inter(), marker()};
        case Family::PhosphorFill: return {phosphor_fill(), inter(), marker()};
    }
    return {};
}

struct Built {
    Family family;
    float size;
    ImFont* font;
};

constexpr std::array<std::pair<Family, float>, 8> BUILT_SIZES = {{
    {Family::Proportional, 12.0f},  // first: the default font
    {Family::Proportional, 9.0f},
    {Family::Proportional, 14.0f},
    {Family::Proportional, 16.0f},
    {Family::Monospace, 13.0f},
    {Family::Phosphor, 12.0f},
    {Family::Phosphor, 14.0f},
    {Family::PhosphorFill, 14.0f},
}};

std::vector<Built> g_built;
float g_zoom = 1.0f;
// The atlas the fonts were built into; fonts of any other (a destroyed
// context's) are never handed out.
const ImFontAtlas* g_atlas = nullptr;

bool in_current_atlas(ImFont* font) {
    if (!font || !g_atlas || !ImGui::GetCurrentContext()) return false;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return atlas == g_atlas && atlas->Fonts.contains(font);
}

ImFont* add_family(ImFontAtlas& atlas, Family family, float pixels) {
    ImFont* font = nullptr;
    bool first = true;
    for (const Face& face : faces_of(family)) {
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // embedded, static data
        cfg.MergeMode = !first;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        auto* data = const_cast<unsigned char*>(face.data.data());
        ImFont* f = atlas.AddFontFromMemoryTTF(data, static_cast<int>(face.data.size()), pixels, &cfg, face.ranges);
        if (first) font = f;
        first = false;
    }
    return font;
}

}  // namespace

float text_size(TextStyle style) {
    switch (style) {
        case TextStyle::Small: return 9.0f;
        case TextStyle::Body: return 12.0f;
        case TextStyle::Button: return 12.0f;
        case TextStyle::Monospace: return 13.0f;
        case TextStyle::Heading: return 16.0f;
    }
    return 12.0f;
}

ImFont* get(Family family, float size) {
    ImFont* best = nullptr;
    float best_diff = 0.0f;
    for (const Built& b : g_built) {
        if (b.family != family) continue;
        float diff = std::fabs(b.size - size);
        if (!best || diff < best_diff) {
            best = b.font;
            best_diff = diff;
        }
    }
    return in_current_atlas(best) ? best : nullptr;
}

ImFont* get(TextStyle style) {
    return get(style == TextStyle::Monospace ? Family::Monospace : Family::Proportional, text_size(style));
}

void build(ImGuiIO& io, float zoom) {
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    g_built.clear();
    g_zoom = zoom;
    g_atlas = &atlas;
    for (auto [family, size] : BUILT_SIZES) g_built.push_back({family, size, add_family(atlas, family, size * zoom)});
    atlas.Build();
    io.FontDefault = g_built.front().font;
    io.FontGlobalScale = 1.0f / zoom;
}

float built_zoom() { return g_zoom; }

}  // namespace fonts
