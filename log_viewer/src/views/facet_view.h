#pragma once
// The facet pane of a log tab: per facet column a table of the distinct
// values with their line counts. Ticking values builds the tab's
// FacetFilters, which the stream worker gets a copy of after every change.
// UI thread only; the counts are read under the SearchSvc read lock and,
// inside it, the read lock of the facet counts.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "logs/facet_filters.h"
#include "logs/search_svc.h"
#include "settings/config.h"
#include "views/app_view.h"
#include "views/log_view_types.h"

// Sort state of one facet table: column 0 is the value, 1 the count.
struct FacetSort {
    bool ascending = false;
    std::uint8_t column = 0;

    bool operator==(const FacetSort&) const = default;
};

// One row of a facet table: a value and its number of lines.
using FacetValue = std::pair<std::string, std::uint32_t>;

class FacetView : public AppView {
public:
    explicit FacetView(chan::Receiver<LogViewMsg> receiver);

    // The pane; the context is not used.
    // Takes at most one message of the log view; called every frame, whether
    // the pane is shown or not.
    void take_messages();
    void show(AppCtx& ctx) override;
    std::string title() const override { return "Facets"; }
    // Replaces the tab's search service (null: the pane shows no tables).
    void set_search(SharedSearchSvc svc) { search_svc = std::move(svc); }

    // One header cell: the title as a sort button, the direction icon when
    // this cell is the sorted one, and a filter box when `filter` is given.
    static void column_header(FacetSort& sort, int index, const std::string& title, std::string* filter);
    // Width of the value column for an available width W: W - fmod(65, W);
    // 0 when W is not a positive finite number.
    static float value_column_width(float available);

    // The rows of one table: the values whose lower-cased text contains the
    // lower-cased filter, stably sorted as `sort` says (equal keys keep
    // ascending value order).
    static std::vector<FacetValue> visible_values(const std::map<std::string, std::uint32_t>& values,
                                                  const std::string& filter, FacetSort sort);
    // Key -> display name of the set's facet columns: Custom columns whose
    // facet flag is present and true; a later column with the same key wins.
    static std::unordered_map<std::string, std::string> facet_column_names(const CustomColumnConfig& config);
    // Stores `checked` as the value's flag and keeps the counters in step.
    // Storing the state a value already has changes no counter.
    static void toggle_value(FacetFilters& filters, const std::string& key, const std::string& value, bool checked);
    // Drops the column's selection and lowers the total by its checked values.
    static void clear_column(FacetFilters& filters, const std::string& key);
    // Drops the selection of every column that is not one of `facet_columns`;
    // true when something was dropped.
    static bool keep_columns(FacetFilters& filters, const std::set<std::string>& facet_columns);
    // Whether the column has checked values (its counter exists and is not 0).
    static bool has_active_filters(const FacetFilters& filters, const std::string& key);
    static bool is_checked(const FacetFilters& filters, const std::string& key, const std::string& value);

    chan::Receiver<LogViewMsg> receiver;
    FacetFilters facet_filters;
    std::unordered_map<std::string, std::string> filter_texts;
    std::unordered_map<std::string, std::string> column_names;
    std::unordered_map<std::string, FacetSort> sort_states;
    SharedSearchSvc search_svc;

private:
    // One facet table; true when the selection changed.
    bool show_table(const std::string& key, const std::map<std::string, std::uint32_t>& values, float value_width);
};
