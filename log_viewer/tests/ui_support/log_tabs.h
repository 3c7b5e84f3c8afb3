#pragma once
// The log views of the tab tree, for tests and benchmarks that drive the
// whole application.
#include "views/log_main_view.h"
#include "views/log_view.h"
#include "views/log_view_wrapper.h"

// Lines in a view's list of all lines (also while filters are on); 0 before
// it has a stream.
inline std::size_t row_count(const LogView& view) {
    const auto& stream = view.stream();
    if (!stream || !stream->logs) return 0;
    return stream->logs->read()->size();
}

// The log view of the first tab (in tile order), if there is one.
inline LogView* first_log_view(LogMainView& main) {
    for (tiles::TileId id : main.tree.tiles.ids())
        if (LogPane* pane = main.tree.tiles.get_pane(id))
            if (auto* wrapper = dynamic_cast<LogViewWrapper*>(pane->view.get())) return wrapper->log_view.get();
    return nullptr;
}
