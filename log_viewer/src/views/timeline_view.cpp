#include "views/timeline_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "components/fonts.h"
#include "components/style.h"
#include "components/util.h"

namespace timeline_view {
namespace {

// Width of a bar in seconds, so neighbouring minutes keep a gap.
constexpr double BAR_WIDTH = 40.0;
// Step sizes of the x marks: minutes that carry a label, and the others.
constexpr double X_LABEL_STEP = 1500.0;
constexpr double X_MINUTE_STEP = 50.0;
constexpr double Y_STEP = 500.0;

double rem_euclid(double a, double b) {
    const double r = std::fmod(a, b);
    return r < 0.0 ? r + std::abs(b) : r;
}

// Whether the whole minute at `x` (seconds) carries a label for a spacing of
// `div` minutes: a multiple of div counted from the epoch (UTC), so hour and
// day spacings label whole hours of the day and whole days, at even steps.
// For spacings below an hour that is the minute of the hour, as dividers of 60.
bool labelled_minute(double x, double div) {
    return rem_euclid(std::floor(x / 60.0), div) == 0.0;
}

// The step size of an x mark: coarse at the minutes that carry a label.
double x_step_size(double mark, double div) { return labelled_minute(mark, div) ? X_LABEL_STEP : X_MINUTE_STEP; }

// Marks from `first` every `step` while below `max` (the first always), at
// most `limit` of them.
std::vector<bar_plot::GridMark> marks_from(double first, double step, double max, std::size_t limit,
                                           const auto& step_size) {
    std::vector<bar_plot::GridMark> out;
    for (std::size_t i = 0; i < limit; ++i) {
        const double mark = first + step * static_cast<double>(i);
        if (i > 0 && !(mark < max)) break;
        out.push_back({mark, step_size(mark)});
    }
    return out;
}

void centred_text(std::string_view text, float scale, bool heading) {
    util::center_next(util::text_width(text) * scale);
    if (heading)
        util::heading(text);
    else
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

}  // namespace

double get_time_div(double min, double max) {
    const double diff = max - min;
    std::uint64_t span = 0;
    if (diff >= 18446744073709551615.0)
        span = std::numeric_limits<std::uint64_t>::max();
    else if (diff > 0.0)
        span = static_cast<std::uint64_t>(diff);
    if (span < 960) return 1.0;
    if (span < 3660) return 5.0;
    if (span < 7260) return 10.0;
    if (span < 14460) return 30.0;
    if (span < 43260) return 60.0;
    if (span < 86460) return 120.0;
    if (span < 172860) return 240.0;
    // Longer spans: 12 hours, then whole days, each for about a dozen labels.
    if (span < 518460) return 720.0;
    if (span < 1036860) return 1440.0;
    if (span < 2073660) return 2880.0;
    return 10080.0;
}

std::vector<bar_plot::GridMark> x_grid_marks(bar_plot::Range visible) {
    const double div = get_time_div(visible.min, visible.max);
    const auto step_size = [div](double mark) { return x_step_size(mark, div); };
    const double first = std::floor(visible.min / 60.0) * 60.0;
    if (!std::isfinite(first) || !std::isfinite(visible.max)) return {{first, step_size(first)}};
    if ((visible.max - first) / 60.0 < static_cast<double>(MAX_X_MARKS))
        return marks_from(first, 60.0, visible.max, MAX_X_MARKS, step_size);
    // Too many minutes: the labelled minutes only, every k-th of them.
    const double label_step = div * 60.0;
    const double labels = (visible.max - visible.min) / label_step;
    const double k = std::max(1.0, std::ceil(labels / static_cast<double>(MAX_X_MARKS - 2)));
    const double step = label_step * k;
    return marks_from(std::floor(visible.min / step) * step, step, visible.max, MAX_X_MARKS, step_size);
}

std::vector<bar_plot::GridMark> y_grid_marks(bar_plot::Range visible) {
    const double max = visible.max;
    const std::int64_t n = whole_seconds(max);
    // The step for a top of at most `upto` lines; 500 above them all.
    static constexpr std::pair<std::int64_t, double> STEPS[] = {{10, 1.0},   {20, 2.0},    {100, 10.0}, {200, 20.0},
                                                                {500, 50.0}, {1000, 100.0}, {2000, 200.0}};
    double step = 500.0;
    if (n >= 0)
        for (const auto& [upto, s] : STEPS)
            if (n <= upto) {
                step = s;
                break;
            }
    const auto step_size = [](double) { return Y_STEP; };
    if (!std::isfinite(max)) return {{0.0, Y_STEP}};
    const double limit = static_cast<double>(MAX_Y_MARKS);
    // A tall range: the smallest of 1, 2, 5 times a power of ten times the step.
    if (max / step > limit) {
        const double base = step;
        bool found = false;
        for (double scale = 1.0; !found; scale *= 10.0) {
            for (const double f : {1.0, 2.0, 5.0}) {
                if (!found && max / (base * f * scale) <= limit) {
                    step = base * f * scale;
                    found = true;
                }
            }
        }
    }
    return marks_from(0.0, step, max, MAX_Y_MARKS, step_size);
}

std::string x_label(double x, bar_plot::Range visible) {
    const double div = get_time_div(visible.min, visible.max);
    const double seconds = std::floor(rem_euclid(x, 60.0));
    if (seconds != 0.0 || !labelled_minute(x, div)) return {};
    // Day steps label midnights, where the hour would read 0:00 every time: the date.
    if (div >= 1440.0) {
        const auto dt = time_at(x);
        return dt ? dt->format("%m-%d") : std::string();
    }
    const double minute = std::floor(rem_euclid(x / 60.0, 60.0));
    const double hour = std::floor(rem_euclid(x / 60.0, 1440.0) / 60.0);
    return fmt::format("{}:{:02}", static_cast<int>(hour), static_cast<int>(minute));
}

std::string y_label(double y) { return fmt::format("{}", y); }

std::string bar_hover_text(const std::string& name, const bar_plot::Bar& bar) {
    const auto dt = time_at(bar.x);
    if (!dt) return {};
    return fmt::format("{}: {} ({} UTC)", name, bar.height, dt->format("%H:%M"));
}

std::string pointer_label(bar_plot::PlotPoint point) {
    const auto dt = time_at(point.x);
    if (!dt) return {};
    return fmt::format("{} UTC", dt->format("%H:%M:%S"));
}

std::int64_t whole_seconds(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

std::optional<util::DateTime> time_at(double x) { return util::datetime_from_timestamp(whole_seconds(x)); }

std::vector<bar_plot::BarChart> build_charts(const TimelineData& timeline) {
    std::vector<Minute> minutes(timeline.minutes.begin(), timeline.minutes.end());
    std::sort(minutes.begin(), minutes.end());

    std::vector<bar_plot::BarChart> charts;
    charts.reserve(timeline.counts.size());
    for (const auto& [search, per_minute] : timeline.counts) {
        std::string name;
        Color32 color;
        {
            const auto look = search->look.read();
            name = look->name;
            color = look->color;
        }
        std::vector<bar_plot::Bar> bars;
        bars.reserve(minutes.size());
        for (const Minute m : minutes) {
            bar_plot::Bar bar;
            bar.x = static_cast<double>(m);
            bar.width = BAR_WIDTH;
            bar.outline_width = 1.0f;
            if (const auto it = per_minute.find(m); it != per_minute.end()) {
                bar.height = it->second;
                bar.fill = color.to_u32();
            }
            bars.push_back(std::move(bar));
        }
        bar_plot::BarChart chart(std::move(bars));
        chart.set_color(color.to_u32());
        // Counts are never negative and every chart has one bar per minute,
        // so the previous chart's tops are the highest of all earlier charts:
        // stacking on it alone keeps the work linear in the number of searches.
        if (!charts.empty()) chart.stack_on({&charts.back()});
        chart.set_name(std::move(name));
        chart.set_hover_text(bar_hover_text);
        charts.push_back(std::move(chart));
    }
    return charts;
}

std::optional<util::DateTime> show(const SearchSvc& svc) {
    if (svc.timeline.counts.empty()) {
        ImGui::Separator();
        ImGui::BeginGroup();
        const float heading_scale =
            fonts::text_size(fonts::TextStyle::Heading) / fonts::text_size(fonts::TextStyle::Body);
        centred_text("No data to display.", heading_scale, true);
        centred_text("Search results will be displayed here.", 1.0f, false);
        ImGui::EndGroup();
        ImGui::Separator();
        return std::nullopt;
    }

    std::vector<bar_plot::BarChart> charts = build_charts(svc.timeline);
    std::erase_if(charts, [](const bar_plot::BarChart& c) { return c.bars.empty(); });

    bar_plot::Plot plot;
    plot.id = "Timeline";
    plot.height = 160.0f;
    plot.min_size = {64.0f, 160.0f};
    plot.margin_fraction = {0.005f, 0.15f};
    plot.grid_spacing = {8.0f, 300.0f};
    plot.x_axis.grid = x_grid_marks;
    plot.x_axis.formatter = [](const bar_plot::GridMark& m, bar_plot::Range r) { return x_label(m.value, r); };
    plot.x_axis.label_spacing = {0.5f, 5.0f};
    plot.x_axis.weak_labels = true;
    plot.y_axis.grid = y_grid_marks;
    plot.y_axis.formatter = [](const bar_plot::GridMark& m, bar_plot::Range) { return y_label(m.value); };
    plot.y_axis.label_spacing = {0.5f, 5.0f};
    plot.pointer_label = [](const std::string&, bar_plot::PlotPoint p) { return pointer_label(p); };

    // The plot's background is the extreme background colour.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, style::palette().plot_bg);
    const bar_plot::Response resp = bar_plot::show(plot, charts);
    ImGui::PopStyleColor();

    std::optional<util::DateTime> clicked;
    if (resp.clicked && resp.pointer) clicked = time_at(resp.pointer->x);
    ImGui::Separator();
    return clicked;
}

}  // namespace timeline_view
