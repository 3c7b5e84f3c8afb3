// The toolbar of a log view and its column chooser.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "base/log.h"
#include "components/drag_list.h"
#include "components/style.h"
#include "components/util.h"
#include "platform/file_dialog.h"
#include "platform/wrap_layout.h"
#include "views/log_view.h"
#include "views/saved_searches_view.h"

namespace {

// Code points handed to util::icon for the toolbar's buttons and the column chooser's edit button.
constexpr char32_t kSelectColumns = 0xE270;
constexpr char32_t kTimeline = 0xE150;
constexpr char32_t kSaveLog = 0xE248;
constexpr char32_t kClearLog = 0xEC54;
constexpr char32_t kFacetView = 0xE266;
constexpr char32_t kScrollToBottom = 0xE518;
constexpr char32_t kBookmarks = 0xE0EC;
constexpr char32_t kSavedSearches = 0xE30C;
constexpr char32_t kCaseInsensitive = 0xE6EE;
constexpr char32_t kRegex = 0xE0AA;
constexpr char32_t kEdit = 0xE3AE;

// Both the WrapLayout reservation and the item width use this value, so the row wraps at the width
// the box really draws.
constexpr float kSearchBoxWidth = 200.0f;
// Below this the chips move to a line of their own.
constexpr float kChipsMinWidth = 160.0f;

// Clears the box's own buffer once it was asked to (the box gained focus).
int clear_on_focus(ImGuiInputTextCallbackData* data) {
    // UserData is &search_active_; with ImGuiInputTextFlags_CallbackAlways this runs every frame
    // the box is being edited, and deletes the whole text in the widget's own buffer once, which
    // clearing search_text_ alone does not reach.
    bool* pending = static_cast<bool*>(data->UserData);
    if (pending && *pending) {
        data->DeleteChars(0, data->BufTextLen);
        *pending = false;
    }
    return 0;
}

}  // namespace

// Each item first reports its width to row.item so the layout can wrap it to a new line. The
// caller holds the read lock of the shown list here, so anything that writes the lists or columns
// (clear, column sets, saved searches) only goes into `requests`; show_internal carries it out
// after the lock is released.
void LogView::show_toolbar(AppCtx& ctx, ToolbarRequests& requests) {
    const auto selection = style::set_selection_color();
    WrapLayout row;
    ImGui::PushID("toolbar");

    // Column chooser.
    {
        const util::Icon ic = util::icon(kSelectColumns);
        row.item(util::icon_button_width(ic));
        // The popup id here and in begin_popup_below match, both inside the "toolbar" ID scope.
        if (util::icon_button(ic, "Select columns")) ImGui::OpenPopup("select_columns");
        if (util::begin_popup_below("select_columns")) {
            show_column_chooser(ctx, requests);
            ImGui::EndPopup();
        }
    }
    // Pod views only.
    if (log_type_ == LogType::K8s) {
        const util::Icon ic = util::icon(kTimeline);
        row.item(util::icon_button_width(ic));
        if (util::icon_selectable(ic, show_timeline_, "Toggle timeline")) show_timeline_ = !show_timeline_;
    }
    // Save log to disk, pod views only.
    if (log_type_ == LogType::K8s) {
        const util::Icon ic = util::icon(kSaveLog);
        // A press opens no second dialog while a save for this view number is pending; without a
        // stream the save gets no list.
        row.item(util::icon_button_width(ic));
        // The dialog is polled by the context, so the save starts when it
        // returns even while another tab is shown.
        if (util::icon_button(ic, "Save log to disk") && !ctx.saves.has(view_number_))
            ctx.saves.add(view_number_, platform::FileDialog::save_file({platform::FileFilter{"Logfile", {"log"}}}),
                          stream_ ? stream_->logs : nullptr);
    }
    // Clear log data.
    {
        const util::Icon ic = util::icon(kClearLog);
        row.item(util::icon_button_width(ic));
        // Deferred: clear_log_data needs write locks on the list whose read lock is held now.
        if (util::icon_button(ic, "Clear log data")) requests.clear = true;
    }
    // Facet view, once the worker counted a facet column, and while the
    // pane is open (so it can be closed also when no facet column is left).
    if (stream_ && stream_->search_svc) {
        bool has_facets = false, shown = false;
        {
            // The read lock is scoped to this block so it is released before the write() below,
            // which would otherwise wait on it.
            auto svc = stream_->search_svc->read();
            has_facets = !svc->facets.read()->columns.empty();
            shown = svc->show_facets;
        }
        if (has_facets || shown) {
            const util::Icon ic = util::icon(kFacetView);
            row.item(util::icon_button_width(ic));
            // Toggles from the value read above, not from a fresh read.
            if (util::icon_selectable(ic, shown, "Facet view")) stream_->search_svc->write()->show_facets = !shown;
        }
    }
    // Follow the end.
    {
        const util::Icon ic = util::icon(kScrollToBottom);
        row.item(util::icon_button_width(ic));
        // Turning this on makes show_internal request a jump to the end in the same frame.
        if (util::icon_selectable(ic, stick_to_bottom_, "Scroll to bottom")) stick_to_bottom_ = !stick_to_bottom_;
    }
    // Bookmarks window.
    {
        const util::Icon ic = util::icon(kBookmarks);
        row.item(util::icon_button_width(ic));
        if (util::icon_selectable(ic, bookmarks_open_, "Bookmarks")) bookmarks_open_ = !bookmarks_open_;
    }
    // Saved searches.
    {
        const util::Icon ic = util::icon(kSavedSearches);
        row.item(util::icon_button_width(ic));
        if (util::icon_button(ic, "Saved searches")) ImGui::OpenPopup("saved_searches");
        if (util::begin_popup_below("saved_searches")) {
            if (auto run = SavedSearchesView::show(saved_search_filter_, ctx)) requests.run_search = std::move(run);
            ImGui::EndPopup();
        }
    }
    // The search box.
    {
        row.item(kSearchBoxWidth);
        // Set by Ctrl+F in keyboard_navigation; one-shot, and it must come right before the widget
        // it focuses.
        if (focus_search_) {
            ImGui::SetKeyboardFocusHere();
            focus_search_ = false;
        }
        ImGui::SetNextItemWidth(kSearchBoxWidth);
        const std::string id = "##" + search_box_id();
        const bool entered =
            util::input_text_with_hint(id.c_str(), "Search", &search_text_,
                                     ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                     clear_on_focus, &search_active_);
        // The text is dropped whenever the box gains focus; a submitted query is not kept in the
        // box.
        if (ImGui::IsItemActivated()) {
            search_text_.clear();
            search_active_ = true;  // the callback empties the box's buffer next frame
        }
        // On failure submit_search keeps search_text_; success clears it.
        if (entered) submit_search();
    }
    // Search mode.
    {
        const util::Icon ci = util::icon(kCaseInsensitive);
        row.item(util::icon_button_width(ci));
        // The two buttons act as a radio pair: clicking the selected one keeps that mode.
        if (util::icon_selectable(ci, search_mode_ == SearchMode::CaseInsensitive, "Search case insensitive"))
            search_mode_ = SearchMode::CaseInsensitive;
        const util::Icon rx = util::icon(kRegex);
        row.item(util::icon_button_width(rx));
        if (util::icon_selectable(rx, search_mode_ == SearchMode::Regex, "Regex search")) search_mode_ = SearchMode::Regex;
    }
    // The findings chips, scrolling sideways in the rest of the row.
    {
        row.item(kChipsMinWidth);
        // Never narrower than kChipsMinWidth; the height adds the scrollbar size so the horizontal
        // scrollbar does not cover the chips.
        const float width = std::max(kChipsMinWidth, ImGui::GetContentRegionAvail().x);
        const float height = ImGui::GetFrameHeight() + ImGui::GetStyle().ScrollbarSize;
        ImGui::BeginChild("findings_chips", {width, height}, false, ImGuiWindowFlags_HorizontalScrollbar);
        findings_.show_search_list();
        ImGui::EndChild();
    }
    ImGui::PopID();
}

