/*
 * Helpers that draw ImGui widgets in the program's look, place windows on screen, size and fit
 * text, lower-case UTF-8 text and convert colours. Each widget wrapper puts one style::ControlLook
 * around a single ImGui call, so the look's colours are pushed before the item and its outline is
 * drawn onto that item once the call returns. Sized text goes through ScopedTextSize, which pushes
 * a font and scales the current window's text. Fonts come from live_font, which gives null for a
 * font no longer in the atlas. Most functions need a current ImGui window inside a frame.
 */
#include "components/util.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <locale>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "base/utf8.h"
#include "components/fonts.h"
#include "components/style.h"

namespace util {
namespace {

// The `points` arguments are relative to this body size: with a 14-pixel body font, 14 icon points
// give 14 * 14 / 12 ≈ 16.3 pixels.
constexpr float BODY_POINTS = 12.0f;
constexpr float ICON_POINTS = 14.0f;

// Pushes `font` (when not null) and scales the window's text so that it is
// drawn `points` large, relative to a 12-point body; undone at scope end.
// With the built fonts the scale stays 1 and glyphs stay sharp.
class ScopedTextSize {
public:
    // The scale is computed after PushFont, so `now` is the pushed font at the current scale. The
    // new scale is old * target / now: with old 1, font 16 and target 16 it stays 1. A zero font
    // size leaves the scale as it was.
    ScopedTextSize(float points, ImFont* font) : pushed_(font != nullptr) {
        if (pushed_) ImGui::PushFont(font);
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        old_scale_ = w->FontWindowScale;
        const float target = get_body_font_size() * points / BODY_POINTS;
        const float now = ImGui::GetFontSize();
        if (now > 0.0f) ImGui::SetWindowFontScale(old_scale_ * target / now);
    }
    // Undoes the constructor in reverse order, restoring the window scale before the font is
    // popped.
    ~ScopedTextSize() {
        ImGui::SetWindowFontScale(old_scale_);
        if (pushed_) ImGui::PopFont();
    }
    ScopedTextSize(const ScopedTextSize&) = delete;
    ScopedTextSize& operator=(const ScopedTextSize&) = delete;

private:
    bool pushed_;
    float old_scale_ = 1.0f;
};

}  // namespace

// Uses the window's content size from its last frame, so a window never shrinks below what it
// showed. Example: content 300x200, padding 8, title bar 20 and no menu bar give a minimum of at
// least 316x236. A window not yet created gets only `min`.
void next_window_min_size(const char* title, ImVec2 min) {
    if (ImGuiWindow* w = ImGui::FindWindowByName(title)) {
        const ImVec2 pad = w->WindowPadding;
        const float deco = w->TitleBarHeight() + w->MenuBarHeight();
        min.x = std::max(min.x, w->ContentSize.x + pad.x * 2.0f);
        min.y = std::max(min.y, w->ContentSize.y + pad.y * 2.0f + deco);
    }
    ImGui::SetNextWindowSizeConstraints(min, ImVec2(FLT_MAX, FLT_MAX));
}

Rect screen_rect() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return {vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y)};
}

Rect available_rect() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    return {min, ImVec2(min.x + std::max(0.0f, avail.x), min.y + std::max(0.0f, avail.y))};
}

// Example: on a screen 0..1000 wide, a window 1200 wide at x 50 gives min(50, -200) = -200, then
// max(-200, 0) = 0.
WndPos clamp_to_screen(WndPos wnd, const Rect& screen) {
    // The far bound first, then the near one, so a window larger than the
    // screen keeps its top-left corner (and title bar) on screen.
    wnd.pos.x = std::max(std::min(wnd.pos.x, screen.max.x - wnd.size.x), screen.min.x);
    wnd.pos.y = std::max(std::min(wnd.pos.y, screen.max.y - wnd.size.y), screen.min.y);
    return wnd;
}

// Centres a w by h window on `screen`, then clamps it so a window larger than the screen keeps its
// top-left corner visible.
WndPos get_wnd_center_pos(const Rect& screen, float w, float h) {
    const ImVec2 pos((screen.min.x + screen.max.x) / 2.0f - w / 2.0f, (screen.min.y + screen.max.y) / 2.0f - h / 2.0f);
    return clamp_to_screen({ImVec2(w, h), pos}, screen);
}

WndPos get_wnd_center_pos(float w, float h) { return get_wnd_center_pos(screen_rect(), w, h); }

// A fixed 900x400 window whose right edge sits 10 points inside the available area's right edge
// and whose bottom edge sits 40 points above its bottom edge.
WndPos get_wnd_bottom_right_pos(const Rect& available, const Rect& screen) {
    return clamp_to_screen({ImVec2(900.0f, 400.0f), ImVec2(available.max.x - 910.0f, available.max.y - 440.0f)}, screen);
}

