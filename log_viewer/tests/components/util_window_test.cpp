#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "components/util.h"
#include "ui_support/headless.h"

namespace {

struct PlacementCase {
    const char* name;
    util::Rect screen;
    ImVec2 size;
    ImVec2 pos;
};

TEST(UtilCenterPos, CentresAndKeepsTheTitleBarOnScreen) {
    const PlacementCase cases[] = {
        {"centred on 1600 by 800", {{0, 0}, {1600, 800}}, {400, 100}, {600, 350}},
        {"offset screen", {{100, 50}, {1700, 850}}, {400, 100}, {700, 400}},
        {"taller than the screen", {{0, 0}, {1600, 800}}, {400, 1000}, {600, 0}},
        {"larger than the screen", {{10, 20}, {310, 220}}, {1000, 400}, {10, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = util::get_wnd_center_pos(c.screen, c.size.x, c.size.y);
        EXPECT_EQ(w.size.x, c.size.x);
        EXPECT_EQ(w.size.y, c.size.y);
        EXPECT_EQ(w.pos.x, c.pos.x);
        EXPECT_EQ(w.pos.y, c.pos.y);
    }
}

TEST(UtilBottomRightPos, PlacesFromTheAvailableRectAndClampsToTheScreen) {
    const util::Rect screen{{0, 0}, {1600, 800}};
    struct Case {
        const char* name;
        util::Rect available;
        ImVec2 pos;
    };
    const Case cases[] = {
        {"whole screen", {{0, 0}, {1600, 800}}, {690, 360}},
        {"a pane", {{400, 30}, {1500, 780}}, {590, 340}},
        {"pane too small: no negative position", {{10, 20}, {500, 300}}, {0, 0}},
        {"region past the screen edge", {{0, 0}, {2600, 1300}}, {700, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = util::get_wnd_bottom_right_pos(c.available, screen);
        EXPECT_EQ(w.size.x, 900);
        EXPECT_EQ(w.size.y, 400);
        EXPECT_EQ(w.pos.x, c.pos.x);
        EXPECT_EQ(w.pos.y, c.pos.y);
    }
}

TEST(UtilCenterPos, UsesTheContextsScreen) {
    HeadlessImGui ui({1600, 800});
    util::WndPos w{};
    ui.frame([&] { w = util::get_wnd_center_pos(400, 100); });
    EXPECT_EQ(w.pos.x, 600);
    EXPECT_EQ(w.pos.y, 350);
}

TEST(UtilSizes, DefaultsWithoutTheBuiltFonts) {
    HeadlessImGui ui;
    EXPECT_FLOAT_EQ(util::get_body_font_size(), 14.0f);
    EXPECT_FLOAT_EQ(util::get_row_height(), 14.0f * 1.4f);
}

TEST(UtilIcon, EncodesTheGlyphForThePhosphorFamily) {
    HeadlessImGui ui;
    const auto i = util::icon(U'\uE094');
    EXPECT_EQ(i.text, "\xEE\x82\x94");
    EXPECT_FLOAT_EQ(i.size, 14.0f);
}

TEST(UtilPointer, HoverTestOfTheAvailableRegion) {
    HeadlessImGui ui({800, 600});
    bool inside = false;
    auto draw = [&](bool with_cover) {
        return [&, with_cover] {
            ImGui::SetNextWindowPos({100, 100});
            ImGui::SetNextWindowSize({300, 200});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoSavedSettings);
            inside = util::ui_contains_pointer();
            ImGui::End();
            if (with_cover) {
                ImGui::SetNextWindowPos({150, 150});
                ImGui::SetNextWindowSize({100, 100});
                ImGui::Begin("cover", nullptr, ImGuiWindowFlags_NoSavedSettings);
                ImGui::End();
            }
        };
    };
    struct Case {
        ImVec2 mouse;
        bool cover;
        bool expected;
    };
    const Case cases[] = {{{250, 200}, false, true}, {{50, 50}, false, false}, {{385, 285}, false, true},
                          {{200, 200}, true, false}, {{350, 280}, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouse.x << "," << c.mouse.y << " cover " << c.cover);
        ui.move_mouse(c.mouse);
        ui.frames(3, draw(c.cover));
        EXPECT_EQ(inside, c.expected);
    }
}

TEST(UtilButtons, IconButtonReportsAClickAndShowsItsHover) {
    HeadlessImGui ui({800, 600});
    int clicks = 0;
    bool tooltip = false;
    ImVec2 at{};
    auto draw = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoSavedSettings);
        at = ImGui::GetCursorScreenPos();
        if (util::icon_button(util::icon(U'\uE094'), "Refresh")) ++clicks;
        ImGui::End();
        tooltip = ImGui::FindWindowByName("##Tooltip_00") && ImGui::FindWindowByName("##Tooltip_00")->Active;
    };
    ui.frame(draw);
    ui.click({at.x + 4, at.y + 4}, draw);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(tooltip);
}

TEST(UtilLink, ReportsAClick) {
    HeadlessImGui ui({800, 600});
    int clicks = 0;
    ImVec2 at{};
    auto draw = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoSavedSettings);
        at = ImGui::GetCursorScreenPos();
        if (util::link("Download version: 9.9.9")) ++clicks;
        ImGui::End();
    };
    ui.frame(draw);
    ui.click({at.x + 5, at.y + 5}, draw);
    EXPECT_EQ(clicks, 1);
    ui.click({at.x + 5, at.y + 60}, draw);
    EXPECT_EQ(clicks, 1);
}

}  // namespace

namespace {

TEST(UtilSizes, WithTheProgramsFonts) {
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    EXPECT_FLOAT_EQ(util::get_body_font_size(), 12.0f);
    EXPECT_FLOAT_EQ(util::get_row_height(), 12.0f * 1.4f);
    const auto i = util::icon(U'\uE094');
    ASSERT_NE(i.font, nullptr);
    EXPECT_TRUE(i.font->FindGlyphNoFallback(0xE094));
    float heading = 0, body = 0;
    ui.frame([&] {
        ImGui::Begin("sizes");
        util::heading("Heading");
        heading = ImGui::GetItemRectSize().y;
        ImGui::TextUnformatted("Body");
        body = ImGui::GetItemRectSize().y;
        util::icon_text(i);
        ImGui::End();
    });
    EXPECT_GT(heading, body);
}

}  // namespace
