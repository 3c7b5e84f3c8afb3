#pragma once
// The saved-searches popup of the log toolbar (list, filter, edit, delete
// and run the saved searches of the settings) and the log view's step that
// adds an active search to them. UI thread only.
#include <optional>
#include <string>
#include <string_view>

#include "logs/log_data.h"
#include "settings/config.h"
#include "views/app_view.h"

struct SavedSearchesView {
    // The popup body, drawn inside the toolbar's "Saved searches" menu.
    // Edits go straight into ctx.config's saved searches; a deleted row goes
    // in the same frame. Returns a copy of the search whose "Search" was
    // clicked.
    static std::optional<SavedSearch> show(std::string& filter, AppCtx& ctx);

    // Whether a saved search named `name` is listed under `filter`: the
    // lower-cased name contains the lower-cased filter (util::to_lower;
    // empty: all). Lower-casing is idempotent, so a filter lowered once per
    // frame may be passed as it is.
    static bool matches_filter(std::string_view name, std::string_view filter);
};

// A new saved search from `search` (fresh id, not default, not editing),
// the toast "Added to saved searches", appended to ctx.config. A second call
// for the same search adds a second record.
void add_to_saved_searches(AppCtx& ctx, const Search& search);
