#pragma once
// The dark and light styles, the theme preference and the zoom.
//
// Both styles are built once by install() and kept; the theme preference
// picks which one ImGui's style is. Changes of theme or zoom asked for during
// a frame are applied by apply_pending() between frames (a style swapped
// under pushed colours would be undone by their pops).
//
// ImGui has no direct counterpart for some settings of the look; they are
// mapped in one table in style.cpp. What ImGui has no slot for is in Extras,
// for our own drawing: hyperlinks, the text cursor, the background of panels
// (the top menu, the side panel and the central panel), the text of chosen
// entries, the boxes and outlines of controls (ControlLook), and the shadows
// of windows and popups (drawn after every Render once install() ran).
//
// The colours the views and the log table paint themselves are named below
// by what they are for: the constants are the same in both themes, Palette
// holds those that differ. Other files write no colour of their own but
// transparent fills and the black or white of a match's text
// (LogDataTable::text_color_on).
#include <algorithm>

#include <imgui.h>

#include "settings/config.h"

struct ImGuiIO;
struct ImGuiInputTextState;

namespace style {

// The blue of chosen entries and of the active tab, in both themes.
inline constexpr ImU32 SELECTION_BLUE = IM_COL32(0, 71, 128, 255);
// Text and glyphs on SELECTION_BLUE: an active tab's title, a toggled icon.
inline constexpr ImU32 TEXT_ON_SELECTION = IM_COL32(255, 255, 255, 255);
// Secondary text that reads on both backgrounds: the cluster context of a
// tab's tooltip, the state of a pod that no longer runs.
inline constexpr ImU32 MUTED_TEXT = IM_COL32(160, 160, 160, 255);
// The mark of a default saved search, and a highlighted row of the light table.
inline constexpr ImU32 HIGHLIGHT_YELLOW = IM_COL32(226, 224, 102, 255);
// The state dots of the pod list.
inline constexpr ImU32 POD_PENDING = IM_COL32(223, 216, 86, 255);
inline constexpr ImU32 POD_RUNNING = IM_COL32(86, 159, 95, 255);
inline constexpr ImU32 POD_TERMINATING = IM_COL32(233, 64, 64, 255);

// The colours of our own drawing that differ between the themes.
struct Palette {
    // The log table: a row shown by "Show in log" while it is highlighted,
    // the outline of a hovered cell, a hovered line number or row icon, the
    // mark of a line that no search matched.
    ImU32 row_highlight;
    ImU32 cell_hover_outline;
    ImU32 hovered_icon;
    ImU32 no_match_mark;
    // A column set's expression: the text outside the groups, a group, the
    // group of the column under the pointer.
    ImU32 regex_text;
    ImU32 regex_group;
    ImU32 regex_group_chosen;
    // The ground of the timeline plot (the extreme background).
    ImU32 plot_bg;
    // The tab bars of the side panel and of a log tab's inner panes.
    ImU32 side_tab_bar;
    ImU32 inner_tab_bar;
    // The title of a log tab that is not the active one.
    ImU32 tab_text;
};
const Palette& palette(bool dark);
// Whether the style in use is a dark one: its window background is darker
// than mid grey. It follows the theme in the frame the style changes.
bool is_dark();
// The palette of the style in use.
inline const Palette& palette() { return palette(is_dark()); }

// A colour given with premultiplied alpha, as ImGui's straight alpha: the
// same pixels once blended.
constexpr ImU32 from_premultiplied(int r, int g, int b, int a) {
    auto straight = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
    return IM_COL32(straight(r), straight(g), straight(b), a);
}
// Inner margin of menus: pushed as WindowPadding around BeginMenu.
inline const ImVec2 MENU_PADDING{5.0f, 5.0f};

// A frame's outline; width 0 draws none.
struct Outline {
    float width = 0.0f;
    ImVec4 color{0, 0, 0, 0};
};

// A shadow behind a window: the window's rectangle moved by `offset`, grown
// by `spread`, with edges blurred over `blur` points.
struct Shadow {
    ImVec2 offset{0, 0};
    float blur = 0.0f;
    float spread = 0.0f;
    ImVec4 color{0, 0, 0, 0};
};

struct Extras {
    ImVec4 panel_bg;
    ImVec4 hyperlink;
    ImVec4 text_cursor;
    ImVec4 selection_stroke;  // text colour of a chosen entry
    // Text of an error message in a window (an expression that does not
    // compile or match): readable (4.5:1) on the window background.
    ImVec4 error_text;
    // The box of an idle checkbox (hovered and pressed boxes take
    // FrameBgHovered and FrameBgActive).
    ImVec4 checkbox_bg;
    // Idle checkboxes, text fields and drop-downs: 1 point in the colour of
    // the widgets' text.
    Outline control_outline;
    // Pressed checkboxes and buttons; width 0: a checkbox keeps its idle
    // outline and a button has none.
    Outline active_outline;
    Shadow window_shadow;
    Shadow popup_shadow;
};

inline constexpr float TEXT_CURSOR_WIDTH = 1.5f;

// The toolkit's dark (light) style with the common adjustments, then the
// theme's own settings.
ImGuiStyle dark_style();
ImGuiStyle light_style();
Extras dark_extras();
Extras light_extras();
// Adjustments shared by both styles, applied before the theme's own.
void apply_common_style(ImGuiStyle& style);

// Builds both styles and the fonts at zoom 1, and makes `theme` current at
// once (ImGui's style and io are changed). Call before the first frame.
void install(ImGuiIO& io, PelnoraTheme theme);

// The theme preference: takes effect at the next apply_pending().
void set_theme_preference(PelnoraTheme theme);
PelnoraTheme theme_preference();
// The extra colours of the theme in use.
const Extras& extras();
// The style stored for a theme (unchanged by set_selection_color or pushes).
const ImGuiStyle& stored_style(PelnoraTheme theme);

// Zoom in pixels per point, in steps of 0.1 within 0.2 to 5.0; takes
// effect at the next apply_pending().
float zoom();
void zoom_in();
void zoom_out();

// Applies a pending theme or zoom to ImGui's style and fonts. Returns true
// when the font atlas was rebuilt, so the renderer must upload it again.
bool apply_pending(ImGuiIO& io);

// While alive, chosen entries (a selected Selectable, MenuItem and the like)
// are filled with the selection blue; the stored styles stay unchanged. ImGui
// draws a selected entry's text in the normal text colour: an owner that
// wants the white selection text pushes Extras::selection_stroke itself.
class SelectionColor {
public:
    SelectionColor();
    ~SelectionColor();
    SelectionColor(const SelectionColor&) = delete;
    SelectionColor& operator=(const SelectionColor&) = delete;

private:
    int pushed_ = 0;
};

// set_selection_color of the look: an alias that reads like the others.
[[nodiscard]] inline SelectionColor set_selection_color() { return SelectionColor(); }

// `preferred` when a text in it is readable on `fill` (4.5:1), else
// whichever of `preferred` and the style's text colour reads better there.
ImU32 text_color_on(ImU32 fill, ImU32 preferred);
// The text colour of a chosen entry on the current selection fill: the
// selection stroke, unless it would not be readable on that fill (light
// text on the light theme's grey selection), then the normal text colour.
ImU32 selected_text_color();

// The look of one control that ImGui draws without it: checkboxes get their
// box colour and an outline, text fields and drop-downs an outline and the
// look's text cursor, buttons an outline while pressed; hovered checkboxes
// (and sliders) lose their outline. Scope exactly one control, the last
// item drawn in it.
//
//   { style::ControlLook look(style::Control::Checkbox); ImGui::Checkbox("##x", &on); }
enum class Control { Checkbox, Slider, TextField, TextArea, Button };
class ControlLook {
public:
    explicit ControlLook(Control control);
    ~ControlLook();
    ControlLook(const ControlLook&) = delete;
    ControlLook& operator=(const ControlLook&) = delete;

private:
    Control control_;
    int colors_ = 0;
};

// Draws the look's text cursor (TEXT_CURSOR_WIDTH wide, Extras::text_cursor)
// from `top` down `height` points, at the blink phase of `state`, into `dl`.
void draw_text_cursor(ImDrawList* dl, ImVec2 top, float height, const ImGuiInputTextState& state);
// Draws the look's outline of a control's frame for its state into `dl`.
void draw_outline(ImDrawList* dl, ImVec2 min, ImVec2 max, Control control, bool hovered, bool active);

}  // namespace style