WndPos get_wnd_bottom_right_pos() { return get_wnd_bottom_right_pos(available_rect(), screen_rect()); }

// Falls back to 14 when the body font is not in the current atlas, for example before the fonts
// are built.
float get_body_font_size() {
    return live_font(fonts::get(fonts::TextStyle::Body)) ? fonts::text_size(fonts::TextStyle::Body) : 14.0f;
}

// Example: a 14-pixel body gives rows 19.6 high.
float get_row_height() { return get_body_font_size() * 1.4f; }

// The font is null when the icon font is not in the atlas; the glyph is then drawn in the current
// font at the icon's size.
Icon icon(std::string_view glyph) {
    return Icon{std::string(glyph), live_font(fonts::get(fonts::Family::Phosphor, ICON_POINTS)), ICON_POINTS};
}

Icon icon(char32_t code_point) { return icon(utf8::encode(code_point)); }

float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// Returns a byte length that always ends on a UTF-8 boundary. It does a binary search over
// prefixes, which assumes `measure` grows with prefix length. `measure` is called about log2(size)
// times plus once for the whole text. Text that fits whole is returned at full length at once.
std::size_t fitting_prefix(std::string_view text, float width,
                           const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= width) return text.size();
    // [0, lo) fits, [0, hi) does not; both are boundaries.
    std::size_t lo = 0, hi = text.size();
    while (true) {
        const std::size_t mid = lo + (hi - lo) / 2;
        std::size_t at = mid;
        while (at > lo && !utf8::is_boundary(text, at)) --at;
        // No boundary lies in (lo, mid], so the search looks upward for one in (mid, hi). When
        // there is none either, lo is the longest prefix that fits.
        if (at == lo) {
            at = mid + 1;
            while (at < hi && !utf8::is_boundary(text, at)) ++at;
            if (at >= hi) return lo;  // no character boundary left between them
        }
        // Each probe narrows [lo, hi) by moving one end to a boundary strictly between them, so
        // the loop always ends.
        if (measure(text.substr(0, at)) <= width)
            lo = at;
        else
            hi = at;
    }
}

std::string truncate_to_width(std::string_view text, float width) {
    return std::string(text.substr(0, fitting_prefix(text, width, text_width)));
}

// Caches the fitted text on every input that changes glyph widths. The returned reference is the
// member shown_, which the next call with different inputs overwrites. size_ keeps the shown
// text's size.
const std::string& TextFit::fit(const std::string& text, float width) {
    const ImFont* font = ImGui::GetFont();
    const float font_size = ImGui::GetFontSize();
    const float font_scale = ImGui::GetIO().FontGlobalScale;
    if (text == text_ && width == width_ && font == font_ && font_size == font_size_ && font_scale == font_scale_)
        return shown_;
    text_ = text;
    width_ = width;
    font_ = font;
    font_size_ = font_size;
    font_scale_ = font_scale;
    shown_ = truncate_to_width(text, width);
    size_ = ImGui::CalcTextSize(shown_.c_str(), shown_.c_str() + shown_.size());
    return shown_;
}

// Leaves the cursor where it is when `width` does not fit, so wide content starts at the left
// edge.
void center_next(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2.0f);
}

