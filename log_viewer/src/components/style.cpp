#include "components/style.h"

#include <algorithm>
#include <cmath>

#include "components/fonts.h"

// How the look maps onto ImGui (one place for the whole mapping):
//
//   setting of the look                     ImGui
//   -------------------------------------   ----------------------------------------------
//   window / menu corner rounding 4         WindowRounding, PopupRounding
//   menu inner margin 5                     MENU_PADDING, pushed as WindowPadding by menus
//   window, popup shadow                    none (ImGui draws no shadows)
//   window outline width 0.5                WindowBorderSize, PopupBorderSize
//   text cursor width 1.5, cursor colour    none in ImGui; Extras::text_cursor for our widgets
//   resize corner 0                         ResizeGrip* colours transparent
//   selection background                    Header (selected entries), TextSelectedBg
//   selection outline (stroke)              Extras::selection_stroke
//   hovered background / weak background    FrameBgHovered, ButtonHovered, HeaderHovered
//   pressed weak background                 ButtonActive, FrameBgActive, HeaderActive
//   inactive weak background                Button
//   text colour of widgets                  Text
//   hyperlink colour                        Extras::hyperlink
//   window background                       WindowBg, PopupBg
//   extreme background (text fields)        FrameBg
//   panel background                        Extras::panel_bg, MenuBarBg
//   scroll bar width 8                      ScrollbarSize
//   scroll bar minimum handle 20            GrabMinSize
//   scroll bar background while used 0      ScrollbarBg alpha 0
//   handle opacity dormant 0.3 / used 0.7   ScrollbarGrab alpha 0.3, Hovered/Active 0.7
//   floating scroll bars                    none (ImGui scroll bars always take space)
//   labels not selectable, slider fill,     none (ImGui labels are never selectable, sliders
//   collapsing header frame                 have no trailing fill, headers are always framed)
//   text sizes of the text styles           fonts::text_size

namespace style {
namespace {

ImVec4 rgb(int r, int g, int b, float a = 1.0f) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a); }
ImVec4 with_alpha(ImVec4 c, float a) { return ImVec4(c.x, c.y, c.z, a); }

struct State {
    ImGuiStyle dark;
    ImGuiStyle light;
    Extras dark_extras;
    Extras light_extras;
    PelnoraTheme theme = PelnoraTheme::Light;
    PelnoraTheme applied_theme = PelnoraTheme::Light;
    float zoom = 1.0f;
    bool installed = false;
};

State& state() {
    static State s;
    return s;
}

void set_hovered_bg(ImGuiStyle& s, ImVec4 c) {
    s.Colors[ImGuiCol_FrameBgHovered] = c;
    s.Colors[ImGuiCol_ButtonHovered] = c;
    s.Colors[ImGuiCol_HeaderHovered] = c;
}

void set_selection_bg(ImGuiStyle& s, ImVec4 c) {
    s.Colors[ImGuiCol_Header] = c;
    s.Colors[ImGuiCol_TextSelectedBg] = c;
}

float round_zoom(float z) { return std::clamp(std::round(z * 10.0f) / 10.0f, 0.2f, 5.0f); }

}  // namespace

void apply_common_style(ImGuiStyle& s) {
    s.WindowRounding = 4.0f;
    s.PopupRounding = 4.0f;
    s.WindowBorderSize = 0.5f;
    s.PopupBorderSize = 0.5f;
    s.Colors[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_ResizeGripHovered] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_ResizeGripActive] = ImVec4(0, 0, 0, 0);
    set_selection_bg(s, rgb(210, 210, 210));
    s.ScrollbarSize = 8.0f;
    s.GrabMinSize = 20.0f;
    s.Colors[ImGuiCol_ScrollbarBg] = with_alpha(s.Colors[ImGuiCol_ScrollbarBg], 0.0f);
    s.Colors[ImGuiCol_ScrollbarGrab] = with_alpha(s.Colors[ImGuiCol_ScrollbarGrab], 0.3f);
    s.Colors[ImGuiCol_ScrollbarGrabHovered] = with_alpha(s.Colors[ImGuiCol_ScrollbarGrabHovered], 0.7f);
    s.Colors[ImGuiCol_ScrollbarGrabActive] = with_alpha(s.Colors[ImGuiCol_ScrollbarGrabActive], 0.7f);
}

