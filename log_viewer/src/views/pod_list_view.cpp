/*
 * Draws the pod side panel. At the top sit Refresh and the load group (Load logs, a since-duration
 * slider, Load previous logs), then a select-all box with a name filter, and below them the pods
 * of the selected namespaces as a sortable, filterable table. A NamespacesSelected message or
 * Refresh starts a pod request whose promise is polled each frame. The promise's list is edited in
 * place, so each pod's check lives in its PodData. Every change of the checks copies the checked
 * pods into selected_pods, which enables the load group. A load hands them to
 * AppMsg::LoadSelectedPods and clears every check.
 */
#include "views/pod_list_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <re2/re2.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "base/utf8.h"
#include "components/fonts.h"
#include "components/style.h"
#include "components/util.h"
#include "platform/spinner.h"

namespace {

constexpr char32_t kRefreshGlyph = U'\uE094';
constexpr char32_t kPreviousLogsGlyph = U'\uE4AA';
constexpr char32_t kSortAscendingGlyph = U'\uE03E';
constexpr char32_t kSortDescendingGlyph = U'\uE08E';

// Compiled once and never freed; a pattern that fails to compile aborts the program. Every group
// is optional, so a match is always found at the text's start; groups that cannot match there stay
// empty and count as zero.
const RE2& since_regex() {
    static const RE2* re = [] {
        RE2::Options options;
        options.set_log_errors(false);
        auto* compiled = new RE2(R"((?P<days>\d.*d)?\s?(?P<hours>\d.*h)?\s?(?P<min>\d.*m)?)", options);
        if (!compiled->ok()) {
            PLOG_ERROR(log_target::POD_LIST_VIEW, "Invalid regex");
            std::abort();
        }
        return compiled;
    }();
    return *re;
}

// glyph and text point to static storage inside state_look or to string literals, so they stay
// valid after it returns.
struct StateLook {
    const char* glyph;
    ImU32 color;
    const char* text;
};

StateLook state_look(PodState state) {
    // Function-local statics, so the c_str pointers handed out outlive each call.
    static const std::string record = utf8::encode(U'\u23FA');
    static const std::string check = utf8::encode(U'\u2714');
    switch (state) {
        case PodState::Pending: return {record.c_str(), style::POD_PENDING, "Pending"};
        case PodState::Running: return {record.c_str(), style::POD_RUNNING, "Running"};
        case PodState::Terminated: return {record.c_str(), style::POD_TERMINATING, "Terminating"};
        case PodState::Succeeded: return {check.c_str(), style::MUTED_TEXT, "Succeeded"};
        case PodState::Undefined: break;
    }
    // Undefined, and any value outside the enum, falls through to "?".
    return {"?", style::MUTED_TEXT, "Undefined"};
}

// A text centred horizontally and vertically in the remaining content region.
void centered_label(std::string_view text) {
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 at = ImGui::GetCursorPos();
    // The max with 0 keeps text that is larger than the region at its left or top edge instead of
    // moving it back.
    ImGui::SetCursorPos({at.x + std::max(0.0f, (avail.x - size.x) * 0.5f), at.y + std::max(0.0f, (avail.y - size.y) * 0.5f)});
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// ImGui takes a slider's value text as a printf format.
std::string escape_format(const std::string& text) {
    // Each '%' is doubled, so "50%" becomes "50%%" and prints as typed.
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// Ordering of the pod table: ascending by name or namespace is A before B;
// ascending by age is the youngest first, pods without creation time last.
bool sorts_before(const PodData& a, const PodData& b, PodColumn column) {
    switch (column) {
        case PodColumn::Pod: return a.name < b.name;
        case PodColumn::Namespace: return a.namespace_ < b.namespace_;
        case PodColumn::Age:
            // When b has no creation time, a comes first only if it has one. Two pods without a
            // time compare equal, so the stable sort keeps their list order. A later created_at
            // means a younger pod.
            if (!b.created_at) return a.created_at.has_value();
            return a.created_at && *a.created_at > *b.created_at;
    }
    return false;
}

}  // namespace

// Less than a minute, negative durations included, gives an empty text. Seconds are dropped, not
// rounded, and zero parts are left out: 90061 s (1 d 1 h 1 m 1 s) gives "1d 1h 1m", and 3600 gives
// "1h".
std::string format_duration(std::chrono::seconds duration) {
    const long long s = duration.count();
    if (s < 60) return "";
    const long long days = s / 86400;
    const long long hours = s / 3600 - 24 * days;
    // Minutes within the hour: for 5400 s, 90 - 60 * 1 = 30.
    const long long minutes = s / 60 - 60 * (s / 3600);
    std::string out;
    auto part = [&](long long v, char unit) {
        if (!out.empty()) out += ' ';
        out += std::to_string(v);
        out += unit;
    };
    if (s >= 86400) part(days, 'd');
    if (hours > 0) part(hours, 'h');
    if (minutes > 0) part(minutes, 'm');
    return out;
}

// Removes every unit letter from the capture and parses the rest as a whole decimal int32. A
// missing group gives 0, and so does any leftover that is not one plain integer, such as "1.5" or
// "1 2", or a value beyond int32. A leading '+' is skipped because from_chars rejects it, while
// "+-" gives 0.
std::int32_t parse_duration_part(const SinceCaptures& captures, std::string_view group, char unit) {
    auto it = captures.find(group);
    if (it == captures.end()) return 0;
    std::string digits;
    for (char c : it->second)
        if (c != unit) digits += c;
    std::string_view text = digits;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return 0;
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

// Builds a map from group name to captured text, leaving out groups that did not take part (their
// data is null). For example, "2h 30m" gives 2*3600 + 30*60 = 9000. The result is nullopt only
// when Match fails.
std::optional<double> parse_duration(std::string_view text) {
    const RE2& re = since_regex();
    const int groups = re.NumberOfCapturingGroups();
    // Index 0 holds the whole match, so there is one slot more than the capture groups.
    std::vector<re2::StringPiece> subs(static_cast<std::size_t>(groups) + 1);
    if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, subs.data(),
                  groups + 1))
        return std::nullopt;
    SinceCaptures captures;
    for (const auto& [name, index] : re.NamedCapturingGroups()) {
        const re2::StringPiece& piece = subs[static_cast<std::size_t>(index)];
        if (piece.data() != nullptr) captures.emplace(name, std::string(piece.data(), piece.size()));
    }
    const double days = parse_duration_part(captures, "days", 'd');
    const double hours = parse_duration_part(captures, "hours", 'h');
    const double minutes = parse_duration_part(captures, "min", 'm');
    return days * 86400.0 + hours * 3600.0 + minutes * 60.0;
}

std::int64_t clamp_since_seconds(double seconds) {
    // NaN would pass through std::clamp unchanged, because every comparison with it is false; it
    // becomes 0 first, which the clamp then raises to the minimum.
    if (std::isnan(seconds)) seconds = 0;
    seconds = std::clamp(seconds, double(SINCE_MIN_SECONDS), double(SINCE_MAX_SECONDS));
    // std::round sends a value exactly halfway between two steps to the upper one.
    const double steps = std::round(seconds / double(SINCE_STEP_SECONDS));
    return static_cast<std::int64_t>(steps) * SINCE_STEP_SECONDS;
}

// Returns indices into pods rather than copies, so the table edits the real entries. Descending
// swaps the arguments instead of negating the test, so pods with equal keys keep their list order
// in both directions.
std::vector<std::size_t> visible_pod_order(const std::vector<PodData>& pods, std::string_view filter,
                                           PodColumn column, bool ascending) {
    const std::string needle = util::to_lower(filter);
    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < pods.size(); ++i)
        if (util::to_lower(pods[i].name).find(needle) != std::string::npos) visible.push_back(i);
    if (visible.size() > 1)
        std::stable_sort(visible.begin(), visible.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? sorts_before(pods[a], pods[b], column) : sorts_before(pods[b], pods[a], column);
        });
    return visible;
}

