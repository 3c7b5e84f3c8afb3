/*
 * Draws ImGui's last frame in software into an Image, then measures colours and contrast in it.
 * render_last_frame reads the draw data and the font atlas and fills a float RGBA target with the
 * clear colour. It turns each command's clip rectangle into a whole-pixel scissor box and passes
 * each index triple to triangle. triangle tests pixel centres with edge functions, interpolates
 * vertex colour and UV, samples the atlas bilinearly and blends. The float target becomes opaque
 * bytes only at the end. dominant, ink, edge_contrast and near read those Images, and
 * save_if_asked writes one as PNG when an environment variable names a directory.
 */
#include "ui_support/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <stb/stb_image_write.h>

#include "settings/color_util.h"

namespace raster {
namespace {

// Channels as floats in 0..1. The target keeps floats so that overlapping triangles are not
// rounded to bytes after each blend.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Reads red from the lowest byte and alpha from the highest. For example, 0xFF0000FF gives r=1,
// g=0, b=0, a=1.
Rgba unpack(ImU32 c) {
    return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
            float((c >> 24) & 0xFF) / 255.0f};
}

// A non-owning view of RGBA8 texels, row by row. A null rgba means "no texture".
struct Texture {
    int width = 0;
    int height = 0;
    const unsigned char* rgba = nullptr;

    // Out-of-range coordinates are clamped, so neighbours past an edge repeat the border texel.
    // Only sample calls this, and only when rgba is set.
    Rgba texel(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const unsigned char* p = rgba + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
    // GL_LINEAR with clamping to the edge.
    Rgba sample(float u, float v) const {
        // White leaves the interpolated vertex colour unchanged when it is multiplied in, so
        // untextured commands draw plain colour.
        if (!rgba) return {1, 1, 1, 1};
        // The half-texel shift puts texel centres on whole numbers. With width 4 and u=0.5, x=1.5,
        // x0=1 and fx=0.5, which mixes texels 1 and 2 equally.
        const float x = u * width - 0.5f, y = v * height - 0.5f;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - x0, fy = y - y0;
        const Rgba a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
        // Bilinear weights: along x within each row by fx, then between the two rows by fy. The
        // four weights sum to 1.
        auto mix = [&](float pa, float pb, float pc, float pd) {
            return (pa * (1 - fx) + pb * fx) * (1 - fy) + (pc * (1 - fx) + pd * fx) * fy;
        };
        return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
    }
};

// The frame being drawn: width*height float pixels, row by row from the top left.
struct Target {
    int width;
    int height;
    std::vector<Rgba> px;
};

// Twice the signed area of triangle a, b, p, computed in double. Its sign tells which side of the
// line a→b the point p lies on.
double edge(const ImVec2& a, const ImVec2& b, double px, double py) {
    return (double(b.x) - a.x) * (py - a.y) - (double(b.y) - a.y) * (px - a.x);
}

// One side of an edge owns the pixel centres that lie exactly on it, so the
// two triangles of a quad never blend a pixel twice.
bool owns_ties(const ImVec2& a, const ImVec2& b) { return b.y > a.y || (b.y == a.y && b.x > a.x); }

// Fills the pixels whose centres (x+0.5, y+0.5) lie inside the triangle, limited to the scissor
// box [sx0,sx1)×[sy0,sy1).
void triangle(Target& t, const Texture& tex, const ImDrawVert* v[3], int sx0, int sy0, int sx1, int sy1) {
    const ImDrawVert* p0 = v[0];
    const ImDrawVert* p1 = v[1];
    const ImDrawVert* p2 = v[2];
    double area = edge(p0->pos, p1->pos, p2->pos.x, p2->pos.y);
    // Degenerate triangles, such as collinear vertices, cover nothing and would divide by zero
    // below.
    if (area == 0) return;
    // After the swap, all three edge values are non-negative inside, whatever the input winding.
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
    const float min_x = std::min({p0->pos.x, p1->pos.x, p2->pos.x});
    const float max_x = std::max({p0->pos.x, p1->pos.x, p2->pos.x});
    const float min_y = std::min({p0->pos.y, p1->pos.y, p2->pos.y});
    const float max_y = std::max({p0->pos.y, p1->pos.y, p2->pos.y});
    // floor and ceil include partly covered pixels, and the loops stop before x1 and y1. With x
    // from 2.3 to 5.1, the columns visited are 2 to 5.
    const int x0 = std::max(sx0, int(std::floor(min_x))), x1 = std::min(sx1, int(std::ceil(max_x)));
    const int y0 = std::max(sy0, int(std::floor(min_y))), y1 = std::min(sy1, int(std::ceil(max_y)));
    const Rgba c0 = unpack(p0->col), c1 = unpack(p1->col), c2 = unpack(p2->col);
    // Each edge's tie ownership is decided once here, not for every pixel.
    const bool t12 = owns_ties(p1->pos, p2->pos), t20 = owns_ties(p2->pos, p0->pos), t01 = owns_ties(p0->pos, p1->pos);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            // w0 is the edge opposite p0, so it is p0's weight. w0+w1+w2 equals area, so the
            // quotients below sum to 1.
            const double w0 = edge(p1->pos, p2->pos, cx, cy);
            const double w1 = edge(p2->pos, p0->pos, cx, cy);
            const double w2 = edge(p0->pos, p1->pos, cx, cy);
            // A negative value on any edge means the centre is outside.
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            // A centre exactly on an edge is drawn only by the triangle that owns that edge.
            if ((w0 == 0 && !t12) || (w1 == 0 && !t20) || (w2 == 0 && !t01)) continue;
            const float b0 = float(w0 / area), b1 = float(w1 / area), b2 = float(w2 / area);
            const float u = p0->uv.x * b0 + p1->uv.x * b1 + p2->uv.x * b2;
            const float vv = p0->uv.y * b0 + p1->uv.y * b1 + p2->uv.y * b2;
            const Rgba s = tex.sample(u, vv);
            // Interpolated vertex colour times the texel, channel by channel.
            const Rgba src{(c0.r * b0 + c1.r * b1 + c2.r * b2) * s.r, (c0.g * b0 + c1.g * b1 + c2.g * b2) * s.g,
                           (c0.b * b0 + c1.b * b1 + c2.b * b2) * s.b, (c0.a * b0 + c1.a * b1 + c2.a * b2) * s.a};
            // Straight alpha, as the backend's glBlendFunc(SRC_ALPHA, ONE_MINUS_SRC_ALPHA).
            Rgba& d = t.px[static_cast<std::size_t>(y) * t.width + x];
            // Only RGB is written. The target's alpha stays 1 and is dropped when the Image is
            // built.
            d.r = src.r * src.a + d.r * (1 - src.a);
            d.g = src.g * src.a + d.g * (1 - src.a);
            d.b = src.b * src.a + d.b * (1 - src.a);
        }
    }
}

