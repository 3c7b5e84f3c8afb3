/*
 * Drives LogDataTable through a headless ImGui context and checks scrolling, highlighting, search
 * colouring, column contents and the actions that clicks report. The fixture's draw() sizes a
 * fixed window to the header plus 10.5 rows, hands the table the fixture's rows, columns, optional
 * hidden set and bookmarks, and captures ImGui's log output into text, so tests can look for what
 * was drawn. Tests set public fields of the table (scroll_to_row, stick_to_bottom,
 * highlight_start, reset_widths) before a frame and read back the visible range, selection and
 * actions afterwards. Scroll requests are usually set for one frame and cleared before a second,
 * after which the result is read. row_has_fill inspects the draw data for plain filled rectangles
 * of a colour on a given drawn row.
 */
#include "components/log_data_table.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "components/fonts.h"
#include "settings/color_util.h"
#include "settings/regex_helper.h"
#include "base/utf8.h"
#include "support/temp_dir.h"
#include "ui_support/drawn_text.h"
#include "ui_support/headless.h"
#include "ui_support/lines.h"

namespace {

// Window width; the scrollbar drag test derives the scrollbar's x from it, as WIDTH minus half the
// scrollbar size.
constexpr float WIDTH = 1000.0f;
// Body of 10.5 rows: 10 whole rows and a partial eleventh.
constexpr float BODY_ROWS = 10.5f;

// Compiles the query and wraps it in a shared Search with a fresh id, the search icon and the
// given name and colour; a test can reset its handle to model a search that was removed.
std::shared_ptr<Search> make_search(const char* query, const char* name, Color32 color) {
    auto re = compile_regex(query);
    EXPECT_TRUE(re.ok());
    return std::make_shared<Search>(*re, Uuid::new_v4(), name, SEARCH_ICON, color);
}

// A window of exactly header + BODY_ROWS rows at the top left, with the
// embedded fonts and the dark style.
class TableTest : public ::testing::Test {
protected:
    // Fonts are built before any frame, and the dark style makes the dark-theme colours the tests
    // expect, such as the highlight fill (126, 124, 2), the ones drawn.
    TableTest() {
        fonts::build(ui.io());
        ImGui::StyleColorsDark();
    }

    float pitch() const { return LogDataTable::row_pitch(); }
    // The header is at least one text line tall; row_y and the window height both start below this
    // value, so they stay aligned with the drawn rows. For example row_y(9) is header + 9.5
    // pitches, the middle of the tenth row, inside a body of 10.5 rows.
    float header() const { return std::max(LogDataTable::header_height(), ImGui::GetTextLineHeight()); }
    // Screen y of the middle of the k-th drawn row.
    float row_y(std::size_t k) const { return header() + (float(k) + 0.5f) * pitch(); }

    // Draws one frame of the table and leaves the captured text of that frame in text.
    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({width, header() + BODY_ROWS * pitch()});
        // WindowPadding is read when Begin runs, so it can be popped straight after, and with zero
        // padding the header starts at y = 0.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        // No title bar, resizing, moving or saved settings keep the window at the computed size
        // and place in every frame and test.
        ImGui::Begin("table", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
        ImGui::PopStyleVar();
        // A tooltip's End() ends ImGui's log and drops its buffer: a log file
        // keeps what a tooltip showed.
        if (log_path.empty()) {
            ImGui::LogToBuffer();
        } else {
            ImGui::LogToFile(-1, log_path.c_str());
        }
        // The hidden set is passed only when a test has set one; otherwise the table gets null.
        table.show(rows, columns, hidden ? &*hidden : nullptr, &bookmarks);
        // The buffer is copied before LogFinish, which clears ImGui's log buffer.
        if (log_path.empty()) text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        // The file is read only after LogFinish has closed it; it is opened before std::remove,
        // and on POSIX the open stream still reads the removed file.
        if (!log_path.empty()) {
            std::ifstream in(log_path);
            std::remove(log_path.c_str());
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ImGui::End();
    }
    void frame() {
        ui.frame([this] { draw(); });
    }
    // Button 0 is the left and 1 the right mouse button, as ImGui numbers them; the table is drawn
    // in each frame the click takes.
    void click(ImVec2 pos, int button = 0) {
        ui.click(pos, [this] { draw(); }, button);
    }
    // Whether a filled rectangle of `color` lies on the k-th drawn row.
    bool row_has_fill(std::size_t k, Color32 color) const {
        // An ImGui filled rectangle is four vertices, so v and the vertex two ahead are opposite
        // corners: both must carry the colour and enclose the row's middle y. Requiring the
        // texture coordinate of the white pixel rejects text glyphs of the same colour, which
        // sample the font texture. The bound i + 3 keeps the whole quad inside the buffer.
        const float y = row_y(k);
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int l = 0; l < dd->CmdListsCount; ++l) {
            const ImDrawList* dl = dd->CmdLists[l];
            for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i) {
                const ImDrawVert& v = dl->VtxBuffer[i];
                if (v.col == color.to_u32() && dl->VtxBuffer[i + 2].col == v.col && v.pos.y <= y &&
                    dl->VtxBuffer[i + 2].pos.y >= y && v.uv.x == dl->_Data->TexUvWhitePixel.x)
                    return true;
            }
        }
        return false;
    }

