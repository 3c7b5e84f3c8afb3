#include "components/fonts.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "base/log_targets.h"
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

// Each build names its fonts' configurations after its number: a font at
// the address of one of a destroyed context (memory used again) is not ours.
unsigned g_build_number = 0;
char g_build_name[40] = "";

bool in_current_atlas(ImFont* font) {
    if (!font || !g_atlas || !ImGui::GetCurrentContext()) return false;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return atlas == g_atlas && atlas->Fonts.contains(font) && font->ConfigData &&
           std::strcmp(font->ConfigData->Name, g_build_name) == 0;
}

ImFont* add_family(ImFontAtlas& atlas, Family family, float pixels) {
    ImFont* font = nullptr;
    bool first = true;
    for (const Face& face : faces_of(family)) {
        ImFontConfig cfg;
        std::memcpy(cfg.Name, g_build_name, sizeof cfg.Name);
        cfg.MergeMode = !first;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        // Embedded, static data, which the atlas must neither free nor copy:
        // ImGui 1.86 copies data it does not own into a buffer of its own
        // when it is added (29 faces, 30 MB a build), so it is added as owned
        // and then marked as not owned, which keeps Clear() from freeing it.
        cfg.FontDataOwnedByAtlas = true;
        auto* data = const_cast<unsigned char*>(face.data.data());
        ImFont* f = atlas.AddFontFromMemoryTTF(data, static_cast<int>(face.data.size()), pixels, &cfg, face.ranges);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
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

namespace {

// Adds every family at every built size to a cleared atlas, as both the
// FreeType build and the restore of the baked atlas start.
void add_families(ImGuiIO& io, float zoom) {
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    g_built.clear();
    g_zoom = zoom;
    g_atlas = &atlas;
    std::snprintf(g_build_name, sizeof g_build_name, "pelnora fonts %u", ++g_build_number);
    for (auto [family, size] : BUILT_SIZES) g_built.push_back({family, size, add_family(atlas, family, size * zoom)});
}

void finish(ImGuiIO& io, float zoom) {
    io.FontDefault = g_built.front().font;
    io.FontGlobalScale = 1.0f / zoom;
}

// The baked atlas, as bake_atlas() writes it: a header, the atlas's own
// fields, its custom rectangles, every font's fields and tables, the pixels.
// Native byte order and layouts: it is made by the same build that reads it.
constexpr char kMagic[8] = {'P', 'L', 'N', 'A', 'T', 'L', 'A', 'S'};
constexpr std::uint32_t kFormat = 1;

struct Header {
    char magic[8];
    std::uint32_t format;
    std::uint32_t font_count;
    std::uint64_t key;
    std::int32_t tex_width;
    std::int32_t tex_height;
    std::uint32_t rect_count;
    std::uint32_t uses_colors;
    std::int32_t pack_id_cursors;
    std::int32_t pack_id_lines;
    ImVec2 uv_scale;
    ImVec2 uv_white;
    ImVec4 uv_lines[IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1];
};

struct Rect {
    std::uint16_t width, height, x, y;
    std::uint32_t glyph_id;
    float advance_x;
    ImVec2 offset;
};

struct FontMeta {
    float fallback_advance_x, font_size, scale, ascent, descent;
    std::int32_t metrics_total_surface;
    std::int32_t fallback_glyph;  // index in the glyphs, -1 for none
    std::int16_t config_count;
    ImWchar fallback_char, ellipsis_char, dot_char;
    std::uint8_t used_4k_pages[sizeof(ImFont::Used4kPagesMap)];
    std::uint32_t glyph_count, advance_count, lookup_count;
};

// 64-bit FNV-1a over bytes, eight at a time (the fonts are megabytes).
class Key {
public:
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size >= 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, 8);
            mix(w);
            p += 8;
            size -= 8;
        }
        std::uint64_t tail = size;
        for (std::size_t i = 0; i < size; ++i) tail = (tail << 8) | p[i];
        mix(tail);
    }
    template <typename T>
    void value(const T& v) {
        add(&v, sizeof v);
    }
    std::uint64_t digest() const { return h_; }

private:
    void mix(std::uint64_t w) {
        h_ ^= w;
        h_ *= 0x100000001B3ull;
        h_ ^= h_ >> 29;
    }
    std::uint64_t h_ = 0xCBF29CE484222325ull;
};

