#pragma once
// Draws ImGui's draw data with OpenGL 3.3, pixel for pixel as ImGui's own
// OpenGL 3 backend does (the same shaders, blending, scissors and draw
// calls in the same order), at less cost where the renderer is software
// (Mesa's llvmpipe):
//
// - The vertices and indices of all draw lists of a frame go into one
//   buffer each, filled once per frame into fresh storage. The backend
//   refills one buffer for every list, and a buffer that queued draws still
//   read makes llvmpipe rasterise everything queued so far and wait for it:
//   one full pass over the frame per list.
// - The font atlas is one byte a pixel (GL_R8, read as white with the
//   atlas's alpha through the texture swizzle) instead of four: a quarter
//   of the memory to fill at start and to read while drawing, and no
//   conversion to RGBA.
// - GL state is set once per frame, not saved and restored around it: the
//   window's context draws nothing else.
//
// One renderer per GL context, used on the thread that holds the context.
#include <cstdint>
#include <memory>

#include "base/result.h"

struct ImDrawData;
struct ImFontAtlas;
struct ImGuiIO;

namespace platform {

class GlRenderer {
public:
    // Compiles the shaders and makes the buffers; needs a current OpenGL
    // 3.3 core context. Registers itself as ImGui's renderer in `io` (name,
    // and vertex offsets, so one list can hold more than 64k vertices).
    static Result<std::unique_ptr<GlRenderer>> create(ImGuiIO& io);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // (Re)creates the font texture from the atlas's pixels and sets its
    // texture id. Builds the atlas first when it was not built.
    void upload_fonts(ImFontAtlas& atlas);
    // Draws a frame's draw data into the bound framebuffer, whose size is
    // the draw data's display size times its framebuffer scale.
    void render(const ImDrawData& data);

private:
    GlRenderer() = default;
    // How a run of triangles fills: with the texture, with a plain colour
    // blended, with a plain opaque colour (no blending: it gives the same).
    enum class Fill { Textured, Solid, Opaque };
    void set_state(const ImDrawData& data, int fb_width, int fb_height);
    void use(Fill fill);
    Fill fill_ = Fill::Textured;

    std::uint32_t program_ = 0;
    std::uint32_t solid_program_ = 0;
    std::uint32_t vao_ = 0;
    std::uint32_t vbo_ = 0;
    std::uint32_t ibo_ = 0;
    std::uint32_t font_texture_ = 0;
    int loc_tex_ = -1;
    int loc_proj_ = -1;
    int loc_solid_proj_ = -1;
    ImGuiIO* io_ = nullptr;
};

}  // namespace platform