ImGuiStyle dark_style() {
    ImGuiStyle s;
    ImGui::StyleColorsDark(&s);
    apply_common_style(s);
    set_hovered_bg(s, rgb(71, 71, 71));
    s.Colors[ImGuiCol_ButtonActive] = rgb(30, 30, 30);
    s.Colors[ImGuiCol_FrameBgActive] = rgb(30, 30, 30);
    s.Colors[ImGuiCol_HeaderActive] = rgb(30, 30, 30);
    s.Colors[ImGuiCol_Button] = rgb(28, 27, 27);
    s.Colors[ImGuiCol_Text] = rgb(200, 200, 200);
    set_selection_bg(s, rgb(80, 80, 80));
    s.Colors[ImGuiCol_WindowBg] = rgb(26, 26, 26);
    s.Colors[ImGuiCol_PopupBg] = rgb(26, 26, 26);
    s.WindowBorderSize = 0.5f;
    s.Colors[ImGuiCol_FrameBg] = rgb(28, 27, 27);
    s.Colors[ImGuiCol_MenuBarBg] = rgb(22, 21, 21);
    return s;
}

Extras dark_extras() {
    return {.panel_bg = rgb(22, 21, 21),
            .hyperlink = rgb(70, 141, 198),
            .text_cursor = rgb(255, 255, 255),
            .selection_stroke = rgb(255, 255, 255)};
}

ImGuiStyle light_style() {
    ImGuiStyle s;
    ImGui::StyleColorsLight(&s);
    apply_common_style(s);
    s.Colors[ImGuiCol_Text] = rgb(41, 41, 41);
    set_selection_bg(s, rgb(210, 210, 210));
    set_hovered_bg(s, rgb(210, 210, 210));
    s.Colors[ImGuiCol_FrameBg] = rgb(239, 239, 239);
    return s;
}

Extras light_extras() {
    // Panels keep the toolkit's light background.
    ImGuiStyle base;
    ImGui::StyleColorsLight(&base);
    return {.panel_bg = base.Colors[ImGuiCol_WindowBg],
            .hyperlink = rgb(0, 71, 128),
            .text_cursor = rgb(0, 0, 0),
            .selection_stroke = rgb(255, 255, 255)};
}

void install(ImGuiIO& io, PelnoraTheme theme) {
    State& st = state();
    st.dark = dark_style();
    st.light = light_style();
    st.dark_extras = dark_extras();
    st.light_extras = light_extras();
    st.theme = theme;
    st.applied_theme = theme;
    st.zoom = 1.0f;
    st.installed = true;
    ImGui::GetStyle() = stored_style(theme);
    fonts::build(io, st.zoom);
}

void set_theme_preference(PelnoraTheme theme) { state().theme = theme; }
PelnoraTheme theme_preference() { return state().theme; }

const Extras& extras() {
    const State& st = state();
    return st.applied_theme == PelnoraTheme::Dark ? st.dark_extras : st.light_extras;
}

const ImGuiStyle& stored_style(PelnoraTheme theme) {
    const State& st = state();
    return theme == PelnoraTheme::Dark ? st.dark : st.light;
}

float zoom() { return state().zoom; }
void zoom_in() { state().zoom = round_zoom(state().zoom + 0.1f); }
void zoom_out() { state().zoom = round_zoom(state().zoom - 0.1f); }

bool apply_pending(ImGuiIO& io) {
    State& st = state();
    if (!st.installed) return false;
    if (st.theme != st.applied_theme) {
        ImGui::GetStyle() = stored_style(st.theme);
        st.applied_theme = st.theme;
    }
    if (st.zoom != fonts::built_zoom()) {
        fonts::build(io, st.zoom);
        return true;
    }
    return false;
}

SelectionColor::SelectionColor() {
    ImGui::PushStyleColor(ImGuiCol_Header, SELECTION_BLUE);
    pushed_ = 1;
}

SelectionColor::~SelectionColor() { ImGui::PopStyleColor(pushed_); }

}  // namespace style
