#pragma once
// What a log view exchanges: with the facet view of its tab (LogViewMsg),
// and between its toolbar and itself (the search mode, the choice of the
// "Custom columns" submenu, the requests of a frame). A header of its own,
// so the facet view does not depend on the log view.
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "settings/config.h"

enum class SearchMode { CaseInsensitive = 0, Regex = 1 };

// From a log view to the facet view of its tab.
struct LogViewMsg {
    struct ColumnConfigChanged {
        CustomColumnConfig config;
        // The keys the worker now counts as facets (the set's facet columns
        // of this view's log type).
        std::set<std::string> facet_columns;
    };
    std::variant<ColumnConfigChanged> value;
};

// The choice of the toolbar's "Custom columns" submenu.
struct CustomColumnAction {
    struct Edit {
        std::string key;
        CustomColumnConfig set;
    };
    struct Apply {
        CustomColumnConfig set;
    };
    std::variant<Edit, Apply> value;
};

// The toolbar's requests of one frame, acted upon after the content is drawn.
struct ToolbarRequests {
    bool clear = false;
    std::optional<CustomColumnAction> column_action;
    std::optional<SavedSearch> run_search;
};
