#pragma once
// The active searches of a log view: their chips in the toolbar and one
// findings window per search (rename, recolour, re-query, remove, add to the
// saved searches, and a table of the matching lines). UI thread only.
// Log target "pelnora::findings_view".
//
// Locks: the SearchSvc read lock while drawing, a search's own lock only for
// copying its name and colour; changes are applied after the SearchSvc read
// lock is released (a search's lock for name and colour, the SearchSvc write
// lock for posting). Posts never wait for channel space (SearchSvc::post).
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "base/uuid.h"
#include "components/log_data_table.h"
#include "components/util.h"
#include "logs/log_data.h"
#include "logs/search_svc.h"
#include "platform/toasts.h"
#include "settings/color.h"
#include "settings/log_column.h"

// The findings window of one search; its edit buffers keep what the user
// typed and are not refreshed from the search after creation.
struct WndState {
    std::string name;
    std::string query;
    // The query text last applied from this window.
    std::string applied_query;
    // The window's ImGui id, derived from the search id.
    ImGuiID id = 0;
    Color32 color;
    bool open = false;

    // A new state from the search's current look: closed.
    static WndState create(const Search& search, const SearchLook& look);
};

// What the user asked for in the findings windows in one frame.
struct FindingsReport {
    std::shared_ptr<Search> save;         // "Add to saved searches"
    std::optional<RowAction> row_action;  // of a findings table
};

class FindingsView {
public:
    // Replaces the SearchSvc handle (null: none).
    void set_data(SharedSearchSvc svc);

    // The chips of the searches that have findings, in the current layout.
    // A click selects a search and opens its window only; a middle click
    // removes the search.
    void show_search_list();

    // One window per search with findings; returns what the user asked for
    // in them this frame. A query that does not compile is reported in `toasts`.
    FindingsReport show(const std::vector<ColumnDef>& columns, Toasts& toasts);

    // Window title: the search's name shown whole ('#' runs kept from ImGui's
    // "##" rule), the id after "###" from the search id.
    static std::string window_title(const std::string& name, const Uuid& id);
    // The part of the title that makes the window's id.
    static std::string window_id_text(const Uuid& id);

    // One entry per search that ever had a findings window; never removed.
    std::unordered_map<Uuid, WndState> windows;
    Uuid selected;  // nil: none
    SharedSearchSvc search_svc;

private:
    // Default geometry, computed once when the view first draws a window.
    std::optional<util::WndPos> wnd_pos_;
};
