#pragma once
// The dark and light styles, the theme preference and the zoom.
//
// Both styles are built once by install() and kept; the theme preference
// picks which one ImGui's style is. Changes of theme or zoom asked for during
// a frame are applied by apply_pending() between frames (a style swapped
// under pushed colours would be undone by their pops).
//
// ImGui has no direct counterpart for some settings of the look; they are
// mapped in one table in style.cpp. Colours ImGui has no slot for are in
// Extras, for our own widgets: hyperlinks, the text cursor, the background
// of panels (the top menu, the side panel and the central panel).
#include <imgui.h>

#include "settings/config.h"

struct ImGuiIO;

namespace style {

// The blue of chosen entries and of the active tab, in both themes.
inline constexpr ImU32 SELECTION_BLUE = IM_COL32(0, 71, 128, 255);
// Inner margin of menus: pushed as WindowPadding around BeginMenu.
inline const ImVec2 MENU_PADDING{5.0f, 5.0f};

struct Extras {
    ImVec4 panel_bg;
    ImVec4 hyperlink;
    ImVec4 text_cursor;
    ImVec4 selection_stroke;  // text colour of a chosen entry
};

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

}  // namespace style