    // The display is larger than the table window, so nothing of the window is clipped.
    HeadlessImGui ui{{1600, 800}};
    // Changed only by the narrow-place test.
    float width = WIDTH;
    LogDataTable table;
    std::vector<LogDataPtr> rows;
    std::vector<ColumnDef> columns{ColumnDef::line(true), ColumnDef::matches(true), ColumnDef::content(true)};
    // Left empty, draw() passes no hidden set at all.
    std::optional<std::unordered_set<LogColumn>> hidden;
    std::unordered_set<Uuid> bookmarks;
    std::string text;      // text drawn in the last frame
    std::string log_path;  // capture through this file instead of the buffer
};

// With 100 rows a request for row 50 shows rows 50 to 60, the eleventh partly. Requests for 95, 99
// or 500 all clamp to 90 to 99: at the end, ten whole rows fill the body and no partial row
// follows the last.
TEST_F(TableTest, VisibleRowsFollowScrollRequestsAndClampAtTheEnd) {
    rows = numbered_lines(100);
    table.stick_to_bottom = false;
    frame();
    EXPECT_EQ(table.first_visible_row, 0u);
    EXPECT_EQ(table.last_visible_row, 10u);  // ten whole rows and a partial one

    struct Case {
        std::size_t row;
        std::size_t first, last;
    } cases[] = {{50, 50, 60}, {0, 0, 10}, {95, 90, 99}, {99, 90, 99}, {500, 90, 99}};
    for (const Case& c : cases) {
        table.scroll_to_row = ScrollRequest{c.row, false};
        frame();
        // The request is cleared before the second frame, so the checks see the position after the
        // request has been applied.
        table.scroll_to_row.reset();
        frame();
        EXPECT_EQ(table.first_visible_row, c.first) << "row " << c.row;
        EXPECT_EQ(table.last_visible_row, c.last) << "row " << c.row;
    }
}

// Greek and Cyrillic lines are set in Roboto Mono itself: each of their
// characters is drawn with a glyph of the monospace font at its fixed pitch,
// none falls back to the proportional font or to the replacement character.
TEST_F(TableTest, GreekAndCyrillicLinesUseTheMonospaceGlyphs) {
    const std::vector<std::string> texts = {"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u03C9\u03A9",
                                            "\u041A\u0438\u0440\u0438\u043B\u043B\u0438\u0446\u0430 \u0451\u0436\u0429"};
    for (const std::string& t : texts) rows.push_back(make_line(t));
    frame();
    frame();
    ImFont* mono = fonts::get(fonts::TextStyle::Monospace);
    ASSERT_NE(mono, nullptr);
    // In a monospace font every glyph has the advance of 'i'; a glyph from the proportional font
    // would usually differ from it.
    const float pitch = mono->FindGlyphNoFallback('i')->AdvanceX;
    const auto drawn = drawn_text::glyphs();
    for (const drawn_text::Glyph& g : drawn) EXPECT_NE(g.code_point, 0xFFFD);
    for (const std::string& t : texts) {
        for (std::size_t i = 0; i < t.size();) {
            char32_t c = 0;
            // A zero length would stop the loop from advancing, hence the fatal check.
            const std::size_t n = utf8::decode(t, i, c);
            ASSERT_GT(n, 0u);
            i += n;
            if (c == ' ') continue;
            // The first drawn glyph with this code point is the one checked for its font and
            // advance.
            const auto it = std::find_if(drawn.begin(), drawn.end(), [&](const auto& g) { return g.code_point == c; });
            ASSERT_NE(it, drawn.end()) << std::hex << unsigned(c) << " not drawn";
            EXPECT_EQ(it->font, mono) << std::hex << unsigned(c);
            EXPECT_FLOAT_EQ(it->glyph->AdvanceX, pitch) << std::hex << unsigned(c);
        }
    }
}