PodListView::PodListView(AppCtx& ctx) : subscription(ctx.subscribe_updates()) {}

void PodListView::load_pods(AppCtx& ctx) {
    // Needs a kube context, a namespace selection and a kube service; otherwise the previous
    // promise and its pods stay.
    if (!ctx.kube_ctx || !ctx.selected_namespaces || !ctx.kube_svc) return;
    std::vector<NamespaceData> namespaces;
    for (const auto& ns : *ctx.selected_namespaces) namespaces.push_back(ns.clone());
    pods = ctx.kube_svc->get_pods(*ctx.kube_ctx, namespaces, ctx.proxy_config_ref());
}

// Null while there is no request, while it is pending, or when it failed; otherwise the promise's
// own list, for editing in place.
std::vector<PodData>* PodListView::pods_mut() {
    if (!pods) return nullptr;
    auto* result = pods->poll_mut();
    if (!result || !result->ok()) return nullptr;
    return &result->value();
}

void PodListView::clear_selection() {
    selected_pods.reset();
    // The checks live in the PodData entries, so they are cleared as well, or the next change
    // would rebuild the old selection.
    select_all = false;
    if (auto* list = pods_mut())
        for (auto& pod : *list) pod.selected = false;
}

void PodListView::column_header(bool& sort_ascending, PodColumn& sort_column, PodColumn column, const char* label) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float row_height = ImGui::GetFrameHeight();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Transparent button colours keep the header frameless while the whole cell stays clickable.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, {0.0f, 0.5f});
    // A minimum size: the label always fits.
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // The button fills the cell less 16 px but is never smaller than its label with padding. For
    // "Age" at 25 px wide with a padding of 4 in a 70 px cell, that is max(33, 54) = 54.
    const ImVec2 size{std::max(text.x + 2 * pad.x, avail.x - 16.0f), std::max(text.y + 2 * pad.y, row_height - 16.0f)};
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Clicking the sorted column flips its direction; clicking another column sorts by it
    // ascending.
    if (clicked) {
        if (sort_column == column) {
            sort_ascending = !sort_ascending;
        } else {
            sort_column = column;
            sort_ascending = true;
        }
    }
    if (sort_column == column) {
        const util::Icon glyph = util::icon(sort_ascending ? kSortAscendingGlyph : kSortDescendingGlyph);
        if (glyph.font) ImGui::PushFont(glyph.font);
        const float w = ImGui::CalcTextSize(glyph.text.c_str()).x;
        ImGui::SameLine();
        // Right-aligned in the part of the cell in view (the table scrolls
        // sideways when the panel is narrower than its columns), over the
        // frameless button but never over its label.
        const float right = std::min(start.x + avail.x, ImGui::GetWindowDrawList()->GetClipRectMax().x);
        const float label_end = start.x + text.x + 2 * pad.x;
        // The max with label_end keeps the arrow off the label when the cell is narrow.
        ImGui::SetCursorScreenPos({std::max(label_end, right - w), ImGui::GetCursorScreenPos().y});
        ImGui::TextUnformatted(glyph.text.c_str());
        if (glyph.font) ImGui::PopFont();
    }
}

