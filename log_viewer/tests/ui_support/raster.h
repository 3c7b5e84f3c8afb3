#pragma once
// Pixels of headless frames: a software rasteriser of ImGui's draw data that
// draws as the OpenGL3 backend does (triangles with per-vertex colour times
// the font atlas sampled bilinearly, straight-alpha blending, one scissor
// rectangle per command), so look tests measure what a user would see
// without a display. Plus the contrast measures those tests use.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "settings/color.h"

namespace raster {

// Opaque RGB pixels, row by row from the top left.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Color32> pixels;

    Color32 at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // For a look at a failing test: PELNORA_TEST_SHOTS=dir writes each shot there.
    void save_if_asked(const std::string& name) const;
};

// The frame last rendered by the current context (ImGui::Render), drawn
// over `clear` with the current atlas' pixels.
Image render_last_frame(Color32 clear = Color32::from_rgb(0, 0, 0));

// A rectangle of whole pixels, [x0, x1) by [y0, y1).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    static PixelRect around(ImVec2 min, ImVec2 max);  // the pixels the rectangle covers
};

// The most frequent colour in `r`: the background of a text or a fill.
Color32 dominant(const Image& img, PixelRect r);
// The pixel of `r` that stands out most from `background`: a text's ink
// (its glyphs' cores are drawn at or near full colour).
Color32 ink(const Image& img, PixelRect r, Color32 background);
// The contrast ratio of that pixel against `background`.
float ink_contrast(const Image& img, PixelRect r, Color32 background);
// Equal within `tolerance` per channel: a glyph's core is not always drawn
// at full coverage.
::testing::AssertionResult near(Color32 a, Color32 b, int tolerance = 3);
// The median contrast ratio of the pixels on the rectangle's outermost ring
// against the pixels just outside it: how well a control's edge stands out.
float edge_contrast(const Image& img, PixelRect r);

}  // namespace raster
