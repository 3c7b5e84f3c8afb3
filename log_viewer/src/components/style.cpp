#include "components/style.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <imgui_internal.h>

#include "components/fonts.h"
#include "settings/color_util.h"

// How the look maps onto ImGui (one place for the whole mapping):
//
//   setting of the look                     ImGui
//   -------------------------------------   ----------------------------------------------
//   window / menu corner rounding 4         WindowRounding, PopupRounding
//   menu inner margin 5                     MENU_PADDING, pushed as WindowPadding by menus
//   window, popup shadow                    drawn by us: translucent layers behind each
//                                           window and popup (a hook after Render)
//   window outline width 0.5                WindowBorderSize, PopupBorderSize
//   text cursor width 1.5, cursor colour    drawn by us over ImGui's caret (ControlLook)
//   resize corner 0                         ResizeGrip* colours transparent
//   selection background                    Header (selected entries), TextSelectedBg
//   selection outline (stroke)              Extras::selection_stroke: the text of chosen
//                                           entries (selected_text_color)
//   hovered background / weak background    FrameBgHovered, ButtonHovered, HeaderHovered
//   pressed weak background                 ButtonActive, FrameBgActive, HeaderActive
//   inactive weak background                Button
//   outline of hovered widgets: width 0     buttons have none; a hovered checkbox drops its
//                                           outline (ControlLook)
//   outline of pressed widgets              Extras::active_outline, drawn by us (ControlLook)
//   text colour of widgets                  Text
//   hyperlink colour                        Extras::hyperlink
//   window background                       WindowBg, PopupBg
//   extreme background (text fields)        FrameBg
//   panel background                        Extras::panel_bg, MenuBarBg
//   scroll bar width 8                      ScrollbarSize
//   scroll bar minimum handle 20            GrabMinSize
//   scroll bar background while used 0      ScrollbarBg alpha 0
//   handle opacity dormant 0.3 / used 0.7   ScrollbarGrab alpha 0.3, Hovered/Active 0.7
//   slider fill left of the handle          drawn by the pod list's since slider, the one
//                                           slider of the program
//   text sizes of the text styles           fonts::text_size
//
// ImGui draws checkboxes and text fields with FrameBg and no outline, which
// left them invisible on the window background: checkboxes take
// Extras::checkbox_bg, and both get Extras::control_outline (ControlLook).
// A hovered text field keeps its outline, since ImGui keeps its background,
// and so does one being edited (ImGui's active item, not a pressed widget).
//
// Out of reach in ImGui 1.86:
//   floating scroll bars         ImGui's scroll bars always take their width
//   selectable labels            ImGui labels are never selectable (as the look wants)
//   collapsing header frame      ImGui's headers are always framed (as dark wants)
//   multi-line text cursor       the caret of a multi-line field is drawn inside
//                                ImGui's own child window; it keeps ImGui's 1 px
//                                caret in the text colour (the column-set editor
//                                draws its own)

namespace style {
namespace {

ImVec4 rgb(int r, int g, int b, float a = 1.0f) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a); }
ImVec4 with_alpha(ImVec4 c, float a) { return ImVec4(c.x, c.y, c.z, a); }

