#include "ui_support/headless.h"

HeadlessImGui::HeadlessImGui(ImVec2 display) {
    IMGUI_CHECKVERSION();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

HeadlessImGui::~HeadlessImGui() { ImGui::DestroyContext(ctx_); }

void HeadlessImGui::frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(ctx_);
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
