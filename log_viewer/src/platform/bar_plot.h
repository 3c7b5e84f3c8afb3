#pragma once
// A small bar-plot widget drawn with ImGui draw lists: one plot area whose
// bounds always follow its data (no zoom, drag or scroll), x and y axes
// whose marks and labels come from callbacks, stacked bar charts with hover
// texts, a label beside the pointer, and a report of clicks.
//
// The widget keeps no state between frames: everything is drawn from the
// arguments of show(). UI thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

namespace bar_plot {

// A point in data coordinates.
struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

// A closed interval of data values.
struct Range {
    double min = 0.0;
    double max = 0.0;
    double span() const { return max - min; }
};

// A range of screen distances in points.
struct Spacing {
    float min = 0.0f;
    float max = 0.0f;
};

// One mark of an axis: its value, and the step size (data units) of the
// grid it belongs to. Marks with the axis' largest step size draw a grid
// line across the plot; the others a short tick at the axis.
struct GridMark {
    double value = 0.0;
    double step_size = 0.0;
};

// The marks for the visible range of an axis.
using GridSpacer = std::function<std::vector<GridMark>(Range visible)>;
// The label of a mark; an empty text draws none.
using AxisFormatter = std::function<std::string(const GridMark& mark, Range visible)>;

struct Axis {
    GridSpacer grid;          // none: no marks
    AxisFormatter formatter;  // none: the value printed as a number
    // A label fades in while its step size on screen grows from min to max
    // points; below min it is not drawn.
    Spacing label_spacing{40.0f, 80.0f};
    // Labels in the weak text colour at full strength instead: every label
    // that fits beside its neighbours is drawn, and none fades.
    bool weak_labels = false;
};

// One bar, centred on x. A negative height hangs below its base.
struct Bar {
    double x = 0.0;
    double width = 1.0;
    double height = 0.0;
    double base = 0.0;
    ImU32 fill = 0;
    ImU32 outline = 0;
    float outline_width = 1.0f;

    double top() const { return height >= 0.0 ? base + height : base; }
    double bottom() const { return height >= 0.0 ? base : base + height; }
};

// Hover text of a bar, given the name of its chart (every bar of a chart
// bears the chart's name, so bars stay small and cheap to build).
using BarHoverText = std::function<std::string(const std::string& name, const Bar& bar)>;

// The colour multiplied by `factor` in linear space: the colour channels are
// taken from sRGB to linear, scaled and taken back; alpha is scaled too.
ImU32 linear_multiply(ImU32 color, float factor);

class BarChart {
public:
    explicit BarChart(std::vector<Bar> bars) : bars(std::move(bars)) {}

    // The chart's default colour. Bars whose fill and outline are both fully
    // transparent get a fill of the colour multiplied by 0.2 in linear space
    // and an outline in the colour; the other bars keep theirs.
    BarChart& set_color(ImU32 c);
    BarChart& set_name(std::string n);
    BarChart& set_hover_text(BarHoverText fn);
    // Each bar's base becomes the highest top of the bars at the same index
    // in `below` (a bar with a negative height: the lowest bottom); bars
    // without a counterpart keep their base. One pass over each chart in
    // `below`: a series of charts of non-negative bars stacks on the
    // previous chart alone.
    BarChart& stack_on(const std::vector<const BarChart*>& below);

    std::vector<Bar> bars;
    ImU32 color = 0;
    std::string name;
    BarHoverText hover_text;  // none: "{name}: {height}"
};

// Shown beside the pointer over the plot while no bar is under it; gets the
// name of the series under the pointer (empty when none) and the pointer's
// plot coordinate.
using PointerLabel = std::function<std::string(const std::string& series_name, PlotPoint point)>;

struct Plot {
    std::string id;
    float height = 160.0f;
    float width = 0.0f;  // 0: the full available width
    ImVec2 min_size{64.0f, 64.0f};
    // The data bounds grow by these fractions of their extent on each side.
    ImVec2 margin_fraction{0.05f, 0.05f};
    // A grid line closer than min points to the previous one is skipped, a
    // tick whose step size on screen is below min too; lines are drawn
    // stronger as their step size on screen nears max.
    Spacing grid_spacing{8.0f, 300.0f};
    Axis x_axis;
    Axis y_axis;
    PointerLabel pointer_label;  // none: no label
};

struct Bounds {
    Range x;
    Range y;
};

// The bounds that show every bar of the charts, grown by the margins. No
// bars: 0..1 on both axes; an empty extent is widened by 1 on each side.
Bounds auto_bounds(const std::vector<BarChart>& charts, ImVec2 margin_fraction);

struct HoveredBar {
    std::size_t chart = 0;
    std::size_t bar = 0;
    std::string text;  // the chart's hover text for the bar
};

struct Response {
    bool hovered = false;
    // The primary button was pressed and released over the plot area.
    bool clicked = false;
    // The pointer's plot coordinate while it is over the plot area.
    std::optional<PlotPoint> pointer;
    std::optional<HoveredBar> hovered_bar;
    // The pointer label drawn this frame (empty when none).
    std::string pointer_text;

    // The plot area on screen and the bounds it shows.
    ImVec2 frame_min{0, 0};
    ImVec2 frame_max{0, 0};
    Bounds bounds;

    ImVec2 to_screen(PlotPoint p) const;
    PlotPoint to_plot(ImVec2 screen) const;
};

// Draws the plot at the cursor and advances the layout by its size.
Response show(const Plot& plot, const std::vector<BarChart>& charts);

}  // namespace bar_plot
