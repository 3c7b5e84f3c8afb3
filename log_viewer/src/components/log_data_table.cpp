/*
 * Draws a table of log lines with ImGui and submits only the rows between a stored top row and the
 * bottom of its child window; a hand-drawn scrollbar and the mouse wheel move that top row in
 * whole rows. Both show overloads wrap shared or plain line pointers in Rows and call show_rows.
 * show_rows sets the per-frame members, works out the visible range, applies scroll requests and
 * then lays out a resizable ImGui table whose cells draw_cell paints straight into the draw list.
 * After EndTable, columns that do not clip grow to the content measured in that frame, and the
 * total width the columns need goes into the owner's storage for the next frame.
 */
#include "components/log_data_table.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "base/utf8.h"
#include "components/fonts.h"
#include "components/style.h"
#include "settings/color_util.h"

namespace {

// Row height in points before spacing; row_pitch adds ItemSpacing.y, so with a spacing of 4 a row
// takes 22 points.
constexpr float ROW_HEIGHT = 18.0f;
// Rows moved per wheel notch: a wheel value of -1 gives a delta of +3 rows.
constexpr int WHEEL_ROWS = 3;

constexpr char32_t ICON_BOOKMARK = U'\uE0EA';
constexpr char32_t ICON_SHOW_IN_LOG = U'\uE1D8';
constexpr char32_t ICON_DELETE = U'\uE4A6';
constexpr char32_t ICON_NO_MATCH = U'\u23FA';

ImU32 u32(Color32 c) { return c.to_u32(); }

// Rounds each channel, clamped to 0..1, to the nearest of 0..255: 0.5 becomes 128, from 127.5 +
// 0.5.
Color32 color32(const ImVec4& v) {
    auto ch = [](float f) { return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color32::from_rgba(ch(v.x), ch(v.y), ch(v.z), ch(v.w));
}

// Takes red from the low byte and the other channels with ImGui's G, B and A shifts.
Color32 color32(ImU32 c) {
    return Color32::from_rgba(c & 0xFF, (c >> IM_COL32_G_SHIFT) & 0xFF, (c >> IM_COL32_B_SHIFT) & 0xFF,
                              (c >> IM_COL32_A_SHIFT) & 0xFF);
}

// When the family is not built for this context, fonts::get returns null and the window's current
// font is used instead, so the draw calls below always get a font.
ImFont* font_or_current(fonts::Family family, float size) {
    ImFont* f = fonts::get(family, size);
    return f ? f : ImGui::GetFont();
}

// Text drawn straight into the window's draw list, and into ImGui's log
// (log-to-clipboard) when one is capturing.
void put_text(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 col, const char* b, const char* e) {
    dl->AddText(font, size, pos, col, b, e);
    if (GImGui->LogEnabled) ImGui::LogRenderedText(&pos, b, e);
}

// Width of a single line: FLT_MAX as the maximum width and 0 as the wrap width mean no clipping or
// wrapping.
float text_width(ImFont* font, float size, std::string_view s) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

// The scroll state of one table, kept in its child window's storage: the top
// row as two 32-bit halves, whether it sits at the end, the scrollbar grab.
struct ScrollState {
    // The storage of the table's own child window, so each table keeps its own scroll state.
    ImGuiStorage* st;
    static constexpr ImGuiID TOP_LO = 0x70700001, TOP_HI = 0x70700002, STUCK = 0x70700003, GRAB = 0x70700004;

    // The row is split into two halves because ImGuiStorage holds ints: row 5,000,000,000 is
    // stored as lo 705032704 and hi 1.
    std::size_t top() const {
        auto lo = static_cast<std::uint32_t>(st->GetInt(TOP_LO, 0));
        auto hi = static_cast<std::uint32_t>(st->GetInt(TOP_HI, 0));
        return static_cast<std::size_t>((std::uint64_t(hi) << 32) | lo);
    }
    void set_top(std::size_t v) {
        st->SetInt(TOP_LO, static_cast<int>(static_cast<std::uint32_t>(std::uint64_t(v) & 0xFFFFFFFFu)));
        st->SetInt(TOP_HI, static_cast<int>(static_cast<std::uint32_t>(std::uint64_t(v) >> 32)));
    }
    // A table with nothing stored yet counts as stuck, so it starts at the end of its rows.
    bool stuck() const { return st->GetBool(STUCK, true); }
    void set_stuck(bool v) { st->SetBool(STUCK, v); }
    // -1 when no drag of the grab is in progress; otherwise the mouse's offset from the grab's top
    // at the press.
    float grab() const { return st->GetFloat(GRAB, -1.0f); }
    void set_grab(float v) { st->SetFloat(GRAB, v); }
};

// Moves v by delta without going below 0 or above max: (2, -5, 10) gives 0 and (8, 5, 10) gives
// 10.
std::size_t add_clamped(std::size_t v, std::int64_t delta, std::size_t max) {
    if (delta < 0) {
        auto d = static_cast<std::size_t>(-delta);
        v = v > d ? v - d : 0;
    } else {
        v = std::min(max, v + static_cast<std::size_t>(delta));
    }
    return std::min(v, max);
}

}  // namespace

// A view over either shared or plain line pointers; when shared is non-empty it is the one used.
struct LogDataTable::Rows {
    std::span<const LogDataPtr> shared;
    std::span<const LogData* const> plain;

