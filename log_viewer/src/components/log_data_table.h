#pragma once
// The virtual table of log lines used by the log view, the bookmarks window
// and the findings windows.
//
// The table keeps its own vertical scroll state as a row index (in ImGui's
// storage of its child window, so a table rebuilt every frame keeps its
// place) and draws its own scrollbar: ImGui's float layout cannot address
// rows beyond about 800 thousand. Only the visible rows are touched, so a
// frame costs the same for 100 lines and for 10 million.
//
// It reports what the user did through optional fields that the owner reads
// and clears after drawing; it never clears them itself. Log text, names and
// values are drawn as plain text: never format strings, never ImGui ids.
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/uuid.h"
#include "logs/log_data.h"
#include "settings/color.h"
#include "settings/log_column.h"

struct ImFont;

// A request of a row's buttons or text cells, with the line's id.
struct RowAction {
    enum class Kind { ShowInLog, Select };
    Kind kind = Kind::Select;
    Uuid id;

    static RowAction show_in_log(Uuid id) { return {Kind::ShowInLog, id}; }
    static RowAction select(Uuid id) { return {Kind::Select, id}; }
    bool operator==(const RowAction&) const = default;
};

// A choice of a text cell's context menu, with the row's line.
struct ContextMenuAction {
    enum class Kind { ConfigureCustomColumns };
    Kind kind = Kind::ConfigureCustomColumns;
    LogDataPtr line;

    static ContextMenuAction configure_custom_columns(LogDataPtr line) {
        return {Kind::ConfigureCustomColumns, std::move(line)};
    }
};

// Bring `row` to the top of the table; with `highlight`, also highlight it
// (a highlighted row already in view is not moved).
struct ScrollRequest {
    std::size_t row = 0;
    bool highlight = false;
};

// A cell's text in runs of one colour each. `text` is borrowed: it must
// outlive the layout.
struct TextLayout {
    struct Run {
        std::size_t start = 0;
        std::size_t end = 0;
        Color32 color;
        Color32 background;  // alpha 0: none
    };
    std::string_view text;
    std::vector<Run> runs;

    std::string_view run_text(const Run& r) const { return text.substr(r.start, r.end - r.start); }
};

class LogDataTable {
public:
    using Clock = std::chrono::steady_clock;

    // Set when a text cell is clicked.
    std::optional<std::size_t> selected_row;
    // The first row drawn during the last draw (none for an empty list).
    std::optional<std::size_t> first_visible_row;
    std::size_t highlight_row = 0;
    // None: no highlight runs. It ends in the first frame more than 5 whole
    // seconds after this.
    std::optional<Clock::time_point> highlight_start;
    // Written by the owner before a draw; the table does not clear it.
    std::optional<ScrollRequest> scroll_to_row;
    // The largest row index drawn during the last draw (0 before any).
    std::size_t last_visible_row = 0;
    std::optional<ContextMenuAction> context_menu_action;
    // A line-number click (with show_bookmarks) or "Delete bookmark"; null: none.
    LogDataPtr clicked_line;
    bool stick_to_bottom = true;
    bool scroll_to_end = false;
    bool reset_widths = false;
    bool highlight_matches = false;
    bool show_bookmarks = false;
    bool allow_delete = false;
    std::optional<RowAction> row_action;

    // Draws `rows` (row i shows rows[i]) with the visible `columns` that are
    // not in `hidden`, filling the available region of the current window.
    // `bookmarks` holds the ids of bookmarked lines. The owner holds the
    // list's read lock for the whole call.
    void show(std::span<const LogDataPtr> rows, const std::vector<ColumnDef>& columns,
              const std::unordered_set<LogColumn>* hidden = nullptr,
              const std::unordered_set<Uuid>* bookmarks = nullptr);
    // The same for lines it does not share (the findings of a search): a
    // click on such a line's number or its "Configure custom columns" menu
    // reports nothing.
    void show(std::span<const LogData* const> rows, const std::vector<ColumnDef>& columns,
              const std::unordered_set<LogColumn>* hidden = nullptr,
              const std::unordered_set<Uuid>* bookmarks = nullptr);

    // Whether the row highlight runs and covers `row`.
    bool is_highlighted(std::size_t row) const { return highlight_start && highlight_row == row; }
    // While a highlight runs: how long until the first frame that ends it,
    // so an idle window can be asked for that frame.
    std::optional<std::chrono::milliseconds> highlight_ends_in() const;

    // The runs of a text cell: search matches on their search colours (with
    // a text colour chosen for contrast), the rest in `text_color`. `column`
    // names the field (none: the content).
    TextLayout highlight_search_text(std::string_view text, std::size_t row, const LogData& line, Color32 text_color,
                                     std::optional<std::string_view> column, bool fall_back) const;
    // The whole text in `text_color`, on the highlight background while the
    // row highlight covers `row`.
    TextLayout highlight_selected_row(std::size_t row, std::string_view text, Color32 text_color) const;
    // Draws `layout` as a frameless button filling the cell: a click selects
    // the row, a secondary click opens the "Configure custom columns" menu.
    void detail_view_click_handler(std::size_t row, const Uuid& line_id, const TextLayout& layout,
                                   const LogDataPtr& line);
    // The grey search marker of a line that matches no live search.
    void no_highlighter_icon(float size);

    // The text colour for a match on `background`: white or black, whichever
    // contrasts more (black against grey 160 decides), cached process-wide.
    static Color32 text_color_on(Color32 background);

    // Row pitch of a table drawn with the current style: 18 + item spacing.
    static float row_pitch();
    // Header row height: the heading text size.
    static float header_height();

private:
    struct Frame;  // per-draw values shared by the cell builders
    struct Rows;   // the rows of one draw, shared or not
    void show_rows(const Rows& rows, const std::vector<ColumnDef>& columns, const std::unordered_set<LogColumn>* hidden,
                   const std::unordered_set<Uuid>* bookmarks);
    // `shared` is the line's shared pointer, or empty for a line not shared.
    void draw_cell(Frame& f, std::size_t row, const LogData* line, const LogDataPtr& shared, const ColumnDef& col,
                   int col_index);
    float draw_layout(const TextLayout& layout, float x, float y_top, float max_x, bool* truncated) const;

    // Per-draw values, valid during show().
    float pitch_ = 18.0f;
    bool dark_ = true;
    ImFont* mono_ = nullptr;
    float mono_size_ = 13.0f;
};
