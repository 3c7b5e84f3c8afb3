/*
 * Drives headless frames on a simulated clock: run_for advances now_ in steps of at most a
 * millisecond, passes pending repaint requests to the FramePolicy and draws a frame whenever the
 * policy says one is due. Each frame moves the clock on by frame_cost and reports the rendered
 * look and the frame's repaint_after back to the policy.
 */
#include "ui_support/frame_loop.h"

#include <algorithm>
#include <utility>

void FrameLoop::input(const std::function<void(ImGuiIO&)>& change) {
    change(ui_.io());
    policy_.input(now_);
}

void FrameLoop::quick_click(int button) {
    ui_.io().MouseDown[button] = true;
    // The release is held until after the next frame, so that frame sees the button down.
    release_after_frame_ = button;
    policy_.input(now_);
}

void FrameLoop::frame() {
    // The shell's order: requests from here on ask for the next frame.
    requested_ = false;
    policy_.begin_frame(now_);
    // DeltaTime is floored at 0.1 ms because ImGui asserts it is positive, and with frame_cost 0
    // two frames can fall on the same clock instant.
    ui_.io().DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now_ - last_frame_).count());
    last_frame_ = now_;
    platform::Frame f;
    ui_.frame([&] { draw_(f); });
    const platform::FrameLook look = platform::look_of_rendered_frame();
    if (release_after_frame_ >= 0) ui_.io().MouseDown[std::exchange(release_after_frame_, -1)] = false;
    now_ += frame_cost;
    policy_.end_frame(now_, look, f.repaint_after);
}

int FrameLoop::run_for(std::chrono::milliseconds span, const std::function<void()>& each_ms) {
    const std::uint64_t before = frames();
    const auto end = now_ + span;
    auto next_tick = now_;
    while (now_ < end) {
        if (each_ms && now_ >= next_tick) {
            each_ms();
            next_tick += std::chrono::milliseconds(1);
        }
        // requested_ is only cleared at the start of a frame, so the policy is told again on each
        // step until a frame runs.
        if (requested_) policy_.repaint(now_);
        if (policy_.is_due(now_)) {
            frame();
            continue;
        }
        // To the next due frame, tick or end, at most a millisecond on so
        // that requests from other threads are seen as the shell sees them.
        auto next = std::min(end, now_ + std::chrono::milliseconds(1));
        if (auto due = policy_.due()) next = std::min(next, std::max(*due, now_));
        if (each_ms) next = std::min(next, std::max(next_tick, now_));
        // The clock always moves at least a microsecond, so a due time that is already past cannot
        // hold the loop in place.
        now_ = std::max(next, now_ + std::chrono::microseconds(1));
    }
    return static_cast<int>(frames() - before);
}

int FrameLoop::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const std::uint64_t before = frames();
    // Rounds of quiet run until one draws no frame; limit caps the total, e.g. 1 s quiet and 30 s
    // limit allow at most 30 rounds.
    for (auto ran = std::chrono::milliseconds(0); ran < limit && run_for(quiet) > 0; ran += quiet) {
    }
    return static_cast<int>(frames() - before);
}