    std::size_t size() const { return shared.empty() ? plain.size() : shared.size(); }
    const LogData* at(std::size_t i) const { return shared.empty() ? plain[i] : shared[i].get(); }
    // Plain rows have no shared owner and get a static null pointer, so clicks on them never set
    // clicked_line.
    const LogDataPtr& shared_at(std::size_t i) const {
        static const LogDataPtr none;
        return shared.empty() ? none : shared[i];
    }
};

// State for one show_rows call: the theme's text colour, the bookmark ids to mark, and the widest
// drawn content of each shown column, which the end of show_rows turns into width requests.
struct LogDataTable::Frame {
    Color32 text_color;
    const std::unordered_set<Uuid>* bookmarks = nullptr;
    std::vector<float> content_width;  // widest content per shown column this frame
};

float LogDataTable::row_pitch() { return ROW_HEIGHT + ImGui::GetStyle().ItemSpacing.y; }

float LogDataTable::header_height() { return fonts::text_size(fonts::TextStyle::Heading); }

// Picks white or black text for a search's background colour and caches the choice in the shared
// COLOR_MAP, so each colour is decided once.
Color32 LogDataTable::text_color_on(Color32 background) {
    auto& map = color_util::COLOR_MAP();
    {
        // Looks up under the read lock; its scope ends before the write lock below is taken.
        auto r = map.read();
        if (auto it = r->find(background); it != r->end()) return it->second;
    }
    const Color32 white = Color32::from_rgb(255, 255, 255);
    const Color32 grey = Color32::from_rgb(160, 160, 160);
    // White when it contrasts with the background more than a mid grey (160) does; otherwise
    // black.
    const Color32 chosen = color_util::contrast(background, white) > color_util::contrast(background, grey)
                               ? white
                               : Color32::from_rgb(0, 0, 0);
    auto w = map.write();
    // Another thread may have stored it meanwhile; the first choice stays.
    return w->try_emplace(background, chosen).first->second;
}

// One run over the whole text. Its background is the palette's row highlight while the row is
// highlighted, otherwise a default Color32, whose alpha draw_layout tests before it fills
// anything.
TextLayout LogDataTable::highlight_selected_row(std::size_t row, std::string_view text, Color32 text_color) const {
    TextLayout layout;
    layout.text = text;
    Color32 bg{};
    if (is_highlighted(row)) bg = color32(style::palette(dark_).row_highlight);
    layout.runs.push_back({0, text.size(), text_color, bg});
    return layout;
}

// Splits the text into runs: plain text in text_color, and each match with its search's colour as
// background and a contrasting text colour. A highlighted row, or matching turned off, gives the
// single run of highlight_selected_row.
TextLayout LogDataTable::highlight_search_text(std::string_view text, std::size_t row, const LogData& line,
                                               Color32 text_color, std::optional<std::string_view> column,
                                               bool fall_back) const {
    if (!highlight_matches || is_highlighted(row)) return highlight_selected_row(row, text, text_color);
    TextLayout layout;
    layout.text = text;
    SearchMatchList matches = line.extract_search_matches(column, fall_back);
    // pos is where the last run ended: matches [2,5) and [7,9) in 10 bytes give the runs [0,2)
    // [2,5) [5,7) [7,9) [9,10).
    std::size_t pos = 0;
    if (matches) {
        for (const SearchMatch& m : *matches) {
            // Spans out of order, out of range or inside a character are
            // left to the plain runs around them.
            if (m.start < pos || m.end <= m.start || m.end > text.size() || !utf8::is_boundary(text, m.start) ||
                !utf8::is_boundary(text, m.end))
                continue;
            if (m.start > pos) layout.runs.push_back({pos, m.start, text_color, {}});
            if (auto search = m.search.lock()) {
                const Color32 bg = search->color();
                layout.runs.push_back({m.start, m.end, text_color_on(bg), bg});
            } else {
                // A removed search: no background, so no contrast colour either.
                layout.runs.push_back({m.start, m.end, text_color, {}});
            }
            pos = m.end;
        }
    }
    // Ends with the plain tail; empty text with no matches gets one empty run, so a layout always
    // has at least one run.
    if (pos < text.size() || layout.runs.empty()) layout.runs.push_back({pos, text.size(), text_color, {}});
    return layout;
}

// Draws the runs left to right in the monospace font, centred vertically in the row pitch, and
// returns the width drawn. A run that would pass max_x is cut where it and an ellipsis still fit,
// and drawing stops there.
float LogDataTable::draw_layout(const TextLayout& layout, float x, float y_top, float max_x, bool* truncated) const {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = mono_;
    const float size = mono_size_;
    // Vertical centring: a pitch of 22 and a size of 13 give an offset of floor(4.5) = 4.
    const float y = y_top + std::floor((pitch_ - size) * 0.5f);
    const float x0 = x;
    *truncated = false;
    for (const auto& run : layout.runs) {
        const char* b = layout.text.data() + run.start;
        const char* e = layout.text.data() + run.end;
        const char* stop = e;
        // stop is the first character that no longer fits in the width left.
        ImVec2 sz = font->CalcTextSizeA(size, std::max(0.0f, max_x - x), 0.0f, b, e, &stop);
        const bool overflow = stop < e;
        std::string_view ellipsis;
        if (overflow) {
            // U+2026 only when the font has that glyph, otherwise three dots.
            ellipsis = font->FindGlyphNoFallback(0x2026) ? std::string_view("\xE2\x80\xA6") : std::string_view("...");
            const float ell_w = text_width(font, size, ellipsis);
            // Measures again with the ellipsis's width held back, so the text and the ellipsis end
            // by max_x.
            sz = font->CalcTextSizeA(size, std::max(0.0f, max_x - x - ell_w), 0.0f, b, e, &stop);
        }
        // The background covers only the part of the run that is drawn.
        if (run.background.a) dl->AddRectFilled({x, y}, {x + sz.x, y + size}, u32(run.background));
        if (stop > b) put_text(dl, font, size, {x, y}, u32(run.color), b, stop);
        x += sz.x;
        if (overflow) {
            put_text(dl, font, size, {x, y}, u32(run.color), ellipsis.data(), ellipsis.data() + ellipsis.size());
            *truncated = true;
            // A cut run reports the whole space up to max_x as used.
            return max_x - x0;
        }
    }
    return x - x0;
}

// Turns the rest of the cell into an invisible button one row high and draws the layout over it.
// It outlines the cell on hover and offers a context menu for custom columns; a click selects the
// row and queues a select action for the line's id.
void LogDataTable::detail_view_click_handler(std::size_t row, const Uuid& line_id, const TextLayout& layout,
                                             const LogDataPtr& line) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // At least 1, because ImGui's InvisibleButton asserts on a zero size.
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const bool pressed = ImGui::InvisibleButton("##cell", {w, pitch_});
    const bool hovered = ImGui::IsItemHovered();
    bool truncated = false;
    draw_layout(layout, pos.x, pos.y, pos.x + w, &truncated);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddRect(pos, {pos.x + w, pos.y + pitch_}, style::palette(dark_).cell_hover_outline,
                                            0.0f, 0, 0.4f);
    }
    // A right click on the cell button opens the menu; the action is set only when a shared line
    // exists, and plain rows pass a null one.
    if (ImGui::BeginPopupContextItem("##cell_menu")) {
        if (ImGui::Selectable("Configure custom columns")) {
            if (line) context_menu_action = ContextMenuAction::configure_custom_columns(line);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // A click on the cell sets both the table's selected row and the action for its owner.
    if (pressed) {
        selected_row = row;
        row_action = RowAction::select(line_id);
    }
}

// Draws the mark for a line that no search matched. A Dummy as wide as the glyph reserves its
// space, so the tooltip hover and the column width both see it.
void LogDataTable::no_highlighter_icon(float size) {
    ImFont* font = font_or_current(fonts::Family::Proportional, size);
    const std::string glyph = utf8::encode(ICON_NO_MATCH);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = text_width(font, size, glyph);
    ImGui::Dummy({w, pitch_});
    const ImU32 col = style::palette(dark_).no_match_mark;
    put_text(ImGui::GetWindowDrawList(), font, size, {pos.x, pos.y + std::floor((pitch_ - size) * 0.5f)}, col,
             glyph.data(), glyph.data() + glyph.size());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "No match");
}