// Clamps to 0..1 before scaling. lround rounds halves away from zero, so 0.5 gives 128.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

// Needs a prior ImGui::Render for draw data to exist.
Image render_last_frame(Color32 clear) {
    const ImDrawData* data = ImGui::GetDrawData();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    Texture tex;
    unsigned char* pixels = nullptr;
    atlas->GetTexDataAsRGBA32(&pixels, &tex.width, &tex.height);
    tex.rgba = pixels;

    // Without draw data, the result is the clear colour at IO's display size and scale 1.
    const ImVec2 scale = data ? data->FramebufferScale : ImVec2(1, 1);
    const ImVec2 size = data ? data->DisplaySize : ImGui::GetIO().DisplaySize;
    // Framebuffer pixels: an 800×600 display at scale 2 gives 1600×1200.
    Target t{int(size.x * scale.x), int(size.y * scale.y), {}};
    // The clear colour is opaque whatever its own alpha is.
    t.px.assign(static_cast<std::size_t>(t.width) * t.height, Rgba{clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1});
    if (data) {
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                // Commands with a user callback draw nothing here.
                if (cmd.UserCallback) continue;
                // The clip rectangle is turned into framebuffer pixels relative to the display
                // origin.
                const ImVec2 cmin((cmd.ClipRect.x - data->DisplayPos.x) * scale.x, (cmd.ClipRect.y - data->DisplayPos.y) * scale.y);
                const ImVec2 cmax((cmd.ClipRect.z - data->DisplayPos.x) * scale.x, (cmd.ClipRect.w - data->DisplayPos.y) * scale.y);
                // An empty or inverted clip draws nothing.
                if (cmax.x <= cmin.x || cmax.y <= cmin.y) continue;
                // The scissor box as the backend hands it to GL (bottom-up, whole pixels).
                const int sx0 = int(cmin.x), sw = int(cmax.x - cmin.x);
                // The round trip through GL's bottom-up y truncates as GL would. With height 600,
                // cmin.y 20.2 and cmax.y 100.7: gl_y=499, sy1=101, sh=80, so sy0=21.
                const int gl_y = int(t.height - cmax.y), sh = int(cmax.y - cmin.y);
                const int sy1 = t.height - gl_y, sy0 = sy1 - sh;
                // Only the font atlas is sampled. Any other texture id draws as untextured colour.
                const Texture& used = cmd.TextureId == atlas->TexID ? tex : Texture{};
                // Indices are read in triples, and a trailing incomplete triple is ignored.
                for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                    const ImDrawVert* v[3];
                    for (int k = 0; k < 3; ++k)
                        v[k] = &list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i + k)])];
                    // The scissor box is clamped to the target, so negative or oversized boxes
                    // stay within px.
                    triangle(t, used, v, std::max(0, sx0), std::max(0, sy0), std::min(t.width, sx0 + sw),
                             std::min(t.height, sy1));
                }
            }
        }
    }
    // The Image is opaque RGB, in the same top-left row order as the target.
    Image img{t.width, t.height, {}};
    img.pixels.reserve(t.px.size());
    for (const Rgba& p : t.px) img.pixels.push_back(Color32::from_rgb(to_byte(p.r), to_byte(p.g), to_byte(p.b)));
    return img;
}

