#include <gtest/gtest.h>
#include <imgui_internal.h>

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
        centre = {at.x + avail.x / 2, at.y + avail.y / 2};
        spinner::show_centered(20);
        r = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        ImGui::End();
    });
    EXPECT_NEAR(r.GetCenter().x, centre.x, 0.5f);
    EXPECT_NEAR(r.GetCenter().y, centre.y, 0.5f);
    EXPECT_FLOAT_EQ(r.GetWidth(), 20);
}
