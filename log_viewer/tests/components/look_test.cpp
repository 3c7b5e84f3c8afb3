// The look as drawn: controls stand out from what is behind them, texts are
// readable, the style's colours are the ones used for drawing. Measured on
// the pixels of rendered frames, in both themes.
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "components/style.h"
#include "components/util.h"
#include "settings/color_util.h"
#include "ui_support/headless.h"
#include "ui_support/host_window.h"
#include "ui_support/raster.h"

namespace {

// ImGui packs red into the low byte of a colour by default; alpha is dropped, as rendered pixels
// are compared without it.
Color32 color32(const ImVec4& c) {
    const ImU32 u = ImGui::ColorConvertFloat4ToU32(c);
    return Color32::from_rgb(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF);
}

// Used in failure traces and in the names of saved images.
const char* theme_name(PelnoraTheme t) { return t == PelnoraTheme::Light ? "light" : "dark"; }

// A panel filling the display, as the side and central panels are, holding
// what `draw` draws.
struct Panel {
    std::function<void()> draw;

    // Draws through host_window::on_panel, so the panel background fills the display behind what
    // draw adds.
    void operator()() const { host_window::on_panel(draw); }
};

raster::PixelRect pixels(ImVec2 min, ImVec2 max) { return raster::PixelRect::around(min, max); }

}  // namespace

// The pointer rests in the far corner so no control is hovered and each is drawn in its idle
// state.
TEST(Look, IdleControlsAndLinksStandOutInBothThemes) {
    for (const PelnoraTheme theme : {PelnoraTheme::Light, PelnoraTheme::Dark}) {
        SCOPED_TRACE(theme_name(theme));
        HeadlessImGui ui({400, 240}, HeadlessImGui::Look::App, theme);
        bool off = false;
        std::string empty, area;
        ImRect box, field, link, text_area;
        const Panel panel{[&] {
            ImGui::SetCursorScreenPos({20, 20});
            util::checkbox("##off", &off);
            box = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            ImGui::SetCursorScreenPos({20, 60});
            ImGui::SetNextItemWidth(200);
            util::input_text("##empty", &empty);
            field = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            ImGui::SetCursorScreenPos({20, 100});
            util::link("Download version: 9.9.9");
            link = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            ImGui::SetCursorScreenPos({20, 140});
            util::input_text_multiline("##area", &area, {200, 60});
            text_area = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        }};
        ui.move_mouse({390, 230});
        ui.frames(2, panel);
        const raster::Image img = raster::render_last_frame();
        img.save_if_asked(std::string("controls_") + theme_name(theme));

        const Color32 behind = color32(style::extras().panel_bg);
        // A corner pixel shows the panel colour, so the panel really lies behind the controls.
        EXPECT_EQ(img.at(5, 5), behind);
        // The box of an unticked checkbox and an empty text field: their edges
        // at least 3:1 against the panel.
        EXPECT_GE(raster::edge_contrast(img, pixels(box.Min, {box.Min.x + box.GetHeight(), box.Max.y})), 3.0f);
        EXPECT_GE(raster::edge_contrast(img, pixels(field.Min, field.Max)), 3.0f);
        EXPECT_GE(raster::edge_contrast(img, pixels(text_area.Min, text_area.Max)), 3.0f) << "text area";
        // A link: text at least 4.5:1, drawn in the theme's hyperlink colour.
        const raster::PixelRect text = pixels(link.Min, link.Max);
        EXPECT_GE(raster::ink_contrast(img, text, behind), 4.5f);
        // Each theme has its own hyperlink colour; the link's ink must be near it.
        const Color32 hyperlink = theme == PelnoraTheme::Light ? Color32::from_rgb(0, 71, 128)
                                                               : Color32::from_rgb(70, 141, 198);
        EXPECT_TRUE(raster::near(raster::ink(img, text, behind), hyperlink));
    }
}