namespace {

// A frameless icon button of the row height; the hovered glyph takes the
// hover colour of the table.
bool icon_button(const char* id, std::string_view glyph, const char* tooltip, float pitch,
                 const style::Palette& palette, ImU32 color) {
    // Icons use the Phosphor family at 14 points; the width adds 2 points on each side, matching
    // the x offset of 2 used when drawing.
    ImFont* font = font_or_current(fonts::Family::Phosphor, 14.0f);
    const float size = 14.0f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = text_width(font, size, glyph) + 4.0f;
    const bool pressed = ImGui::InvisibleButton(id, {w, pitch});
    const bool hovered = ImGui::IsItemHovered();
    // While hovered, the icon takes the palette's hover colour and a hand cursor.
    if (hovered) {
        color = palette.hovered_icon;
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (tooltip) ImGui::SetTooltip("%s", tooltip);
    }
    put_text(ImGui::GetWindowDrawList(), font, size, {pos.x + 2.0f, pos.y + std::floor((pitch - size) * 0.5f)}, color,
             glyph.data(), glyph.data() + glyph.size());
    return pressed;
}

}  // namespace

// Draws one cell at the cursor according to the column's kind and raises widest to the width its
// content needed. Clicks are reported through members: clicked_line, row_action, selected_row and
// context_menu_action.
void LogDataTable::draw_cell(Frame& f, std::size_t row, const LogData* line, const LogDataPtr& shared,
                             const ColumnDef& col, int col_index) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    float& widest = f.content_width[static_cast<std::size_t>(col_index)];
    switch (col.column.kind) {
        case LogColumn::Kind::Line: {
            // Line numbers count from 1: row 0 shows 1.
            std::string text = std::to_string(row + 1);
            // Without bookmarks the number is plain monospace text and cannot be clicked.
            if (!show_bookmarks) {
                ImGui::Dummy({text_width(mono_, mono_size_, text), pitch_});
                put_text(dl, mono_, mono_size_, {pos.x, pos.y + std::floor((pitch_ - mono_size_) * 0.5f)},
                         u32(f.text_color), text.data(), text.data() + text.size());
                widest = std::max(widest, ImGui::GetItemRectSize().x);
                break;
            }
            // A bookmarked line shows its number followed by the bookmark glyph. Both are drawn in
            // the Phosphor family, whose Inter fallback holds the digits.
            if (f.bookmarks && f.bookmarks->contains(line->id)) text += " " + utf8::encode(ICON_BOOKMARK);
            const float size = 12.0f;
            ImFont* font = font_or_current(fonts::Family::Phosphor, size);
            const float w = text_width(font, size, text);
            const bool pressed = ImGui::InvisibleButton("##line", {w, pitch_});
            ImU32 color = u32(f.text_color);
            if (ImGui::IsItemHovered()) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                color = style::palette(dark_).hovered_icon;
            }
            put_text(dl, font, size, {pos.x, pos.y + std::floor((pitch_ - size) * 0.5f)}, color, text.data(),
                     text.data() + text.size());
            // A click on the number reports the shared line; plain rows report nothing.
            if (pressed && shared) clicked_line = shared;
            widest = std::max(widest, w);
            break;
        }
        // Draws each live search's icon in its colour, each one overlapping the one before by half
        // the size minus 1 (5.5 points at size 13); the tooltip shows their names joined by " / ".
        case LogColumn::Kind::Matches: {
            const float size = fonts::text_size(fonts::TextStyle::Body) + 1.0f;
            const std::vector<std::shared_ptr<Search>> searches = line->live_searches();
            if (searches.empty()) {
                no_highlighter_icon(size);
                widest = std::max(widest, ImGui::GetItemRectSize().x);
                break;
            }
            ImFont* font = font_or_current(fonts::Family::Proportional, size);
            const float y = pos.y + std::floor((pitch_ - size) * 0.5f);
            const float overlap = size / 2.0f - 1.0f;
            float x = pos.x;
            std::string names;
            for (std::size_t k = 0; k < searches.size(); ++k) {
                // Copies the look, so its read lock ends with this statement and is not held while
                // drawing.
                SearchLook look = *searches[k]->look.read();
                if (k > 0) {
                    x -= overlap;
                    names += " / ";
                }
                names += look.name;
                const std::string glyph = utf8::encode(look.icon);
                put_text(dl, font, size, {x, y}, u32(look.color), glyph.data(), glyph.data() + glyph.size());
                x += text_width(font, size, glyph);
            }
            // A Dummy at least 1 wide covers the drawn icons, for the hover test and the width
            // measurement.
            ImGui::Dummy({std::max(1.0f, x - pos.x), pitch_});
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", names.c_str());
            widest = std::max(widest, x - pos.x);
            break;
        }
        case LogColumn::Kind::Timestamp: {
            // A line without a datetime leaves this cell empty.
            const auto dt = line->datetime();
            if (!dt) break;
            const std::string text = dt->to_utc_string();
            // Timestamps get only the row highlight, never search highlights.
            detail_view_click_handler(row, line->id, highlight_selected_row(row, text, f.text_color), shared);
            widest = std::max(widest, text_width(mono_, mono_size_, text));
            break;
        }
        // "Show in log" is always drawn; "Delete bookmark" is drawn only with allow_delete, 2
        // points after it. widest reaches to the right edge of the last button.
        case LogColumn::Kind::Actions: {
            const ImU32 color = u32(f.text_color);
            const style::Palette& palette = style::palette(dark_);
            if (icon_button("##show", utf8::encode(ICON_SHOW_IN_LOG), "Show in log", pitch_, palette, color))
                row_action = RowAction::show_in_log(line->id);
            if (allow_delete) {
                ImGui::SameLine(0.0f, 2.0f);
                if (icon_button("##delete", utf8::encode(ICON_DELETE), "Delete bookmark", pitch_, palette, color) &&
                    shared)
                    clicked_line = shared;
            }
            widest = std::max(widest, ImGui::GetItemRectMax().x - pos.x);
            break;
        }
        // Content takes matches with no column and uses is_default as the fallback. widest stays
        // unchanged, so this column's width comes from its definition.
        case LogColumn::Kind::Content: {
            const TextLayout layout =
                highlight_search_text(line->content(), row, *line, f.text_color, std::nullopt, col.is_default);
            detail_view_click_handler(row, line->id, layout, shared);
            break;
        }
        case LogColumn::Kind::Custom: {
            // The field view holds the line's lock while its value is drawn.
            const LogData::FieldsView fields = line->fields();
            // A field the line lacks shows the content only in the default column; other custom
            // columns stay empty.
            const std::optional<std::string_view> value = fields.get(col.column.name);
            std::string_view text;
            if (value) {
                text = *value;
            } else if (col.is_default) {
                text = line->content();
            } else {
                break;
            }
            // Content shown in place of a missing field takes matches with fallback true; a real
            // field value uses the column's is_default.
            const TextLayout layout = highlight_search_text(text, row, *line, f.text_color,
                                                            std::string_view(col.column.name), value ? col.is_default : true);
            detail_view_click_handler(row, line->id, layout, shared);
            // Clipping columns stretch, so only fixed columns record their content width.
            if (!col.width.clip) widest = std::max(widest, text_width(mono_, mono_size_, text));
            break;
        }
    }
}