// Even with no rows the header row is drawn, so its "Content" label appears in the captured text.
TEST_F(TableTest, EmptyListDrawsTheHeaderOnly) {
    frame();
    EXPECT_FALSE(table.first_visible_row);
    EXPECT_EQ(table.last_visible_row, 0u);
    EXPECT_NE(text.find("Content"), std::string::npos);
}

TEST_F(TableTest, LastOfTenMillionRowsIsReachedShownWholeAndSelectable) {
    auto line = make_line("the very end");
    // All ten million entries share one line object.
    rows.assign(10'000'000, line);
    table.stick_to_bottom = false;
    table.scroll_to_row = ScrollRequest{9'999'999, false};
    frame();
    table.scroll_to_row.reset();
    frame();
    // Nine rows above the last plus the last itself: the last row ends the body with no partial
    // row after it.
    EXPECT_EQ(table.first_visible_row, 9'999'990u);
    EXPECT_EQ(table.last_visible_row, 9'999'999u);
    // The last row is the tenth, wholly inside the body: its middle selects it.
    click({600, row_y(9)});
    EXPECT_EQ(table.selected_row, 9'999'999u);
    ASSERT_TRUE(table.row_action);
    EXPECT_EQ(*table.row_action, RowAction::select(line->id));
    // Line numbers are one-based, so the row at index 9,999,999 shows as 10000000.
    EXPECT_NE(text.find("10000000"), std::string::npos);
}

// stick_to_bottom is left at its initial value here, and the first two frames follow the list as
// it grows from 50 to 60 rows.
TEST_F(TableTest, StickToBottomFollowsNewLinesUntilTheWheelScrollsUp) {
    rows = numbered_lines(50);
    frame();
    EXPECT_EQ(table.last_visible_row, 49u);
    rows = numbered_lines(60);
    frame();
    EXPECT_EQ(table.last_visible_row, 59u);

    // The wheel only acts with the pointer over the table, so the pointer is placed on a body row
    // first.
    ui.move_mouse({500, row_y(3)});
    ui.io().MouseWheel = 1.0f;
    frame();
    ui.io().MouseWheel = 0.0f;
    EXPECT_EQ(table.last_visible_row, 57u);  // three rows up
    rows = numbered_lines(70);
    frame();
    EXPECT_EQ(table.last_visible_row, 57u);  // no longer at the end: stays

    // scroll_to_end is consumed in one frame and puts the view back on the last of the 70 rows.
    table.scroll_to_end = true;
    frame();
    EXPECT_FALSE(table.scroll_to_end);
    EXPECT_EQ(table.last_visible_row, 69u);
}

// Each pointer step gets its own frame so ImGui sees the hover, the press on the grab, the drag
// and the release in order.
TEST_F(TableTest, ScrollbarDragReachesTheEndOfALongList) {
    auto line = make_line("x");
    rows.assign(2'000'000, line);
    table.stick_to_bottom = false;
    frame();
    const float bar_x = WIDTH - ImGui::GetStyle().ScrollbarSize / 2;
    // With the list at its start the grab sits at the top of the scrollbar, just below the header.
    ui.move_mouse({bar_x, header() + 2});
    frame();
    ui.mouse_down();
    frame();
    // y = 2000 is far below the 800-pixel display, so the grab is pulled to the bottom of its
    // track.
    ui.move_mouse({bar_x, 2000});
    frame();
    ui.mouse_up();
    frame();
    EXPECT_EQ(table.last_visible_row, 1'999'999u);
}