// Has two modes: a text field while since_editing_ is set, else a slider. The slider's own frame,
// fill and text are made transparent and redrawn by hand. The frame and a fill up to the handle go
// to channel 0, under the slider on channel 1, and the value text is then drawn in two clipped
// colours.
void PodListView::since_slider(bool enabled) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFrameHeight() + style.ItemSpacing.x;
    // At least 60 px; what remains is left for the square button after it and its spacing.
    const float width = std::max(60.0f, ImGui::GetContentRegionAvail().x - button);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 end{pos.x + width, pos.y + ImGui::GetFrameHeight()};
    constexpr const char* hover = "The duration since logs should be loaded";

    // Ctrl+click or a double click types the value instead of dragging it.
    if (enabled && !since_editing_ && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(pos, end) &&
        ((ImGui::GetIO().KeyCtrl && ImGui::IsMouseClicked(0)) || ImGui::IsMouseDoubleClicked(0))) {
        // The first click of a double click may already have dragged the slider;
        // since_before_press_ holds the value from before that press, and it is restored.
        if (ImGui::IsMouseDoubleClicked(0) && since_before_press_) since_seconds = *since_before_press_;
        since_before_press_.reset();
        since_editing_ = true;
        since_focus_ = true;
        // The field starts with the current value, so 5400 s shows "1h 30m".
        since_text_ = format_duration(std::chrono::seconds(since_seconds));
    }
    if (since_editing_ && enabled) {
        ImGui::SetNextItemWidth(width);
        if (since_focus_) {
            // Focus is requested only in the first edit frame, so later frames do not keep
            // grabbing it.
            ImGui::SetKeyboardFocusHere();
            since_focus_ = false;
        }
        util::input_text("##since_text", &since_text_, ImGuiInputTextFlags_AutoSelectAll);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
        if (ImGui::IsItemDeactivated()) {
            // Leaving the field ends editing; the text is parsed and clamped, and the old value
            // stays when parse_duration gives nothing.
            if (auto parsed = parse_duration(since_text_)) since_seconds = clamp_since_seconds(*parsed);
            since_editing_ = false;
        }
        return;
    }
    // When the row is disabled (no selected pods), an edit ends here without its text being
    // parsed.
    since_editing_ = false;

    // The trailing fill in the selection colour sits under the slider: the
    // frame and the fill go to the lower channel.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    // The value text is drawn below, in two colours; the handle ends the fill.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, style::SELECTION_BLUE);
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, style::SELECTION_BLUE);
    std::int64_t value = since_seconds;
    const std::int64_t lo = SINCE_MIN_SECONDS, hi = SINCE_MAX_SECONDS;
    const std::string shown = format_duration(std::chrono::seconds(value));
    const std::string text = escape_format(shown);
    ImGui::SetNextItemWidth(width);
    // Read before SliderScalar can change the value on the press, for since_before_press_ below.
    const std::int64_t before = since_seconds;
    if (ImGui::SliderScalar("##since", ImGuiDataType_S64, &value, &lo, &hi, text.c_str(),
                            ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput))
        since_seconds = clamp_since_seconds(double(value));
    if (ImGui::IsItemActivated()) since_before_press_ = before;
    ImGui::PopStyleColor(6);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(min, max,
                      ImGui::GetColorU32(active ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg),
                      style.FrameRounding);
    // t is the value's place in [0, 1]. The fill ends at the handle's centre, inset 2 px at each
    // end: for t = 0.5, a width of 200 and a grab of 10, that is min.x + 2 + 5 + 0.5 * 186 = min.x
    // + 100.
    const float t = float(since_seconds - lo) / float(hi - lo);
    const float grab = style.GrabMinSize;
    const float fill_to = min.x + 2.0f + grab * 0.5f + t * std::max(0.0f, (max.x - min.x) - 4.0f - grab);
    dl->AddRectFilled(min, {fill_to, max.y}, ImGui::GetColorU32(ImGui::ColorConvertU32ToFloat4(style::SELECTION_BLUE)),
                      style.FrameRounding, ImDrawFlags_RoundCornersLeft);
    // Outlined: its frame is as light (dark) as a text field's.
    style::draw_outline(dl, min, max, style::Control::Slider, hovered, active);
    dl->ChannelsMerge();
    // The value centred as ImGui places it: in the selection stroke over the
    // fill and its handle, in the text colour beside them.
    const ImVec2 ts = ImGui::CalcTextSize(shown.c_str());
    const ImVec2 at{min.x + std::max(0.0f, (max.x - min.x - ts.x) * 0.5f), min.y + std::max(0.0f, (max.y - min.y - ts.y) * 0.5f)};
    // Text left of the handle's right edge uses the selection stroke and the rest the text colour;
    // each AddText call clips to its own part.
    const float filled = std::min(max.x, fill_to + grab * 0.5f);
    const ImVec4 parts[] = {{min.x, min.y, filled, max.y}, {filled, min.y, max.x, max.y}};
    const ImU32 colors[] = {ImGui::GetColorU32(style::extras().selection_stroke), ImGui::GetColorU32(ImGuiCol_Text)};
    for (int i = 0; i < 2; ++i)
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, colors[i], shown.c_str(), nullptr, 0.0f, &parts[i]);
    if (hovered) ImGui::SetTooltip("%s", hover);
}

