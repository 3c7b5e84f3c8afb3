/*
 * Draws the saved-search list kept in the app config and adds new entries to it. show draws a
 * filter box and a two-column table with one row per search whose name contains the filter. Each
 * row shows either the icon and name or, while editing, a color picker and a name field, followed
 * by Run, Edit, Default and Delete buttons. A Run click is returned to the caller, and a Delete
 * click is applied only after the table ends. add_to_saved_searches copies a live search's name,
 * icon, color and regex into a new entry with a fresh id.
 */
#include "views/saved_searches_view.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/utf8.h"
#include "components/fonts.h"
#include "components/style.h"
#include "components/util.h"

namespace {

constexpr char32_t kRun = 0xE30C;
constexpr char32_t kEdit = 0xE3AE;
constexpr char32_t kDefault = 0xE46A;
constexpr char32_t kDelete = 0xE4A8;
constexpr float kActionsMinWidth = 100.0f;
// The popup fits its content, so the stretched name column needs a floor.
constexpr float kMinTableWidth = 320.0f;

// The default toggle's glyph: filled and yellow while the flag is set.
util::Icon default_icon(bool is_default) {
    // The unset state uses the glyph as util::icon gives it. The set state switches the same code
    // point to the filled family.
    if (!is_default) return util::icon(kDefault);
    util::Icon ic = util::icon(kDefault);
    ic.font = util::live_font(fonts::get(fonts::Family::PhosphorFill, 14.0f));
    ic.size = 14.0f;
    return ic;
}

// Moves the cursor down so that an item `height` tall sits in the middle of the row.
void center_in_row(float row_height, float height) {
    // With a 30 px row and a 20 px frame, the cursor moves down 5 px. An item taller than the row
    // is left where it is.
    const float offset = (row_height - height) * 0.5f;
    if (offset > 0.0f) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + offset);
}

}  // namespace

bool SavedSearchesView::matches_filter(std::string_view name, std::string_view filter) {
    // An empty filter shows every row. Otherwise the match is a case-insensitive substring test,
    // so "err" matches "Errors".
    if (filter.empty()) return true;
    return util::to_lower(name).find(util::to_lower(filter)) != std::string::npos;
}

