#include <optional>

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "components/util.h"
#include "ui_support/headless.h"

namespace {

// A menu button at `at` in a bare host window; its popup holds a dummy of
// `content` size. Reports the button's rectangle and the popup's position.
struct PopupHost {
    ImVec2 at;
    ImVec2 content{200, 100};
    ImVec2 item_min, item_max;
    std::optional<ImVec2> popup_pos;
    ImVec2 popup_size;
    bool open_now = false;

    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::SetCursorScreenPos(at);
        ImGui::Button("menu");
        item_min = ImGui::GetItemRectMin();
        item_max = ImGui::GetItemRectMax();
        if (open_now) ImGui::OpenPopup("menu_popup");
        open_now = false;
        popup_pos.reset();
        if (util::begin_popup_below("menu_popup")) {
            ImGui::Dummy(content);
            popup_pos = ImGui::GetWindowPos();
            popup_size = ImGui::GetWindowSize();
            ImGui::EndPopup();
        }
        ImGui::End();
    }
};

TEST(UtilPopupBelow, OpensAtTheButtonsBottomLeftAndStaysOnScreen) {
    struct Case {
        const char* name;
        ImVec2 at;
        bool at_right_edge;
    } cases[] = {
        {"button in the middle", {700, 300}, false},
        {"button at the right edge", {1560, 40}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessImGui ui({1600, 800});
        PopupHost host{c.at};
        // The mouse rests far from the button: the popup must not open there.
        ui.move_mouse({20, 700});
        ui.frame([&] { host.draw(); });
        host.open_now = true;
        ui.frames(3, [&] { host.draw(); });
        ASSERT_TRUE(host.popup_pos);
        EXPECT_FLOAT_EQ(host.popup_pos->y, host.item_max.y);
        if (c.at_right_edge)
            EXPECT_FLOAT_EQ(host.popup_pos->x + host.popup_size.x, 1600.0f);
        else
            EXPECT_FLOAT_EQ(host.popup_pos->x, host.item_min.x);
    }
}

}  // namespace