void LogView::show_column_chooser(AppCtx& ctx, ToolbarRequests& requests) {
    // The first frame of an open menu copies the columns; apply_column_config refreshes this copy
    // while it exists.
    if (!column_choice_) column_choice_ = columns_;
    std::vector<ColumnDef>& choice = *column_choice_;
    bool changed = false;
    ImGui::PushID("colcfg");
    std::optional<std::pair<std::size_t, std::size_t>> move;
    // Indices point into the full list, so hidden columns and those of the other log type keep
    // their places when a visible row is dragged.
    for (std::size_t i : chooser_rows(choice, hidden_columns_, log_type_)) {
        ColumnDef& col = choice[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        drag_list::handle("colcfg", i, col.name);
        ImGui::SameLine();
        if (util::checkbox("##visible", &col.visible)) changed = true;
        ImGui::SameLine();
        ImGui::TextUnformatted(col.name.c_str());
        ImGui::EndGroup();
        // Records (from, to) as full-list indices; only the last drop in a frame is kept.
        if (auto from = drag_list::drop_target("colcfg")) move = {*from, i};
        ImGui::PopID();
    }
    // Moved after the loop, so the rows drawn this frame stay in step with the list.
    if (move) {
        drag_list::move(choice, move->first, move->second);
        changed = true;
    }
    ImGui::PopID();
    if (changed) {
        // Any toggle or move commits at once; the copy is dropped, so the next frame starts from
        // the new columns_. E.g. unchecking one box hides that column in the table right away and
        // resets the widths.
        columns_ = std::move(*column_choice_);
        column_choice_.reset();
        table_.reset_widths = true;
    }

    // With no stored sets, or none at all, the "Custom columns" menu is not drawn.
    const auto& sets = ctx.config->custom_column_config;
    if (sets && !sets->empty() && ImGui::BeginMenu("Custom columns")) {
        // A counter-based ID, since every edit button has the same icon and no label.
        int n = 0;
        for (const auto& [key, set] : *sets) {
            ImGui::PushID(n++);
            if (util::icon_button(util::icon(kEdit), nullptr)) {
                requests.column_action = CustomColumnAction{CustomColumnAction::Edit{key, set}};
                ImGui::CloseCurrentPopup();
            }
            if (ImGui::IsItemHovered()) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ImGui::SetTooltip("Edit");
            }
            ImGui::SameLine();
            if (util::text_button(set.name, "Apply column set")) {
                requests.column_action = CustomColumnAction{CustomColumnAction::Apply{set}};
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
}

std::vector<std::size_t> LogView::chooser_rows(const std::vector<ColumnDef>& cols,
                                               const std::unordered_set<LogColumn>& hidden, LogType view_type) {
    // Indices in list order, so the chooser shows the columns in the table's order.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (!hidden.count(cols[i].column) && log_type_applies(cols[i].log_type, view_type)) rows.push_back(i);
    return rows;
}

