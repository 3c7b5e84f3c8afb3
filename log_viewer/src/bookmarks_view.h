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
#include "logs/log_data.h"
#include "settings/log_column.h"
#include "util.h"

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
    // clears it). Its table's row action goes to `row_action`, a line whose
    // "Delete bookmark" was clicked to `toggle`; both are left untouched
    // when the user did nothing. The caller toggles `toggle` afterwards.
    void show_window(bool& open, const std::vector<ColumnDef>& columns, std::optional<RowAction>& row_action,
                     LogDataPtr& toggle);

    // The body inside the window: a hint without bookmarks, else a table
    // built for this draw (sticking to the bottom, with "Delete bookmark").
    void show_body(const std::vector<ColumnDef>& columns, std::optional<RowAction>& row_action, LogDataPtr& toggle);

private:
    std::string id_;
};
