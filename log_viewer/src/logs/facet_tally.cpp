/*
 * reset sizes one count map and one last-value cache per column. merge_from folds another tally's
 * counts in by column index. add_to copies the counts into the shared table as owned string keys
 * under each column's name.
 */
#include "logs/facet_tally.h"

void FacetTally::reset(const std::set<std::string>* columns) {
    columns_ = columns;
    counts_.clear();
    last_.clear();
    if (!columns) return;
    counts_.resize(columns->size());
    last_.assign(columns->size(), Last{});
}

void FacetTally::merge_from(const FacetTally& other) {
    for (std::size_t k = 0; k < counts_.size() && k < other.counts_.size(); ++k)
        for (const auto& [value, n] : other.counts_[k]) counts_[k][value] += n;
}

void FacetTally::add_to(FacetData& facets) const {
    if (!columns_) return;
    std::string key;
    std::size_t k = 0;
    for (const auto& column : *columns_) {
        if (!counts_[k].empty()) {
            auto& values = facets.columns[column];
            for (const auto& [value, n] : counts_[k]) {
                key.assign(value);
                values.try_emplace(key, 0).first->second += n;
            }
        }
        ++k;
    }
}
