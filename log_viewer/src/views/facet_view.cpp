#include "views/facet_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "components/fonts.h"
#include "components/style.h"
#include "components/util.h"

namespace {

constexpr char32_t ASCENDING_GLYPH = U'\uE03E';
constexpr char32_t DESCENDING_GLYPH = U'\uE08E';
constexpr char32_t CLEAR_GLYPH = U'\uE4F8';
constexpr float COUNT_COLUMN_WIDTH = 65.0f;
constexpr float ROW_HEIGHT = 20.0f;
constexpr float MAX_TABLE_HEIGHT = 400.0f;
constexpr float TABLE_GAP = 15.0f;
constexpr float UNSORTED_ICON_SPACE = 12.0f;
constexpr float FILTER_MARGIN = 12.0f;

// Frame padding that makes a frame exactly `height` high in the current font.
ImVec2 padding_for_height(float height) {
    return {ImGui::GetStyle().FramePadding.x, std::max(0.0f, (height - ImGui::GetFontSize()) * 0.5f)};
}

// A button without fill that shows `text` whole (no "##" handling, never a
// format string), `height` high, with the hand cursor while hovered. Its
// frame padding is that of a body-text frame of the same height, so its text
// baseline matches the filter box's and the header row keeps its height.
bool text_button(const char* id, const std::string& text, ImFont* font, float height) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding_for_height(height));
    if (font) ImGui::PushFont(font);
    const float pad_x = ImGui::GetStyle().FramePadding.x;
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    const bool clicked = ImGui::Button(id, {text_size.x + pad_x * 2.0f, height});
    ImGui::PopStyleColor();
    const ImVec2 min = ImGui::GetItemRectMin();
    ImGui::RenderText({min.x + pad_x, min.y + std::max(0.0f, (height - text_size.y) * 0.5f)}, text.data(),
                      text.data() + text.size(), false);
    if (font) ImGui::PopFont();
    ImGui::PopStyleVar();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

// A value's box is this much smaller than its row on each side, so the
// boxes of a column stand one below the other with a gap between them.
constexpr float BOX_INSET = 2.0f;

// The side of a value's box in a row of the current frame height.
float box_side() { return std::max(1.0f, ImGui::GetFrameHeight() - BOX_INSET * 2.0f); }

// Width of value_checkbox for `label` in the current style.
float checkbox_width(const std::string& label) {
    const float label_w = ImGui::CalcTextSize(label.data(), label.data() + label.size(), false).x;
    return box_side() + (label_w > 0.0f ? ImGui::GetStyle().ItemInnerSpacing.x + label_w : 0.0f);
}

// A checkbox whose label is shown whole, "##" included; the box and the
// label are one item, so a click on either toggles. The box sits at the
// row's left edge, centred in the row's height; the label is on the row's
// text line. True when toggled.
bool value_checkbox(const std::string& label, bool& checked) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    style::ControlLook look(style::Control::Checkbox);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID("##check");
    const float row_height = ImGui::GetFrameHeight();
    const float square = box_side();
    const ImVec2 row = window->DC.CursorPos;
    const ImVec2 pos(row.x, row.y + (row_height - square) * 0.5f);
    const ImRect bb(pos, {pos.x + checkbox_width(label), pos.y + square});
    ImGui::ItemSize(ImRect(row, {bb.Max.x, row.y + row_height}), style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) return false;

    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    if (pressed) {
        checked = !checked;
        ImGui::MarkItemEdited(id);
    }
    const ImRect box(pos, {pos.x + square, pos.y + square});
    ImGui::RenderNavHighlight(box, id);
    const ImGuiCol bg = held && hovered ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg;
    ImGui::RenderFrame(box.Min, box.Max, ImGui::GetColorU32(bg), true, style.FrameRounding);
    if (checked) {
        const float inset = std::max(1.0f, std::floor(square / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, {box.Min.x + inset, box.Min.y + inset},
                               ImGui::GetColorU32(ImGuiCol_CheckMark), square - inset * 2.0f);
    }
    ImGui::RenderText({box.Max.x + style.ItemInnerSpacing.x, row.y + style.FramePadding.y}, label.data(),
                      label.data() + label.size(), false);
    return pressed;
}

// Pushes an id made from cluster text. ImGui's own string hash restarts at
// every "###", so "a###x" and "b###x" would share an id; this one does not.
void push_text_id(const std::string& text) {
    const std::size_t h = std::hash<std::string>{}(text);
    ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
}