TEST(Look, OutlinesFollowTheControlsState) {
    // Dark: the theme with a pressed outline.
    HeadlessImGui ui({400, 200}, HeadlessImGui::Look::App, PelnoraTheme::Dark);
    bool off = false;
    ImRect box, button;
    const Panel panel{[&] {
        ImGui::SetCursorScreenPos({20, 20});
        util::checkbox("##off", &off);
        box = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        ImGui::SetCursorScreenPos({20, 60});
        util::button("Apply");
        button = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    }};
    // box and button are filled in by these frames; the case table below reads them, so it has to
    // be built after the frames.
    ui.frames(2, panel);
    const ImVec4* c = ImGui::GetStyle().Colors;
    // The colour of a control's outermost ring of pixels, mid-left.
    auto ring = [](const ImRect& r) {
        const raster::Image img = raster::render_last_frame();
        return img.at(int(r.Min.x), int((r.Min.y + r.Max.y) / 2));
    };
    struct Case {
        const char* name;
        ImVec2 pointer;
        bool pressed;
        const ImRect* rect;
        Color32 ring;
    };
    const Color32 outline = color32(style::extras().control_outline.color);
    const Color32 pressed = color32(style::extras().active_outline.color);
    // A hovered checkbox shows its hovered fill at the left edge instead of an outline; an idle
    // button has no outline, so its fill reaches the edge.
    const Case cases[] = {
        {"idle checkbox: outlined", {390, 190}, false, &box, outline},
        {"hovered checkbox: no outline, the hovered fill", {box.Min.x + 5, box.Min.y + 5}, false, &box,
         color32(c[ImGuiCol_FrameBgHovered])},
        {"pressed checkbox", {box.Min.x + 5, box.Min.y + 5}, true, &box, pressed},
        {"idle button: no outline", {390, 190}, false, &button, color32(c[ImGuiCol_Button])},
        {"pressed button", {button.Min.x + 5, button.Min.y + 5}, true, &button, pressed},
    };
    // Each case moves the pointer, draws a frame so the hover is seen, presses if asked, and draws
    // two more frames before reading the ring. The release and the final frame make the next case
    // start unpressed.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ui.move_mouse(k.pointer);
        ui.frame(panel);
        if (k.pressed) ui.mouse_down();
        ui.frames(2, panel);
        EXPECT_EQ(ring(*k.rect), k.ring);
        ui.mouse_up();
        ui.frame(panel);
    }
}

TEST(Look, AFocusedTextFieldShowsTheLooksCursor) {
    for (const PelnoraTheme theme : {PelnoraTheme::Light, PelnoraTheme::Dark}) {
        SCOPED_TRACE(theme_name(theme));
        HeadlessImGui ui({400, 200}, HeadlessImGui::Look::App, theme);
        std::string text = "abc";
        ImRect field;
        const Panel panel{[&] {
            ImGui::SetCursorScreenPos({20, 20});
            ImGui::SetNextItemWidth(200);
            util::input_text("##text", &text);
            field = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        }};
        ui.frame(panel);
        // The click lands near the right end of the field, past the text, so the caret goes after
        // "abc".
        ui.click({field.Max.x - 10, field.GetCenter().y}, panel);  // the caret goes after "abc"
        const raster::Image img = raster::render_last_frame();
        img.save_if_asked(std::string("cursor_") + theme_name(theme));
        // Columns of the field's middle row in the cursor's colour, and how
        // much ink the caret puts beside them: 1.5 points is one full
        // column and a part of its neighbours.
        const Color32 cursor = color32(style::extras().text_cursor);
        const Color32 fill = color32(ImGui::GetStyle().Colors[ImGuiCol_FrameBg]);
        const int y = int(field.GetCenter().y);
        int full = 0, partial = 0;
        // A column in the caret's colour counts as full; a column right after one that is neither
        // the caret's colour nor the field fill counts as the caret's blended edge. The two pixels
        // inside each side skip the field's border.
        for (int x = int(field.Min.x) + 2; x < int(field.Max.x) - 2; ++x) {
            const Color32 p = img.at(x, y);
            if (p == cursor)
                ++full;
            else if (x > 0 && img.at(x - 1, y) == cursor && p != fill)
                ++partial;
        }
        EXPECT_GE(full, 1);
        EXPECT_GE(partial, 1);
    }
}

