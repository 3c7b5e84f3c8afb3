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
    0x0020, 0x052F,  // Latin, Latin Extended, IPA, combining marks, Greek, Cyrillic
    0x1C80, 0x1C88,  // Cyrillic Extended-C
    0x1E00, 0x1FFF,  // Latin Extended Additional (Vietnamese), Greek Extended
    0x2000, 0x22FF,  // punctuation, currency, letterlike, arrows, maths
    0x2400, 0x25FF,  // control pictures, box drawing, shapes
    0x2C60, 0x2C7F,  // Latin Extended-C
    0x2DE0, 0x2DFF,  // Cyrillic Extended-A
    0xA640, 0xA69F,  // Cyrillic Extended-B
    0xA720, 0xA7FF,  // Latin Extended-D
    0xFB00, 0xFB06,  // ligatures
    0xFE2E, 0xFE2F,  // combining Cyrillic titlo
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
constexpr ImWchar ICON_RANGES[] = {0xE000, 0xEE82, 0};
// Symbols missing from Inter and Roboto Mono that the program's own texts
// use: the search marker U+23FA, the miscellaneous symbols (the pod and
// container markers U+2630 and U+26ED of the tab tooltip among them), the
// check mark of pod states, the replacement character.
constexpr ImWchar SYMBOL_RANGES[] = {0x23FA, 0x23FA, 0x2600, 0x26FF, 0x2714, 0x2714, 0xFFFD, 0xFFFD, 0};

struct Face {
    std::span<const unsigned char> data;
    const ImWchar* ranges;
};

Face inter() { return {assets::inter(), TEXT_RANGES}; }
Face phosphor() { return {assets::phosphor(), ICON_RANGES}; }
Face phosphor_fill() { return {assets::phosphor_fill(), ICON_RANGES}; }
Face symbols() { return {assets::symbols(), SYMBOL_RANGES}; }

// Roboto Mono comes as one file per subset; merged, they are the whole font.
std::vector<Face> roboto_mono() {
    std::vector<Face> out;
    for (auto data : {assets::mono_latin(), assets::mono_latin_ext(), assets::mono_greek(), assets::mono_cyrillic(),
                      assets::mono_cyrillic_ext(), assets::mono_vietnamese()})
        out.push_back({data, TEXT_RANGES});
    return out;
}

std::vector<Face> faces_of(Family family) {
    switch (family) {
        case Family::Proportional: return {inter(), phosphor(), symbols()};
        case Family::Monospace: {
            std::vector<Face> faces = roboto_mono();
            faces.insert(faces.end(), {inter(), symbols()});
            return faces;
        }
        case Family::Phosphor: return {phosphor(), inter(), symbols()};
        case Family::PhosphorFill: return {phosphor_fill(), inter(), symbols()};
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
