/*
 * Tests DetailLogView, which builds a text from the chosen log line onward and shows it in its own
 * ImGui window. The first three tests call set_detail_log_data and select_row directly and check
 * the text. They cover the pod, container and timestamp prefixes, the 100-line window, and how the
 * chosen line is found again by identity when the list changes. The fixture tests then run
 * headless frames through show_window to check geometry, loading on scroll, Escape and per-view
 * windows.
 */
#include "views/detail_log_view.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "components/fonts.h"
#include "ui_support/headless.h"

namespace {


// Each line gets its own shared stream fields, and a timestamp only when a date-time is given, so
// a line built without one has neither.
LogDataPtr make_line(std::string content, std::string pod = "api-1", std::string container = "app",
                     std::optional<util::DateTime> datetime = std::nullopt) {
    auto stream = std::make_shared<const StreamFields>(StreamFields{std::move(pod), std::move(container)});
    std::optional<std::int64_t> ts;
    if (datetime) ts = datetime->timestamp_nanos();
    return LogData::make(ts, std::move(content), datetime, std::move(stream));
}

std::vector<LogDataPtr> numbered_lines(std::size_t n) {
    std::vector<LogDataPtr> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(make_line("line " + std::to_string(i)));
    return rows;
}

// Every line of the text ends in a newline, as the expected strings show, so this counts lines.
std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(DetailLogViewText, OptionsPrefixTheContent) {
    const auto dt = util::DateTime::from_civil({2024, 5, 1, 10, 0, 0, 123000000});
    ASSERT_TRUE(dt);
    const std::vector<LogDataPtr> rows{make_line("GET /health {} %s", "api-1", "app", dt),
                                       make_line("no stamp", "api-1", "app")};
    struct Case {
        bool pod, container, timestamp;
        std::string expected;
    };
    const Case cases[] = {
        {false, false, false, "GET /health {} %s\nno stamp\n"},
        {true, false, false, "api-1  GET /health {} %s\napi-1  no stamp\n"},
        {false, true, false, "app  GET /health {} %s\napp  no stamp\n"},
        // A line without its own date-time gets only the separating blank.
        {false, false, true, "2024-05-01 10:00:00.123 UTC  GET /health {} %s\n no stamp\n"},
        {true, true, true, "api-1 app 2024-05-01 10:00:00.123 UTC  GET /health {} %s\napi-1 app  no stamp\n"},
    };
    // A fresh view per case, so no option or text carries over from the previous case.
    for (const Case& c : cases) {
        DetailLogView d(LogType::K8s);
        d.show_pod = c.pod;
        d.show_container = c.container;
        d.show_timestamp = c.timestamp;
        // The row is set before the data, because set_detail_log_data builds the text from the
        // current selection.
        d.selected_row = 0;
        d.set_detail_log_data(rows);
        ASSERT_TRUE(d.text);
        EXPECT_EQ(*d.text, c.expected) << c.pod << c.container << c.timestamp;
    }
}

TEST(DetailLogViewText, CoversTheChosenRangeInsideTheList) {
    const auto rows = numbered_lines(300);
    DetailLogView d(LogType::K8s);
    d.set_detail_log_data(rows);
    EXPECT_FALSE(d.text) << "no line chosen: no text";

    // Only rows 270 to 299 remain, so the text has 30 lines instead of the usual 100.
    d.select_row(270, rows);  // 30 before the end
    ASSERT_TRUE(d.text);
    EXPECT_EQ(line_count(*d.text), 30u);
    EXPECT_EQ(d.text->substr(0, 9), "line 270\n");
    EXPECT_TRUE(d.open);
    EXPECT_TRUE(d.scroll_to_top);

    // Row 50 has 250 rows after it, so the text is capped at 100 lines.
    d.select_row(50, rows);
    EXPECT_EQ(line_count(*d.text), 100u);
    EXPECT_EQ(d.text->substr(0, 8), "line 50\n");

    // The shown list no longer holds the chosen line.
    d.set_detail_log_data(std::span(rows).first(40));
    // After shrinking the list, the text is present but empty rather than absent.
    EXPECT_EQ(*d.text, "");
}

// The chosen line is kept by identity: lines inserted above it (late pod
// lines) move it down, a filtered list holds it further up, and a list
// without it shows nothing.
TEST(DetailLogViewText, FollowsTheChosenLineWhereverTheListPutsIt) {
    std::vector<LogDataPtr> rows = numbered_lines(300);
    DetailLogView d(LogType::K8s);
    d.select_row(5, rows);
    const LogDataPtr chosen = rows[5];
    // Three lines inserted above shift the chosen line from index 5 to 8.
    rows.insert(rows.begin(), {make_line("late a"), make_line("late b"), make_line("late c")});
    d.set_detail_log_data(rows);
    EXPECT_EQ(d.selected_row, std::optional<std::size_t>(8));
    EXPECT_EQ(d.text->substr(0, 7), "line 5\n");

    const std::vector<LogDataPtr> filtered{rows[0], rows[200], chosen, rows[250]};
    d.set_detail_log_data(filtered);
    EXPECT_EQ(d.selected_row, std::optional<std::size_t>(2));
    EXPECT_EQ(*d.text, "line 5\nline 247\n");

    d.set_detail_log_data(std::vector<LogDataPtr>{rows[0], rows[1]});
    EXPECT_EQ(*d.text, "");
}

class DetailWindowTest : public ::testing::Test {
protected:
    DetailWindowTest() {
        // Fonts are built into the headless context before any frame is drawn.
        fonts::build(ui.io());
    }

