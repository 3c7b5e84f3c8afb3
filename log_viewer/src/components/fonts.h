#pragma once
// The embedded fonts as font families and text styles.
//
// All sizes here are in points. The atlas is rasterised by FreeType at
// `zoom` pixels per point and drawn with io.FontGlobalScale = 1 / zoom, so
// ImGui::GetFontSize() and every layout stay in points while the window shell
// renders with a framebuffer scale of `zoom`: the whole interface scales and
// the glyphs stay sharp.
//
// Families, in lookup order (a code point missing from a font is taken from
// the next one):
//   Proportional  Inter Medium, Phosphor (icons U+E000..U+EE82), symbols from Symbola
//   Monospace     Roboto Mono (every subset: Latin, Latin Extended, Greek,
//                 Cyrillic, Cyrillic Extended, Vietnamese), Inter Medium, the symbols
//   Phosphor      Phosphor, Inter Medium, the symbols
//   PhosphorFill  Phosphor-Fill, Inter Medium, the symbols
// The symbols are the ones the program's texts use beyond the text fonts:
// U+23FA, U+2600..U+26FF (with the tooltip's U+2630 and U+26ED), U+2714.
// The toolkit's built-in bitmap font takes no part (it holds only ASCII).
//
// One atlas per process: build() replaces what the previous build made.
//
// The atlas at zoom 1 (every start) is baked at build time: the build runs
// build_with_freetype() once (tools/bake_fonts.cpp) and compiles the result
// into the program (baked_atlas()); build() at that zoom fills the atlas
// from it in a few milliseconds instead of rasterising 28k glyphs (most of
// a second). The baked atlas carries a key of what it was made from (the
// fonts' bytes and ranges, the sizes, the zoom, the toolkit's and FreeType's
// versions); one that does not match is not used. Other zooms rasterise.
#include <span>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImGuiIO;

namespace fonts {

enum class Family { Proportional, Monospace, Phosphor, PhosphorFill };
enum class TextStyle { Small, Body, Button, Monospace, Heading };

// Points: Small 9, Body 12, Button 12, Monospace 13, Heading 16.
float text_size(TextStyle style);

// The built font of `family` whose size is closest to `size` (points). Built:
// Proportional 9, 12, 14, 16; Monospace 13; Phosphor 12, 14; PhosphorFill 14.
// Null before the first build() and when the current ImGui context is not
// the one built for (PushFont(nullptr) then takes the default font).
ImFont* get(Family family, float size);
ImFont* get(TextStyle style);

// Clears io.Fonts and builds every family at `zoom` pixels per point
// (embedded data stays owned by the program): from the baked atlas at
// kBakedZoom when it matches, else with FreeType. Sets io.FontDefault to the
// Body font and io.FontGlobalScale to 1 / zoom. The caller uploads the
// texture (or, headless, just asks for the pixels). Call between frames.
void build(ImGuiIO& io, float zoom = 1.0f);
// The same, always rasterised with FreeType (what the baked atlas is made of).
void build_with_freetype(ImGuiIO& io, float zoom = 1.0f);

// The zoom of the last build, and whether it came from the baked atlas.
float built_zoom();
bool built_from_baked();

// The zoom the baked atlas is made for.
inline constexpr float kBakedZoom = 1.0f;
// The baked atlas compiled into the program (empty where none is).
std::span<const unsigned char> baked_atlas();
// The bytes of a baked atlas: `atlas` as build_with_freetype() at `zoom`
// left it, with the key of the fonts and sizes it was made from.
std::vector<unsigned char> bake_atlas(const ImFontAtlas& atlas, float zoom);
// Builds io.Fonts from baked bytes; false (io.Fonts cleared) when they are
// not a whole baked atlas of these fonts and sizes at this zoom.
bool build_from(ImGuiIO& io, std::span<const unsigned char> baked, float zoom);

}  // namespace fonts