TEST_F(TableTest, ScrollRequestWithHighlightKeepsAVisibleRowAndHighlightsIt) {
    rows = numbered_lines(100);
    table.stick_to_bottom = false;
    columns = {ColumnDef::line(true), ColumnDef::timestamp(true), ColumnDef::content(true)};
    // The timestamp carries nanoseconds, so the timestamp column has to show all nine fractional
    // digits in UTC.
    rows[5] = make_line("five", {}, util::DateTime::from_timestamp(1714557600, 123456789));
    frame();

    // The capture starts after the first frame, so only messages from the requests below are seen.
    LogCapture log;
    table.scroll_to_row = ScrollRequest{5, true};
    frame();
    table.scroll_to_row.reset();
    frame();
    // Row 5 is already in the 0-10 range, so a highlight request does not scroll and logs no
    // scroll message.
    EXPECT_EQ(table.first_visible_row, 0u);  // not moved
    EXPECT_EQ(table.highlight_row, 5u);
    ASSERT_TRUE(table.highlight_start);
    EXPECT_FALSE(log.contains("Scroll to row"));
    const Color32 dark_highlight = Color32::from_rgb(126, 124, 2);
    EXPECT_TRUE(row_has_fill(5, dark_highlight));
    EXPECT_FALSE(row_has_fill(4, dark_highlight));
    EXPECT_NE(text.find("2024-05-01 10:00:00.123456789 UTC"), std::string::npos) << text;

    // The highlight ends in the first frame more than 5 whole seconds later.
    table.highlight_start = LogDataTable::Clock::now() - std::chrono::milliseconds(5500);
    // 5.5 seconds is not yet more than five whole seconds, so the highlight is still on.
    frame();
    EXPECT_TRUE(table.highlight_start);
    table.highlight_start = LogDataTable::Clock::now() - std::chrono::seconds(6);
    frame();
    EXPECT_FALSE(table.highlight_start);
    EXPECT_FALSE(row_has_fill(5, dark_highlight));

    // Without highlight a visible row is scrolled to, and sticking ends.
    table.stick_to_bottom = true;
    table.scroll_to_row = ScrollRequest{5, false};
    frame();
    EXPECT_FALSE(table.stick_to_bottom);
    EXPECT_EQ(table.first_visible_row, 5u);
    EXPECT_TRUE(log.contains("Scroll to row: 5. Current range: 0-10."));

    // A highlighted row out of view is scrolled to.
    table.scroll_to_row = ScrollRequest{80, true};
    frame();
    EXPECT_EQ(table.first_visible_row, 80u);
    // After scrolling to 80 the highlighted row is the first drawn one, drawn row 0.
    EXPECT_TRUE(row_has_fill(0, dark_highlight));
}

TEST_F(TableTest, SearchMatchesBecomeColouredRunsWithContrastingText) {
    const Color32 white = Color32::from_rgb(255, 255, 255);
    const Color32 dark = Color32::from_rgb(20, 20, 20);
    const Color32 text_color = Color32::from_rgb(200, 200, 200);
    auto light_search = make_search("ab", "light", white);
    auto dark_search = make_search("cd", "dark", dark);
    auto line = make_line("ab-cd tail", {light_search, dark_search});
    table.highlight_matches = true;

    // Splits the content into runs at the match boundaries: one run per match with the search's
    // colour as background, and plain runs between them with a transparent background.
    TextLayout l = table.highlight_search_text(line->content(), 0, *line, text_color, std::nullopt, false);
    ASSERT_EQ(l.runs.size(), 4u);
    EXPECT_EQ(l.run_text(l.runs[0]), "ab");
    EXPECT_EQ(l.runs[0].background, white);
    // A light background gets black text and a dark one white text, as the contrast check picks.
    EXPECT_EQ(l.runs[0].color, Color32::from_rgb(0, 0, 0));
    EXPECT_EQ(l.run_text(l.runs[1]), "-");
    EXPECT_EQ(l.runs[1].color, text_color);
    EXPECT_EQ(l.runs[1].background.a, 0);
    EXPECT_EQ(l.run_text(l.runs[2]), "cd");
    EXPECT_EQ(l.runs[2].background, dark);
    EXPECT_EQ(l.runs[2].color, white);
    EXPECT_EQ(l.run_text(l.runs[3]), " tail");
    {
        // The contrasting text colours are also kept in the shared colour map, keyed by
        // background.
        auto map = color_util::COLOR_MAP().read();
        EXPECT_EQ(map->at(white), Color32::from_rgb(0, 0, 0));
        EXPECT_EQ(map->at(dark), white);
    }

    // A removed search leaves its span in the plain text colour.
    auto gone = make_line("xx ab", {light_search});
    // With its search gone, the match on this line is drawn like the rest of the text.
    light_search.reset();
    l = table.highlight_search_text(gone->content(), 0, *gone, text_color, std::nullopt, false);
    for (const auto& r : l.runs) {
        EXPECT_EQ(r.color, text_color);
        EXPECT_EQ(r.background.a, 0);
    }

    // No matching, or the highlighted row: one run of the whole text.
    table.highlight_matches = false;
    l = table.highlight_search_text(line->content(), 0, *line, text_color, std::nullopt, false);
    ASSERT_EQ(l.runs.size(), 1u);
    EXPECT_EQ(l.run_text(l.runs[0]), "ab-cd tail");
    table.highlight_matches = true;
    // The highlighted row's text is one run on the highlight fill, whatever the matches are.
    table.highlight_row = 3;
    table.highlight_start = LogDataTable::Clock::now();
    l = table.highlight_search_text(line->content(), 3, *line, text_color, std::nullopt, false);
    ASSERT_EQ(l.runs.size(), 1u);
    EXPECT_EQ(l.runs[0].background, Color32::from_rgb(126, 124, 2));
}

