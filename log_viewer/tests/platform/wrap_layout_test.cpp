/*
 * Checks WrapLayout against real ImGui buttons in one headless frame. Before drawing each button,
 * the test gives the layout that button's width, then records the rectangle ImGui placed it in. A
 * 1200-pixel window must keep all six buttons on one line. A 200-pixel window must wrap, and no
 * button may cross the content region's right edge.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "platform/wrap_layout.h"
#include "ui_support/headless.h"

namespace {

// The width ImGui::Button gives `label`.
float button_width(const char* label) {
    // Passing true hides any text after "##" in the label, as Button does when it measures; frame
    // padding is added for both sides.
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

}  // namespace

// Six buttons in windows of two widths: the narrow one wraps, and no button
// crosses the right edge of the content region.
TEST(WrapLayout, WrapsOnlyWhenTheRowIsFull) {
    for (float width : {1200.0f, 200.0f}) {
        HeadlessImGui ui;
        int lines = 0;
        std::vector<ImRect> rects;
        float right = 0;
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({width, 400});
            ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
            right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            WrapLayout row;
            for (int i = 0; i < 6; ++i) {
                const std::string label = "Button " + std::to_string(i);
                row.item(button_width(label.c_str()));
                ImGui::Button(label.c_str());
                rects.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            }
            lines = row.lines();
            ImGui::End();
        });
        if (width > 1000) {
            EXPECT_EQ(lines, 1);
            for (const auto& r : rects) EXPECT_FLOAT_EQ(r.Min.y, rects[0].Min.y);
        } else {
            EXPECT_GT(lines, 1);
            // The half-pixel tolerance absorbs float rounding at the right edge.
            for (const auto& r : rects) EXPECT_LE(r.Max.x, right + 0.5f);
            EXPECT_GT(rects.back().Min.y, rects.front().Min.y);
        }
    }
}