    void frame() { ui.frame([this] { detail.show_window(rows, escape); }); }
    ImGuiWindow* window() const {
        ImGuiWindow* w = ImGui::FindWindowByName(detail.window_title().c_str());
        // A window found by name but not submitted in the last frame counts as absent.
        return w && w->Active ? w : nullptr;
    }
    // Scrolls the pane to its end with the mouse wheel and lets it react.
    void scroll_to_end() {
        // The mouse must be over the pane for the wheel to scroll it. The extra frames let the
        // scroll land and any loading follow.
        ui.move_mouse({800, 450});
        ui.io().MouseWheel = -1000.0f;
        frame();
        frame();
        frame();
    }

    HeadlessImGui ui;
    std::vector<LogDataPtr> rows = numbered_lines(300);
    DetailLogView detail{LogType::K8s};
    bool escape = false;
};

TEST_F(DetailWindowTest, NoWindowUntilALineIsChosenAndCentredDefaultGeometry) {
    frame();
    EXPECT_FALSE(window());
    ASSERT_TRUE(detail.wnd_pos);
    // The default geometry is 1000 by 400 at (300, 200), which puts its centre at (800, 400).
    EXPECT_EQ(detail.wnd_pos->size.x, 1000.0f);
    EXPECT_EQ(detail.wnd_pos->size.y, 400.0f);
    EXPECT_EQ(detail.wnd_pos->pos.x, 300.0f);
    EXPECT_EQ(detail.wnd_pos->pos.y, 200.0f);

    detail.select_row(0, rows);
    frame();
    frame();
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->Pos.x, 300.0f);
}

TEST_F(DetailWindowTest, ScrollingToLoadingAddsOneHundredLines) {
    detail.select_row(50, rows);  // 250 before the end
    frame();
    frame();
    EXPECT_EQ(detail.line_count, 100u);
    EXPECT_EQ(line_count(*detail.text), 100u);

    scroll_to_end();
    // Reaching the end of the pane loads the next 100 lines.
    EXPECT_EQ(detail.line_count, 200u);
    EXPECT_EQ(line_count(*detail.text), 200u);

    // A new choice starts again at 100 lines, scrolled to the top.
    detail.select_row(100, rows);
    frame();
    frame();
    EXPECT_EQ(detail.line_count, 100u);
    EXPECT_EQ(window()->Scroll.y, 0.0f);
}

TEST_F(DetailWindowTest, NoLoadingLabelNearTheEndOrPastIt) {
    detail.select_row(270, rows);  // 30 before the end
    frame();
    scroll_to_end();
    // With only 30 lines left there is nothing to load, so line_count stays at 100.
    EXPECT_EQ(detail.line_count, 100u);
    EXPECT_EQ(line_count(*detail.text), 30u);

    // Past the end of a list that became shorter: a rebuild gives an empty text.
    rows.resize(200);
    frame();
    scroll_to_end();
    EXPECT_EQ(detail.line_count, 100u);
    ImGuiWindow* w = window();
    ASSERT_TRUE(w);
    // "Show pod", the first checkbox of the window.
    const ImVec2 box{w->Pos.x + ImGui::GetStyle().WindowPadding.x + 5.0f,
                     w->Pos.y + w->TitleBarHeight() + ImGui::GetStyle().WindowPadding.y + 5.0f};
    // Toggling an option rebuilds the text. The chosen line is gone, so the text becomes empty.
    ui.click(box, [this] { detail.show_window(rows, false); });
    EXPECT_TRUE(detail.show_pod);
    EXPECT_EQ(*detail.text, "");
}

TEST_F(DetailWindowTest, EscapeClosesTheWindow) {
    detail.select_row(0, rows);
    frame();
    ASSERT_TRUE(window());
    escape = true;  // a press of this frame, from the window's events
    frame();
    escape = false;
    EXPECT_FALSE(detail.open);
    frame();
    EXPECT_FALSE(window());
}

TEST_F(DetailWindowTest, FileViewsOfferNoOptionsAndEveryViewHasItsOwnWindow) {
    DetailLogView file_detail(LogType::File);
    file_detail.select_row(0, rows);
    detail.select_row(0, rows);
    ui.frame([&] {
        detail.show_window(rows, false);
        file_detail.show_window(rows, false);
    });
    EXPECT_NE(detail.window_title(), file_detail.window_title());
    // ImGui takes the window id from the part after "###", so both windows share the label "Log
    // Details" but stay distinct.
    EXPECT_EQ(detail.window_title().rfind("Log Details###", 0), 0u);
    ImGuiWindow* a = ImGui::FindWindowByName(detail.window_title().c_str());
    ImGuiWindow* b = ImGui::FindWindowByName(file_detail.window_title().c_str());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->Active && b->Active);

    // Only the pod view offers the options.
    auto body_text = [&](DetailLogView& d) {
        std::string logged;
        ui.frame([&] {
            ImGui::Begin("host");
            // LogToBuffer captures the text of every widget drawn, so the checkbox labels can be
            // searched for.
            ImGui::LogToBuffer();
            bool rebuild = false;
            d.show_body(rows, rebuild);
            logged = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return logged;
    };
    EXPECT_NE(body_text(detail).find("Show pod"), std::string::npos);
    EXPECT_EQ(body_text(file_detail).find("Show pod"), std::string::npos);
}

}  // namespace