// Time until show_rows drops the highlight, never negative and rounded up, so waiting that long
// always passes the end: 5.2 s after the start gives 800 ms.
std::optional<std::chrono::milliseconds> LogDataTable::highlight_ends_in() const {
    if (!highlight_start) return std::nullopt;
    // It ends once more than 5 whole seconds have passed: at 6 seconds.
    const auto left = *highlight_start + std::chrono::seconds(6) - Clock::now();
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left));
}

void LogDataTable::show(std::span<const LogDataPtr> rows, const std::vector<ColumnDef>& columns,
                        const std::unordered_set<LogColumn>* hidden, const std::unordered_set<Uuid>* bookmarks) {
    show_rows(Rows{rows, {}}, columns, hidden, bookmarks);
}

void LogDataTable::show(std::span<const LogData* const> rows, const std::vector<ColumnDef>& columns,
                        const std::unordered_set<LogColumn>* hidden, const std::unordered_set<Uuid>* bookmarks) {
    show_rows(Rows{{}, rows}, columns, hidden, bookmarks);
}

void LogDataTable::show_rows(const Rows& rows, const std::vector<ColumnDef>& columns,
                             const std::unordered_set<LogColumn>* hidden, const std::unordered_set<Uuid>* bookmarks) {
    // Highlight expiry.
    if (highlight_start &&
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *highlight_start).count() > 5)
        highlight_start.reset();

    ImGuiStyle& style = ImGui::GetStyle();
    Frame f;
    f.text_color = color32(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    f.bookmarks = bookmarks;
    // dark_, pitch_, mono_ and mono_size_ are set here, before any drawing method reads them.
    dark_ = style::is_dark();
    pitch_ = row_pitch();
    mono_size_ = fonts::text_size(fonts::TextStyle::Monospace);
    mono_ = font_or_current(fonts::Family::Monospace, mono_size_);
    // The header is at least as tall as the current font's line: 16 points against a 12-point line
    // gives 16.
    const float header_h = std::max(header_height(), ImGui::GetTextLineHeight());

    std::vector<const ColumnDef*> shown;
    for (const ColumnDef& c : columns)
        if (c.visible && !(hidden && hidden->contains(c.column))) shown.push_back(&c);
    f.content_width.assign(shown.size(), 0.0f);

    // The table is never narrower than its columns' widths and minimums (as
    // found in the last frame): an owner's horizontal scroll area then scrolls.
    ImGuiStorage* owner_storage = ImGui::GetStateStorage();
    const ImGuiID min_width_key = ImGui::GetID("##log_data_table_min_width");
    const float min_width = owner_storage->GetFloat(min_width_key, 0.0f);
    // An explicit width only when the last frame needed more than is available; 0 lets the child
    // fill the region.
    const float outer_w = min_width > ImGui::GetContentRegionAvail().x ? min_width : 0.0f;
    // ImGui's scrollbar and wheel scrolling are turned off here: the table scrolls itself, by
    // whole rows.
    ImGui::BeginChild("##log_data_table", {outer_w, 0.0f}, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ScrollState state{ImGui::GetStateStorage()};
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();

    // Visible-row arithmetic, all in whole rows.
    const std::size_t n = rows.size();
    // The body is the area below the header, never negative.
    const float body_h = std::max(0.0f, avail.y - header_h);
    // full_rows counts the wholly visible rows and any_rows the partly visible last one too: a
    // body of 100 with a pitch of 22 gives 4 and 5. Both are at least 1.
    const std::size_t full_rows = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(body_h / pitch_)));
    const std::size_t any_rows = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(body_h / pitch_)));
    // max_top keeps the last full page in view: 50 rows with 4 full rows give 46.
    const std::size_t max_top = n > full_rows ? n - full_rows : 0;
    // A stored top past the end of a list that has shrunk is pulled back.
    std::size_t top = std::min(state.top(), max_top);

    // Scroll request, or a jump to the end.
    if (scroll_to_row) {
        // A request with h set starts the highlight on r and moves top only when r lies outside
        // the range drawn last frame. A request without h always puts r at the top, or as near as
        // max_top allows.
        const auto [r, h] = *scroll_to_row;
        // Any request to scroll to a row ends sticking to the bottom.
        stick_to_bottom = false;
        if (h) {
            highlight_row = r;
            highlight_start = Clock::now();
        }
        const std::size_t first = first_visible_row.value_or(0);
        if (r < first || r > last_visible_row || !h) {
            top = std::min(r, max_top);
            PLOG_DEBUG(log_target::LOG_DATA_TABLE, "Scroll to row: {}. Current range: {}-{}.", r, first, last_visible_row);
        }
    } else if (scroll_to_end) {
        scroll_to_end = false;
        top = max_top;
    }
    // Follows new rows only while the stored state is still at the end, that is, while the user
    // has not scrolled up.
    if (stick_to_bottom && state.stuck()) top = max_top;

    // User scrolling: the wheel over the table, or its scrollbar.
    const bool need_bar = n > full_rows;
    const float bar_w = need_bar ? style.ScrollbarSize : 0.0f;
    // Reacts to the wheel over the child or any of its children.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::GetIO().MouseWheel != 0.0f) {
        const auto delta = static_cast<std::int64_t>(std::lround(-ImGui::GetIO().MouseWheel * WHEEL_ROWS));
        top = add_clamped(top, delta, max_top);
    }
    if (need_bar) {
        const ImRect track({origin.x + avail.x - bar_w, origin.y + header_h}, {origin.x + avail.x, origin.y + avail.y});
        const float track_h = track.GetHeight();
        // The grab's height is track_h times full_rows / n, raised to GrabMinSize: a track of 200
        // with 10 of 1000 rows gives 2, which is then raised to the minimum.
        const float grab_h = std::min(track_h, std::max(style.GrabMinSize,
                                                        static_cast<float>(track_h * double(full_rows) / double(n))));
        // travel is at least 1, so the divisions by it below stay defined.
        const float travel = std::max(1.0f, track_h - grab_h);
        auto grab_y = [&](std::size_t t) {
            // need_bar implies max_top > 0. Top 0 maps to the track's top and max_top to the
            // track's bottom minus the grab.
            return track.Min.y + static_cast<float>(double(travel) * double(t) / double(max_top));
        };
        ImGui::SetCursorScreenPos(track.Min);
        // One invisible button over the whole track takes presses and drags.
        ImGui::InvisibleButton("##vscroll", track.GetSize());
        const float mouse_y = ImGui::GetIO().MousePos.y;
        // A press on the grab records the offset to keep while dragging; a press above or below
        // the grab moves by one page, full_rows, toward the mouse.
        if (ImGui::IsItemActivated()) {
            const float gy = grab_y(top);
            if (mouse_y >= gy && mouse_y < gy + grab_h) {
                state.set_grab(mouse_y - gy);
            } else {
                state.set_grab(-1.0f);
                const auto page = static_cast<std::int64_t>(full_rows);
                top = add_clamped(top, mouse_y < gy ? -page : page, max_top);
            }
        }
        // While dragging, the grab's top gives a fraction of travel and that fraction a row: half
        // the travel with max_top 46 gives row 23.
        if (ImGui::IsItemActive() && state.grab() >= 0.0f) {
            const double t = std::clamp(double(mouse_y - state.grab() - track.Min.y) / double(travel), 0.0, 1.0);
            top = static_cast<std::size_t>(std::llround(t * double(max_top)));
        }
        const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(track.Min, track.Max, ImGui::GetColorU32(ImGuiCol_ScrollbarBg));
        const float gy = grab_y(top);
        dl->AddRectFilled({track.Min.x + 1.0f, gy}, {track.Max.x - 1.0f, gy + grab_h},
                          ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ScrollbarGrabActive
                                             : hot               ? ImGuiCol_ScrollbarGrabHovered
                                                                 : ImGuiCol_ScrollbarGrab),
                          style.ScrollbarRounding);
        // Puts the cursor back, so the table starts at the child's top-left corner.
        ImGui::SetCursorScreenPos(origin);
    }
    // Stores the final top and whether it is at the end; scrolling to the end by hand makes the
    // table stick to the bottom again.
    top = std::min(top, max_top);
    state.set_top(top);
    state.set_stuck(top >= max_top);

    // The visible range is found again while drawing.
    first_visible_row.reset();
    last_visible_row = 0;

    // With no column to draw, the child closes; the scroll state has already been stored.
    if (shown.empty()) {
        ImGui::EndChild();
        return;
    }

    // Widths are kept per set of shown columns, so toggling a column does not
    // hand its width to its neighbour.
    std::size_t set_hash = 0;
    // Mixes each shown column's hash into one value, in order, and folds it to an int for PushID,
    // so each set of columns has its own table id and its own stored widths.
    for (const ColumnDef* c : shown) set_hash = set_hash * 1099511628211ull ^ std::hash<LogColumn>{}(c->column);
    ImGui::PushID(static_cast<int>(set_hash ^ (set_hash >> 32)));
    // Forget stored widths once.
    if (reset_widths) {
        // Looks the table up under this set's id, so only this set's widths are reset.
        if (ImGuiTable* t = ImGui::TableFindByID(ImGui::GetID("##rows"))) ImGui::TableResetSettings(t);
        reset_widths = false;
    }

    // No vertical cell padding, so each row is exactly pitch_ high.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {style.CellPadding.x, 0.0f});
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("##rows", static_cast<int>(shown.size()), flags, {std::max(1.0f, avail.x - bar_w), 0.0f})) {
        for (const ColumnDef* c : shown) {
            // Clipping columns stretch with weight 1; the others are fixed and start at
            // width.initial.
            ImGuiTableColumnFlags cf = c->width.clip ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed;
            if (c->width.resizable == false) cf |= ImGuiTableColumnFlags_NoResize;
            ImGui::TableSetupColumn(c->name.c_str(), cf, c->width.clip ? 1.0f : c->width.initial);
        }
        // Header: the names as plain text.
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers, header_h);
        for (std::size_t c = 0; c < shown.size(); ++c) {
            ImGui::TableSetColumnIndex(static_cast<int>(c));
            ImGui::PushID(static_cast<int>(c));
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // An unlabelled TableHeader draws the header cell's background; the name is drawn
            // separately, centred vertically.
            ImGui::TableHeader("##header");
            const std::string& name = shown[c]->name;
            put_text(ImGui::GetWindowDrawList(), ImGui::GetFont(), ImGui::GetFontSize(),
                     {p.x, p.y + std::floor((header_h - ImGui::GetFontSize()) * 0.5f)},
                     ImGui::GetColorU32(ImGuiCol_Text), name.data(), name.data() + name.size());
            ImGui::PopID();
        }
        // Body: the visible rows only.
        const std::size_t end = std::min(n, top + any_rows);
        // Fetched once for all the rows of this frame.
        const ImU32 stripe = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
        for (std::size_t i = top; i < end; ++i) {
            ImGui::TableNextRow(ImGuiTableRowFlags_None, pitch_);
            // Odd rows get the alternate background, by absolute row index, so the stripes do not
            // shift while scrolling.
            if (i & 1) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, stripe);
            // Records the range drawn in this frame, which the next frame's scroll request
            // compares against.
            if (!first_visible_row) first_visible_row = i;
            last_visible_row = i;
            const LogData* line = rows.at(i);
            // A null line leaves its row empty.
            if (!line) continue;
            // Ids per absolute row index keep a row's widgets the same while it scrolls.
            ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(i)));
            for (std::size_t c = 0; c < shown.size(); ++c) {
                ImGui::TableSetColumnIndex(static_cast<int>(c));
                ImGui::PushID(static_cast<int>(c));
                draw_cell(f, i, line, rows.shared_at(i), *shown[c], static_cast<int>(c));
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        // Taken before EndTable so its columns can be read and adjusted afterwards.
        ImGuiTable* table = ImGui::GetCurrentTable();
        // ImGui keeps the widths for the next frame.
        ImGui::EndTable();
        // Columns that do not clip widen to their content from the next frame
        // on; none is narrower than its minimum.
        float needed = bar_w;
        // Sums, per column, its minimum when it clips or else its requested width but at least the
        // minimum, plus both cell paddings and 1 for the border; this starts from the scrollbar's
        // width. The owner stores the sum for the next frame's child width.
        for (std::size_t c = 0; c < shown.size(); ++c) {
            const ColumnDef& def = *shown[c];
            const ImGuiTableColumn& column = table->Columns[static_cast<int>(c)];
            needed += (def.width.clip ? def.width.min : std::max(def.width.min, column.WidthRequest)) +
                      2.0f * style.CellPadding.x + 1.0f;
        }
        owner_storage->SetFloat(min_width_key, needed);
        for (std::size_t c = 0; c < shown.size(); ++c) {
            const ColumnDef& def = *shown[c];
            if (def.width.clip) continue;
            // One point of slack: text exactly as wide as its cell counts as cut.
            const float content = f.content_width[c] > 0.0f ? std::ceil(f.content_width[c]) + 1.0f : 0.0f;
            // want is kept within [min, max]: content of 87.3 gives 89 with the slack, which is
            // then clamped.
            const float want = std::min(def.width.max, std::max(def.width.min, content));
            ImGuiTableColumn& column = table->Columns[static_cast<int>(c)];
            // Only widens: a column the user made wider than its content keeps that width, and the
            // 0.5 margin ignores tiny differences.
            if (column.WidthRequest + 0.5f < want) column.WidthRequest = want;
        }
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::EndChild();
}