void sized_text(std::string_view text, float size, ImFont* font) {
    ScopedTextSize s(size, font);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void heading(std::string_view text) {
    sized_text(text, fonts::text_size(fonts::TextStyle::Heading), live_font(fonts::get(fonts::TextStyle::Heading)));
}

void small_text(std::string_view text) {
    sized_text(text, fonts::text_size(fonts::TextStyle::Small), live_font(fonts::get(fonts::TextStyle::Small)));
}

void icon_text(const Icon& icon) { sized_text(icon.text, icon.size, icon.font); }

// The idle button fill is transparent, so only the hovered and pressed fills show. The tooltip
// check runs after the scope closes; ImGui's last item is still the button.
bool icon_button(const Icon& icon, const char* hover) {
    bool clicked = false;
    {
        ScopedTextSize s(icon.size, icon.font);
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        clicked = ImGui::Button(icon.text.c_str());
        ImGui::PopStyleColor();
    }
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

bool icon_selectable(const Icon& icon, bool selected, const char* hover) {
    bool clicked = false;
    {
        ScopedTextSize s(icon.size, icon.font);
        // The item size is the glyph at the icon's size plus frame padding on both sides, measured
        // while the scale is in effect.
        const ImVec2 text = ImGui::CalcTextSize(icon.text.c_str());
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::PushID(hover);
        clicked = ImGui::Selectable("##toggle", selected, 0, {text.x + pad.x * 2.0f, text.y + pad.y * 2.0f});
        ImGui::PopID();
        // The glyph is drawn by hand so that a selected toggle shows it in the selection text
        // colour over the Selectable's fill.
        const ImU32 fg = selected ? style::TEXT_ON_SELECTION : ImGui::GetColorU32(ImGuiCol_Text);
        ImGui::GetWindowDrawList()->AddText({at.x + pad.x, at.y + pad.y}, fg, icon.text.c_str());
    }
    hover_text(hover);
    return clicked;
}

bool text_button(std::string_view text, const char* hover) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 ts = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The invisible button takes the text plus padding; the hover fill and hand cursor are added
    // by hand, and the text is drawn last so it sits above the fill.
    const bool clicked = ImGui::InvisibleButton("##text_button", {ts.x + pad.x * 2, ts.y + pad.y * 2});
    if (ImGui::IsItemHovered()) {
        ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                  ImGui::GetColorU32(ImGuiCol_ButtonHovered));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::GetWindowDrawList()->AddText({at.x + pad.x, at.y + pad.y}, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                        text.data() + text.size());
    hover_text(hover);
    return clicked;
}

bool link(std::string_view label) {
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Scopes the id by the label, so several links in one window get distinct buttons.
    ImGui::PushID(label.data(), label.data() + label.size());
    // Sizes below one point are raised to 1, so an empty label still gives a non-empty button.
    const bool clicked = ImGui::InvisibleButton("##link", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 color = ImGui::GetColorU32(style::extras().hyperlink);
    dl->AddText(pos, color, label.data(), label.data() + label.size());
    if (hovered) {
        // The underline runs along the bottom of the text's height, only while hovered.
        dl->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), color);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return clicked;
}

bool checkbox(const char* label, bool* value) {
    style::ControlLook look(style::Control::Checkbox);
    return ImGui::Checkbox(label, value);
}

bool input_text(const char* label, std::string* text, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
                void* user_data) {
    style::ControlLook look(style::Control::TextField);
    return ImGui::InputText(label, text, flags, callback, user_data);
}

bool input_text_with_hint(const char* label, const char* hint, std::string* text, ImGuiInputTextFlags flags,
                          ImGuiInputTextCallback callback, void* user_data) {
    style::ControlLook look(style::Control::TextField);
    return ImGui::InputTextWithHint(label, hint, text, flags, callback, user_data);
}

bool input_text_multiline(const char* label, std::string* text, ImVec2 size, ImGuiInputTextFlags flags) {
    style::ControlLook look(style::Control::TextArea);
    return ImGui::InputTextMultiline(label, text, size, flags);
}

bool button(const char* label, ImVec2 size) {
    style::ControlLook look(style::Control::Button);
    return ImGui::Button(label, size);
}

bool begin_combo(const char* label, const char* preview, ImGuiComboFlags flags) {
    // An open combo makes its popup the current window: the frame is known
    // beforehand and outlined in the window it belongs to.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The frame is the item width by one frame height from the cursor; the combo's label to its
    // right is left outside the outline.
    const ImVec2 max{min.x + ImGui::CalcItemWidth(), min.y + ImGui::GetFrameHeight()};
    const bool open = ImGui::BeginCombo(label, preview, flags);
    style::draw_outline(dl, min, max, style::Control::TextField, false, false);
    return open;
}

bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
    // An unselected entry keeps ImGui's own hover and press fills.
    if (!selected) return ImGui::Selectable(label, false, flags, size);
    // A chosen entry keeps its fill under the pointer, so its text stays readable.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Header);
    ImGui::PushStyleColor(ImGuiCol_Text, style::selected_text_color());
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, fill);
    const bool clicked = ImGui::Selectable(label, true, flags, size);
    ImGui::PopStyleColor(3);
    return clicked;
}

// Call right after drawing the Selectable whose label colour is wanted, since hover and hold are
// read from the last item. Example: a selected entry that is hovered but not held is checked
// against HeaderHovered, and the selection stroke is kept only if it reads at 4.5:1 there.
ImU32 selectable_label_color(bool selected) {
    // As ImGui fills a Selectable: pressed, hovered, chosen, or not at all.
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const ImU32 preferred = selected ? ImGui::GetColorU32(style::extras().selection_stroke) : ImGui::GetColorU32(ImGuiCol_Text);
    if (!hovered && !selected) return preferred;
    const ImGuiCol fill = held && hovered ? ImGuiCol_HeaderActive : hovered ? ImGuiCol_HeaderHovered : ImGuiCol_Header;
    return style::text_color_on(ImGui::GetColorU32(fill), preferred);
}