// What the baked atlas was made from: the fonts' bytes and ranges, the
// sizes, the zoom, the toolkit's and FreeType's versions and the layouts
// stored. A baked atlas with another key is not used.
std::uint64_t inputs_key(float zoom) {
    Key k;
    k.value(kFormat);
    k.value(IMGUI_VERSION_NUM);
    k.value(FREETYPE_MAJOR);
    k.value(FREETYPE_MINOR);
    k.value(FREETYPE_PATCH);
    k.value(sizeof(ImFontGlyph));
    k.value(sizeof(ImWchar));
    k.value(sizeof(FontMeta));
    k.value(zoom);
    for (auto [family, size] : BUILT_SIZES) {
        k.value(family);
        k.value(size);
        for (const Face& face : faces_of(family)) {
            k.value(face.data.size());
            k.add(face.data.data(), face.data.size());
            for (const ImWchar* r = face.ranges; *r; ++r) k.value(*r);
        }
    }
    return k.digest();
}

class Writer {
public:
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    std::vector<unsigned char> take() { return std::move(out_); }

private:
    std::vector<unsigned char> out_;
};

class Reader {
public:
    explicit Reader(std::span<const unsigned char> in) : in_(in) {}
    template <typename T>
    bool value(T& v) {
        return bytes(&v, sizeof v);
    }
    bool bytes(void* out, std::size_t size) {
        if (size > in_.size() - at_) return false;
        std::memcpy(out, in_.data() + at_, size);
        at_ += size;
        return true;
    }
    template <typename T>
    bool vector(ImVector<T>& v, std::uint32_t count) {
        if (static_cast<std::size_t>(count) * sizeof(T) > in_.size() - at_) return false;
        v.resize(static_cast<int>(count));
        return bytes(v.Data, static_cast<std::size_t>(count) * sizeof(T));
    }
    bool done() const { return at_ == in_.size(); }

private:
    std::span<const unsigned char> in_;
    std::size_t at_ = 0;
};

// The atlas's font made from `font`'s first (not merged) configuration.
const ImFontConfig* first_config(const ImFontAtlas& atlas, const ImFont* font) {
    for (const ImFontConfig& cfg : atlas.ConfigData)
        if (cfg.DstFont == font && !cfg.MergeMode) return &cfg;
    return nullptr;
}

// Fills the atlas that add_families() made from the baked bytes, as
// Build() would have; false (the atlas half filled) when they do not fit.
bool restore(ImFontAtlas& atlas, std::span<const unsigned char> baked, float zoom) {
    Reader in(baked);
    Header h{};
    if (!in.value(h) || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.format != kFormat) return false;
    if (h.key != inputs_key(zoom) || static_cast<int>(h.font_count) != atlas.Fonts.Size) return false;
    if (h.tex_width <= 0 || h.tex_height <= 0 || h.tex_width > 16384 || h.tex_height > 16384) return false;
    atlas.CustomRects.resize(0);
    for (std::uint32_t i = 0; i < h.rect_count; ++i) {
        Rect r{};
        if (!in.value(r)) return false;
        ImFontAtlasCustomRect c;
        c.Width = r.width;
        c.Height = r.height;
        c.X = r.x;
        c.Y = r.y;
        c.GlyphID = r.glyph_id;
        c.GlyphAdvanceX = r.advance_x;
        c.GlyphOffset = r.offset;
        atlas.CustomRects.push_back(c);
    }
    for (ImFont* font : atlas.Fonts) {
        FontMeta m{};
        if (!in.value(m)) return false;
        if (!in.vector(font->Glyphs, m.glyph_count) || !in.vector(font->IndexAdvanceX, m.advance_count) ||
            !in.vector(font->IndexLookup, m.lookup_count))
            return false;
        if (m.fallback_glyph >= static_cast<std::int32_t>(m.glyph_count)) return false;
        font->FallbackAdvanceX = m.fallback_advance_x;
        font->FontSize = m.font_size;
        font->Scale = m.scale;
        font->Ascent = m.ascent;
        font->Descent = m.descent;
        font->MetricsTotalSurface = m.metrics_total_surface;
        font->FallbackGlyph = m.fallback_glyph < 0 ? nullptr : &font->Glyphs[m.fallback_glyph];
        font->ConfigDataCount = m.config_count;
        font->FallbackChar = m.fallback_char;
        font->EllipsisChar = m.ellipsis_char;
        font->DotChar = m.dot_char;
        std::memcpy(font->Used4kPagesMap, m.used_4k_pages, sizeof m.used_4k_pages);
        font->ContainerAtlas = &atlas;
        font->ConfigData = first_config(atlas, font);
        font->DirtyLookupTables = false;
        if (!font->ConfigData) return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(h.tex_width) * static_cast<std::size_t>(h.tex_height);
    auto* tex = static_cast<unsigned char*>(IM_ALLOC(pixels));
    if (!in.bytes(tex, pixels) || !in.done()) {
        IM_FREE(tex);
        return false;
    }
    atlas.TexPixelsAlpha8 = tex;
    atlas.TexWidth = h.tex_width;
    atlas.TexHeight = h.tex_height;
    atlas.TexPixelsUseColors = h.uses_colors != 0;
    atlas.PackIdMouseCursors = h.pack_id_cursors;
    atlas.PackIdLines = h.pack_id_lines;
    atlas.TexUvScale = h.uv_scale;
    atlas.TexUvWhitePixel = h.uv_white;
    std::memcpy(atlas.TexUvLines, h.uv_lines, sizeof h.uv_lines);
    atlas.TexReady = true;
    return true;
}

bool g_from_baked = false;

}  // namespace

