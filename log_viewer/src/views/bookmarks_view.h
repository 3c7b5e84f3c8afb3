#pragma once
// The bookmarks of a log view and its "Bookmarks" window: a table over the
// marked lines, in the order they were marked.
//
// Bookmarks hold shared references, so a marked line outlives the list it
// came from (a cleared log keeps its bookmarks). UI thread only.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/uuid.h"
#include "components/log_data_table.h"
#include "components/util.h"
#include "logs/log_data.h"
#include "settings/log_column.h"

// What the user did in the bookmarks window in one frame.
struct BookmarksReport {
    std::optional<RowAction> row_action;  // of the window's table
    LogDataPtr toggle;                    // "Delete bookmark" was clicked on this line
};

class BookmarksView {
public:
    // No bookmarks; the window id comes from a fresh UUID.
    BookmarksView();

    // The marked lines, in the order they were marked.
    std::vector<LogDataPtr> lines;
    // Ids of `lines`: an id is here exactly when a line with it is in `lines`, once.
    std::unordered_set<Uuid> ids;
    // Default geometry, computed once when the log view first draws the window.
    std::optional<util::WndPos> wnd_pos;

    // Marks `line`, or unmarks it when its id is already marked. A null line
    // is ignored.
    void toogle_bookmark(LogDataPtr line);
    bool is_bookmarked(const Uuid& id) const { return ids.count(id) != 0; }

    // "Bookmarks" with this store's id after "###", so every view has its own window.
    std::string window_title() const;

    // The window, 900 x 400 at the bottom right of the current window's
    // available region by default, shown while `open` (its close button
    // clears it). Returns what the user did in it this frame; the caller
    // toggles the reported line afterwards.
    BookmarksReport show_window(bool& open, const std::vector<ColumnDef>& columns);

    // The body inside the window: a hint without bookmarks, else a table
    // built for this draw (sticking to the bottom, with "Delete bookmark").
    BookmarksReport show_body(const std::vector<ColumnDef>& columns);

private:
    std::string id_;
};