void PodListView::load_row(AppCtx& ctx) {
    if (util::icon_button(util::icon(kRefreshGlyph), "Refresh")) {
        error.reset();
        load_pods(ctx);
    }
    ImGui::SameLine();
    const bool enabled = selected_pods.has_value();
    ImGui::BeginDisabled(!enabled);
    const bool load = util::button("Load logs");
    ImGui::SameLine();
    since_slider(enabled);
    ImGui::SameLine();
    // Rewritten from the button every frame, so it is true only in the frame of the click; it is
    // also copied into the message.
    load_previous_logs = util::icon_button(util::icon(kPreviousLogsGlyph), "Load previous logs");
    ImGui::EndDisabled();

    if (!load && !load_previous_logs) return;
    // The selection is moved out, which disables the load group until the pods are checked again.
    std::optional<std::vector<PodData>> taken = std::exchange(selected_pods, std::nullopt);
    // Without a kube context the taken pods are dropped and nothing is published; the checks are
    // cleared either way.
    if (taken && ctx.kube_ctx) {
        auto data = std::make_shared<LoadPodsData>();
        data->pods = std::move(*taken);
        data->since_seconds = since_seconds;
        data->kube_context = *ctx.kube_ctx;
        data->load_previous_logs = load_previous_logs;
        ctx.publish(AppMsg::LoadSelectedPods{std::move(data)});
    }
    select_all = false;
    if (auto* list = pods_mut())
        for (auto& pod : *list) pod.selected = false;
}

