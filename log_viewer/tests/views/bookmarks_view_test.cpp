/*
 * Tests BookmarksView. Toggling keeps the marked lines in marking order and the id set in step
 * with them, and a bookmark holds a shared reference to its line. The fixture draws the body in a
 * fixed host window, captures its text through ImGui's logging and keeps each report until the
 * test consumes it. It clicks rows at positions derived from the table's header height and row
 * pitch. Window tests check that each view gets its own titled window and that the open flag hides
 * it.
 */
#include "views/bookmarks_view.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "components/fonts.h"
#include "ui_support/headless.h"
#include "ui_support/lines.h"

namespace {

// Removing the middle bookmark keeps the others in order, and ids shrinks with lines.
TEST(BookmarksViewToggle, KeepsMarkingOrderAndIdsInStep) {
    const auto rows = numbered_lines(4);
    BookmarksView b;
    b.toogle_bookmark(rows[2]);
    b.toogle_bookmark(rows[0]);
    b.toogle_bookmark(rows[3]);
    EXPECT_EQ(b.lines, (std::vector<LogDataPtr>{rows[2], rows[0], rows[3]}));

    b.toogle_bookmark(rows[0]);  // unmark the middle one
    EXPECT_EQ(b.lines, (std::vector<LogDataPtr>{rows[2], rows[3]}));
    EXPECT_FALSE(b.is_bookmarked(rows[0]->id));
    EXPECT_EQ(b.ids, (std::unordered_set<Uuid>{rows[2]->id, rows[3]->id}));

    b.toogle_bookmark(rows[1]);
    b.toogle_bookmark(rows[1]);  // twice: no bookmark
    b.toogle_bookmark(nullptr);  // ignored
    EXPECT_EQ(b.lines, (std::vector<LogDataPtr>{rows[2], rows[3]}));
    EXPECT_EQ(b.ids.size(), b.lines.size());
}

// After the list is cleared, the bookmark holds the only strong reference. Toggling it off must
// let the line expire.
TEST(BookmarksViewToggle, ABookmarkKeepsItsLineAliveAfterTheListIsCleared) {
    auto rows = numbered_lines(1);
    std::weak_ptr<LogData> weak = rows[0];
    BookmarksView b;
    b.toogle_bookmark(rows[0]);
    rows.clear();
    ASSERT_FALSE(weak.expired());
    b.toogle_bookmark(weak.lock());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(b.lines.empty());
}

// The body in a window at the top left of the screen, over a table of Actions and Content.
class BookmarksWindowTest : public ::testing::Test {
protected:
    // Real fonts and the dark style give the table its actual row sizes for row_point.
    BookmarksWindowTest() {
        fonts::build(ui.io());
        ImGui::StyleColorsDark();
    }

    // LogToBuffer captures the text show_body draws. It is copied before LogFinish ends the
    // capture.
    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({900, 400});
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        keep(bookmarks.show_body(columns));
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    }
    // A report is kept until the test takes it, as the log view does.
    void keep(BookmarksReport r) {
        // Empty fields do not clear a report kept from an earlier frame.
        if (r.row_action) row_action = r.row_action;
        if (r.toggle) toggle = std::move(r.toggle);
    }
    void frame() { ui.frame([this] { draw(); }); }
    void click(ImVec2 pos) { ui.click(pos, [this] { draw(); }); }

    // Screen position of the k-th row's point at x offset `dx` in the table.
    ImVec2 row_point(std::size_t k, float dx) const {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active || std::string(w->Name).find("##log_data_table") == std::string::npos) continue;
            // The header counts as at least one text line high.
            const float header = std::max(LogDataTable::header_height(), ImGui::GetTextLineHeight());
            return {w->Pos.x + ImGui::GetStyle().CellPadding.x + dx,
                    w->Pos.y + header + (float(k) + 0.5f) * LogDataTable::row_pitch()};
        }
        ADD_FAILURE() << "no table drawn";
        return {};
    }

    HeadlessImGui ui;
    BookmarksView bookmarks;
    bool open = true;
    std::vector<ColumnDef> columns{ColumnDef::actions(true), ColumnDef::content(true)};
    std::optional<RowAction> row_action;
    LogDataPtr toggle;
    std::string text;
};

TEST_F(BookmarksWindowTest, WithoutBookmarksShowsTheHint) {
    frame();
    EXPECT_NE(text.find("Click on a line number to add or remove bookmarks."), std::string::npos) << text;
}

TEST_F(BookmarksWindowTest, DeleteBookmarkReportsTheLineAndShowInLogTheRowAction) {
    const auto rows = numbered_lines(3);
    for (const auto& r : rows) bookmarks.toogle_bookmark(r);
    // Two frames let the table lay out before the text and positions are read.
    frame();
    frame();
    EXPECT_NE(text.find("line 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("Click on a line number"), std::string::npos);

    // An x offset of 28 from the row start lands on the Delete bookmark action, and 6 lands on
    // Show in log.
    click(row_point(1, 28));  // "Delete bookmark" of the second row
    ASSERT_EQ(toggle, rows[1]);
    EXPECT_FALSE(row_action);
    // The test applies the reported toggle itself, as the log view would.
    bookmarks.toogle_bookmark(std::move(toggle));
    toggle = nullptr;
    EXPECT_EQ(bookmarks.lines, (std::vector<LogDataPtr>{rows[0], rows[2]}));

    frame();
    click(row_point(1, 6));  // "Show in log", now of the third line
    ASSERT_TRUE(row_action);
    EXPECT_EQ(*row_action, RowAction::show_in_log(rows[2]->id));
    EXPECT_FALSE(toggle);
}

// Both views share columns but have distinct "###" ids. A false open flag stops only that view's
// window from being begun.
TEST_F(BookmarksWindowTest, EveryViewHasItsOwnWindowAndTheCloseFlagHidesIt) {
    BookmarksView other;
    bool other_open = true;
    auto both = [&] {
        keep(bookmarks.show_window(open, columns));
        keep(other.show_window(other_open, columns));
    };
    ui.frame(both);
    ASSERT_TRUE(bookmarks.wnd_pos);
    EXPECT_EQ(bookmarks.wnd_pos->size.x, 900.0f);
    EXPECT_EQ(bookmarks.wnd_pos->size.y, 400.0f);
    EXPECT_NE(bookmarks.window_title(), other.window_title());
    EXPECT_EQ(other.window_title().rfind("Bookmarks###", 0), 0u);
    ImGuiWindow* a = ImGui::FindWindowByName(bookmarks.window_title().c_str());
    ImGuiWindow* b = ImGui::FindWindowByName(other.window_title().c_str());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(b->Active);

    other_open = false;
    ui.frame(both);
    EXPECT_FALSE(b->Active);
    EXPECT_TRUE(a->Active);
}

}  // namespace
