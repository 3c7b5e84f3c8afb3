#pragma once
// GUI helpers shared by the views: text sizes, window placement, icon text,
// links and the pointer test. UI thread only; they read the current ImGui
// context and keep no state (a TextFit is kept by its caller). The time helpers are in base/datetime.h, colour
// contrast in settings/color_util.h.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "settings/color.h"

namespace util {

// An axis-aligned rectangle in screen points.
struct Rect {
    ImVec2 min;
    ImVec2 max;
};

// A window's default geometry: its size and its top-left position.
struct WndPos {
    ImVec2 size;
    ImVec2 pos;
};

// Size constraints for the next window: at least `min`, and at least what
// the window's content took in the previous frame, so a window grows to
// show all of its content (the user may still make it larger).
void next_window_min_size(const char* title, ImVec2 min);

// The main viewport's rectangle.
Rect screen_rect();
// The current window's available region: from the cursor to the far corner
// of the content region.
Rect available_rect();

// Moves `wnd` so that it lies inside `screen` where it fits, and so that its
// top-left corner (and so its title bar) is never above or left of the
// screen when it does not.
WndPos clamp_to_screen(WndPos wnd, const Rect& screen);

// A window of w by h centred on `screen`, clamped to it.
WndPos get_wnd_center_pos(const Rect& screen, float w, float h);
WndPos get_wnd_center_pos(float w, float h);
// 900 by 400 at (right - 910, bottom - 440) of `available`, clamped to
// `screen`.
WndPos get_wnd_bottom_right_pos(const Rect& available, const Rect& screen);
// The same for the current window's available region.
WndPos get_wnd_bottom_right_pos();

// The Body text size of the installed fonts; 14 when none are installed.
float get_body_font_size();
// get_body_font_size() * 1.4.
float get_row_height();

// An icon glyph to be drawn in the "phosphor" family at 14 points (scaled
// like the body text when the interface is zoomed).
struct Icon {
    std::string text;
    ImFont* font = nullptr;  // null: the current font, which holds the icons too
    float size = 14.0f;
};
Icon icon(std::string_view glyph);
Icon icon(char32_t code_point);

// Draws `text` at `size` points (the body being 12), with
// `font` or the current one. Text is never taken as a format string.
void sized_text(std::string_view text, float size, ImFont* font = nullptr);
void heading(std::string_view text);     // 16 points
void small_text(std::string_view text);  // 9 points
void icon_text(const Icon& icon);
// An icon as a frameless button; `hover` shown as tooltip when not null.
bool icon_button(const Icon& icon, const char* hover = nullptr);
// An icon as a toggle: a Selectable the size of icon_button(icon), its glyph
// in TEXT_ON_SELECTION while `selected`; `hover` (not null) is its tooltip
// and its id. True when clicked.
bool icon_selectable(const Icon& icon, bool selected, const char* hover);
// Width of icon_button(icon) and of icon_selectable(icon): the glyph at the
// icon's size plus the frame.
float icon_button_width(const Icon& icon);
// A frameless button showing `text` as plain text (never as an id or
// format), filled while hovered; `hover` (not null) is its tooltip.
bool text_button(std::string_view text, const char* hover);
// Shows `text` as the last item's tooltip while it is hovered (never a format string).
void hover_text(const char* text);
// The last item, a text box, lost the focus in this frame because Enter was pressed.
bool committed_with_enter();
// A font of the current atlas, or null when `font` is not (or no longer) in
// it: the built fonts outlive a context that is destroyed (tests make several).
ImFont* live_font(ImFont* font);
// BeginPopup(id) for the menu of the item just drawn (its button): the popup
// sits with its top-left corner at the item's bottom-left corner, following
// the item, moved left (never past the screen's left edge) where it would
// leave the screen on the right. EndPopup() when true.
bool begin_popup_below(const char* id);
// `text` centred both ways in the available region.
void centered_text(const char* text);
// RGBA bytes to and from the 0..1 floats of ImGui's colour widgets.
void to_floats(Color32 c, float out[4]);
Color32 from_floats(const float in[4]);
// Text in the theme's hyperlink colour, underlined and with the hand cursor
// while hovered; true when clicked.
bool link(std::string_view label);

// ImGui's controls as the look draws them (style::ControlLook): checkboxes
// and text fields visible on every background, the look's text cursor,
// pressed buttons outlined. Same arguments as ImGui's.
bool checkbox(const char* label, bool* value);
bool input_text(const char* label, std::string* text, ImGuiInputTextFlags flags = 0,
                ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
bool input_text_with_hint(const char* label, const char* hint, std::string* text, ImGuiInputTextFlags flags = 0,
                          ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
bool input_text_multiline(const char* label, std::string* text, ImVec2 size = {}, ImGuiInputTextFlags flags = 0);
bool button(const char* label, ImVec2 size = {});
// BeginCombo with the text fields' outline on its frame; EndCombo() when true.
bool begin_combo(const char* label, const char* preview, ImGuiComboFlags flags = 0);
// A Selectable whose label takes style::selected_text_color() while
// selected, on the selection fill also under the pointer.
bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags = 0, ImVec2 size = {});
// The label colour of the Selectable just drawn, for a caller that draws its
// label itself: readable on the fill its state gave it (pressed, hovered or
// chosen), the selection stroke while chosen where that reads, the text
// colour otherwise (style::text_color_on).
ImU32 selectable_label_color(bool selected);

// One line of a laid-out text: `text` at `size` points in the proportional
// family, in `color` (0: the style's text colour), `indent` points in from
// the start of the line.
struct TextLine {
    std::string text;
    float size = 12.0f;
    ImU32 color = 0;
    float indent = 0.0f;
};
// Draws the lines one below the other, without spacing between them.
void text_lines(const std::vector<TextLine>& lines);
// Places the next item of width `width` in the middle of the row.
void center_next(float width);
float text_width(std::string_view text);

// Bytes of the longest prefix of `text` that ends on a character boundary
// and that `measure` finds at most `width` wide. `measure` must not shrink
// as the prefix grows: the prefix is found by bisection over the character
// boundaries, with about log2 of the text's length measurements. Any thread.
std::size_t fitting_prefix(std::string_view text, float width,
                           const std::function<float(std::string_view)>& measure);
// `text` cut to its longest prefix of whole characters at most `width` wide
// in the current font.
std::string truncate_to_width(std::string_view text, float width);

// A text cut to a width, kept between frames: measured again only when the
// text, the width or the font changes.
class TextFit {
public:
    // `text` cut to `width` in the current font (truncate_to_width).
    const std::string& fit(const std::string& text, float width);
    // Size of the cut text in that font.
    ImVec2 size() const { return size_; }

private:
    std::string text_;
    float width_ = -1.0f;
    const ImFont* font_ = nullptr;
    float font_size_ = 0.0f;
    float font_scale_ = 0.0f;  // the atlas's zoom
    std::string shown_;
    ImVec2 size_;
};

// Lower case of UTF-8 text, code point by code point (invalid bytes are
// kept). Any thread.
std::string to_lower(std::string_view text);

// Whether the pointer is over `rect` in the current window (hover test, so a
// window on top of it hides it).
bool ui_contains_pointer(const Rect& rect);
// The same for available_rect().
bool ui_contains_pointer();

}  // namespace util
