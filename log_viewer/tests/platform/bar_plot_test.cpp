/*
 * Tests for bar_plot: linear colour scaling, default colouring and stacking of BarChart, automatic
 * bounds with margins, and whole frames drawn through a headless ImGui context. The PlotFrame
 * fixture places the plot in an undecorated 800x300 window at the origin. Each frame() call runs
 * draw() inside a headless frame and keeps the Response from show(), so tests can map plot points
 * to the screen and read hover, click and pointer results. Helpers pull channels out of packed
 * colours and find the vertical span of the vertices of one colour in the last frame's draw data.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <limits>

#include "platform/bar_plot.h"
#include "ui_support/headless.h"

using namespace bar_plot;

namespace {

constexpr ImU32 RED = IM_COL32(255, 0, 0, 255);
constexpr ImU32 BLUE = IM_COL32(0, 0, 255, 255);

// Every bar is 40 wide. A fill or outline of 0 is fully transparent, which set_color treats as not
// set.
Bar bar(double x, double height, ImU32 fill = 0, ImU32 outline = 0) {
    Bar b;
    b.x = x;
    b.width = 40;
    b.height = height;
    b.fill = fill;
    b.outline = outline;
    return b;
}

// Shifting by the IM_COL32 shift macros follows whatever byte order ImGui is built with.
unsigned alpha(ImU32 c) { return (c >> IM_COL32_A_SHIFT) & 0xFF; }
unsigned red(ImU32 c) { return (c >> IM_COL32_R_SHIFT) & 0xFF; }

// Vertical extent of the filled triangles of colour `c` in the last frame.
std::optional<std::pair<float, float>> filled_extent(ImU32 c) {
    std::optional<std::pair<float, float>> out;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        const ImDrawList* dl = dd->CmdLists[l];
        for (const ImDrawVert& v : dl->VtxBuffer) {
            // Only an exact colour match counts; vertices of any other colour, including other
            // alpha, are ignored.
            if (v.col != c) continue;
            if (!out)
                out = {{v.pos.y, v.pos.y}};
            else
                out = {{std::min(out->first, v.pos.y), std::max(out->second, v.pos.y)}};
        }
    }
    // Screen y grows downward, so first is the top of the shape and second its bottom; empty when
    // no vertex has the colour.
    return out;
}

class PlotFrame : public ::testing::Test {
protected:
    // Fixing position and size before Begin gives the same screen coordinates on every frame.
    // NoSavedSettings stops stored window settings from changing them.
    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 300});
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        resp = show(plot, charts);
        ImGui::End();
    }
    void frame() {
        ui.frame([this] { draw(); });
    }

    HeadlessImGui ui;
    Plot plot;
    std::vector<BarChart> charts;
    Response resp;
};

}  // namespace

TEST(BarPlotColor, LinearMultiplyScalesInLinearSpace) {
    EXPECT_EQ(linear_multiply(RED, 1.0f), RED);
    const ImU32 dim = linear_multiply(RED, 0.2f);
    // sRGB 255 is linear 1; 0.2 of it is sRGB 0.484, not 0.2 of 255.
    EXPECT_NEAR(red(dim), 124, 1);
    EXPECT_EQ((dim >> IM_COL32_G_SHIFT) & 0xFF, 0u);
    // Alpha is scaled directly, 255 times 0.2 giving 51, without the sRGB curve used for the
    // colour channels.
    EXPECT_EQ(alpha(dim), 51u);
    EXPECT_EQ(linear_multiply(IM_COL32(0, 0, 0, 0), 0.2f), 0u);
}

TEST(BarPlotChart, DefaultColourFillsOnlyTheFullyTransparentBars) {
    // There are three cases: a bar already filled, a fully transparent one, and one with only an
    // outline.
    BarChart c({bar(0, 3, RED, 0), bar(60, 0), bar(120, 0, 0, BLUE)});
    c.set_color(RED);
    EXPECT_EQ(c.bars[0].fill, RED);
    EXPECT_EQ(c.bars[0].outline, 0u);
    // A bar with both fill and outline zero gets the colour as its outline and a fill at 0.2
    // linear brightness.
    EXPECT_EQ(c.bars[1].fill, linear_multiply(RED, 0.2f));
    EXPECT_EQ(c.bars[1].outline, RED);
    // An outline alone counts as a set colour, so this bar is left as it was.
    EXPECT_EQ(c.bars[2].fill, 0u);
    EXPECT_EQ(c.bars[2].outline, BLUE);
}

TEST(BarPlotChart, StacksOnTheHighestTopAtTheSameIndex) {
    BarChart a({bar(0, 3), bar(60, 0), bar(120, 7)});
    BarChart b({bar(0, 5), bar(60, 2)});
    b.stack_on({&a});
    BarChart c({bar(0, 1), bar(60, 1), bar(120, 1), bar(180, 1)});
    // Tracing c: index 0 takes max(a top 3, b top 3+5) = 8, index 1 takes max(0, 0+2) = 2, and
    // index 2 takes a's 7 because b has no third bar.
    c.stack_on({&a, &b});
    EXPECT_EQ(b.bars[0].base, 3);
    EXPECT_EQ(b.bars[1].base, 0);
    // The highest top of all earlier charts, not the last one's.
    EXPECT_EQ(c.bars[0].base, 8);
    EXPECT_EQ(c.bars[1].base, 2);
    EXPECT_EQ(c.bars[2].base, 7);
    // No counterpart: the base stays.
    EXPECT_EQ(c.bars[3].base, 0);
}

TEST(BarPlotBounds, FollowTheBarsWithMargins) {
    BarChart a({bar(100, 10), bar(200, 0)});
    Bounds b = auto_bounds({a}, {0.005f, 0.15f});
    // x 80..220 (bars 40 wide), y 0..10; margins of 0.7 and 1.5 on each side.
    EXPECT_NEAR(b.x.min, 79.3, 1e-6);
    EXPECT_NEAR(b.x.max, 220.7, 1e-6);
    EXPECT_NEAR(b.y.min, -1.5, 1e-6);
    EXPECT_NEAR(b.y.max, 11.5, 1e-6);

    // With no charts at all, x falls back to the range 0 to 1.
    Bounds none = auto_bounds({}, {0.1f, 0.1f});
    EXPECT_EQ(none.x.min, 0);
    EXPECT_EQ(none.x.max, 1);
    // All bars zero high: the y extent is widened, never empty.
    Bounds flat = auto_bounds({BarChart({bar(0, 0)})}, {0, 0});
    EXPECT_EQ(flat.y.min, -1);
    EXPECT_EQ(flat.y.max, 1);
}

TEST_F(PlotFrame, StackedBarsAreDrawnOnTopOfEachOther) {
    plot.id = "p";
    plot.margin_fraction = {0.0f, 0.0f};
    BarChart a({bar(0, 4, RED)});
    BarChart b({bar(0, 6, BLUE)});
    b.stack_on({&a});
    charts = {a, b};
    frame();
    const auto ra = filled_extent(RED), rb = filled_extent(BLUE);
    ASSERT_TRUE(ra && rb);
    // The red bar runs from value 0 at its bottom (larger screen y) to value 4 at its top. The
    // blue bar continues from 4 to 10 because its base was set by stack_on.
    EXPECT_NEAR(ra->second, resp.to_screen({0, 0}).y, 0.5);
    EXPECT_NEAR(ra->first, resp.to_screen({0, 4}).y, 0.5);
    EXPECT_NEAR(rb->second, resp.to_screen({0, 4}).y, 0.5);
    EXPECT_NEAR(rb->first, resp.to_screen({0, 10}).y, 0.5);
    // The mouse was never moved onto the plot, so there is no hover and no pointer coordinate.
    EXPECT_FALSE(resp.hovered);
    EXPECT_FALSE(resp.pointer);
}

TEST_F(PlotFrame, HoverShowsTheTextOfTheBarUnderThePointer) {
    plot.id = "p";
    plot.pointer_label = [](const std::string& series, PlotPoint p) {
        return series + "at " + std::to_string(static_cast<int>(p.x));
    };
    BarChart a({bar(0, 4, RED), bar(100, 2, RED)});
    a.set_hover_text(
        [](const std::string&, const Bar& b) { return "low " + std::to_string(static_cast<int>(b.height)); });
    BarChart b({bar(0, 6, BLUE), bar(100, 0)});
    b.set_color(BLUE).stack_on({&a});
    b.set_name("B").set_hover_text([](const std::string& name, const Bar& b) {
        return name + " high " + std::to_string(static_cast<int>(b.height));
    });
    charts = {a, b};
    frame();

    struct Case {
        PlotPoint at;
        std::optional<std::size_t> chart;
        const char* text;
    };
    const Case cases[] = {
        {{0, 2}, 0, "low 4"},
        {{0, 7}, 1, "B high 6"},
        {{100, 2.0}, 1, "B high 0"},  // the zero bar on top of the lower one can be hovered
        {{50.4, 5}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ui.move_mouse(resp.to_screen(c.at));
        frame();
        // A second frame after the move lets the hover take effect and the tooltip it opens be in
        // place before the checks.
        frame();
        ASSERT_TRUE(resp.pointer);
        EXPECT_NEAR(resp.pointer->x, c.at.x, 1.0);
        ASSERT_EQ(resp.hovered_bar.has_value(), c.chart.has_value()) << c.text;
        if (!c.chart) {
            EXPECT_EQ(resp.pointer_text, "at 50");
            continue;
        }
        EXPECT_EQ(resp.hovered_bar->chart, *c.chart);
        EXPECT_EQ(resp.hovered_bar->text, c.text);
        EXPECT_TRUE(resp.pointer_text.empty());
        // ImGui names its tooltip windows with a two-digit counter, so the first tooltip is 00.
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_TRUE(tip && tip->Active) << c.text;
    }
}

TEST_F(PlotFrame, ReportsAPrimaryClickWithThePointerCoordinate) {
    plot.id = "p";
    charts = {BarChart({bar(0, 4, RED), bar(600, 1, RED)})};
    frame();
    // This target lies between the two bars, so the click is reported without any bar under it.
    const ImVec2 target = resp.to_screen({300.5, 1});
    bool clicked = false;
    std::optional<PlotPoint> at;
    ui.move_mouse(target);
    const auto draw_and_watch = [&] {
        draw();
        clicked = clicked || resp.clicked;
        if (resp.clicked) at = resp.pointer;
    };
    ui.click(target, draw_and_watch);
    EXPECT_TRUE(clicked);
    ASSERT_TRUE(at);
    // The tolerance is one pixel expressed in plot units: the x span divided by the frame width in
    // pixels.
    EXPECT_NEAR(at->x, 300.5, (resp.bounds.x.span()) / (resp.frame_max.x - resp.frame_min.x));

    // The secondary button and a click beside the plot area report nothing.
    clicked = false;
    // Button index 1 is the secondary button. The next two clicks land 2 pixels left of the frame
    // and 4 pixels below it.
    ui.click(target, draw_and_watch, 1);
    ui.click({resp.frame_min.x - 2, target.y}, draw_and_watch);
    ui.click({target.x, resp.frame_max.y + 4}, draw_and_watch);
    EXPECT_FALSE(clicked);
}

TEST_F(PlotFrame, AxesFormatOnlyTheMarksInTheVisibleRange) {
    plot.id = "p";
    plot.height = 160;
    plot.min_size = {64, 160};
    plot.x_axis.grid = [](Range) { return std::vector<GridMark>{{-1000, 100}, {100, 100}, {1e9, 100}}; };
    std::vector<std::pair<double, Range>> formatted;
    plot.x_axis.formatter = [&](const GridMark& m, Range r) {
        formatted.emplace_back(m.value, r);
        return std::string("x");
    };
    charts = {BarChart({bar(0, 1, RED), bar(200, 1, RED)})};
    frame();
    // The bars give an x range of about -20 to 220, so of the three marks from grid only 100 is
    // formatted, and it receives the current x bounds.
    ASSERT_EQ(formatted.size(), 1u);
    EXPECT_EQ(formatted[0].first, 100);
    EXPECT_EQ(formatted[0].second.min, resp.bounds.x.min);
    EXPECT_EQ(formatted[0].second.max, resp.bounds.x.max);
    // Full width, the given height including the axes.
    const ImGuiWindow* host = ImGui::FindWindowByName("host");
    EXPECT_NEAR(resp.frame_max.x, host->WorkRect.Max.x, 0.5);
    EXPECT_LT(resp.frame_max.y, 8 + 160.0f);
    EXPECT_GT(resp.frame_max.y, 8 + 160.0f - 40);
}

TEST_F(PlotFrame, ThinBarsAreMergedPerPixelColumnAndStayVisible) {
    plot.id = "p";
    plot.margin_fraction = {0.0f, 0.0f};
    // 20000 bars on about 770 points: 26 bars per column.
    std::vector<Bar> bars;
    for (int i = 0; i < 20000; ++i) {
        // Every seventh bar is 10 high and the rest are 3, so each pixel column holds some tall
        // bars.
        Bar b = bar(i, i % 7 == 0 ? 10 : 3, RED);
        b.width = 0.5;
        bars.push_back(b);
    }
    charts = {BarChart(std::move(bars))};
    frame();
    const ImDrawList* host = ImGui::FindWindowByName("host")->DrawList;
    const float columns = resp.frame_max.x - resp.frame_min.x;
    // One quad per bar would need 80000 vertices, while fewer than 10 per column shows the bars
    // were merged.
    EXPECT_LT(host->VtxBuffer.Size, 10 * columns);
    const auto extent = filled_extent(RED);
    ASSERT_TRUE(extent);
    // A merged column keeps the greatest height, 10, so the tall bars stay visible down to the
    // zero line.
    EXPECT_NEAR(extent->first, resp.to_screen({0, 10}).y, 0.5);
    EXPECT_NEAR(extent->second, resp.to_screen({0, 0}).y, 0.5);
}
