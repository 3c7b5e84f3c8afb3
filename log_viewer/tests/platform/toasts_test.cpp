#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "platform/toasts.h"
#include "ui_support/headless.h"

using namespace std::chrono_literals;

TEST(Toasts, ExpireAfterTheirDurationCountedFromFirstShow) {
    HeadlessImGui ui({1000, 700});
    Toasts toasts;
    ui.io().DeltaTime = 0.25f;
    toasts.add(ToastKind::Info, "short", 1000ms);
    ui.frames(8, nullptr);  // two seconds pass before the toast is first drawn
    toasts.add(ToastKind::Error, "long", 10s, true);
    EXPECT_TRUE(toasts.animating());

    auto draw = [&] { toasts.show(); };
    ui.frames(4, draw);  // 0.75 s since first drawn
    EXPECT_EQ(toasts.items().size(), 2u);
    ui.frames(2, draw);
    ASSERT_EQ(toasts.items().size(), 1u);
    EXPECT_EQ(toasts.items()[0].text, "long");
    EXPECT_TRUE(toasts.animating());
    ui.frames(40, draw);
    EXPECT_TRUE(toasts.items().empty());
    EXPECT_FALSE(toasts.animating());
}

TEST(Toasts, StackInTheBottomRightAndCloseByTheirCross) {
    HeadlessImGui ui({1000, 700});
    Toasts toasts;
    toasts.add(ToastKind::Warning, "older %s %n %d text", 10s);  // plain text, not a format
    toasts.add(ToastKind::Error, "newer", 10s, true);
    auto draw = [&] { toasts.show(); };
    ui.frames(3, draw);

    ImGuiWindow* older = ImGui::FindWindowByName("##toast1");
    ImGuiWindow* newer = ImGui::FindWindowByName("##toast2");
    ASSERT_TRUE(older && newer);
    EXPECT_NEAR(newer->Pos.x + newer->Size.x, 990, 1);
    EXPECT_NEAR(newer->Pos.y + newer->Size.y, 690, 1);
    EXPECT_LE(older->Pos.y + older->Size.y, newer->Pos.y);  // stacked above, no overlap

    // The close cross is the last item on the text line, at the right.
    const ImVec2 cross{newer->Pos.x + newer->Size.x - ImGui::GetStyle().WindowPadding.x - 6,
                       newer->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f};
    ui.click(cross, draw);
    ASSERT_EQ(toasts.items().size(), 1u);
    EXPECT_EQ(toasts.items()[0].kind, ToastKind::Warning);

    // Without a cross, clicking the same corner closes nothing.
    ui.frames(2, draw);
    older = ImGui::FindWindowByName("##toast1");
    ui.click({older->Pos.x + older->Size.x - 10, older->Pos.y + 10}, draw);
    EXPECT_EQ(toasts.items().size(), 1u);
}

// A window the user focuses after a toast appeared (a findings window) is
// brought to the front; the toast is still drawn over it.
TEST(Toasts, StayAboveAWindowFocusedAfterThem) {
    HeadlessImGui ui({1000, 700});
    Toasts toasts;
    toasts.add(ToastKind::Error, "on top", 10s);
    auto draw = [&] {
        ImGui::SetNextWindowPos({400, 300}, ImGuiCond_Always);
        ImGui::SetNextWindowSize({600, 400}, ImGuiCond_Always);
        ImGui::Begin("findings");
        ImGui::TextUnformatted("lines");
        ImGui::End();
        toasts.show();
    };
    ui.frames(3, draw);
    ImGuiWindow* findings = ImGui::FindWindowByName("findings");
    ImGuiWindow* toast = ImGui::FindWindowByName("##toast1");
    ASSERT_TRUE(findings && toast);
    ui.click({420, 340}, draw);  // focuses the findings window
    EXPECT_EQ(GImGui->NavWindow, findings);
    ui.move_mouse({toast->Pos.x + 5, toast->Pos.y + 5});  // over both
    ui.frames(2, draw);
    EXPECT_EQ(GImGui->HoveredWindow, toast);
}