// Before drawing, rows the filter hides lose their check, and while manual_selection is false
// every visible row follows select_all. Returns true only when a row was toggled by hand; changed
// is set for the caller as well.
bool PodListView::pod_table(std::vector<PodData>& list, bool& changed) {
    const std::vector<std::size_t> visible = visible_pod_order(list, filter, sort_column, sort_ascending);
    {
        std::vector<bool> shown(list.size(), false);
        for (std::size_t i : visible) shown[i] = true;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!shown[i])
                list[i].selected = false;
            else if (!manual_selection)
                list[i].selected = select_all;
        }
    }

    bool toggled_by_hand = false;
    const float height = ImGui::GetContentRegionAvail().y;
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollX |
                                      ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("pods", 3, flags, {0.0f, std::max(1.0f, height)})) return false;
    ImGui::TableSetupColumn("Pod", ImGuiTableColumnFlags_WidthFixed, 220.0f);
    ImGui::TableSetupColumn("Namespace", ImGuiTableColumnFlags_WidthFixed, 85.0f);
    ImGui::TableSetupColumn("Age", ImGuiTableColumnFlags_WidthFixed, 70.0f);
    ImGui::TableSetupScrollFreeze(0, 1);

    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, 20.0f);
    ImGui::TableSetColumnIndex(0);
    column_header(sort_ascending, sort_column, PodColumn::Pod, "Pod");
    ImGui::TableSetColumnIndex(1);
    column_header(sort_ascending, sort_column, PodColumn::Namespace, "Namespace");
    ImGui::TableSetColumnIndex(2);
    column_header(sort_ascending, sort_column, PodColumn::Age, "Age");

    // Rows as high as util::get_row_height: the frame padding makes a
    // checkbox exactly that high, and texts align to it.
    const float row_height = util::get_row_height();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {style.FramePadding.x, std::max(0.0f, (row_height - ImGui::GetFontSize()) * 0.5f)});
    ImFont* body = util::live_font(fonts::get(fonts::Family::Proportional, util::get_body_font_size()));
    const auto now = std::chrono::system_clock::now();

    ImGuiListClipper clipper;
    // The clipper submits only rows in view; it needs the fixed row_height to skip the rest.
    clipper.Begin(static_cast<int>(visible.size()), row_height);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const std::size_t index = visible[static_cast<std::size_t>(row)];
            PodData& pod = list[index];
            ImGui::TableNextRow(0, row_height);
            // Ids use the list index, not the row, so they stay stable across sorting and
            // filtering.
            ImGui::PushID(static_cast<int>(index));

            ImGui::TableSetColumnIndex(0);
            const StateLook look = state_look(pod.state);
            ImGui::BeginGroup();
            bool toggled = util::checkbox("##pod", &pod.selected);
            ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
            if (body) ImGui::PushFont(body);
            ImGui::PushStyleColor(ImGuiCol_Text, look.color);
            ImGui::TextUnformatted(look.glyph);
            ImGui::PopStyleColor();
            // This refers to the glyph text, since PopStyleColor submits no item.
            bool label_clicked = ImGui::IsItemClicked();
            ImGui::SameLine(0.0f, 2.0f);
            ImGui::TextUnformatted(pod.name.c_str(), pod.name.c_str() + pod.name.size());
            label_clicked = ImGui::IsItemClicked() || label_clicked;
            if (body) ImGui::PopFont();
            ImGui::EndGroup();
            if (label_clicked) {
                pod.selected = !pod.selected;
                toggled = true;
            }
            // After EndGroup the hovered item is the group, so the state tooltip covers the
            // checkbox, the glyph and the name.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", look.text);
            if (toggled) {
                changed = true;
                toggled_by_hand = true;
            }

            ImGui::TableSetColumnIndex(1);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(pod.namespace_.c_str(), pod.namespace_.c_str() + pod.namespace_.size());

            ImGui::TableSetColumnIndex(2);
            ImGui::AlignTextToFramePadding();
            // Measured against a single now per frame; under a minute, or with no creation time,
            // the cell is empty.
            const std::string age =
                pod.created_at
                    ? format_duration(std::chrono::duration_cast<std::chrono::seconds>(now - *pod.created_at))
                    : std::string();
            ImGui::TextUnformatted(age.c_str(), age.c_str() + age.size());
            ImGui::PopID();
        }
    }
    ImGui::PopStyleVar();
    ImGui::EndTable();
    return toggled_by_hand;
}

