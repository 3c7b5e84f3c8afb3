#pragma once
// Frames as the window shell draws them, headless: the shell's own frame
// policy says when a frame is due, on a clock the test moves. Input goes to
// ImGui's IO and counts as input; repaint requests may come from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/frame_policy.h"
#include "platform/window_shell.h"
#include "ui_support/headless.h"

class FrameLoop {
public:
    // One frame of the app, between NewFrame and Render.
    using Draw = std::function<void(platform::Frame&)>;

    FrameLoop(HeadlessImGui& ui, Draw draw) : ui_(ui), draw_(std::move(draw)) {}

    // Changes ImGui's input before the next frame (pointer, buttons, wheel).
    void input(const std::function<void(ImGuiIO&)>& change);
    // A press and release that arrive between two frames: as the SDL backend
    // latches the press, the next frame sees the button down and the one
    // after it up.
    void quick_click(int button = 0);
    // A repaint request, as Repainter::request_repaint: any thread.
    void request_repaint() { requested_ = true; }
    std::function<void()> repainter() {
        return [this] { request_repaint(); };
    }

    // Moves the clock by `span`, drawing every frame that falls due; calls
    // `each_ms` (if given) once per millisecond of the clock. Returns the
    // frames drawn.
    int run_for(std::chrono::milliseconds span, const std::function<void()>& each_ms = {});
    // Runs until no frame was due for `quiet`, at most `limit`; the frames drawn.
    int settle(std::chrono::milliseconds quiet = std::chrono::seconds(1),
               std::chrono::milliseconds limit = std::chrono::seconds(30));

    // How long drawing a frame takes on the clock (a software renderer's cost).
    std::chrono::milliseconds frame_cost{0};
    std::uint64_t frames() const { return policy_.frames(); }

private:
    void frame();

    HeadlessImGui& ui_;
    Draw draw_;
    platform::FramePolicy policy_;
    std::atomic<bool> requested_{false};
    int release_after_frame_ = -1;
    platform::FrameClock::time_point now_{std::chrono::hours(1)};
    platform::FrameClock::time_point last_frame_{};
};