TEST(Look, WindowsAndPopupsCastShadows) {
    for (const PelnoraTheme theme : {PelnoraTheme::Light, PelnoraTheme::Dark}) {
        SCOPED_TRACE(theme_name(theme));
        HeadlessImGui ui({600, 400}, HeadlessImGui::Look::App, theme);
        ImRect window, tooltip;
        const auto draw = [&] {
            // The empty panel paints the background the shadows are compared against.
            Panel{[] {}}();
            ImGui::SetNextWindowPos({50, 50});
            ImGui::SetNextWindowSize({200, 100});
            ImGui::Begin("A window");
            window = {ImGui::GetWindowPos(), {ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                              ImGui::GetWindowPos().y + ImGui::GetWindowSize().y}};
            ImGui::End();
            ImGui::SetNextWindowPos({350, 50});
            ImGui::BeginTooltip();
            ImGui::Dummy({100, 60});
            tooltip = {ImGui::GetWindowPos(), {ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                               ImGui::GetWindowPos().y + ImGui::GetWindowSize().y}};
            ImGui::EndTooltip();
        };
        // Three frames before rendering, so the window and the tooltip are both drawn at their
        // final size and place.
        ui.frames(3, draw);
        const raster::Image img = raster::render_last_frame();
        img.save_if_asked(std::string("shadows_") + theme_name(theme));
        const Color32 behind = color32(style::extras().panel_bg);
        struct Case {
            const char* name;
            const ImRect* rect;
            float blur;
        };
        const Case cases[] = {{"window", &window, style::extras().window_shadow.blur},
                              {"tooltip", &tooltip, style::extras().popup_shadow.blur}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Points just past the bottom and right edges, at the middle of each side.
            const int below = int(c.rect->Max.y) + 1, mid_x = int(c.rect->GetCenter().x);
            const int right = int(c.rect->Max.x) + 1, mid_y = int(c.rect->GetCenter().y);
            // Darker than the panel just outside the window, the panel again
            // past the blur; nothing above or left of it beyond the blur.
            EXPECT_LT(color_util::luminance(img.at(mid_x, below).r, img.at(mid_x, below).g, img.at(mid_x, below).b),
                      color_util::luminance(behind.r, behind.g, behind.b));
            EXPECT_LT(img.at(right, mid_y).r, behind.r);
            EXPECT_EQ(img.at(mid_x, below + int(c.blur) + 3), behind);
            EXPECT_EQ(img.at(mid_x, int(c.rect->Min.y) - int(c.blur)), behind);
        }
    }
}

TEST(Look, ChosenEntriesTextIsReadableOnItsFill) {
    for (const PelnoraTheme theme : {PelnoraTheme::Light, PelnoraTheme::Dark}) {
        for (const bool blue : {true, false}) {
            SCOPED_TRACE(std::string(theme_name(theme)) + (blue ? ", selection blue" : ", the style's selection"));
            HeadlessImGui ui({400, 200}, HeadlessImGui::Look::App, theme);
            ImRect entry;
            const Panel panel{[&] {
                // The selection colour is constructed inside the panel function, so it is alive
                // while the selectable is drawn and ends with the function.
                std::optional<style::SelectionColor> colour;
                if (blue) colour.emplace();
                ImGui::SetCursorScreenPos({20, 20});
                ImGui::SetNextItemWidth(100);
                util::selectable("Light", true, 0, {100, 0});
                entry = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            }};
            ui.move_mouse({390, 190});
            ui.frames(2, panel);
            const raster::Image img = raster::render_last_frame();
            const raster::PixelRect r = pixels(entry.Min, entry.Max);
            // The most frequent colour in the entry is taken as its fill: with the selection
            // colour it is the blue (0, 71, 128), otherwise the style's header colour.
            const Color32 fill = raster::dominant(img, r);
            EXPECT_EQ(fill, blue ? Color32::from_rgb(0, 71, 128) : color32(ImGui::GetStyle().Colors[ImGuiCol_Header]));
            // The text on that fill needs a contrast of at least 4.5:1.
            EXPECT_GE(raster::ink_contrast(img, r, fill), 4.5f);
            // On the blue the text is the selection stroke.
            if (blue) {
                EXPECT_TRUE(raster::near(raster::ink(img, r, fill), color32(style::extras().selection_stroke)));
            }
        }
    }
}
