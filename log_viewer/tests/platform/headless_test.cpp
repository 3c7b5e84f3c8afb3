#include <gtest/gtest.h>

#include "ui_support/headless.h"

TEST(Headless, RunsFramesAndSeesAClick) {
    HeadlessImGui ui;
    bool clicked = false;
    auto draw = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("w");
        if (ImGui::Button("Press")) clicked = true;
        ImGui::End();
    };
    ui.frames(2, draw);
    ui.click({20, 30}, draw);
    EXPECT_TRUE(clicked);
}
