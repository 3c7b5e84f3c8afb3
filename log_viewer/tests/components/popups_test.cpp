// Escape and the open popups: the innermost one closes, one per press, and
// a press that closed one is taken from the frame's keys.
#include "components/popups.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui_support/headless.h"

namespace {

platform::KeyPress escape(bool repeat = false) { return {SDLK_ESCAPE, KMOD_NONE, repeat}; }

// Frames of a window whose drawing `body` gives; each frame first hands its
// keys to popups::close_on_escape, as the app's frame does.
class PopupsEscape : public ::testing::Test {
protected:
    void frame(std::vector<platform::KeyPress> k = {}) {
        keys = std::move(k);
        ui.frame([this] {
            closed += popups::close_on_escape(keys);
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({800, 600});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar);
            body();
            ImGui::End();
        });
    }
    void click(ImVec2 at) {
        ui.move_mouse(at);
        frame();
        ui.mouse_down();
        frame();
        ui.mouse_up();
        frame();
    }
    static int open() { return GImGui->OpenPopupStack.Size; }

    HeadlessImGui ui{{800, 600}};
    std::function<void()> body = [] {};
    std::vector<platform::KeyPress> keys;
    int closed = 0;
};

TEST_F(PopupsEscape, ClosesTheInnermostPopupOnePerPress) {
    bool open_outer = false, open_inner = false;
    body = [&] {
        if (std::exchange(open_outer, false)) ImGui::OpenPopup("outer");
        if (ImGui::BeginPopup("outer")) {
            if (std::exchange(open_inner, false)) ImGui::OpenPopup("inner");
            if (ImGui::BeginPopup("inner")) {
                ImGui::TextUnformatted("inner");
                ImGui::EndPopup();
            }
            ImGui::EndPopup();
        }
    };
    // Nothing open: Escape is left to the views.
    frame({escape()});
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(keys.size(), 1u);

    open_outer = true;
    frame();
    open_inner = true;
    frame();
    ASSERT_EQ(open(), 2);
    frame({escape()});
    EXPECT_EQ(open(), 1);
    EXPECT_TRUE(keys.empty());  // taken: it did its one thing
    EXPECT_EQ(GImGui->OpenPopupStack.back().PopupId, ImHashStr("outer", 0, ImGui::FindWindowByName("host")->ID));
    frame({escape(true)});  // a held key's repeat closes nothing
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(keys.size(), 1u);
    frame({escape()});
    EXPECT_EQ(open(), 0);

    // Two presses in one frame close two; a third is left over.
    open_outer = true;
    frame();
    open_inner = true;
    frame();
    frame({escape(), escape(), escape()});
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(closed, 4);
}

TEST_F(PopupsEscape, ClosesACombo) {
    int chosen = 0;
    ImVec2 combo_at{};
    body = [&] {
        ImGui::SetCursorScreenPos({20, 100});
        ImGui::SetNextItemWidth(120);
        if (ImGui::BeginCombo("##combo", "preview")) {
            for (int i = 0; i < 3; ++i)
                if (ImGui::Selectable(std::to_string(i).c_str(), chosen == i)) chosen = i;
            ImGui::EndCombo();
        }
        combo_at = ImGui::GetItemRectMin();
    };
    frame();
    click({combo_at.x + 10, combo_at.y + 5});
    frame();
    ASSERT_EQ(open(), 1);
    frame({escape()});
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(chosen, 0);
}

// A submenu opens while its entry is hovered: with the pointer in the
// submenu, Escape closes the submenu only; with the pointer on its entry
// (where it would open again at once), its menu closes with it.
TEST_F(PopupsEscape, ASubmenuClosesAloneUnlessItsEntryHoldsThePointer) {
    ImRect menu_title, entry;
    ImGuiWindow* sub = nullptr;
    body = [&] {
        if (ImGui::BeginMenuBar()) {
            if (ImGui::BeginMenu("Menu")) {
                ImGui::MenuItem("First");
                if (ImGui::BeginMenu("Sub")) {
                    sub = ImGui::GetCurrentWindow();
                    ImGui::MenuItem("Inside");
                    ImGui::EndMenu();
                }
                entry = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
                ImGui::EndMenu();
            }
            menu_title = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            ImGui::EndMenuBar();
        }
    };
    auto open_both = [&] {
        frame();
        click(menu_title.GetCenter());
        ASSERT_EQ(open(), 1);
        ui.move_mouse(entry.GetCenter());
        for (int i = 0; i < 3 && open() < 2; ++i) frame();
        ASSERT_EQ(open(), 2);
    };
    open_both();
    // Into the submenu, then Escape: the menu stays.
    ui.move_mouse({sub->Pos.x + 10, sub->Pos.y + sub->Size.y * 0.5f});
    frame();
    frame();
    ASSERT_EQ(open(), 2);
    frame({escape()});
    frame();
    frame();
    EXPECT_EQ(open(), 1);
    frame({escape()});
    frame();
    EXPECT_EQ(open(), 0);

    // On the submenu's entry: both close and stay closed.
    open_both();
    frame({escape()});
    frame();
    frame();
    EXPECT_EQ(open(), 0);
}

}  // namespace
