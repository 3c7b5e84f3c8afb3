#pragma once
// The view of one log source (a set of pods or one local file) inside a log
// tab: the "Bookmarks" and "Log Details" windows, the toolbar and the virtual
// log table over the lines the tab's stream set fills. UI thread only.
// Log target "pelnora::log_view".
//
// It also hosts the custom-column editor, the findings windows and chips,
// the timeline strip and the saved-search popup; the facet pane is the
// tab's other pane (LogViewWrapper).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/channel.h"
#include "components/log_data_table.h"
#include "components/util.h"
#include "logs/search_svc.h"
#include "services/load_pods_data.h"
#include "settings/config.h"
#include "settings/log_column.h"
#include "views/app_view.h"
#include "views/bookmarks_view.h"
#include "views/detail_log_view.h"
#include "views/extract_custom_columns.h"
#include "views/findings_view.h"
#include "views/log_view_types.h"

class LogView : public AppView {
public:
    LogView(LogType log_type, chan::Sender<LogViewMsg> sender, std::uint64_t view_number,
            std::vector<ColumnDef> columns, std::unordered_set<LogColumn> hidden_columns, Subscription subscription,
            DetailLogView detail);
    ~LogView() override;

    void show(AppCtx& ctx) override;
    std::string title() const override { return title_text_; }
    // The tooltip's lines as plain text, one per line.
    std::optional<std::string> details() const override;
    // A pod view's tooltip drawn as laid out by details_lines().
    void show_details_tooltip() const override;
    // The tab tooltip: a file view's title; of a pod view its request's
    // context, then per pod its namespace (when it changes), the pod and its
    // containers, indented; none for a pod view without a request.
    std::optional<std::vector<util::TextLine>> details_lines() const;
    // Logs "Closing log view" and leaves the hub; the stream stops when the view is dropped.
    void on_close(AppCtx& ctx) override;

    // Makes the set the view's columns and tells the worker and the facet view.
    // Without a stream it does nothing.
    void apply_column_config(const CustomColumnConfig& set);

    // Keeps the request, sets the pod title and starts the pods' stream set.
    void load_k8s_logs(AppCtx& ctx, const LoadPodsData& request, const std::vector<SavedSearch>& default_searches,
                       std::function<void()> repaint);
    // Sets the title from the path and starts the file's stream set.
    void load_file_logs(AppCtx& ctx, const std::string& path, const std::vector<SavedSearch>& default_searches,
                        std::function<void()> repaint);
    // Replaces the stream handles (dropping, and so stopping, an older set).
    void set_stream(LogStreamData data);

    // The query the search box submits for `text`: as typed in regex mode,
    // else every regex metacharacter escaped and "(?i)" in front.
    static std::string search_query(std::string_view text, SearchMode mode);
    // "web-api-5d8f7c9b4-x2kqp" -> "web-api (x2kqp)"; pods joined by " / ".
    static std::string pod_title(const LoadPodsData& request);
    // The last component of `path` when it is valid UTF-8, else "File".
    static std::string file_title(const std::string& path);
    // The editor's copy of a stored set: a version-0 set without a timestamp
    // column gains timestamp, pod and container at position 3 (version 1).
    static CustomColumnConfig prepare_for_edit(CustomColumnConfig set);
    // Indices of `columns` the chooser lists: not hidden, and of this view's type.
    static std::vector<std::size_t> chooser_rows(const std::vector<ColumnDef>& columns,
                                                 const std::unordered_set<LogColumn>& hidden, LogType view_type);

    // What the view is and shows, read only: the stream set it reads (none
    // before one is loaded), its number and type, the pod request it was
    // loaded with, the table's columns, whether it follows the end ("Scroll
    // to bottom"), and its parts as they were drawn in the last frame.
    const std::optional<LogStreamData>& stream() const { return stream_; }
    std::uint64_t view_number() const { return view_number_; }
    LogType log_type() const { return log_type_; }
    const std::optional<LoadPodsData>& pod_request() const { return load_pods_; }
    const std::vector<ColumnDef>& columns() const { return columns_; }
    bool follows_end() const { return stick_to_bottom_; }
    const LogDataTable& table() const { return table_; }
    const DetailLogView& detail() const { return detail_; }
    const BookmarksView& bookmarks() const { return bookmarks_; }
    const ExtractCustomColumnsView& column_editor() const { return column_editor_; }

    // The id the search box is drawn with and Command+F focuses.
    std::string search_box_id() const { return "search_box_" + std::to_string(view_number_); }

private:
    // The frame after the "Bookmarks" window.
    void show_internal(AppCtx& ctx);
    // Submits the search box (on Enter). False when nothing was sent.
    bool submit_search();
    // "Clear log data": empties both lists, facets, findings and timeline;
    // when the worker holds their locks, again in the next frame.
    void clear_log_data();
    void run_saved_search(const SavedSearch& saved);
    void apply_custom_column_action(CustomColumnAction action);
    // The toolbar, drawn while the read lock of the shown list is held.
    void show_toolbar(AppCtx& ctx, ToolbarRequests& requests);
    // The body of the "Select columns" menu.
    void show_column_chooser(AppCtx& ctx, ToolbarRequests& requests);
    // Keys while the pointer is over the view; may set `scroll`.
    void keyboard_navigation(AppCtx& ctx, std::optional<ScrollRequest>& scroll);
    // New failures of the streams as error toasts; the text to show instead
    // of the spinner while every stream fails and none delivered a line.
    std::optional<std::string> poll_stream_status(AppCtx& ctx);

    DetailLogView detail_;
    LogDataTable table_;
    chan::Sender<LogViewMsg> sender_;
    std::string title_text_;
    std::string search_text_;
    std::vector<ColumnDef> columns_;
    std::string saved_search_filter_;
    BookmarksView bookmarks_;
    bool bookmarks_open_ = false;
    std::optional<RowAction> bookmark_request_;
    std::optional<LoadPodsData> load_pods_;
    // The chooser's working copy of the columns while its menu is open.
    std::optional<std::vector<ColumnDef>> column_choice_;
    ExtractCustomColumnsView column_editor_;
    FindingsView findings_;
    // The row action of a findings table in the last frame, taken in the next.
    std::optional<RowAction> findings_request_;
    Subscription subscription_;
    std::unordered_set<LogColumn> hidden_columns_;
    std::optional<LogStreamData> stream_;
    // The rows the table showed first and last in the last frame.
    std::size_t first_row_ = 0;
    std::size_t last_row_ = 0;
    std::uint64_t view_number_ = 0;
    bool stick_to_bottom_ = true;
    bool show_timeline_ = false;
    // A "Clear log data" that found the lists busy; retried every frame.
    bool clear_pending_ = false;
    SearchMode search_mode_ = SearchMode::CaseInsensitive;
    // This frame's line request: the bookmarks' first, else the findings'.
    std::optional<RowAction> line_request_;
    LogType log_type_;
    std::size_t stream_errors_shown_ = 0;
    bool focus_search_ = false;
    bool search_active_ = false;

    // Tests age the row highlight, which otherwise runs for six seconds.
    friend struct LogViewTestPeer;
};
