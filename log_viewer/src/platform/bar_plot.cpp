/*
 * Draws interactive bar charts with Dear ImGui, one plot per show() call. show() derives the
 * visible bounds from every bar and asks the axis callbacks for grid marks. It sizes the y-label
 * column, then draws grid, bars, frame and labels, and finally handles the pointer. The returned
 * Response keeps the bounds and frame it used, so to_screen and to_plot map points as drawn. The
 * define must precede the ImGui headers to enable ImVec2 arithmetic.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "platform/bar_plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui_internal.h>

namespace bar_plot {
namespace {

// A bar this close to the pointer (points) counts as under it, so zero-height
// and sub-pixel bars can be hovered.
constexpr float HOVER_RADIUS = 4.0f;
// Length of the short tick of a fine mark.
constexpr float TICK_LENGTH = 4.0f;
// Gap between an axis label and the plot area.
constexpr float LABEL_GAP = 3.0f;

// Applies sRGB decoding to one 8-bit channel, giving linear light: 0 gives 0, 255 gives 1, and
// values up to about 10 take the linear segment.
float channel_to_linear(unsigned v) {
    const float s = static_cast<float>(v) / 255.0f;
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

unsigned linear_to_channel(float l) {
    // The negated test also sends NaN to 0; values at or above 1 saturate at 255, so brightening
    // never wraps.
    if (!(l > 0.0f)) return 0;
    if (l >= 1.0f) return 255;
    const float s = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    return static_cast<unsigned>(std::lround(std::clamp(s, 0.0f, 1.0f) * 255.0f));
}

unsigned channel(ImU32 c, int shift) { return (c >> shift) & 0xFFu; }

float remap_clamp(float v, Spacing range) {
    // A range whose max is not above its min, or is NaN, acts as a step at min. Otherwise, for a
    // range of 20 to 60, a value of 40 gives 0.5, and values outside the range clamp to 0 or 1.
    if (!(range.max > range.min)) return v >= range.min ? 1.0f : 0.0f;
    return std::clamp((v - range.min) / (range.max - range.min), 0.0f, 1.0f);
}

ImU32 with_alpha(ImU32 c, float alpha) {
    // Scales the existing alpha rather than replacing it: alpha 255 with 0.4 gives 102, and alpha
    // 128 with 1.0 stays 128.
    const unsigned a = static_cast<unsigned>(std::lround(channel(c, IM_COL32_A_SHIFT) * std::clamp(alpha, 0.0f, 1.0f)));
    return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT);
}

bool transparent(ImU32 c) { return channel(c, IM_COL32_A_SHIFT) == 0; }

// The colour of an axis label whose step size spans `spacing` points on
// screen; 0 when it is not drawn.
ImU32 label_color(const Axis& axis, float spacing, ImU32 text_col) {
    // Weak labels always use the disabled text colour; other labels fade in as their spacing grows
    // through label_spacing, and a return of 0 means the label is skipped.
    if (axis.weak_labels) return ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const float alpha = remap_clamp(spacing, axis.label_spacing);
    return alpha > 0.0f ? with_alpha(text_col, alpha) : 0;
}

bool in_range(double v, Range r) { return v >= r.min && v <= r.max; }

std::string default_label(double value) { return fmt::format("{}", value); }

std::string label_of(const Axis& axis, const GridMark& mark, Range visible) {
    return axis.formatter ? axis.formatter(mark, visible) : default_label(mark.value);
}

double largest_step(const std::vector<GridMark>& marks) {
    double m = -std::numeric_limits<double>::infinity();
    for (const auto& g : marks) m = std::max(m, g.step_size);
    return m;
}

// Screen distance from p to the rectangle (0 inside).
float distance_to(const ImRect& r, ImVec2 p) {
    // On each axis the distance is how far p lies outside that side, or 0 when p is between the
    // edges; a point 3 left of and 4 above the corner is 5 away.
    const float dx = std::max({r.Min.x - p.x, 0.0f, p.x - r.Max.x});
    const float dy = std::max({r.Min.y - p.y, 0.0f, p.y - r.Max.y});
    return std::sqrt(dx * dx + dy * dy);
}

// The plot-to-screen mapping with its factors worked out once per frame.
struct Transform {
    double x0, sx, y0, sy;
    // Scales are points per plot unit. A zero span gives a scale of 0, which maps every value to
    // the frame's left or bottom edge.
    explicit Transform(const Response& r) {
        const double w = r.frame_max.x - r.frame_min.x, h = r.frame_max.y - r.frame_min.y;
        sx = r.bounds.x.span() > 0.0 ? w / r.bounds.x.span() : 0.0;
        sy = r.bounds.y.span() > 0.0 ? h / r.bounds.y.span() : 0.0;
        x0 = r.frame_min.x - r.bounds.x.min * sx;
        // Screen y grows downward, so y0 is set so that bounds.y.min lands on the frame's bottom
        // and larger values go up.
        y0 = r.frame_max.y + r.bounds.y.min * sy;
    }
    float x(double v) const { return static_cast<float>(x0 + v * sx); }
    float y(double v) const { return static_cast<float>(y0 - v * sy); }
};

ImRect bar_rect(const Transform& t, const Bar& b) {
    // The absolute width is used, so a negative width draws the same as a positive one, centred on
    // x.
    const double half = std::abs(b.width) / 2.0;
    return ImRect(t.x(b.x - half), t.y(b.top()), t.x(b.x + half), t.y(b.bottom()));
}

void draw_bar(ImDrawList* dl, const ImRect& rect, const Bar& b) {
    // A bar less than a point high is drawn as a line at its top.
    if (rect.GetHeight() < 1.0f) {
        // The line uses the outline colour, or the fill when the outline is transparent; it is
        // skipped when both are transparent.
        const ImU32 c = transparent(b.outline) ? b.fill : b.outline;
        if (!transparent(c)) dl->AddLine({rect.Min.x, rect.Min.y}, {rect.Max.x, rect.Min.y}, c, b.outline_width);
        return;
    }
    if (!transparent(b.fill)) dl->AddRectFilled(rect.Min, rect.Max, b.fill);
    if (!transparent(b.outline) && b.outline_width > 0.0f)
        dl->AddRect(rect.Min, rect.Max, b.outline, 0.0f, 0, b.outline_width);
}

}  // namespace

ImU32 linear_multiply(ImU32 color, float factor) {
    const auto scale = [&](int shift) {
        // Each colour channel is scaled in linear light and re-encoded, while alpha is scaled
        // directly: alpha 255 with factor 0.2 gives 51.
        return static_cast<ImU32>(linear_to_channel(channel_to_linear(channel(color, shift)) * factor)) << shift;
    };
    const float a = std::clamp(static_cast<float>(channel(color, IM_COL32_A_SHIFT)) * factor, 0.0f, 255.0f);
    return scale(IM_COL32_R_SHIFT) | scale(IM_COL32_G_SHIFT) | scale(IM_COL32_B_SHIFT) |
           (static_cast<ImU32>(std::lround(a)) << IM_COL32_A_SHIFT);
}

BarChart& BarChart::set_color(ImU32 c) {
    color = c;
    // Only bars whose fill and outline are both transparent take the chart colour: a fill at 0.2
    // linear brightness and the full colour as outline. Bars with a colour of their own keep it.
    const ImU32 dim = linear_multiply(c, 0.2f);
    for (auto& b : bars) {
        if (transparent(b.fill) && transparent(b.outline)) {
            b.fill = dim;
            b.outline = c;
        }
    }
    return *this;
}

BarChart& BarChart::set_name(std::string n) {
    name = std::move(n);
    return *this;
}

BarChart& BarChart::set_hover_text(BarHoverText fn) {
    hover_text = std::move(fn);
    return *this;
}

BarChart& BarChart::stack_on(const std::vector<const BarChart*>& below) {
    // Bars are paired by index. A bar with height zero or more sits on the highest top among the
    // bars below it, so tops of 3 and 5 give a base of 5. A negative bar hangs from their lowest
    // bottom instead. Null charts and charts too short to have this index are skipped.
    for (std::size_t i = 0; i < bars.size(); ++i) {
        Bar& bar = bars[i];
        std::optional<double> base;
        for (const BarChart* other : below) {
            if (!other || i >= other->bars.size()) continue;
            const Bar& o = other->bars[i];
            if (bar.height >= 0.0)
                base = base ? std::max(*base, o.top()) : o.top();
            else
                base = base ? std::min(*base, o.bottom()) : o.bottom();
        }
        if (base) bar.base = *base;
    }
    return *this;
}

Bounds auto_bounds(const std::vector<BarChart>& charts, ImVec2 margin_fraction) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Range x{inf, -inf}, y{inf, -inf};
    for (const auto& chart : charts) {
        for (const auto& b : chart.bars) {
            const double half = std::abs(b.width) / 2.0;
            if (!std::isfinite(b.x - half) || !std::isfinite(b.x + half) || !std::isfinite(b.top()) ||
                !std::isfinite(b.bottom()))
                continue;
            x.min = std::min(x.min, b.x - half);
            x.max = std::max(x.max, b.x + half);
            y.min = std::min(y.min, b.bottom());
            y.max = std::max(y.max, b.top());
        }
    }
    // When no bar is usable, min stays above max, and the plot shows the unit square.
    if (x.min > x.max) return {{0.0, 1.0}, {0.0, 1.0}};
    const auto finish = [](Range r, float fraction) {
        // A zero span is widened by 1 on each side before the margin is added. One bar of width 0
        // at x = 3 gives 2 to 4, then 1.9 to 4.1 with a fraction of 0.05.
        if (!(r.span() > 0.0)) {
            r.min -= 1.0;
            r.max += 1.0;
        }
        // The margin added on each side is the fraction times the span: 0 to 10 with a fraction of
        // 0.05 gives -0.5 to 10.5.
        const double m = r.span() * static_cast<double>(fraction);
        return Range{r.min - m, r.max + m};
    };
    return {finish(x, margin_fraction.x), finish(y, margin_fraction.y)};
}

ImVec2 Response::to_screen(PlotPoint p) const {
    const double w = frame_max.x - frame_min.x, h = frame_max.y - frame_min.y;
    // A zero span puts every point at the middle of the frame on that axis.
    const double fx = bounds.x.span() > 0.0 ? (p.x - bounds.x.min) / bounds.x.span() : 0.5;
    const double fy = bounds.y.span() > 0.0 ? (p.y - bounds.y.min) / bounds.y.span() : 0.5;
    return {static_cast<float>(frame_min.x + fx * w), static_cast<float>(frame_max.y - fy * h)};
}

PlotPoint Response::to_plot(ImVec2 s) const {
    const double w = frame_max.x - frame_min.x, h = frame_max.y - frame_min.y;
    // Inverts to_screen while the frame and spans are positive; a zero-size frame maps to the
    // bounds' minimum.
    const double fx = w > 0.0 ? (s.x - frame_min.x) / w : 0.0;
    const double fy = h > 0.0 ? (frame_max.y - s.y) / h : 0.0;
    return {bounds.x.min + fx * bounds.x.span(), bounds.y.min + fy * bounds.y.span()};
}

Response show(const Plot& plot, const std::vector<BarChart>& charts) {
    Response resp;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A window that skips items gets an empty Response, and nothing is drawn.
    if (window->SkipItems) return resp;
    const ImGuiStyle& style = ImGui::GetStyle();

    // A width of zero or less takes all the available width; both sides are then raised to
    // min_size.
    const float width = plot.width > 0.0f ? plot.width : ImGui::GetContentRegionAvail().x;
    const ImVec2 size{std::max(width, plot.min_size.x), std::max(plot.height, plot.min_size.y)};
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect total(origin, origin + size);

    resp.bounds = auto_bounds(charts, plot.margin_fraction);
    const Bounds& bounds = resp.bounds;
    const std::vector<GridMark> x_marks = plot.x_axis.grid ? plot.x_axis.grid(bounds.x) : std::vector<GridMark>{};
    const std::vector<GridMark> y_marks = plot.y_axis.grid ? plot.y_axis.grid(bounds.y) : std::vector<GridMark>{};

    // The y labels decide how much room the y axis takes on the left.
    std::vector<std::string> y_labels(y_marks.size());
    float y_axis_width = LABEL_GAP;
    for (std::size_t i = 0; i < y_marks.size(); ++i) {
        // Labels of marks outside the bounds stay empty, and the y-label pass below skips them.
        if (!in_range(y_marks[i].value, bounds.y)) continue;
        y_labels[i] = label_of(plot.y_axis, y_marks[i], bounds.y);
        if (!y_labels[i].empty())
            y_axis_width = std::max(y_axis_width, ImGui::CalcTextSize(y_labels[i].c_str()).x + 2.0f * LABEL_GAP);
    }
    const float x_axis_height = ImGui::GetTextLineHeight() + 2.0f * LABEL_GAP;
    // The y axis takes at most half the plot's width, and the frame keeps at least one point of
    // height above the x labels.
    y_axis_width = std::min(y_axis_width, size.x / 2.0f);
    const ImRect frame(ImVec2(total.Min.x + y_axis_width, total.Min.y),
                       ImVec2(total.Max.x, std::max(total.Min.y + 1.0f, total.Max.y - x_axis_height)));
    resp.frame_min = frame.Min;
    resp.frame_max = frame.Max;

    const Transform transform(resp);
    // The whole area, labels included, advances the layout, but only the frame is registered as
    // the item, so clicks and hovering count only over the plot area.
    ImGui::ItemSize(total);
    const ImGuiID id = window->GetID(plot.id.c_str());
    // When ImGui clips the item away, the Response still has its bounds and frame, but nothing is
    // drawn.
    if (!ImGui::ItemAdd(frame, id)) return resp;
    bool hovered = false, held = false;
    resp.clicked = ImGui::ButtonBehavior(frame, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    resp.hovered = hovered;

    ImDrawList* dl = window->DrawList;
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    const double ppu_x = bounds.x.span() > 0.0 ? frame.GetWidth() / bounds.x.span() : 0.0;
    const double ppu_y = bounds.y.span() > 0.0 ? frame.GetHeight() / bounds.y.span() : 0.0;

    dl->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg));
    dl->PushClipRect(frame.Min, frame.Max, true);

    // Grid lines of the coarsest marks, ticks of the finer ones.
    {
        // Marks with the largest step get full grid lines. A line is dropped when it falls within
        // grid_spacing.min of the last line drawn. Its alpha runs from 0.12 to 0.35 as spacing
        // grows through grid_spacing. Finer marks get only a short tick, and only once their
        // spacing reaches grid_spacing.min.
        const double major = largest_step(x_marks);
        float last_line = -std::numeric_limits<float>::infinity();
        for (const auto& m : x_marks) {
            if (!in_range(m.value, bounds.x)) continue;
            const float sx = resp.to_screen({m.value, 0.0}).x;
            const float spacing = static_cast<float>(std::abs(m.step_size) * ppu_x);
            if (m.step_size >= major) {
                if (sx - last_line < plot.grid_spacing.min) continue;
                last_line = sx;
                const float strength = 0.12f + 0.23f * remap_clamp(spacing, plot.grid_spacing);
                dl->AddLine({sx, frame.Min.y}, {sx, frame.Max.y}, with_alpha(text_col, strength));
            } else if (spacing >= plot.grid_spacing.min) {
                dl->AddLine({sx, frame.Max.y - TICK_LENGTH}, {sx, frame.Max.y}, with_alpha(text_col, 0.4f));
            }
        }
    }
    {
        const double major = largest_step(y_marks);
        // This starts at plus infinity because y lines are compared by absolute distance, which
        // keeps the first line.
        float last_line = std::numeric_limits<float>::infinity();
        for (const auto& m : y_marks) {
            if (!in_range(m.value, bounds.y)) continue;
            const float sy = resp.to_screen({0.0, m.value}).y;
            const float spacing = static_cast<float>(std::abs(m.step_size) * ppu_y);
            if (m.step_size >= major) {
                if (std::abs(last_line - sy) < plot.grid_spacing.min) continue;
                last_line = sy;
                const float strength = 0.12f + 0.23f * remap_clamp(spacing, plot.grid_spacing);
                dl->AddLine({frame.Min.x, sy}, {frame.Max.x, sy}, with_alpha(text_col, strength));
            } else if (spacing >= plot.grid_spacing.min) {
                dl->AddLine({frame.Min.x, sy}, {frame.Min.x + TICK_LENGTH, sy}, with_alpha(text_col, 0.4f));
            }
        }
    }

    // Bars narrower than a point are merged per pixel column and look into
    // the runs they cover, so a long span draws a few shapes per column
    // instead of one per bar.
    struct Merged {
        const Bar* look;
        std::vector<ImRect> runs;
    };
    std::vector<Merged> column_bars;
    for (const auto& chart : charts) {
        // NaN never equals a column, so a chart's first narrow bar always starts one; each chart
        // flushes at its end, so merged bars never span two charts.
        float column = std::numeric_limits<float>::quiet_NaN();
        const auto flush = [&] {
            // A run fills its whole pixel column, so it is seen however thin its bars are.
            for (const auto& m : column_bars)
                for (const auto& r : m.runs) draw_bar(dl, ImRect(column, r.Min.y, column + 1.0f, r.Max.y), *m.look);
            column_bars.clear();
        };
        for (const auto& b : chart.bars) {
            const ImRect r = bar_rect(transform, b);
            // Bars lying wholly left or right of the frame are culled; partly visible ones are
            // clipped by the rectangle pushed above.
            if (r.Max.x < frame.Min.x || r.Min.x > frame.Max.x) continue;
            if (r.GetWidth() >= 1.0f) {
                // Bars at least a point wide are drawn at once, so a merged run in the same
                // column, drawn at flush, lies over them.
                draw_bar(dl, r, b);
                continue;
            }
            // A column is flushed whenever the next narrow bar falls in another pixel column, so
            // only consecutive narrow bars merge.
            const float col = std::floor(r.GetCenter().x);
            if (col != column) {
                flush();
                column = col;
            }
            // Bars merge only with bars of identical fill, outline and outline width; the first
            // such bar lends its look to the group.
            auto same = std::find_if(column_bars.begin(), column_bars.end(), [&](const Merged& m) {
                return m.look->fill == b.fill && m.look->outline == b.outline &&
                       m.look->outline_width == b.outline_width;
            });
            if (same == column_bars.end()) same = column_bars.insert(column_bars.end(), Merged{&b, {}});
            const auto run = std::find_if(same->runs.begin(), same->runs.end(), [&](const ImRect& o) {
                // Runs that come within half a point of each other vertically are joined into one
                // covering rectangle: 10 to 12 and 12.4 to 15 become 10 to 15.
                return r.Min.y <= o.Max.y + 0.5f && o.Min.y <= r.Max.y + 0.5f;
            });
            if (run != same->runs.end())
                run->Add(r);
            else
                same->runs.push_back(r);
        }
        flush();
    }
    dl->PopClipRect();
    dl->AddRect(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_Border));

    // Labels; one that would overlap the previous label is left out. The x
    // labels are spaced by the widest of them, so the ones kept are evenly spread.
    {
        struct XLabel {
            float x;
            ImU32 color;
            std::string text;
            ImVec2 size;
        };
        std::vector<XLabel> labels;
        float widest = 0.0f;
        for (const auto& m : x_marks) {
            if (!in_range(m.value, bounds.x)) continue;
            const ImU32 color = label_color(plot.x_axis, static_cast<float>(std::abs(m.step_size) * ppu_x), text_col);
            if (!color) continue;
            std::string text = label_of(plot.x_axis, m, bounds.x);
            if (text.empty()) continue;
            const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
            widest = std::max(widest, ts.x);
            labels.push_back({resp.to_screen({m.value, 0.0}).x, color, std::move(text), ts});
        }
        // A label is kept only when it lies at least the widest label plus ItemSpacing.x to the
        // right of the last kept one; a widest label of 40 with a spacing of 8 keeps labels 48
        // points apart.
        float last = -std::numeric_limits<float>::infinity();
        for (const auto& l : labels) {
            if (l.x - last < widest + style.ItemSpacing.x) continue;
            last = l.x;
            // Each label centres on its mark but is pushed back inside the plot's full width at
            // either end.
            const float left =
                std::clamp(l.x - l.size.x / 2.0f, total.Min.x, std::max(total.Min.x, total.Max.x - l.size.x));
            dl->AddText({left, frame.Max.y + LABEL_GAP}, l.color, l.text.c_str());
        }
    }
    {
        float last_top = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < y_marks.size(); ++i) {
            const std::string& text = y_labels[i];
            if (text.empty()) continue;
            const GridMark& m = y_marks[i];
            const ImU32 color = label_color(plot.y_axis, static_cast<float>(std::abs(m.step_size) * ppu_y), text_col);
            if (!color) continue;
            const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
            const float sy = resp.to_screen({0.0, m.value}).y;
            // The label centres on its mark, clamped so that it never rises above the plot and
            // hangs at most half its height below the frame.
            const float top =
                std::clamp(sy - ts.y / 2.0f, total.Min.y, std::max(total.Min.y, frame.Max.y - ts.y / 2.0f));
            // Marks are taken in list order, and a label is skipped when its bottom would pass the
            // top of the last kept one; with rising values, each kept label sits above the
            // previous one.
            if (top + ts.y > last_top) continue;
            last_top = top;
            dl->AddText({frame.Min.x - LABEL_GAP - ts.x, top}, color, text.c_str());
        }
    }

    if (!hovered) return resp;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The pointer is reported in plot units whenever the frame is hovered.
    resp.pointer = resp.to_plot(mouse);

    // The bar under the pointer: the nearest within the hover radius; of
    // equally near ones the last drawn, which lies on top.
    float best = HOVER_RADIUS;
    ImRect best_rect;
    // The hover radius in plot units lets a quick x test skip distant bars before their screen
    // distance is computed.
    const double reach = transform.sx > 0.0 ? HOVER_RADIUS / transform.sx : 0.0;
    for (std::size_t c = 0; c < charts.size(); ++c) {
        for (std::size_t i = 0; i < charts[c].bars.size(); ++i) {
            const Bar& b = charts[c].bars[i];
            if (!(std::abs(resp.pointer->x - b.x) <= std::abs(b.width) / 2.0 + reach)) continue;
            const ImRect r = bar_rect(transform, b);
            const float d = distance_to(r, mouse);
            if (d <= best) {
                best = d;
                best_rect = r;
                resp.hovered_bar = HoveredBar{c, i, {}};
            }
        }
    }

    if (resp.hovered_bar) {
        const BarChart& chart = charts[resp.hovered_bar->chart];
        const Bar& bar = chart.bars[resp.hovered_bar->bar];
        resp.hovered_bar->text =
            chart.hover_text ? chart.hover_text(chart.name, bar) : fmt::format("{}: {}", chart.name, bar.height);
        const ImU32 mark = transparent(bar.outline) ? bar.fill : bar.outline;
        dl->PushClipRect(frame.Min, frame.Max, true);
        // The highlight is a 2-point frame one point outside the bar, in its outline colour or
        // else its fill, keeping that colour's alpha; an empty text shows no tooltip.
        dl->AddRect(best_rect.Min - ImVec2(1, 1), best_rect.Max + ImVec2(1, 1), with_alpha(mark, 1.0f), 0.0f, 0, 2.0f);
        dl->PopClipRect();
        if (!resp.hovered_bar->text.empty()) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(resp.hovered_bar->text.c_str());
            ImGui::EndTooltip();
        }
        // A hovered bar suppresses the rulers and the pointer label.
        return resp;
    }

    // Rulers through the pointer and its label beside it.
    dl->PushClipRect(frame.Min, frame.Max, true);
    const ImU32 ruler = with_alpha(text_col, 0.3f);
    dl->AddLine({mouse.x, frame.Min.y}, {mouse.x, frame.Max.y}, ruler);
    dl->AddLine({frame.Min.x, mouse.y}, {frame.Max.x, mouse.y}, ruler);
    if (plot.pointer_label) {
        // The callback receives an empty name and the pointer's plot position; an empty result
        // draws no label.
        resp.pointer_text = plot.pointer_label(std::string(), *resp.pointer);
        if (!resp.pointer_text.empty()) {
            const ImVec2 ts = ImGui::CalcTextSize(resp.pointer_text.c_str());
            ImVec2 at{mouse.x + 2.0f * LABEL_GAP, mouse.y - ts.y - LABEL_GAP};
            // Kept inside the plot area: flipped to the other side of the pointer near an edge.
            if (at.x + ts.x > frame.Max.x) at.x = mouse.x - 2.0f * LABEL_GAP - ts.x;
            if (at.y < frame.Min.y) at.y = mouse.y + LABEL_GAP;
            dl->AddText(at, text_col, resp.pointer_text.c_str());
        }
    }
    dl->PopClipRect();
    return resp;
}

}  // namespace bar_plot
