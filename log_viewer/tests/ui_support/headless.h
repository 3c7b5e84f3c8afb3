#pragma once
// Headless ImGui frames for view and widget tests: a real context with no
// backend. Drive input between frames through io(), or the helpers below.
// ImGui's own asserts are on: a failed one fails the running test and ends
// it (see imgui_asserts.h); the context can still be destroyed.
#include <functional>

#include <imgui.h>

#include "settings/config.h"

class HeadlessImGui {
public:
    // Default: ImGui's own font and style. App: the program's embedded fonts
    // and both styles (style::install), with `theme` current.
    enum class Look { Default, App };

    explicit HeadlessImGui(ImVec2 display = {1600, 800}, Look look = Look::Default,
                           PelnoraTheme theme = PelnoraTheme::Light);
    ~HeadlessImGui();
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }
    ImGuiContext* context() const { return ctx_; }

    // Runs one whole frame (NewFrame, draw, Render). With the App look, a
    // pending theme or zoom change is applied before the frame, as the
    // window shell does.
    void frame(const std::function<void()>& draw);
    // Runs `n` frames of the same drawing.
    void frames(int n, const std::function<void()>& draw);

    // Input helpers; each takes effect on the next frame.
    void move_mouse(ImVec2 pos) { io().MousePos = pos; }
    void mouse_down(int button = 0) { io().MouseDown[button] = true; }
    void mouse_up(int button = 0) { io().MouseDown[button] = false; }
    // Press and release over two frames of `draw` (a click ImGui sees).
    void click(ImVec2 pos, const std::function<void()>& draw, int button = 0);

private:
    ImGuiContext* ctx_ = nullptr;
    Look look_;
};
