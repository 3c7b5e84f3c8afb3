/*
 * Checks the HeadlessImGui harness in two ways. Frames it runs turn a click at a screen point into
 * a button press. An ImGui assertion that fails inside a frame becomes a thrown
 * ui_test::ImGuiAssertFailure plus one non-fatal failure of the running test. gtest-spi.h supplies
 * the reporter that captures that failure, so it can be examined instead of failing this test.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "ui_support/headless.h"
#include "ui_support/imgui_asserts.h"

TEST(Headless, RunsFramesAndSeesAClick) {
    HeadlessImGui ui;
    bool clicked = false;
    auto draw = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("w");
        if (ImGui::Button("Press")) clicked = true;
        ImGui::End();
    };
    // Two frames first give the window and its button a layout, so the click at (20, 30) lands on
    // the button.
    ui.frames(2, draw);
    ui.click({20, 30}, draw);
    EXPECT_TRUE(clicked);
}

// A scope opened inside a popup and closed after it trips ImGui's own
// assert: the running test fails with the assertion's text instead of the
// program aborting.
TEST(Headless, AFailedImGuiAssertFailsTheRunningTest) {
    HeadlessImGui ui;
    auto mismatched = [] {
        ImGui::Begin("w");
        ImGui::OpenPopup("p");
        if (ImGui::BeginPopup("p")) {
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
            ImGui::EndPopup();
            ImGui::PopStyleColor();
        }
        ImGui::End();
    };
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // The intercepting reporter collects the failure in `results` instead of failing this
        // test. It catches failures on this thread only.
        EXPECT_THROW(ui.frame(mismatched), ui_test::ImGuiAssertFailure);
    }
    // Exactly one failure must be reported, and it must be non-fatal, so the test that hit the
    // assert keeps running after it.
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.GetTestPartResult(0).nonfatally_failed());
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("PushStyleColor/PopStyleColor Mismatch"),
              std::string::npos)
        << results.GetTestPartResult(0).message();
}