TEST_F(TableTest, MatchedSpansArePaintedOnTheirRow) {
    auto search = make_search("needle", "n", Color32::from_rgb(255, 128, 0));
    rows = numbered_lines(3);
    rows[1] = make_line("hay needle hay", {search});
    table.highlight_matches = true;
    frame();
    EXPECT_TRUE(row_has_fill(1, Color32::from_rgb(255, 128, 0)));
    EXPECT_FALSE(row_has_fill(0, Color32::from_rgb(255, 128, 0)));
}

// Both searches match row 0, so its tooltip lists both names; row 1 matches nothing.
TEST_F(TableTest, MatchesColumnShowsMarkersWithNamesOrNoMatch) {
    auto errors = make_search("a", "Errors", Color32::from_rgb(200, 0, 0));
    auto warnings = make_search("a", "Warnings", Color32::from_rgb(200, 200, 0));
    rows = {make_line("a", {errors, warnings}), make_line("b")};
    table.stick_to_bottom = false;
    const testsupport::TempDir tmp;
    log_path = tmp.file("table_tooltip.log");
    frame();
    // On the first marker: the Line column is about 28 wide.
    const float matches_x = 33;
    // The pointer first rests left of the column, so the hover on the marker starts in a later
    // frame; the tooltip's text is read from the second frame on the marker.
    ui.move_mouse({matches_x - 50, row_y(0)});
    frame();
    ui.move_mouse({matches_x, row_y(0)});
    frame();
    frame();
    EXPECT_NE(text.find("Errors / Warnings"), std::string::npos) << text;
    ui.move_mouse({matches_x, row_y(1)});
    frame();
    frame();
    EXPECT_NE(text.find("No match"), std::string::npos) << text;
    EXPECT_NE(text.find("\xE2\x8F\xBA"), std::string::npos);  // U+23FA
}

TEST_F(TableTest, LineNumbersCarryBookmarkMarksAndToggle) {
    rows = numbered_lines(50);
    table.show_bookmarks = true;
    table.stick_to_bottom = false;
    table.scroll_to_row = ScrollRequest{40, false};
    bookmarks.insert(rows[41]->id);
    columns = {ColumnDef::line(true), ColumnDef::content(true)};
    frame();
    table.scroll_to_row.reset();
    frame();
    EXPECT_NE(text.find("42 \xEE\x83\xAA"), std::string::npos) << text;  // U+E0EA
    EXPECT_EQ(text.find("41 \xEE\x83\xAA"), std::string::npos);
    EXPECT_NE(text.find("41"), std::string::npos);

    // A click on the line number reports the line through clicked_line, and it does not select the
    // row.
    click({10, row_y(1)});
    EXPECT_EQ(table.clicked_line, rows[41]);
    EXPECT_FALSE(table.selected_row);
}

// The first action button sits six points past the cell padding and reports show-in-log for its
// row.
TEST_F(TableTest, ActionButtonsReportShowInLogAndDelete) {
    rows = numbered_lines(2);
    table.stick_to_bottom = false;
    columns = {ColumnDef::actions(true), ColumnDef::content(true)};
    const float pad = ImGui::GetStyle().CellPadding.x;
    click({pad + 6, row_y(1)});
    ASSERT_TRUE(table.row_action);
    EXPECT_EQ(*table.row_action, RowAction::show_in_log(rows[1]->id));
    EXPECT_FALSE(table.clicked_line);

    // The hidden set leaves the column out; the delete button needs allow_delete.
    hidden = std::unordered_set<LogColumn>{LogColumn::actions()};
    frame();
    EXPECT_EQ(text.find("Actions"), std::string::npos);
    hidden.reset();
    // With allow_delete a second button appears; its click at pad + 28 is reported through
    // clicked_line.
    table.allow_delete = true;
    frame();
    frame();
    click({pad + 28, row_y(0)});
    EXPECT_EQ(table.clicked_line, rows[0]);
}