// Moves the cursor so that an item `width` wide sits in the middle of the cell.
void center_in_cell(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

}  // namespace

FacetView::FacetView(chan::Receiver<LogViewMsg> rx) : receiver(std::move(rx)) {}

float FacetView::value_column_width(float available) {
    if (!std::isfinite(available) || available <= 0.0f) return 0.0f;
    return available - std::fmod(COUNT_COLUMN_WIDTH, available);
}

std::vector<FacetValue> FacetView::visible_values(const std::map<std::string, std::uint32_t>& values,
                                                  const std::string& filter, FacetSort sort) {
    const std::string needle = util::to_lower(filter);
    std::vector<FacetValue> rows;
    for (const auto& [value, count] : values)
        if (needle.empty() || util::to_lower(value).find(needle) != std::string::npos) rows.emplace_back(value, count);
    if (sort.column == 1) {
        std::stable_sort(rows.begin(), rows.end(), [&](const FacetValue& a, const FacetValue& b) {
            return sort.ascending ? a.second < b.second : a.second > b.second;
        });
    } else {
        // Values are unique and already ascending; descending is the reverse.
        if (!sort.ascending) std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

std::unordered_map<std::string, std::string> FacetView::facet_column_names(const CustomColumnConfig& config) {
    std::unordered_map<std::string, std::string> names;
    for (const CustomColumnData& c : config.column_data)
        if (c.ty.is_custom() && c.facet.value_or(false)) names[c.ty.name] = c.name;
    return names;
}

void FacetView::toggle_value(FacetFilters& filters, const std::string& key, const std::string& value, bool checked) {
    bool& flag = filters.filters[key][value];
    std::uint16_t& count = filters.counts[key];
    if (checked && !flag) {
        ++count;
        ++filters.total;
    } else if (!checked && flag) {
        --count;
        --filters.total;
    }
    flag = checked;
}

void FacetView::clear_column(FacetFilters& filters, const std::string& key) {
    filters.counts.erase(key);
    if (auto it = filters.filters.find(key); it != filters.filters.end()) {
        std::uint16_t checked = 0;
        for (const auto& [value, on] : it->second)
            if (on) ++checked;
        filters.total = static_cast<std::uint16_t>(filters.total - checked);
        filters.filters.erase(it);
    }
}

bool FacetView::keep_columns(FacetFilters& filters, const std::set<std::string>& facet_columns) {
    std::vector<std::string> gone;
    for (const auto& [key, values] : filters.filters)
        if (!facet_columns.contains(key)) gone.push_back(key);
    for (const auto& [key, count] : filters.counts)
        if (!facet_columns.contains(key) && !filters.filters.contains(key)) gone.push_back(key);
    for (const std::string& key : gone) clear_column(filters, key);
    return !gone.empty();
}

bool FacetView::has_active_filters(const FacetFilters& filters, const std::string& key) {
    const auto it = filters.counts.find(key);
    return it != filters.counts.end() && it->second != 0;
}

bool FacetView::is_checked(const FacetFilters& filters, const std::string& key, const std::string& value) {
    const auto column = filters.filters.find(key);
    if (column == filters.filters.end()) return false;
    const auto it = column->second.find(value);
    return it != column->second.end() && it->second;
}

void FacetView::column_header(FacetSort& sort, int index, const std::string& title, std::string* filter) {
    ImGui::PushID(index);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2.0f, 0.0f});
    const bool sorted = sort.column == index;
    const util::Icon direction = util::icon(sort.ascending ? ASCENDING_GLYPH : DESCENDING_GLYPH);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float height = std::max(ROW_HEIGHT, ImGui::GetFrameHeight());

    ImGui::BeginGroup();
    ImGui::BeginGroup();
    if (text_button("##sort", title, util::live_font(fonts::get(fonts::TextStyle::Heading)), height)) {
        sort.ascending = sort.column == index ? !sort.ascending : true;
        sort.column = static_cast<std::uint8_t>(index);
    }
    // Same line, no cursor moves: every item keeps the row's height.
    ImGui::SameLine();
    if (sorted)
        util::icon_text(direction);
    else
        ImGui::Dummy({UNSORTED_ICON_SPACE, height});
    ImGui::EndGroup();

    if (filter) {
        const float row_end = ImGui::GetItemRectMax().x;
        const float width = right - row_end - FILTER_MARGIN;
        if (width > 0.0f) {
            ImGui::SameLine();
            ImGui::SetCursorScreenPos({right - width, start.y});
            ImGui::SetNextItemWidth(width);
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding_for_height(height));
            util::input_text_with_hint("##filter", "Filter", filter);
            ImGui::PopStyleVar();
        }
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

bool FacetView::show_table(const std::string& key, const std::map<std::string, std::uint32_t>& values,
                           float value_width) {
    const auto name_it = column_names.find(key);
    const std::string& display = name_it != column_names.end() ? name_it->second : key;
    FacetSort& sort = sort_states.try_emplace(key).first->second;
    std::string& filter = filter_texts.try_emplace(key).first->second;
    const std::vector<FacetValue> rows = visible_values(values, filter, sort);
    const bool active = has_active_filters(facet_filters, key);
    bool changed = false;

    // Past the height cap the table scrolls; its scroll bar is taken from
    // the value column so the counts stay in view.
    const float content_height = ROW_HEIGHT * static_cast<float>(rows.size() + 1);
    const float height = std::min(MAX_TABLE_HEIGHT, content_height);
    if (content_height > MAX_TABLE_HEIGHT) value_width = std::max(1.0f, value_width - ImGui::GetStyle().ScrollbarSize);

    push_text_id(key);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {0.0f, 0.0f});
    // Rows are stacked without spacing, so the table is exactly as high as its rows.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});
    constexpr ImGuiTableFlags flags =
        ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings;
    if (ImGui::BeginTable("##facet_table", 2, flags, {0.0f, height})) {
        ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                                std::max(1.0f, value_width));
        ImGui::TableSetupColumn("##count", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                                COUNT_COLUMN_WIDTH);
        ImGui::TableSetupScrollFreeze(0, 1);

        ImGui::TableNextRow(ImGuiTableRowFlags_Headers, ROW_HEIGHT);
        ImGui::TableSetColumnIndex(0);
        if (active) {
            const bool clear = util::icon_button(util::icon(CLEAR_GLYPH), "Clear active filters");
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (clear) {
                clear_column(facet_filters, key);
                changed = true;
            }
            ImGui::SameLine();
        }
        column_header(sort, 0, display, &filter);
        ImGui::TableSetColumnIndex(1);
        column_header(sort, 1, "Count", nullptr);

        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding_for_height(ROW_HEIGHT));
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), ROW_HEIGHT);
        while (clipper.Step()) {
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                const auto& [value, count] = rows[static_cast<std::size_t>(r)];
                ImGui::TableNextRow(0, ROW_HEIGHT);
                push_text_id(value);
                ImGui::TableSetColumnIndex(0);
                // Boxes on the cell's left edge, one below the other, as in
                // every list; the labels after them.
                bool checked = is_checked(facet_filters, key, value);
                if (value_checkbox(value, checked)) {
                    toggle_value(facet_filters, key, value, checked);
                    changed = true;
                }
                ImGui::TableSetColumnIndex(1);
                const std::string text = std::to_string(count);
                center_in_cell(ImGui::CalcTextSize(text.c_str()).x);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(text.c_str());
                ImGui::PopID();
            }
        }
        ImGui::PopStyleVar();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar(2);
    ImGui::PopID();
    ImGui::Dummy({0.0f, TABLE_GAP});
    return changed;
}