float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float to_gamma(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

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

// A blurred shadow as a few translucent layers, from the widest to the
// narrowest, whose alphas add up to the shadow's colour where they all
// overlap (under the window).
void add_shadow(ImDrawList& dl, ImRect rect, float rounding, const Shadow& shadow) {
    constexpr int LAYERS = 4;
    if (shadow.color.w <= 0.0f) return;
    const float alpha = 1.0f - std::pow(1.0f - std::min(shadow.color.w, 0.999f), 1.0f / LAYERS);
    const ImU32 col = ImGui::ColorConvertFloat4ToU32(ImVec4(shadow.color.x, shadow.color.y, shadow.color.z, alpha));
    rect.Translate(shadow.offset);
    rect.Expand(shadow.spread);
    for (int i = 0; i < LAYERS; ++i) {
        const float grow = shadow.blur * (0.5f - float(i) / LAYERS);
        ImRect layer = rect;
        layer.Expand(grow);
        dl.AddRectFilled(layer.Min, layer.Max, col, std::max(0.0f, rounding + grow));
    }
}

// The shadow a window casts: popups, menus and tooltips the popup shadow,
// windows with a title bar the window shadow; panels, the menu bar and child
// windows none.
const Shadow* shadow_of(const ImGuiWindow& w, const Extras& x) {
    if (!w.Active || w.Hidden || (w.Flags & ImGuiWindowFlags_ChildWindow)) return nullptr;
    if (w.Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) return &x.popup_shadow;
    if (!(w.Flags & ImGuiWindowFlags_NoTitleBar)) return &x.window_shadow;
    return nullptr;
}

// ImGui draws no shadows and a window's own draw list starts with its
// background: after Render, each shadow gets a draw list of its own, placed
// just before its window's in the frame's draw data, so it falls on what is
// below the window and never on the window itself.
struct ShadowPass {
    std::vector<std::unique_ptr<ImDrawList>> lists;
    ImVector<ImDrawList*> order;
    std::vector<std::pair<const ImGuiWindow*, const Shadow*>> shadowed;
};

void draw_shadows(ImGuiContext* ctx, ImGuiContextHook*) {
    static ShadowPass pass;
    ImDrawData* data = ImGui::GetDrawData();
    if (!data || !data->Valid) return;
    const Extras& x = extras();
    pass.order.resize(0);
    // The few windows with a shadow, found once: the context keeps every
    // window it ever made.
    pass.shadowed.clear();
    for (const ImGuiWindow* w : ctx->Windows)
        if (const Shadow* shadow = shadow_of(*w, x)) pass.shadowed.emplace_back(w, shadow);
    std::size_t used = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        ImDrawList* list = data->CmdLists[n];
        const ImGuiWindow* window = nullptr;
        const Shadow* shadow = nullptr;
        for (const auto& [w, s] : pass.shadowed)
            if (w->DrawList == list) {
                window = w;
                shadow = s;
                break;
            }
        if (shadow) {
            if (used == pass.lists.size()) pass.lists.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
            ImDrawList& dl = *pass.lists[used++];
            dl._Data = ImGui::GetDrawListSharedData();
            dl._ResetForNewFrame();
            dl.Flags = ImDrawListFlags_AntiAliasedFill;
            dl.PushTextureID(ctx->IO.Fonts->TexID);
            dl.PushClipRectFullScreen();
            const bool popup = window->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip);
            add_shadow(dl, window->Rect(), popup ? ctx->Style.PopupRounding : window->WindowRounding, *shadow);
            dl._PopUnusedDrawCmd();
            if (!dl.CmdBuffer.empty()) {
                pass.order.push_back(&dl);
                data->TotalVtxCount += dl.VtxBuffer.Size;
                data->TotalIdxCount += dl.IdxBuffer.Size;
            }
        }
        pass.order.push_back(list);
    }
    data->CmdLists = pass.order.Data;
    data->CmdListsCount = pass.order.Size;
}

void install_shadows() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    for (const ImGuiContextHook& h : ctx->Hooks)
        if (h.Callback == draw_shadows) return;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_RenderPost;
    hook.Callback = draw_shadows;
    ImGui::AddContextHook(ctx, &hook);
}

Outline outline_for(Control control, bool hovered, bool active) {
    const Extras& x = extras();
    switch (control) {
        case Control::Checkbox:
        case Control::Slider:
            if (active) return x.active_outline.width > 0.0f ? x.active_outline : x.control_outline;
            return hovered ? Outline{} : x.control_outline;
        // A field being edited is ImGui's active item, but not a pressed one:
        // it keeps its outline.
        case Control::TextField:
        case Control::TextArea: return x.control_outline;
        case Control::Button: return active ? x.active_outline : Outline{};
    }
    return {};
}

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

