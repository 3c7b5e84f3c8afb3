/*
 * Checks spinner::show_centered and spinner::next_frame_after. The spinner is placed at the centre
 * of the region left in the window. The reported interval is kSmoothInterval during the first two
 * seconds of continuous turning and kSlowInterval after that. A frame without a spinner gives
 * nullopt, and the next spinner starts a new run at the smooth rate. A fixed DeltaTime makes GUI
 * time a count of frames.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <optional>

#include "platform/spinner.h"
#include "ui_support/headless.h"

TEST(Spinner, CentredInTheRemainingRegion) {
    HeadlessImGui ui;
    ImRect r;
    ImVec2 centre;
    ui.frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("header");
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The expected centre is the midpoint of the available region below the header line, in
        // screen coordinates.
        centre = {at.x + avail.x / 2, at.y + avail.y / 2};
        spinner::show_centered(20);
        r = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        ImGui::End();
    });
    // Half a pixel of tolerance allows for the position being rounded to whole pixels.
    EXPECT_NEAR(r.GetCenter().x, centre.x, 0.5f);
    EXPECT_NEAR(r.GetCenter().y, centre.y, 0.5f);
    // The item's width is exactly the requested size of 20.
    EXPECT_FLOAT_EQ(r.GetWidth(), 20);
}

// 30 frames a second for its first seconds of turning, then 10; none
// without a spinner; a new run of turning starts smooth again.
TEST(Spinner, TurnsSlowerAfterItsFirstSeconds) {
    HeadlessImGui ui;
    ui.io().DeltaTime = 0.05f;  // 20 frames a GUI second
    std::optional<std::chrono::milliseconds> next;
    auto frame = [&](bool with_spinner) {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 300});
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
            if (with_spinner) spinner::show_centered(20);
            // Read inside the frame, after show_centered, so the value reflects this frame's
            // spinner or its absence.
            next = spinner::next_frame_after();
            ImGui::End();
        });
    };
    frame(true);
    EXPECT_EQ(next, spinner::kSmoothInterval);
    // Together with the first frame, this is 31 frames of 0.05 s, still inside the smooth period.
    for (int i = 0; i < 30; ++i) frame(true);  // 1.5 s
    EXPECT_EQ(next, spinner::kSmoothInterval);
    // After 43 frames, 2.15 s of GUI time has passed.
    for (int i = 0; i < 12; ++i) frame(true);  // past 2 s
    EXPECT_EQ(next, spinner::kSlowInterval);
    // With integer division, an interval of 100 ms or more gives at most 1000/100 = 10 frames a
    // second.
    EXPECT_LE(1000 / spinner::kSlowInterval.count(), 10);
    // One frame without a spinner ends the run of turning.
    frame(false);
    EXPECT_EQ(next, std::nullopt);
    // The new run counts its time from zero again, so the smooth interval returns.
    frame(true);
    EXPECT_EQ(next, spinner::kSmoothInterval);
}
