/*
 * Owns a private ImGui context with no backend and runs whole frames on it. Building the font
 * atlas's RGBA texture data stands in for a renderer's upload and is redone when the App look
 * applies a pending style change.
 */
#include "ui_support/headless.h"

#include "components/style.h"
#include "ui_support/imgui_asserts.h"

namespace {
void upload_fonts(ImGuiIO& io) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}
}  // namespace

HeadlessImGui::HeadlessImGui(ImVec2 display, Look look, PelnoraTheme theme) : look_(look) {
    // The call links the replacement assert handler into every test executable that uses this
    // class.
    ui_test::keep_assert_handler();
    IMGUI_CHECKVERSION();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log file, so tests neither read nor leave window state on disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    if (look == Look::App)
        style::install(io, theme);
    else if (io.Fonts->Fonts.empty())
        io.Fonts->AddFontDefault();
    upload_fonts(io);
}

HeadlessImGui::~HeadlessImGui() { ImGui::DestroyContext(ctx_); }

void HeadlessImGui::frame(const std::function<void()>& draw) {
    // The context is made current on each frame, so several instances can be driven in turn.
    ImGui::SetCurrentContext(ctx_);
    if (look_ == Look::App && style::apply_pending(io())) upload_fonts(io());
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
}

void HeadlessImGui::frames(int n, const std::function<void()>& draw) {
    for (int i = 0; i < n; ++i) frame(draw);
}

void HeadlessImGui::click(ImVec2 pos, const std::function<void()>& draw, int button) {
    move_mouse(pos);
    frame(draw);
    mouse_down(button);
    frame(draw);
    mouse_up(button);
    frame(draw);
}