std::optional<SavedSearch> SavedSearchesView::show(std::string& filter, AppCtx& ctx) {
    ImGui::PushID("saved_searches");
    // The table is at least kMinTableWidth wide, which widens a popup that sizes to its content.
    const float width = std::max(ImGui::GetContentRegionAvail().x, kMinTableWidth);
    ImGui::SetNextItemWidth(width);
    util::input_text_with_hint("##filter", "Filter", &filter);
    ImGui::Dummy({0.0f, 2.0f});

    std::optional<SavedSearch> to_delete;
    std::optional<SavedSearch> to_run;
    // Without a config, only the filter box is drawn and nothing is returned.
    if (ctx.config) {
        std::vector<SavedSearch>& saved = ctx.config->saved_searches;
        const float row_height = util::get_row_height();
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // The fixed column fits the four buttons and the three gaps between them, measured with
        // the filled default glyph. It is never narrower than kActionsMinWidth.
        const float actions = util::icon_button_width(util::icon(kRun)) + util::icon_button_width(util::icon(kEdit)) +
                              util::icon_button_width(default_icon(true)) + util::icon_button_width(util::icon(kDelete)) +
                              3.0f * spacing;
        ImFont* body_font = util::live_font(fonts::get(fonts::Family::Proportional, util::get_body_font_size()));

        if (ImGui::BeginTable("##saved_searches", 2, ImGuiTableFlags_RowBg, {width, 0.0f})) {
            ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("##actions", ImGuiTableColumnFlags_WidthFixed,
                                    std::max(kActionsMinWidth, actions));
            // The filter is lower-cased once per frame; matches_filter lower-cases it again, which
            // leaves it unchanged.
            const std::string lowered = util::to_lower(filter);
            for (std::size_t i = 0; i < saved.size(); ++i) {
                SavedSearch& s = saved[i];
                if (!matches_filter(s.name, lowered)) continue;
                // The index makes each row's widget ids unique even when two searches share a
                // name.
                ImGui::PushID(static_cast<int>(i));
                ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);

                ImGui::TableNextColumn();
                center_in_row(row_height, ImGui::GetFrameHeight());
                if (s.editing) {
                    float rgba[4];
                    util::to_floats(s.color, rgba);
                    if (ImGui::ColorEdit4("##color", rgba,
                                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                                              ImGuiColorEditFlags_AlphaPreviewHalf))
                        s.color = util::from_floats(rgba);
                    ImGui::SameLine();
                    ImGui::SetNextItemWidth(-FLT_MIN);
                    util::input_text("##name", &s.name);
                    // Pressing Enter in the name field ends editing, the same as the Save button.
                    if (util::committed_with_enter()) s.editing = false;
                } else {
                    ImGui::AlignTextToFramePadding();
                    ImGui::BeginGroup();
                    if (body_font) ImGui::PushFont(body_font);
                    const std::string glyph = utf8::encode(s.icon);
                    ImGui::PushStyleColor(ImGuiCol_Text, s.color.to_u32());
                    ImGui::TextUnformatted(glyph.c_str());
                    ImGui::PopStyleColor();
                    ImGui::SameLine(0.0f, 2.0f);
                    ImGui::TextUnformatted(s.name.c_str());
                    if (body_font) ImGui::PopFont();
                    ImGui::EndGroup();
                    if (ImGui::IsItemHovered()) {
                        const std::string tip = s.name + ": " + s.query_source();
                        ImGui::SetTooltip("%s", tip.c_str());
                    }
                }

                ImGui::TableNextColumn();
                center_in_row(row_height, ImGui::GetFrameHeight());
                // to_run gets a copy, so the returned search stays valid after the erase below
                // changes the vector.
                if (util::icon_button(util::icon(kRun), "Search")) to_run = s;
                ImGui::SameLine();
                if (util::icon_button(util::icon(kEdit), s.editing ? "Save" : "Edit")) s.editing = !s.editing;
                ImGui::SameLine();
                // The color is pushed and popped on the flag as it was before the click. The
                // toggle is applied only afterwards, so the push and pop always pair.
                if (s.is_default) ImGui::PushStyleColor(ImGuiCol_Text, style::HIGHLIGHT_YELLOW);
                const bool toggle_default = util::icon_button(default_icon(s.is_default), "Search by default in every log");
                if (s.is_default) ImGui::PopStyleColor();
                if (toggle_default) s.is_default = !s.is_default;
                ImGui::SameLine();
                if (util::icon_button(util::icon(kDelete), "Delete saved search")) to_delete = s;
                ImGui::PopID();
            }
            ImGui::EndTable();
        }

        // Erasing after EndTable keeps the loop's indices and its reference s valid. The entry is
        // found again by its id.
        if (to_delete) {
            const Uuid id = to_delete->id;
            const auto it = std::find_if(saved.begin(), saved.end(), [&](const SavedSearch& s) { return s.id == id; });
            if (it != saved.end()) saved.erase(it);
        }
    }
    ImGui::PopID();
    return to_run;
}

void add_to_saved_searches(AppCtx& ctx, const Search& search) {
    SavedSearch saved;
    saved.id = Uuid::new_v4();
    {
        // The read guard is scoped, so the look is unlocked before the config is changed.
        const auto look = search.look.read();
        saved.name = look->name;
        saved.icon = look->icon;
        saved.color = look->color;
    }
    saved.query = search.regex;
    // A new entry starts out neither default nor being edited.
    saved.is_default = false;
    saved.editing = false;
    ctx.toasts.add(ToastKind::Info, "Added to saved searches", Toasts::default_duration);
    if (ctx.config) ctx.config->saved_searches.push_back(std::move(saved));
}
