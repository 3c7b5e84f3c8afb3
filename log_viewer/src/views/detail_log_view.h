#pragma once
// The details pane of a log view: the "Log Details" window with the text of
// the chosen line and of the lines after it, loaded 100 at a time as the user
// scrolls to the end of it.
//
// UI thread only. Every call that takes `rows` expects the caller to hold the
// read lock of that list (the list the log table shows) for the whole call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "components/util.h"
#include "logs/log_data.h"
#include "settings/log_column.h"

class DetailLogView {
public:
    // Lines added to the text per step.
    static constexpr std::uint32_t LINE_STEP = 100;

    // A closed pane with nothing chosen; its window id comes from a fresh UUID.
    explicit DetailLogView(LogType log_type);

    // Row index in the shown list; none until a line is chosen.
    std::optional<std::size_t> selected_row;
    // The chosen line itself: lines inserted above it (late pod lines) move
    // it down the list, and its row is found again by it. Null when the row
    // was set without one; the row index alone then counts.
    LogDataPtr selected_line;
    // The pane's text; none until the first choice (no window is drawn then).
    std::optional<std::string> text;
    // Widget id of the window, unique per view.
    std::string id;
    // Default geometry, computed once when the log view first reaches the window.
    std::optional<util::WndPos> wnd_pos;
    // Number of lines the text covers.
    std::uint32_t line_count = LINE_STEP;
    // The scroll area returns to its top at the next draw.
    bool scroll_to_top = false;
    bool open = false;
    bool show_pod = false;
    bool show_container = false;
    bool show_timestamp = false;
    LogType log_type;

    // Rebuilds `text` from `rows`: line_count lines from selected_row on
    // (those past the end are skipped). Nothing without a selected row.
    void set_detail_log_data(std::span<const LogDataPtr> rows);

    // A line was chosen: selects `row`, resets the line count, opens the
    // window at its top and rebuilds the text.
    void select_row(std::size_t row, std::span<const LogDataPtr> rows);

    // "Log Details" with this pane's id after "###", so every view has its own window.
    std::string window_title() const;

    // The whole window, as the log view draws it every frame: computes the
    // default geometry once (1000 x 400 centred on the screen), then, while
    // there is a text and the window is open, closes it when Escape was
    // pressed in this frame or draws it with its body, and rebuilds the text
    // when the body asked for it.
    void show_window(std::span<const LogDataPtr> rows, bool escape_pressed);

    // The body inside the window; sets `rebuild` when the text must be rebuilt
    // (an option changed, or the "Loading" label came into view).
    void show_body(std::span<const LogDataPtr> rows, bool& rebuild);

private:
    // The row of the chosen line in `rows`, updating selected_row; none when
    // nothing is chosen or the line is not in the list (filtered out, or the
    // list was cleared). Costs one comparison while the line stays put.
    std::optional<std::size_t> chosen_row(std::span<const LogDataPtr> rows);

    // Bumped at every rebuild: part of the text field's id, so a field the
    // user is editing shows the new text instead of its own buffer.
    std::uint32_t generation_ = 0;
    // The chosen line was not found in the list: no more searches until the
    // next choice.
    bool line_lost_ = false;
};
