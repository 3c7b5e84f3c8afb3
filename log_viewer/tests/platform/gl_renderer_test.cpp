// The window's renderer draws what ImGui's own OpenGL 3 backend draws, pixel
// for pixel: one frame of the program's look (every font family, plain and
// rounded fills, translucent layers, anti-aliased lines and circles, a
// striped table, a titled window with its shadow, a popup) is drawn by both
// into framebuffers of their own and read back. Needs an X display (run
// under Xvfb by tests/e2e/gl_renderer.sh); skipped without one.
#include <cstdlib>
#include <cstring>
#include <vector>

// Defining GL_GLEXT_PROTOTYPES before glcorearb.h makes the header declare the GL functions, so
// calls such as glGenFramebuffers can be made directly.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "components/fonts.h"
#include "components/style.h"
#include "platform/gl_renderer.h"

namespace {

// The framebuffers and ImGui's display size are both W by H, so each pixel read back from one
// image covers the same spot in the other.
constexpr int W = 900, H = 700;

// Lays out one frame of the scene in fixed windows. The test calls it for two frames and compares
// the second. The text buffer is static, so it keeps its contents between those frames, while the
// checkbox and slider values are locals that are reset each frame.
void scene() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({W, H});
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Proportional: Pelnora 0123 \xc3\xa9\xce\xb1\xd0\x96 \xe2\x8f\xba \xee\x80\xbe");
    ImGui::PushFont(fonts::get(fonts::TextStyle::Monospace));
    ImGui::TextUnformatted("2024-01-02 03:04:05.123 UTC level=info msg=\xe2\x80\xa6 \xe1\xbb\x87");
    ImGui::PopFont();
    ImGui::PushFont(fonts::get(fonts::TextStyle::Heading));
    ImGui::TextUnformatted("Heading 16");
    ImGui::PopFont();
    ImGui::PushFont(fonts::get(fonts::Family::Phosphor, 14));
    ImGui::TextUnformatted("\xee\x83\xaa \xee\x87\x98 \xee\x92\xa6");
    ImGui::PopFont();
    ImGui::SetWindowFontScale(13.0f / 12.0f);  // text scaled off its built size
    ImGui::TextUnformatted("scaled text \xe2\x8f\xba");
    ImGui::SetWindowFontScale(1.0f);
    bool on = true;
    ImGui::Checkbox("checkbox", &on);
    ImGui::Button("button");
    static char text[32] = "field";
    ImGui::InputText("##field", text, sizeof text);
    float v = 0.4f;
    ImGui::SliderFloat("slider", &v, 0.0f, 1.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    dl->AddRectFilled({o.x, o.y}, {o.x + 120, o.y + 60}, IM_COL32(0, 71, 128, 255));
    // The fractional corners put this rounded rectangle's edges between pixels, so the partial
    // coverage of its edge pixels must also match exactly.
    dl->AddRectFilled({o.x + 130.5f, o.y + 0.25f}, {o.x + 250.5f, o.y + 60.75f}, IM_COL32(200, 30, 30, 255), 6.0f);
    // This fill is translucent and overlaps the two fills before it, so blending with what is
    // already drawn is compared too.
    dl->AddRectFilled({o.x + 60, o.y + 20}, {o.x + 200, o.y + 90}, IM_COL32(30, 200, 30, 90));
    dl->AddCircleFilled({o.x + 320, o.y + 40}, 30, IM_COL32(240, 180, 0, 200));
    dl->AddLine({o.x + 360, o.y}, {o.x + 480, o.y + 80}, IM_COL32(0, 0, 0, 255), 1.0f);
    dl->AddLine({o.x + 370, o.y}, {o.x + 490, o.y + 70}, IM_COL32(20, 20, 120, 255), 3.5f);
    dl->AddRect({o.x + 500, o.y}, {o.x + 600, o.y + 60}, IM_COL32(41, 41, 41, 255), 4.0f, 0, 1.5f);
    dl->AddTriangleFilled({o.x + 620, o.y}, {o.x + 700, o.y + 20}, {o.x + 640, o.y + 90}, IM_COL32(90, 0, 90, 160));
    // Reserves the 700 by 100 area that the draw-list shapes above occupy, so the table starts
    // below them and does not cover them.
    ImGui::Dummy({700, 100});
    if (ImGui::BeginTable("table", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) {
        ImGui::TableSetupColumn("Line");
        ImGui::TableSetupColumn("Timestamp");
        ImGui::TableSetupColumn("Content");
        ImGui::TableHeadersRow();
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::Text("%d", r + 1);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("2024-01-02 03:04:05");
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("level=info request_id=00000001 path=/api/v1/items status=200");
        }
        ImGui::EndTable();
    }
    ImGui::End();
    // A window with a title bar casts the window shadow (translucent layers).
    ImGui::SetNextWindowPos({520, 420});
    ImGui::SetNextWindowSize({300, 160});
    ImGui::Begin("Log Details");
    ImGui::TextWrapped("A titled window over the panel, with its shadow behind it.");
    ImGui::End();
    // SetNextWindowPos before BeginTooltip places the tooltip at a fixed spot instead of next to
    // the mouse, so both renderers draw it in the same place.
    ImGui::SetNextWindowPos({80, 520});
    ImGui::BeginTooltip();
    ImGui::TextUnformatted("a tooltip with the popup shadow");
    ImGui::EndTooltip();
}

// An offscreen framebuffer with a single RGBA8 colour renderbuffer of W by H. The constructor
// leaves the framebuffer bound. The destructor binds the default framebuffer before deleting, so
// no deleted object remains bound.
struct Target {
    GLuint fbo = 0, rb = 0;
    Target() {
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, W, H);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &rb);
    }
    // Binds and clears the target. The scissor test is disabled because a scissor rectangle left
    // over from a render would otherwise limit the clear. Both targets start as the same opaque
    // black.
    void begin() const {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Reads back W*H*4 bytes, bottom row first as glReadPixels returns them. A pack alignment of 1
    // keeps the rows without padding, so byte i of one image matches byte i of the other.
    std::vector<unsigned char> pixels() const {
        std::vector<unsigned char> out(static_cast<std::size_t>(W) * H * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
};

// Points every draw command that uses texture `from` at texture `to`. This lets the same draw data
// be drawn by either renderer using that renderer's own font atlas.
void retexture(ImDrawData& dd, ImTextureID from, ImTextureID to) {
    for (int n = 0; n < dd.CmdListsCount; ++n)
        for (ImDrawCmd& cmd : dd.CmdLists[n]->CmdBuffer)
            if (cmd.TextureId == from) cmd.TextureId = to;
}

TEST(GlRenderer, DrawsWhatImGuisBackendDraws) {
    // Without DISPLAY set, SDL cannot open a window, so the test is skipped rather than failed.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (tests/e2e/gl_renderer.sh runs it under Xvfb)";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // A 3.3 core profile matches the "#version 330 core" shaders passed to the ImGui backend
    // below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // The hidden 64 by 64 window only hosts the GL context. All drawing goes to the W by H
    // framebuffers, so the window's size does not matter.
    SDL_Window* window = SDL_CreateWindow("gl_renderer_test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    ASSERT_NE(gl, nullptr) << SDL_GetError();

    // Each theme gets a fresh ImGui context with its own backend init and shutdown, so the fonts
    // and style of one theme never reach the other.
    for (const PelnoraTheme theme : {PelnoraTheme::Light, PelnoraTheme::Dark}) {
        ImGuiContext* ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No ini file is read or written, so window positions and sizes come only from scene().
        io.IniFilename = nullptr;
        io.DisplaySize = {W, H};
        io.DeltaTime = 1.0f / 60.0f;
        style::install(io, theme);
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
        {
            ImGui_ImplOpenGL3_NewFrame();  // makes its RGBA font texture
            // Read right after NewFrame, this is still the backend's font texture, before the
            // renderer replaces it.
            const ImTextureID theirs = io.Fonts->TexID;
            // upload_fonts stores the renderer's own texture in io.Fonts->TexID. The assert checks
            // that the two textures differ; if they were the same, the comparison would test one
            // texture against itself.
            auto made = platform::GlRenderer::create(io);
            ASSERT_TRUE(made) << made.error().message;
            auto renderer = std::move(made.value());
            renderer->upload_fonts(*io.Fonts);
            const ImTextureID ours = io.Fonts->TexID;
            ASSERT_NE(ours, theirs);

            // Two frames, so that windows that appear are shown; the second is compared.
            for (int f = 0; f < 2; ++f) {
                ImGui::NewFrame();
                scene();
                ImGui::Render();
            }
            // This is the draw data from the second Render, in which the titled window and the
            // tooltip are shown.
            ImDrawData& dd = *ImGui::GetDrawData();
            Target a, b;
            a.begin();
            retexture(dd, ours, theirs);
            ImGui_ImplOpenGL3_RenderDrawData(&dd);
            const std::vector<unsigned char> expected = a.pixels();
            b.begin();
            retexture(dd, theirs, ours);
            renderer->render(dd);
            const std::vector<unsigned char> got = b.pixels();

            // differ counts pixels whose four bytes differ. lit counts pixels in the backend's
            // image with any non-zero colour channel.
            std::size_t differ = 0, lit = 0;
            for (std::size_t i = 0; i < expected.size(); i += 4) {
                if (std::memcmp(&expected[i], &got[i], 4) != 0) ++differ;
                if (expected[i] | expected[i + 1] | expected[i + 2]) ++lit;
            }
            // If both renderers drew nothing, the images would be all black and match trivially.
            // Requiring more than W*H/2 = 315000 lit pixels rules that out.
            EXPECT_GT(lit, static_cast<std::size_t>(W) * H / 2) << "the scene was not drawn";
            // The match must be exact: a single pixel that differs in any channel fails the theme.
            EXPECT_EQ(differ, 0u) << "pixels that differ from ImGui's backend, theme " << static_cast<int>(theme);
        }
        // The backend is shut down while its context still exists, then the context is destroyed,
        // before the next theme creates a new one.
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(ctx);
    }
    // GL resources are released in reverse order of creation: the context, then the window, then
    // SDL.
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
