/*
 * Compiles two shader programs that share one vertex shader. One samples a texture; the other
 * passes the vertex colour straight through. It also sets up one vertex array whose attributes
 * follow ImDrawVert's layout. Each render sets GL state once and packs every draw list into one
 * vertex buffer and one index buffer. It then walks the commands in order, and splits font-texture
 * commands into runs of textured, blended-solid and opaque triangles. use() tracks the current
 * fill so that program and blend changes happen only when the fill changes.
 */
#include "platform/gl_renderer.h"

#include <cstddef>
#include <string>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <imgui.h>

namespace platform {

namespace {

// ImGui's OpenGL 3 backend's shaders as it picks them for "#version 330
// core" (its GLSL 1.30 pair), so every pixel comes out the same.
constexpr const char* kVertexShader =
    "#version 330 core\n"
    "uniform mat4 ProjMtx;\n"
    "in vec2 Position;\n"
    "in vec2 UV;\n"
    "in vec4 Color;\n"
    "out vec2 Frag_UV;\n"
    "out vec4 Frag_Color;\n"
    "void main()\n"
    "{\n"
    "    Frag_UV = UV;\n"
    "    Frag_Color = Color;\n"
    "    gl_Position = ProjMtx * vec4(Position.xy,0,1);\n"
    "}\n";

constexpr const char* kFragmentShader =
    "#version 330 core\n"
    "uniform sampler2D Texture;\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "out vec4 Out_Color;\n"
    "void main()\n"
    "{\n"
    "    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);\n"
    "}\n";

// For the triangles that fill with a plain colour (every corner on the
// atlas's white pixel, where the texture reads exactly 1): the same colour
// without the texture read.
constexpr const char* kSolidFragmentShader =
    "#version 330 core\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "out vec4 Out_Color;\n"
    "void main()\n"
    "{\n"
    "    Out_Color = Frag_Color;\n"
    "}\n";

// GL_INFO_LOG_LENGTH counts the terminating NUL, so the string keeps it as its last character; it
// is empty when the driver reports no log.
std::string shader_log(GLuint shader) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
    if (len > 0) glGetShaderInfoLog(shader, len, nullptr, log.data());
    return log;
}

// On failure the shader object is deleted before returning, so the caller owns a shader only when
// it gets one back.
Result<GLuint> compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        const std::string log = shader_log(shader);
        glDeleteShader(shader);
        return make_error("the renderer's shader does not compile: " + log);
    }
    return shader;
}

// Both programs share the vertex array made in create, so each needs the same attribute layout.
Result<GLuint> link(const char* vertex_source, const char* fragment_source) {
    auto vs = compile(GL_VERTEX_SHADER, vertex_source);
    if (!vs) return make_error(vs.error().message);
    auto fs = compile(GL_FRAGMENT_SHADER, fragment_source);
    if (!fs) {
        glDeleteShader(vs.value());
        return make_error(fs.error().message);
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs.value());
    glAttachShader(program, fs.value());
    // Bound before linking so the locations are 0, 1 and 2, matching the vertex array's
    // attributes.
    glBindAttribLocation(program, 0, "Position");
    glBindAttribLocation(program, 1, "UV");
    glBindAttribLocation(program, 2, "Color");
    glLinkProgram(program);
    // Shaders are freed whether or not linking worked, so the failure path below has only the
    // program to delete.
    glDetachShader(program, vs.value());
    glDetachShader(program, fs.value());
    glDeleteShader(vs.value());
    glDeleteShader(fs.value());
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return make_error("the renderer's shaders do not link");
    }
    return program;
}

}  // namespace