// Does nothing when PELNORA_TEST_SHOTS is unset or empty. Otherwise it creates the directory and
// writes dir/name.png as 3-byte RGB rows of stride width*3.
void Image::save_if_asked(const std::string& name) const {
    const char* dir = std::getenv("PELNORA_TEST_SHOTS");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    std::vector<unsigned char> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const Color32& c : pixels) rgb.insert(rgb.end(), {c.r, c.g, c.b});
    const std::string path = std::string(dir) + "/" + name + ".png";
    stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3);
}

// Rounds outward so every partly covered pixel is included. (10.5,3.2)–(20.1,8.0) gives
// [10,21)×[3,8).
PixelRect PixelRect::around(ImVec2 min, ImVec2 max) {
    return {int(std::floor(min.x)), int(std::floor(min.y)), int(std::ceil(max.x)), int(std::ceil(max.y))};
}

namespace {
// Clamps to the image. The result may be empty, which makes the callers' loops run zero times.
PixelRect clipped(const Image& img, PixelRect r) {
    return {std::max(0, r.x0), std::max(0, r.y0), std::min(img.width, r.x1), std::min(img.height, r.y1)};
}
}  // namespace

// Counts each packed colour. The strict > over the ascending map means that in a tie the smallest
// key wins. An empty rectangle returns opaque black.
Color32 dominant(const Image& img, PixelRect r) {
    r = clipped(img, r);
    std::map<std::uint32_t, int> counts;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) ++counts[img.at(x, y).to_u32()];
    std::uint32_t best = 0;
    int most = -1;
    for (const auto& [c, n] : counts)
        if (n > most) {
            best = c;
            most = n;
        }
    // Unpacks the key with red in the lowest byte. Alpha is forced to 255.
    return Color32::from_rgba(best & 0xFF, (best >> 8) & 0xFF, (best >> 16) & 0xFF, 255);
}

Color32 ink(const Image& img, PixelRect r, Color32 background) {
    r = clipped(img, r);
    Color32 best = background;
    float most = 1.0f;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            if (const float c = color_util::contrast(img.at(x, y), background); c > most) {
                most = c;
                best = img.at(x, y);
            }
    return best;
}

// The ratio that ink found, computed again from its result.
float ink_contrast(const Image& img, PixelRect r, Color32 background) {
    return color_util::contrast(ink(img, r, background), background);
}

::testing::AssertionResult near(Color32 a, Color32 b, int tolerance) {
    // The tolerance is inclusive and alpha is not compared. A tolerance of 3 accepts 100 against
    // 103 but not 104.
    auto close = [tolerance](int x, int y) { return std::abs(x - y) <= tolerance; };
    if (close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rgb(" << int(a.r) << "," << int(a.g) << "," << int(a.b) << ") is not rgb("
                                         << int(b.r) << "," << int(b.g) << "," << int(b.b) << ")";
}

// Pairs each pixel of the rectangle's outermost ring with its neighbour just outside. Neighbours
// off the image are skipped, and the median ratio is returned.
float edge_contrast(const Image& img, PixelRect r) {
    std::vector<float> ratios;
    auto pair = [&](int ix, int iy, int ox, int oy) {
        if (ox < 0 || oy < 0 || ox >= img.width || oy >= img.height) return;
        ratios.push_back(color_util::contrast(img.at(ix, iy), img.at(ox, oy)));
    };
    // Corners left out: rounding and anti-aliasing soften them.
    for (int x = r.x0 + 2; x < r.x1 - 2; ++x) {
        pair(x, r.y0, x, r.y0 - 1);
        pair(x, r.y1 - 1, x, r.y1);
    }
    for (int y = r.y0 + 2; y < r.y1 - 2; ++y) {
        pair(r.x0, y, r.x0 - 1, y);
        pair(r.x1 - 1, y, r.x1, y);
    }
    // No pairs at all, such as a rectangle under 5 pixels across or one touching every image edge,
    // gives 1.0.
    if (ratios.empty()) return 1.0f;
    // nth_element places the middle element without a full sort. For an even count it picks the
    // upper of the two middle values.
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace raster
