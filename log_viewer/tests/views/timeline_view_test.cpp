/*
 * Tests timeline_view. Its free functions do several jobs. get_time_div picks a label spacing in
 * minutes from the visible span. Other functions place and label the x and y grid marks, format
 * the hover and pointer texts, and turn a plot x into whole seconds. build_charts turns per-search
 * minute counts into bar charts stacked one on another. show draws into a host window and returns
 * the time under a primary click. Helpers read ImGui's draw data directly, and the TimelineShow
 * fixture draws into a fixed 800 by 300 window while logging text to a buffer, so the texts the
 * view wrote can be searched.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/utf8.h"
#include "components/style.h"
#include "ui_support/drawn_text.h"
#include "ui_support/headless.h"
#include "views/timeline_view.h"

using bar_plot::GridMark;
using bar_plot::Range;

namespace {

// Used to check that each function copes with a bound that is not a number.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// 2023-11-14 09:05:00 UTC.
constexpr double AT_0905 = 1699920000.0 + 9 * 3600 + 5 * 60;

std::shared_ptr<Search> make_search(const std::string& name, Color32 color) {
    // The first constructor argument is null and the id is fresh; only the name and colour matter
    // to these tests.
    return std::make_shared<Search>(nullptr, Uuid::new_v4(), name, SEARCH_ICON, color);
}

// Whether the last frame filled a rectangle of at least w by h in colour `c`.
bool filled_with(ImU32 c, float w, float h) {
    // The data of the frame most recently rendered.
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        const auto& vtx = dd->CmdLists[l]->VtxBuffer;
        // Assumes a filled rectangle's four vertices are consecutive, with vertex i at the
        // top-left and i + 2 at the bottom-right; both must carry colour c and span at least w by
        // h, and i + 3 < Size keeps all four in range.
        for (int i = 0; i + 3 < vtx.Size; ++i) {
            if (vtx[i].col != c || vtx[i + 2].col != c) continue;
            if (vtx[i + 2].pos.x - vtx[i].pos.x >= w && vtx[i + 2].pos.y - vtx[i].pos.y >= h) return true;
        }
    }
    return false;
}

// Exact comparison works because the values looked up here are whole seconds, which doubles hold
// exactly.
const GridMark* mark_at(const std::vector<GridMark>& marks, double v) {
    for (const auto& m : marks)
        if (m.value == v) return &m;
    return nullptr;
}

}  // namespace

TEST(TimelineDiv, StepsAtTheSpanBoundaries) {
    struct Case {
        double min, max, div;
    };
    // Only max − min matters (the row offset by 1e9 still gives 5 at a span of 960). Spans just
    // below each boundary, including 959.99, keep the smaller div. Reversed or NaN bounds fall
    // back to 1, and huge spans stop at 10080.
    const Case cases[] = {
        {0, 959, 1},         {0, 959.99, 1},  {0, 960, 5},     {0, 3659, 5},     {0, 3660, 10},
        {0, 7259, 10},       {0, 7260, 30},   {0, 14459, 30},  {0, 14460, 60},   {0, 43259, 60},
        {0, 43260, 120},     {0, 86459, 120}, {0, 86460, 240}, {0, 172859, 240}, {0, 172860, 720},
        {0, 518459, 720},    {0, 518460, 1440}, {0, 1036860, 2880}, {0, 2073660, 10080},
        {1e9, 1e9 + 960, 5}, {0, 1e300, 10080}, {500, 100, 1},   {NaN, 100, 1},    {0, NaN, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(timeline_view::get_time_div(c.min, c.max), c.div) << c.min << ".." << c.max;
}

TEST(TimelineXMarks, OneMarkPerMinuteCoarseWhereLabelled) {
    // Span 1000 s: div 5.
    const Range r{AT_0905 - 530, AT_0905 + 470};
    const auto marks = timeline_view::x_grid_marks(r);
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front().value, AT_0905 - 540);  // floor to the minute
    // The last mark stays below max but within one minute of it.
    EXPECT_LT(marks.back().value, r.max);
    EXPECT_GE(marks.back().value + 60, r.max);
    for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_EQ(marks[i].value - marks[i - 1].value, 60);
    EXPECT_EQ(mark_at(marks, AT_0905)->step_size, 1500);
    EXPECT_EQ(mark_at(marks, AT_0905 - 60)->step_size, 50);
    EXPECT_EQ(mark_at(marks, AT_0905 - 300)->step_size, 1500);

    // Span 4000 s: div 10, so 9:05 is a fine mark.
    const auto wide = timeline_view::x_grid_marks({AT_0905 - 2000, AT_0905 + 2000});
    EXPECT_EQ(mark_at(wide, AT_0905)->step_size, 50);
    EXPECT_EQ(mark_at(wide, AT_0905 + 300)->step_size, 1500);

    // The first mark is always made.
    EXPECT_EQ(timeline_view::x_grid_marks({120, 120}).size(), 1u);
    EXPECT_EQ(timeline_view::x_grid_marks({NaN, 100}).size(), 1u);
}

TEST(TimelineXMarks, LongSpansMarkTheLabelledStepsWithinTheLimit) {
    struct Case {
        Range r;
        double step;  // seconds between marks
    };
    // When one mark per minute would pass MAX_X_MARKS, marks are spaced by a labelled step
    // instead, aligned to multiples of it and all coarse. The last case needs a whole multiple of
    // weeks to stay within the limit.
    const Case cases[] = {
        {{1.0e9, 1.0e9 + 4 * 86400.0}, 12 * 3600.0},           // 12 hours
        {{1.0e9, 1.0e9 + 10 * 365 * 86400.0}, 7 * 86400.0},     // weeks
        {{0, 1e5 * 365 * 86400.0}, 7 * 86400.0 * 1305.0},       // a multiple of weeks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const auto marks = timeline_view::x_grid_marks(c.r);
        ASSERT_GE(marks.size(), 2u);
        EXPECT_LE(marks.size(), timeline_view::MAX_X_MARKS);
        EXPECT_LE(marks.front().value, c.r.min);
        EXPECT_EQ(marks[1].value - marks[0].value, c.step);
        EXPECT_GE(marks.back().value + c.step, c.r.max);
        for (const auto& m : marks) {
            EXPECT_EQ(std::fmod(m.value, c.step), 0.0);
            EXPECT_EQ(m.step_size, 1500);
        }
    }
    // Just below the limit every minute still has a mark.
    const double span = 60.0 * (timeline_view::MAX_X_MARKS - 1);
    // Marks fall at 0, 60, and so on up to span − 60, since the last mark stays below max:
    // MAX_X_MARKS − 1 in all.
    EXPECT_EQ(timeline_view::x_grid_marks({0, span}).size(), timeline_view::MAX_X_MARKS - 1);
}

TEST(TimelineXLabels, HourAndMinuteAtLabelledMinutes) {
    struct Case {
        double x;
        Range visible;
        const char* label;
    };
    // The visible range only supplies its span, which picks the div; x is labelled "H:MM" only
    // when it is a whole minute on a multiple of that div. Day spacings label midnights as
    // month-day. A negative x wraps to 23:59 of the day before, and NaN gives no label.
    const Case cases[] = {
        {AT_0905, {0, 1000}, "9:05"},      // div 5
        {AT_0905, {0, 4000}, ""},          // div 10
        {AT_0905 + 60, {0, 959}, "9:06"},  // div 1: every minute
        {AT_0905 + 60, {0, 960}, ""},      // div 5
        {AT_0905 + 30, {0, 959}, ""},      // not a whole minute
        {1699920000.0 + 14 * 3600, {0, 14460}, "14:00"},
        {AT_0905 + 25 * 60, {0, 14460}, ""},  // from 14460 s only full hours
        // Hour spacings count whole hours of the day, so labels never repeat
        // the hour of the day before a step later.
        {1699920000.0 + 10 * 3600, {0, 200000}, ""},  // div 12 h
        {1699920000.0 + 12 * 3600, {0, 200000}, "12:00"},
        {1699920000.0 + 8 * 3600, {0, 100000}, "8:00"},  // div 4 h
        {1699920000.0 + 9 * 3600, {0, 100000}, ""},
        // Day spacings: midnights, labelled with the date.
        {1699920000.0, {0, 600000}, "11-14"},
        {1699920000.0 + 12 * 3600, {0, 600000}, ""},
        {1699920000.0, {0, 1200000}, ""},  // div 2 days: even days since the epoch
        {1699920000.0 + 86400, {0, 1200000}, "11-15"},
        {1699920000.0, {0, 100}, "0:00"},
        {-60, {0, 100}, "23:59"},  // before the epoch
        {NaN, {0, 100}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(timeline_view::x_label(c.x, c.visible), c.label) << c.x;
}

TEST(TimelineYMarks, StepFollowsTheTopOfTheRange) {
    struct Case {
        double max;
        double step;
        std::size_t count;
    };
    // Marks always start at 0, whatever the lower bound (−1 here), and stay strictly below max.
    // For example, max 10 with step 1 gives 0 to 9, ten marks, while 10.5 adds the mark at 10. A
    // max of zero or less, or NaN, leaves only the mark at 0.
    const Case cases[] = {
        {15, 2, 8},  // 0, 2, ..., 14
        {2500, 500, 5},  {10, 1, 10},     {10.5, 1, 11}, {11, 2, 6}, {100, 10, 10}, {101, 20, 6}, {500, 50, 10},
        {1000, 100, 10}, {2000, 200, 10}, {0.5, 1, 1},   {0, 1, 1},  {-5, 500, 1},  {NaN, 1, 1},
    };
    for (const Case& c : cases) {
        const auto marks = timeline_view::y_grid_marks({-1, c.max});
        ASSERT_EQ(marks.size(), c.count) << c.max;
        EXPECT_EQ(marks[0].value, 0);
        if (marks.size() > 1) {
            EXPECT_EQ(marks[1].value, c.step) << c.max;
        }
        for (const auto& m : marks) EXPECT_EQ(m.step_size, 500);
    }
    // A tall range keeps within the limit on a coarser multiple of 500.
    const auto tall = timeline_view::y_grid_marks({0, 2.0e9});
    EXPECT_LE(tall.size(), timeline_view::MAX_Y_MARKS);
    EXPECT_EQ(std::fmod(tall[1].value, 500.0), 0.0);
    EXPECT_EQ(timeline_view::y_grid_marks({0, INFINITY}).size(), 1u);
}

TEST(TimelineTexts, LabelsHoverAndPointer) {
    // Whole values print without decimals and fractional ones with them.
    EXPECT_EQ(timeline_view::y_label(20), "20");
    EXPECT_EQ(timeline_view::y_label(2.5), "2.5");

    bar_plot::Bar bar;
    bar.x = AT_0905;
    bar.height = 12;
    // The hover text is "name: height (HH:MM UTC)" with a zero-padded hour, unlike the axis
    // labels; an x outside the range of date-times gives an empty text.
    EXPECT_EQ(timeline_view::bar_hover_text("Errors", bar), "Errors: 12 (09:05 UTC)");
    bar.x = 1e18;  // beyond the years a date-time covers
    EXPECT_EQ(timeline_view::bar_hover_text("Errors", bar), "");

    EXPECT_EQ(timeline_view::pointer_label({1700000040.7, 3}), "22:14:00 UTC");
    // The fraction is dropped, not rounded: 59.99 still reads :59.
    EXPECT_EQ(timeline_view::pointer_label({AT_0905 + 59.99, 0}), "09:05:59 UTC");
    EXPECT_EQ(timeline_view::pointer_label({-1e300, 0}), "");
}

TEST(TimelineClick, TimeOfAPlotCoordinate) {
    struct Case {
        double x;
        std::int64_t seconds;
    };
    // Truncates toward zero (−1.9 gives −1), maps NaN to 0 and saturates at the int64 limits.
    const Case cases[] = {
        {1700000040.7, 1700000040},
        {-1.9, -1},
        {NaN, 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(timeline_view::whole_seconds(c.x), c.seconds) << c.x;
    ASSERT_TRUE(timeline_view::time_at(1700000040.7));
    EXPECT_EQ(timeline_view::time_at(1700000040.7)->timestamp(), 1700000040);
    EXPECT_EQ(timeline_view::time_at(1700000040.7)->subsec_nanos(), 0u);
    // A coordinate outside the date-time range gives no time.
    EXPECT_FALSE(timeline_view::time_at(1e300));
}

TEST(TimelineCharts, TwoSearchesStackInEqualLengthCharts) {
    const Color32 red = Color32::from_rgb(200, 0, 0), blue = Color32::from_rgb(0, 0, 200);
    auto errors = make_search("Errors", red), warnings = make_search("Warnings", blue);
    TimelineData tl;
    // minutes lists every minute across all searches; each chart gets one bar per minute, with
    // height 0 where its search has no count.
    tl.counts[errors] = {{120, 3}, {60, 5}};
    tl.counts[warnings] = {{60, 2}, {180, 4}};
    tl.minutes = {180, 60, 120};

    const auto charts = timeline_view::build_charts(tl);
    ASSERT_EQ(charts.size(), 2u);
    const auto& first = charts[0];
    const auto& second = charts[1];
    const std::map<std::string, std::map<double, double>> expected = {
        {"Errors", {{60, 5}, {120, 3}, {180, 0}}},
        {"Warnings", {{60, 2}, {120, 0}, {180, 4}}},
    };
    // The test does not assume which search comes first, only that the second chart stacks on the
    // first.
    for (const auto& chart : charts) {
        ASSERT_EQ(chart.bars.size(), 3u);
        const Color32 c = chart.name == "Errors" ? red : blue;
        EXPECT_EQ(chart.color, c.to_u32());
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& b = chart.bars[i];
            EXPECT_EQ(b.x, 60.0 * (i + 1));  // ascending minutes
            EXPECT_EQ(b.width, 40);
            EXPECT_EQ(b.height, expected.at(chart.name).at(b.x)) << chart.name << " " << b.x;
            if (b.height > 0) {
                EXPECT_EQ(b.fill, c.to_u32());
                // Bars with matches have a fully transparent outline.
                EXPECT_EQ(b.outline >> IM_COL32_A_SHIFT, 0u);
            } else {
                // A minute without matches: a thin outline in the search's colour.
                EXPECT_EQ(b.fill, bar_plot::linear_multiply(c.to_u32(), 0.2f));
                EXPECT_EQ(b.outline, c.to_u32());
            }
            // The chart built later starts at the top of the earlier one.
            EXPECT_EQ(first.bars[i].base, 0);
            EXPECT_EQ(second.bars[i].base, first.bars[i].top());
        }
        ASSERT_TRUE(chart.hover_text);
        // bars[0] is minute 60, so the hover text shows 00:01.
        EXPECT_EQ(chart.hover_text(chart.name, chart.bars[0]),
                  chart.name + ": " + (chart.name == "Errors" ? "5" : "2") + " (00:01 UTC)");
    }
}

TEST(TimelineCharts, EachChartStartsOnTheSumOfTheChartsBuiltBefore) {
    TimelineData tl;
    tl.counts[make_search("a", Color32::from_rgb(200, 0, 0))] = {{60, 3}};
    tl.counts[make_search("b", Color32::from_rgb(0, 200, 0))] = {{60, 2}, {120, 4}};
    tl.counts[make_search("c", Color32::from_rgb(0, 0, 200))] = {{60, 1}, {120, 1}};
    tl.minutes = {60, 120};

    const auto charts = timeline_view::build_charts(tl);
    ASSERT_EQ(charts.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        // below accumulates the heights of the charts already passed, in chart order.
        double below = 0;
        for (const auto& chart : charts) {
            EXPECT_EQ(chart.bars[i].base, below) << chart.name << " minute " << i;
            below += chart.bars[i].height;
        }
    }
}

class TimelineShow : public ::testing::Test {
protected:
    // The service starts with no data; tests fill svc.timeline directly.
    TimelineShow() : svc({}, WorkerSender{}) {}

    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 300});
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // Text items the view draws go into GImGui->LogBuffer, which is copied before LogFinish
        // ends the capture.
        ImGui::LogToBuffer();
        const auto r = timeline_view::show(svc);
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        // Only a returned time overwrites result, so a click's time survives later frames that
        // return nothing.
        if (r) result = r;
        ImGui::End();
    }
    void click(ImVec2 at) {
        ui.click(at, [this] { draw(); });
    }

    HeadlessImGui ui;
    SearchSvc svc;
    std::string text;
    std::optional<util::DateTime> result;
};

TEST_F(TimelineShow, EmptyStateShowsTheTwoTextsAndNoClickResult) {
    click({400, 30});
    EXPECT_NE(text.find("No data to display."), std::string::npos);
    EXPECT_NE(text.find("Search results will be displayed here."), std::string::npos);
    EXPECT_FALSE(result);
}

TEST_F(TimelineShow, ClickingThePlotReturnsTheTimeUnderThePointer) {
    const double m = 1700000040;  // a minute start
    auto s = make_search("Errors", Color32::from_rgb(200, 0, 0));
    // One bar of 4 at m, plus a minute 600 s later with no matches, which stretches the x range to
    // that minute.
    svc.timeline.counts[s] = {{static_cast<Minute>(m), 4}};
    svc.timeline.minutes = {static_cast<Minute>(m), static_cast<Minute>(m) + 600};

    ui.frame([this] { draw(); });
    EXPECT_EQ(text.find("No data"), std::string::npos);
    EXPECT_FALSE(result);
    ImGuiWindow* host = ImGui::FindWindowByName("host");
    const float x = host->WorkRect.Max.x - 2;  // the right end: the last minute, on no bar of height > 0
    click({x, 60});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->subsec_nanos(), 0u);
    // The right bound is the last bar's edge plus the margin: m + 620 + 0.005 * 640.
    EXPECT_NEAR(static_cast<double>(result->timestamp()), m + 623, 3);

    // A secondary click reports nothing.
    result.reset();
    // Button index 1 is the secondary mouse button.
    ui.click(
        {x, 60}, [this] { draw(); }, 1);
    EXPECT_FALSE(result);
}

// Over days the labels fall on whole multiples of their spacing (12 hours
// here), so they never read backwards, and all are drawn in the weak text
// colour, none faded.
TEST_F(TimelineShow, MultiDayLabelsAreWholeStepsInTheWeakTextColour) {
    // The App look gives the application's colours and theme.
    HeadlessImGui app({1600, 800}, HeadlessImGui::Look::App);
    auto s = make_search("Errors", Color32::from_rgb(200, 0, 0));
    const Minute start = 1699920000 + 9 * 3600;  // 09:00 UTC
    // The minutes run from 09:00 over 59 × 7200 = 424800 s. That span lies between 172860 and
    // 518459, so the div is 720 minutes, or 12 hours.
    for (int i = 0; i < 60; ++i) {
        const Minute m = start + i * 7200;  // five days, every two hours
        svc.timeline.counts[s][m] = 1 + i % 5;
        svc.timeline.minutes.insert(m);
    }
    app.frame([this] { draw(); });
    const ImGuiWindow* host = ImGui::FindWindowByName("host");
    const auto lines = drawn_text::lines(drawn_text::glyphs(host->DrawList));
    ASSERT_FALSE(lines.empty());
    // The axis labels are taken to be the bottom line of drawn text.
    const drawn_text::Line& axis = lines.back();  // the x labels, under the plot
    std::vector<std::string> labels(1);
    for (std::size_t i = 0; i < axis.glyphs.size(); ++i) {
        const drawn_text::Glyph& g = axis.glyphs[i];
        // A gap of more than 6 px between glyphs starts a new label.
        if (i > 0 && g.pen.x - axis.glyphs[i - 1].max.x > 6.0f) labels.emplace_back();
        utf8::append(labels.back(), g.code_point);
        EXPECT_EQ(g.color, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    }
    EXPECT_GE(labels.size(), 4u);
    for (const std::string& l : labels) EXPECT_TRUE(l == "0:00" || l == "12:00") << l;
}

TEST_F(TimelineShow, PlotBackgroundFollowsTheTheme) {
    auto s = make_search("Errors", Color32::from_rgb(200, 0, 0));
    svc.timeline.counts[s] = {{600, 4}};
    svc.timeline.minutes = {600};
    // The theme preference is global, so it is saved here and restored at the end for later tests.
    const PelnoraTheme before = style::theme_preference();
    // The theme changes between frames, as the window shell applies it.
    HeadlessImGui app({1600, 800}, HeadlessImGui::Look::App);
    for (const PelnoraTheme theme : {PelnoraTheme::Light, PelnoraTheme::Dark}) {
        style::set_theme_preference(theme);
        app.frame([this] { draw(); });
        const bool dark = theme == PelnoraTheme::Dark;
        // The plot background must be a filled area of at least 500 by 100 in white for the light
        // theme and black for the dark one, and never in the other colour.
        EXPECT_TRUE(filled_with(dark ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255), 500, 100)) << dark;
        EXPECT_FALSE(filled_with(dark ? IM_COL32(255, 255, 255, 255) : IM_COL32(0, 0, 0, 255), 500, 100)) << dark;
    }
    style::set_theme_preference(before);
}