// If either link fails, the partly built renderer is dropped and its destructor frees whatever
// program it already holds. io is left untouched because io_ is set only at the end.
Result<std::unique_ptr<GlRenderer>> GlRenderer::create(ImGuiIO& io) {
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    auto textured = link(kVertexShader, kFragmentShader);
    if (!textured) return make_error(textured.error().message);
    r->program_ = textured.value();
    auto solid = link(kVertexShader, kSolidFragmentShader);
    if (!solid) return make_error(solid.error().message);
    r->solid_program_ = solid.value();
    // Only the textured program reads the sampler; the solid program's projection is set
    // separately in set_state.
    r->loc_tex_ = glGetUniformLocation(r->program_, "Texture");
    r->loc_proj_ = glGetUniformLocation(r->program_, "ProjMtx");
    r->loc_solid_proj_ = glGetUniformLocation(r->solid_program_, "ProjMtx");

    glGenVertexArrays(1, &r->vao_);
    glGenBuffers(1, &r->vbo_);
    glGenBuffers(1, &r->ibo_);
    // The element buffer binding is stored in the vertex array, so binding the VAO brings the
    // index buffer with it. The array buffer binding is not VAO state, so set_state rebinds it.
    glBindVertexArray(r->vao_);
    glBindBuffer(GL_ARRAY_BUFFER, r->vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r->ibo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
    // Colour is four unsigned bytes normalised to 0..1, as ImU32 packs it.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
    glBindVertexArray(0);

    io.BackendRendererName = "pelnora_gl3";
    // With vertex offsets, render passes cmd.VtxOffset as the base vertex, so 16-bit indices can
    // reach past 65535 vertices in one list.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    r->io_ = &io;
    return r;
}

// Each handle is zero unless it was created, so a renderer from a failed create frees only what it
// got. The io changes are undone only when io_ was set.
GlRenderer::~GlRenderer() {
    if (font_texture_) glDeleteTextures(1, &font_texture_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
    if (solid_program_) glDeleteProgram(solid_program_);
    if (io_) {
        io_->BackendRendererName = nullptr;
        io_->BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
    }
}

// Deleting any earlier texture first lets this run again after the atlas changes without leaking
// the old texture.
void GlRenderer::upload_fonts(ImFontAtlas& atlas) {
    if (font_texture_) {
        glDeleteTextures(1, &font_texture_);
        font_texture_ = 0;
    }
    glGenTextures(1, &font_texture_);
    glBindTexture(GL_TEXTURE_2D, font_texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Row length 0 means rows are read tightly packed at the texture's width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    if (atlas.TexPixelsUseColors) {
        // Coloured glyphs need every channel.
        atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        // What the backend's RGBA texture holds: white, the atlas's alpha.
        atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
        // Alignment 1 because a one-byte-per-pixel row of odd width would otherwise be read as if
        // padded to four bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
        // A sample returns (1, 1, 1, r), the same as an RGBA texture with white colour and the
        // atlas's alpha.
        const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The GL name travels as the ImTextureID. render turns it back into a name and compares it
    // with font_texture_ to pick out font commands.
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(font_texture_)));
}

// Runs at the start of each frame and again on ImDrawCallback_ResetRenderState. It leaves the
// textured program bound with blending on, and resets fill_ so that use() matches the real state.
void GlRenderer::set_state(const ImDrawData& data, int fb_width, int fb_height) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_PRIMITIVE_RESTART);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, fb_width, fb_height);
    const float L = data.DisplayPos.x;
    const float R = data.DisplayPos.x + data.DisplaySize.x;
    const float T = data.DisplayPos.y;
    const float B = data.DisplayPos.y + data.DisplaySize.y;
    // Column-major orthographic projection with y down. For example, with DisplayPos (0,0) and
    // size (800,600), x=0 maps to -1 and x=800 to 1, while y=0 maps to 1 and y=600 to -1.
    const float ortho[4][4] = {
        {2.0f / (R - L), 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f / (T - B), 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {(R + L) / (L - R), (T + B) / (B - T), 0.0f, 1.0f},
    };
    // Both programs get the projection now, because use() switches between them mid-frame without
    // touching uniforms.
    glUseProgram(solid_program_);
    glUniformMatrix4fv(loc_solid_proj_, 1, GL_FALSE, &ortho[0][0]);
    glUseProgram(program_);
    glUniform1i(loc_tex_, 0);
    glUniformMatrix4fv(loc_proj_, 1, GL_FALSE, &ortho[0][0]);
    // Unbinding sampler 0 makes the texture's own filter parameters apply.
    glBindSampler(0, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    fill_ = Fill::Textured;
}

void GlRenderer::use(Fill fill) {
    if (fill == fill_) return;
    if ((fill == Fill::Textured) != (fill_ == Fill::Textured))
        glUseProgram(fill == Fill::Textured ? program_ : solid_program_);
    if ((fill == Fill::Opaque) != (fill_ == Fill::Opaque)) {
        if (fill == Fill::Opaque)
            glDisable(GL_BLEND);
        else
            glEnable(GL_BLEND);
    }
    fill_ = fill;
}

void GlRenderer::render(const ImDrawData& data) {
    // The backend's framebuffer size, from the draw data.
    const int fb_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
    const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    // A minimised window has zero size, and nothing is drawn.
    if (fb_width <= 0 || fb_height <= 0) return;
    set_state(data, fb_width, fb_height);

    // All lists into one buffer each, in fresh storage: nothing queued
    // before reads it, so nothing waits.
    std::size_t vtx_total = 0, idx_total = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        vtx_total += static_cast<std::size_t>(data.CmdLists[n]->VtxBuffer.Size);
        idx_total += static_cast<std::size_t>(data.CmdLists[n]->IdxBuffer.Size);
    }
    if (vtx_total == 0 || idx_total == 0) return;
    // Passing null with the full size orphans the previous storage, so draws still reading it
    // cause no wait. The lists are then copied in one after another at running offsets.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vtx_total * sizeof(ImDrawVert)), nullptr, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx_total * sizeof(ImDrawIdx)), nullptr,
                 GL_STREAM_DRAW);
    std::size_t vtx_at = 0, idx_at = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vtx_at * sizeof(ImDrawVert)),
                        static_cast<GLsizeiptr>(list.VtxBuffer.Size * sizeof(ImDrawVert)), list.VtxBuffer.Data);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(idx_at * sizeof(ImDrawIdx)),
                        static_cast<GLsizeiptr>(list.IdxBuffer.Size * sizeof(ImDrawIdx)), list.IdxBuffer.Data);
        vtx_at += static_cast<std::size_t>(list.VtxBuffer.Size);
        idx_at += static_cast<std::size_t>(list.IdxBuffer.Size);
    }

    // (-1,-1) matches no vertex UV, so without io_ no triangle counts as solid.
    const ImVec2 white = io_ ? io_->Fonts->TexUvWhitePixel : ImVec2(-1, -1);
    const ImVec2 clip_off = data.DisplayPos;
    const ImVec2 clip_scale = data.FramebufferScale;
    constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    GLuint bound_texture = 0;
    // Forces a bind on the first command and after a state reset, even though bound_texture starts
    // at 0.
    bool texture_bound = false;
    vtx_at = 0;
    idx_at = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) {
                // ResetRenderState is a marker, not a function to call. Re-applying set_state also
                // unbinds the texture's tracking, hence texture_bound is cleared.
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                    set_state(data, fb_width, fb_height);
                    texture_bound = false;
                } else {
                    cmd.UserCallback(&list, &cmd);
                }
                continue;
            }
            // Converts from display space to framebuffer pixels; for example, ClipRect.x 10 with
            // DisplayPos.x 0 and scale 2 gives 20.
            const ImVec2 clip_min((cmd.ClipRect.x - clip_off.x) * clip_scale.x,
                                  (cmd.ClipRect.y - clip_off.y) * clip_scale.y);
            const ImVec2 clip_max((cmd.ClipRect.z - clip_off.x) * clip_scale.x,
                                  (cmd.ClipRect.w - clip_off.y) * clip_scale.y);
            if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) continue;
            // GL's scissor origin is bottom-left, so y is measured from the rectangle's bottom
            // edge; for example, fb_height 600 and clip_max.y 100 give y 500.
            glScissor(static_cast<int>(clip_min.x), static_cast<int>(fb_height - clip_max.y),
                      static_cast<int>(clip_max.x - clip_min.x), static_cast<int>(clip_max.y - clip_min.y));
            const auto texture = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(cmd.GetTexID()));
            if (!texture_bound || texture != bound_texture) {
                glBindTexture(GL_TEXTURE_2D, texture);
                bound_texture = texture;
                texture_bound = true;
            }
            // first indexes the merged index buffer, and base adds the list's vertex start, so
            // indices stay relative to their own list.
            const std::size_t first = idx_at + cmd.IdxOffset;
            const auto base = static_cast<GLint>(vtx_at + cmd.VtxOffset);
            auto draw = [&](unsigned from, unsigned count, Fill fill) {
                use(fill);
                glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(count), kIndexType,
                                         reinterpret_cast<const void*>((first + from) * sizeof(ImDrawIdx)), base);
            };
            // Only font-texture commands are split; any other texture draws whole with the
            // textured program.
            if (texture != font_texture_ || !font_texture_) {
                draw(0, cmd.ElemCount, Fill::Textured);
                continue;
            }
            // Runs of triangles of one fill, in their order.
            const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
            // A triangle is solid when all three corners use the white pixel's UV, and opaque when
            // it is also solid and all alphas are 255. For example, a full-alpha rectangle is
            // Opaque, a translucent one is Solid, and a glyph is Textured.
            auto fill_of = [&](unsigned t) {
                bool solid = true, opaque = true;
                for (unsigned k = 0; k < 3; ++k) {
                    const ImDrawVert& v = vtx[idx[t + k]];
                    solid = solid && v.uv.x == white.x && v.uv.y == white.y;
                    opaque = opaque && ((v.col >> IM_COL32_A_SHIFT) & 0xFF) == 0xFF;
                }
                return !solid ? Fill::Textured : opaque ? Fill::Opaque : Fill::Solid;
            };
            unsigned start = 0;
            // A command with fewer than three indices draws as a single textured run.
            Fill run = cmd.ElemCount >= 3 ? fill_of(0) : Fill::Textured;
            // When the fill changes, the run so far is drawn; for example, fills T,T,S,T give
            // draws of 6, 3 and 3 indices.
            for (unsigned t = 3; t + 3 <= cmd.ElemCount; t += 3) {
                const Fill f = fill_of(t);
                if (f == run) continue;
                draw(start, t - start, run);
                start = t;
                run = f;
            }
            // The last run takes every index left, up to ElemCount.
            draw(start, cmd.ElemCount - start, run);
        }
        // Offsets advance by whole lists, matching how the lists were packed into the buffers.
        vtx_at += static_cast<std::size_t>(list.VtxBuffer.Size);
        idx_at += static_cast<std::size_t>(list.IdxBuffer.Size);
    }
    // Returns to the textured program with blending on, the state set_state leaves, for whatever
    // draws next.
    use(Fill::Textured);
    glBindVertexArray(0);
}

}  // namespace platform