namespace {
// Shadows: the toolkit has none; these are the base style's offsets, blurs
// and colours (black at 96 of 255 in dark, 25 in light), spread 0.
Extras with_shadows(Extras x, float alpha) {
    x.window_shadow = {.offset = {1.0f, 2.0f}, .blur = 10.0f, .spread = 0.0f, .color = ImVec4(0, 0, 0, alpha)};
    x.popup_shadow = {.offset = {1.0f, 2.0f}, .blur = 4.0f, .spread = 0.0f, .color = ImVec4(0, 0, 0, alpha)};
    return x;
}
}  // namespace

Extras dark_extras() {
    return with_shadows({.panel_bg = rgb(22, 21, 21),
                         .hyperlink = rgb(70, 141, 198),
                         .text_cursor = rgb(255, 255, 255),
                         .selection_stroke = ImGui::ColorConvertU32ToFloat4(TEXT_ON_SELECTION),
                         .error_text = rgb(240, 100, 100),
                         .checkbox_bg = rgb(28, 27, 27),
                         .control_outline = {1.0f, rgb(200, 200, 200)},
                         .active_outline = {1.0f, rgb(90, 90, 90)}},
                        96.0f / 255.0f);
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
    // Light gives no pressed outline: a pressed checkbox keeps its idle one,
    // a button has none.
    return with_shadows({.panel_bg = base.Colors[ImGuiCol_WindowBg],
                         .hyperlink = ImGui::ColorConvertU32ToFloat4(SELECTION_BLUE),
                         .text_cursor = rgb(0, 0, 0),
                         .selection_stroke = ImGui::ColorConvertU32ToFloat4(TEXT_ON_SELECTION),
                         .error_text = rgb(190, 30, 30),
                         .checkbox_bg = base.Colors[ImGuiCol_FrameBg],
                         .control_outline = {1.0f, rgb(41, 41, 41)},
                         .active_outline = {}},
                        25.0f / 255.0f);
}

namespace {

Palette dark_palette() {
    return {.row_highlight = IM_COL32(126, 124, 2, 255),
            .cell_hover_outline = IM_COL32(90, 90, 90, 255),
            .hovered_icon = IM_COL32(240, 240, 240, 255),
            .no_match_mark = IM_COL32(49, 49, 53, 255),
            .regex_text = IM_COL32(96, 96, 96, 255),
            .regex_group = IM_COL32(255, 255, 255, 255),
            .regex_group_chosen = ImGui::ColorConvertFloat4ToU32(dark_extras().hyperlink),
            .plot_bg = IM_COL32(0, 0, 0, 255),
            .side_tab_bar = ImGui::ColorConvertFloat4ToU32(dark_style().Colors[ImGuiCol_FrameBg]),
            .inner_tab_bar = IM_COL32(61, 61, 61, 255),
            .tab_text = IM_COL32(255, 255, 255, 255)};
}

Palette light_palette() {
    // The side panel's tabs sit on its fill darkened by 0.8 in linear light.
    ImVec4 side = light_extras().panel_bg;
    side.x = to_gamma(to_linear(side.x) * 0.8f);
    side.y = to_gamma(to_linear(side.y) * 0.8f);
    side.z = to_gamma(to_linear(side.z) * 0.8f);
    return {.row_highlight = HIGHLIGHT_YELLOW,
            .cell_hover_outline = IM_COL32(105, 105, 105, 255),
            .hovered_icon = IM_COL32(110, 110, 110, 255),
            .no_match_mark = IM_COL32(200, 200, 200, 255),
            .regex_text = MUTED_TEXT,
            .regex_group = IM_COL32(0, 0, 0, 255),
            .regex_group_chosen = SELECTION_BLUE,
            .plot_bg = IM_COL32(255, 255, 255, 255),
            .side_tab_bar = ImGui::ColorConvertFloat4ToU32(side),
            .inner_tab_bar = IM_COL32(190, 190, 190, 255),
            .tab_text = ImGui::ColorConvertFloat4ToU32(light_style().Colors[ImGuiCol_Text])};
}

}  // namespace

