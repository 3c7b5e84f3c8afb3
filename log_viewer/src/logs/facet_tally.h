#pragma once
// Facet values of a group of lines, counted apart from a tab's shared table
// (SearchSvc::facets) and added to it once, so that the threads of a run or
// a pass count without its lock. Values are views into the lines' fields:
// the lines must stay alive and their fields unchanged until the tally is
// added, merged or reset. One thread at a time.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logs/log_data.h"
#include "logs/search_svc.h"

class FacetTally {
public:
    // Counts the fields named in `columns` (none without), which must
    // outlive the tally.
    explicit FacetTally(const std::set<std::string>* columns = nullptr) { reset(columns); }

    void reset(const std::set<std::string>* columns);
    bool active() const { return columns_ != nullptr; }

    // Once per line; the line's values of the columns are counted.
    void count(const LogData& line) {
        if (!columns_) return;
        auto fields = line.fields();
        std::size_t k = 0;
        for (const auto& column : *columns_) {
            const auto value = fields.get(column);
            if (value) {
                // Lines of one stream share their Pod and Container strings.
                Last& last = last_[k];
                if (value->data() != last.value.data() || value->size() != last.value.size()) {
                    last.value = *value;
                    last.count = &counts_[k][*value];
                }
                ++*last.count;
            }
            ++k;
        }
    }

    // Adds the counts of a tally of the same columns.
    void merge_from(const FacetTally& other);
    // Adds the counts to the shared table (the caller holds its write lock).
    void add_to(FacetData& facets) const;

private:
    struct Last {
        std::string_view value;
        std::uint32_t* count = nullptr;
    };
    const std::set<std::string>* columns_ = nullptr;
    std::vector<std::unordered_map<std::string_view, std::uint32_t>> counts_;  // per column, in set order
    std::vector<Last> last_;
};
