#pragma once
// The timeline strip of a log view: per minute of log time, how many lines
// matched each active search, as one stacked bar chart in the searches'
// colours. A primary click hands the time under the pointer back to the
// caller. Keeps no state; everything is rebuilt from the search service on
// every frame. UI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "logs/search_svc.h"
#include "platform/bar_plot.h"

namespace timeline_view {

// Most x grid marks made per frame: 4000 minutes, about 2.8 days of span.
// A longer span marks only the minutes that carry labels (whole multiples
// of the label spacing), every k-th of them with the smallest k that keeps
// within the limit, so data years apart cannot make millions of marks a frame.
inline constexpr std::size_t MAX_X_MARKS = 4000;
// Most y grid marks per frame; a taller range takes a multiple of its step
// (1, 2, 5 times a power of ten) that keeps within the limit.
inline constexpr std::size_t MAX_Y_MARKS = 1000;

// Draws the strip; the caller holds the SearchSvc read lock. The clicked
// time or none.
std::optional<util::DateTime> show(const SearchSvc& svc);

// Minutes between x-axis labels for a visible span of max - min seconds:
// 1, 5, 10, 30 minutes, 1, 2, 4, 12 hours, 1, 2, 7 days.
double get_time_div(double min, double max);

// Grid marks of the x axis (seconds) and of the y axis (counts).
std::vector<bar_plot::GridMark> x_grid_marks(bar_plot::Range visible);
std::vector<bar_plot::GridMark> y_grid_marks(bar_plot::Range visible);

// "H:MM" (UTC) at whole minutes that are multiples of the label spacing
// counted from the epoch, the date "MM-DD" for spacings of days; else empty.
std::string x_label(double x, bar_plot::Range visible);
std::string y_label(double y);
// "{name}: {height} ({HH:MM} UTC)"; empty outside the date-time range.
std::string bar_hover_text(const std::string& name, const bar_plot::Bar& bar);
// "{HH:MM:SS} UTC" of the pointer's x; empty outside the date-time range.
std::string pointer_label(bar_plot::PlotPoint point);

// Seconds toward zero, saturating; not-a-number gives 0.
std::int64_t whole_seconds(double x);
// The date-time of a plot x coordinate, cut to whole seconds.
std::optional<util::DateTime> time_at(double x);

// One chart per search (in the map's order) with one bar per minute of
// `minutes` (ascending), each chart stacked on the ones before it.
std::vector<bar_plot::BarChart> build_charts(const TimelineData& timeline);

}  // namespace timeline_view