void FacetView::take_messages() {
    auto msg = receiver.try_recv();
    if (!msg) return;
    const auto* changed = std::get_if<LogViewMsg::ColumnConfigChanged>(&msg->value);
    if (!changed) return;
    column_names = facet_column_names(changed->config);
    // A selection in a column that is no longer a facet would filter every
    // line from then on, with no table left to clear it.
    if (keep_columns(facet_filters, changed->facet_columns) && search_svc)
        search_svc->read()->apply_facet_filters(facet_filters.clone());
}

void FacetView::show(AppCtx& /*ctx*/) {
    util::heading("Facets");
    ImGui::Separator();

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4.0f, 4.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // Fills the rest of the pane and scrolls vertically.
    const bool open = ImGui::BeginChild("##facets", {0.0f, 0.0f}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    bool selection_changed = false;
    if (open && search_svc) {
        auto svc = search_svc->read();
        auto facets = svc->facets.read();
        const float value_width = value_column_width(ImGui::GetContentRegionAvail().x);
        for (const auto& [key, values] : facets->columns)
            if (show_table(key, values, value_width)) selection_changed = true;
    }
    // Posted only after both read locks are gone, so the worker is never
    // kept from the lock it needs to drain its channel.
    if (selection_changed && search_svc) search_svc->read()->apply_facet_filters(facet_filters.clone());
    ImGui::EndChild();
}