void text_lines(const std::vector<TextLine>& lines) {
    // A vertical spacing of 0 stacks the lines directly, each one as tall as its own text size.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});
    const float start = ImGui::GetCursorPosX();
    for (const TextLine& line : lines) {
        // Indents are measured from the x where the block started, not from the previous line.
        ImGui::SetCursorPosX(start + line.indent);
        if (line.color) ImGui::PushStyleColor(ImGuiCol_Text, line.color);
        sized_text(line.text, line.size, live_font(fonts::get(fonts::Family::Proportional, line.size)));
        if (line.color) ImGui::PopStyleColor();
    }
    ImGui::PopStyleVar();
}

bool ui_contains_pointer(const Rect& rect) {
    // Allows a pointer that is over a child window, or blocked by an active item such as a drag in
    // progress, but only while this window is hovered.
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           ImGui::IsMouseHoveringRect(rect.min, rect.max, false);
}

bool ui_contains_pointer() { return ui_contains_pointer(available_rect()); }

// Mirrors ScopedTextSize's scaling (12 is BODY_POINTS) without changing the window scale, so a
// width can be known before the button is drawn.
float icon_button_width(const Icon& ic) {
    if (ic.font) ImGui::PushFont(ic.font);
    const float now = ImGui::GetFontSize();
    const float target = get_body_font_size() * ic.size / 12.0f;
    const float w = ImGui::CalcTextSize(ic.text.c_str()).x * (now > 0.0f ? target / now : 1.0f);
    if (ic.font) ImGui::PopFont();
    return w + ImGui::GetStyle().FramePadding.x * 2.0f;
}

void hover_text(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// True only in the frame the last item loses focus while Enter or keypad Enter is newly pressed,
// not when focus leaves by a click elsewhere.
bool committed_with_enter() {
    if (!ImGui::IsItemDeactivated()) return false;
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// A font pointer from before an atlas rebuild is no longer in io.Fonts, so it becomes null here;
// callers then use the current font.
ImFont* live_font(ImFont* font) {
    if (!font || !ImGui::GetCurrentContext()) return nullptr;
    return ImGui::GetIO().Fonts->Fonts.contains(font) ? font : nullptr;
}

bool begin_popup_below(const char* id) {
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    // Every frame: a popup sized on its first (hidden) frame would otherwise
    // place itself anew on the next. A popup that is not open clears the
    // next-window data, so nothing leaks to another window.
    ImGui::SetNextWindowPos(below, ImGuiCond_Always);
    if (!ImGui::BeginPopup(id)) return false;
    const Rect screen = screen_rect();
    const ImVec2 pos = ImGui::GetWindowPos();
    const float right = pos.x + ImGui::GetWindowSize().x;
    // A popup that spills past the right edge moves left until it ends at that edge, but never
    // past the screen's left edge.
    if (right > screen.max.x && pos.x > screen.min.x)
        ImGui::SetWindowPos({std::max(screen.min.x, screen.max.x - ImGui::GetWindowSize().x), pos.y});
    return true;
}

void centered_text(const char* text) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 cursor = ImGui::GetCursorPos();
    // Centres the text in both axes within the space left; when the text is larger than that
    // space, it starts at the cursor.
    ImGui::SetCursorPos({cursor.x + std::max(0.0f, (avail.x - size.x) * 0.5f),
                         cursor.y + std::max(0.0f, (avail.y - size.y) * 0.5f)});
    ImGui::TextUnformatted(text);
}

void to_floats(Color32 c, float out[4]) {
    out[0] = c.r / 255.0f;
    out[1] = c.g / 255.0f;
    out[2] = c.b / 255.0f;
    out[3] = c.a / 255.0f;
}

namespace {

// C.UTF-8 knows the case of every script; the classic locale (the fallback
// where it is missing) only that of ASCII.
const std::ctype<wchar_t>& wide_ctype() {
    // Built once, on first use; any exception from the named locale selects the classic one.
    static const std::locale loc = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    static const auto& ct = std::use_facet<std::ctype<wchar_t>>(loc);
    return ct;
}

}  // namespace

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // ASCII is lowered inline, without the locale.
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = utf8::decode(text, i, cp);
        if (len == 0) {
            out += text[i];  // a stray byte stays as it is
            ++i;
            continue;
        }
        // Other code points go through the wide ctype and are encoded again, so the output may
        // differ from the input in byte length.
        utf8::append(out, static_cast<char32_t>(wide_ctype().tolower(static_cast<wchar_t>(cp))));
        i += len;
    }
    return out;
}

namespace {
// Clamps to [0, 1] and rounds to the nearest byte; 0.5 gives 127.5, which lround takes to 128.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

Color32 from_floats(const float in[4]) { return {to_byte(in[0]), to_byte(in[1]), to_byte(in[2]), to_byte(in[3])}; }

}  // namespace util