const Palette& palette(bool dark) {
    static const Palette d = dark_palette(), l = light_palette();
    return dark ? d : l;
}

bool is_dark() {
    const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    auto byte = [](float f) { return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return color_util::luminance(byte(bg.x), byte(bg.y), byte(bg.z)) < 0.5f;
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
    install_shadows();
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

ImU32 text_color_on(ImU32 fill, ImU32 preferred) {
    auto color32 = [](ImU32 c) {
        return Color32::from_rgb(c & 0xFF, (c >> IM_COL32_G_SHIFT) & 0xFF, (c >> IM_COL32_B_SHIFT) & 0xFF);
    };
    // The text minimum of 4.5:1.
    const float own = color_util::contrast(color32(fill), color32(preferred));
    if (own >= 4.5f) return preferred;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    return color_util::contrast(color32(fill), color32(text)) > own ? text : preferred;
}

ImU32 selected_text_color() {
    return text_color_on(ImGui::GetColorU32(ImGuiCol_Header), ImGui::GetColorU32(extras().selection_stroke));
}

ControlLook::ControlLook(Control control) : control_(control) {
    const Extras& x = extras();
    // A multi-line field is a child window, but ImGui gives it the frame
    // border size (0 here) whatever is pushed: it is outlined like the others.
    if (control == Control::Checkbox) {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, x.checkbox_bg);
        colors_ = 1;
    }
}

ControlLook::~ControlLook() {
    ImGui::PopStyleColor(colors_);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // A checkbox item is its box and its label; the box is the square at its start.
    if (control_ == Control::Checkbox) max = {min.x + (max.y - min.y), max.y};
    const bool active = ImGui::IsItemActive();
    draw_outline(window->DrawList, min, max, control_, ImGui::IsItemHovered(), active);
    if (control_ != Control::TextField || !active) return;
    // ImGui's own caret is 1 point wide in the text colour; the look's covers it.
    const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID());
    if (!state) return;
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImVec2 text{min.x + st.FramePadding.x, min.y + st.FramePadding.y};
    const int cursor = std::clamp(state->Stb.cursor, 0, state->CurLenW);
    std::vector<char> before(static_cast<std::size_t>(cursor) * 4 + 1);
    ImTextStrToUtf8(before.data(), static_cast<int>(before.size()), state->TextW.Data, state->TextW.Data + cursor);
    const float x = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, before.data()).x;
    window->DrawList->PushClipRect(min, max, true);
    draw_text_cursor(window->DrawList, {std::floor(text.x + x - state->ScrollX), text.y}, ImGui::GetFontSize(), *state);
    window->DrawList->PopClipRect();
}

void draw_outline(ImDrawList* dl, ImVec2 min, ImVec2 max, Control control, bool hovered, bool active) {
    const Outline o = outline_for(control, hovered, active);
    if (o.width <= 0.0f) return;
    dl->AddRect(min, max, ImGui::GetColorU32(o.color), ImGui::GetStyle().FrameRounding, 0, o.width);
}

void draw_text_cursor(ImDrawList* dl, ImVec2 top, float height, const ImGuiInputTextState& state) {
    const bool blink_on = !ImGui::GetIO().ConfigInputTextCursorBlink || state.CursorAnim <= 0.0f ||
                          std::fmod(state.CursorAnim, 1.20f) <= 0.80f;
    if (!blink_on) return;
    dl->AddLine({top.x, top.y + 0.5f}, {top.x, top.y + height - 1.5f}, ImGui::GetColorU32(extras().text_cursor),
                TEXT_CURSOR_WIDTH);
}

}  // namespace style
