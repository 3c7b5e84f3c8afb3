/*
 * Wraps test drawing in fixed, undecorated windows and repeats frames until background work has
 * answered, sleeping between frames because that work runs on other threads.
 */
#include "ui_support/host_window.h"

#include <chrono>
#include <thread>

#include "components/style.h"

namespace host_window {

void in_host(ImVec2 size, const std::function<void()>& draw) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    draw();
    ImGui::End();
}

void on_panel(const std::function<void()>& draw) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style::extras().panel_bg);
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // The colour can be popped right after Begin, which has already taken the window background.
    ImGui::PopStyleColor();
    draw();
    ImGui::End();
}

bool settle(HeadlessImGui& ui, const std::function<void()>& draw, const std::function<bool()>& ready) {
    // 2000 tries 5 ms apart give ten seconds of sleep, not counting the time the frames take.
    for (int i = 0; i < 2000; ++i) {
        ui.frame(draw);
        if (ready()) {
            ui.frame(draw);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace host_window