void build_with_freetype(ImGuiIO& io, float zoom) {
    add_families(io, zoom);
    io.Fonts->Build();
    g_from_baked = false;
    finish(io, zoom);
}

bool build_from(ImGuiIO& io, std::span<const unsigned char> baked, float zoom) {
    if (baked.empty()) return false;
    add_families(io, zoom);
    if (!restore(*io.Fonts, baked, zoom)) {
        io.Fonts->Clear();
        g_built.clear();
        return false;
    }
    g_from_baked = true;
    finish(io, zoom);
    return true;
}

void build(ImGuiIO& io, float zoom) {
    const std::span<const unsigned char> baked = baked_atlas();
    if (zoom == kBakedZoom && !baked.empty()) {
        if (build_from(io, baked, zoom)) return;
        PLOG_WARN(log_target::APP, "The baked font atlas does not match the fonts; rasterising them");
    }
    build_with_freetype(io, zoom);
}

bool built_from_baked() { return g_from_baked; }

std::vector<unsigned char> bake_atlas(const ImFontAtlas& atlas, float zoom) {
    Writer out;
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.format = kFormat;
    h.font_count = static_cast<std::uint32_t>(atlas.Fonts.Size);
    h.key = inputs_key(zoom);
    h.tex_width = atlas.TexWidth;
    h.tex_height = atlas.TexHeight;
    h.rect_count = static_cast<std::uint32_t>(atlas.CustomRects.Size);
    h.uses_colors = atlas.TexPixelsUseColors ? 1 : 0;
    h.pack_id_cursors = atlas.PackIdMouseCursors;
    h.pack_id_lines = atlas.PackIdLines;
    h.uv_scale = atlas.TexUvScale;
    h.uv_white = atlas.TexUvWhitePixel;
    std::memcpy(h.uv_lines, atlas.TexUvLines, sizeof h.uv_lines);
    out.value(h);
    for (const ImFontAtlasCustomRect& c : atlas.CustomRects) {
        IM_ASSERT(c.Font == nullptr);  // no custom glyphs: their font is a pointer
        out.value(Rect{c.Width, c.Height, c.X, c.Y, c.GlyphID, c.GlyphAdvanceX, c.GlyphOffset});
    }
    for (const ImFont* font : atlas.Fonts) {
        FontMeta m{};
        m.fallback_advance_x = font->FallbackAdvanceX;
        m.font_size = font->FontSize;
        m.scale = font->Scale;
        m.ascent = font->Ascent;
        m.descent = font->Descent;
        m.metrics_total_surface = font->MetricsTotalSurface;
        m.fallback_glyph = font->FallbackGlyph ? static_cast<std::int32_t>(font->FallbackGlyph - font->Glyphs.Data) : -1;
        m.config_count = font->ConfigDataCount;
        m.fallback_char = font->FallbackChar;
        m.ellipsis_char = font->EllipsisChar;
        m.dot_char = font->DotChar;
        std::memcpy(m.used_4k_pages, font->Used4kPagesMap, sizeof m.used_4k_pages);
        m.glyph_count = static_cast<std::uint32_t>(font->Glyphs.Size);
        m.advance_count = static_cast<std::uint32_t>(font->IndexAdvanceX.Size);
        m.lookup_count = static_cast<std::uint32_t>(font->IndexLookup.Size);
        out.value(m);
        out.bytes(font->Glyphs.Data, sizeof(ImFontGlyph) * static_cast<std::size_t>(font->Glyphs.Size));
        out.bytes(font->IndexAdvanceX.Data, sizeof(float) * static_cast<std::size_t>(font->IndexAdvanceX.Size));
        out.bytes(font->IndexLookup.Data, sizeof(ImWchar) * static_cast<std::size_t>(font->IndexLookup.Size));
    }
    out.bytes(atlas.TexPixelsAlpha8,
              static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight));
    return out.take();
}

float built_zoom() { return g_zoom; }

}  // namespace fonts