void PodListView::show(AppCtx& ctx) {
    // A context change drops the selection made in the old context.
    if (ctx.kube_ctx != seen_context_) {
        clear_selection();
        seen_context_ = ctx.kube_ctx;
    }

    // At most one message.
    if (auto msg = subscription.poll(); msg && msg->is<AppMsg::NamespacesSelected>()) load_pods(ctx);

    // Refresh and the load group.
    load_row(ctx);

    // Select all and the filter.
    ImGui::Dummy({0.0f, 4.0f});
    bool changed = false;
    if (util::checkbox("##select_all", &select_all)) {
        changed = true;
        // Back to automatic mode: the next pod_table sets every visible row to the new select_all.
        manual_selection = false;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Select all pods");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // A new filter counts as a change because pod_table unchecks the rows it hides.
    if (util::input_text_with_hint("##filter", "Filter pods", &filter)) changed = true;

    ImGui::Separator();

    // Body.
    if (error) {
        centered_label(*error);
        return;
    }
    if (!ctx.selected_namespaces) {
        centered_label("No namespace selected");
        return;
    }
    if (pods) {
        const auto* result = pods->poll();
        if (!result) {
            spinner::show_centered();
        } else if (!result->ok()) {
            error = "Failed to load pods";
            PLOG_ERROR(log_target::POD_LIST_VIEW, "Failed to load pods: {}", result->error().message);
        } else if (pod_table(*pods_mut(), changed)) {
            select_all = false;
            manual_selection = true;
        }
    }

    // A changed selection is stored for the load buttons.
    if (changed) {
        // Rebuilt from every row, hidden ones included, which pod_table has unchecked; no checked
        // pod leaves nullopt, and the load group stays disabled.
        selected_pods.reset();
        if (auto* list = pods_mut()) {
            std::vector<PodData> checked;
            for (const auto& pod : *list)
                if (pod.selected) checked.push_back(pod.clone());
            if (!checked.empty()) selected_pods = std::move(checked);
        }
    }
}