// A non-default custom column leaves a line without the field blank, while the default column
// falls back to that line's content. "content one" is never shown, as that line has the field.
TEST_F(TableTest, CustomColumnShowsItsFieldOrTheContentForTheDefaultColumn) {
    auto with_field = make_line("content one");
    set_field(*with_field, "level", "WARN");
    auto without = make_line("content two");
    rows = {with_field, without};
    table.stick_to_bottom = false;
    struct Case {
        bool is_default;
        bool shows_content_two;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        columns = {ColumnDef::line(true),
                   ColumnDef::create("level", LogColumn::custom("level"), {100, 0}, true, c.is_default, LogType::All)};
        frame();
        EXPECT_NE(text.find("WARN"), std::string::npos);
        EXPECT_EQ(text.find("content one"), std::string::npos);
        EXPECT_EQ(text.find("content two") != std::string::npos, c.shows_content_two) << c.is_default;
    }
}

// A left click on a text cell selects the row and reports a select action.
TEST_F(TableTest, TextCellsSelectAndOfferTheColumnEditorMenu) {
    rows = numbered_lines(5);
    table.stick_to_bottom = false;
    click({600, row_y(2)});
    EXPECT_EQ(table.selected_row, 2u);
    EXPECT_EQ(*table.row_action, RowAction::select(rows[2]->id));

    click({600, row_y(3)}, 1);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
    ASSERT_TRUE(popup);
    // Clicks the first menu item, 20 points in and just below the popup's top padding.
    click({popup->Pos.x + 20, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 4});
    ASSERT_TRUE(table.context_menu_action);
    EXPECT_EQ(table.context_menu_action->line, rows[3]);
    EXPECT_TRUE(GImGui->OpenPopupStack.empty());
    EXPECT_EQ(table.selected_row, 2u);  // the menu's click selected nothing
}

TEST_F(TableTest, LogTextIsNeverAFormatStringNorAnId) {
    // printf conversions and ImGui's ## and ### id markers must come out unchanged in the drawn
    // text.
    rows = {make_line("%s %n %d ##hidden ###id")};
    table.stick_to_bottom = false;
    columns = {ColumnDef::content(true)};
    frame();
    EXPECT_NE(text.find("%s %n %d ##hidden ###id"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST_F(TableTest, ResetWidthsForgetsAResizedColumnOnce) {
    rows = numbered_lines(3);
    table.stick_to_bottom = false;
    columns = {ColumnDef::timestamp(true), ColumnDef::content(true)};
    frame();
    ASSERT_EQ(GImGui->Tables.GetAliveCount(), 1);
    // The only live ImGui table is the log table, so map slot 0 is its state.
    ImGuiTable* t = GImGui->Tables.TryGetMapData(0);
    ASSERT_TRUE(t);
    t->Columns[0].WidthRequest = 300.0f;  // as if the user dragged it
    frame();
    EXPECT_FLOAT_EQ(t->Columns[0].WidthRequest, 300.0f);
    // The reset is applied over the next two frames, clears the flag, and puts the column back at
    // its initial width; a later user resize is not undone again.
    table.reset_widths = true;
    frame();
    frame();
    EXPECT_FALSE(table.reset_widths);
    EXPECT_FLOAT_EQ(t->Columns[0].WidthRequest, ColumnDef::timestamp(true).width.initial);
}

}  // namespace

namespace {

TEST_F(TableTest, ANarrowPlaceKeepsTheContentColumnAtItsMinimum) {
    rows = numbered_lines(3);
    table.stick_to_bottom = false;
    width = 150;  // less than the content column's minimum of 200
    frame();
    frame();
    ImGuiTable* t = GImGui->Tables.TryGetMapData(0);
    ASSERT_TRUE(t);
    // Column 2 is the content column in the fixture's default columns (line, matches, content).
    EXPECT_GE(t->Columns[2].WidthGiven, 200.0f);
}

}  // namespace
