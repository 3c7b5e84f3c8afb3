#include "logs/facet_filters.h"

#include "logs/log_data.h"

void FacetFilters::clear_inactive() {
    for (auto it = filters.begin(); it != filters.end();) {
        auto& values = it->second;
        std::erase_if(values, [](const auto& v) { return !v.second; });
        if (values.empty())
            it = filters.erase(it);
        else
            ++it;
    }
}

bool FacetFilters::matches(const LogData& line) const {
    if (total == 0) return true;
    if (filters.empty()) return false;
    auto fields = line.fields();
    // The maps are keyed by owned strings: one scratch key per thread, so
    // testing a line allocates nothing.
    thread_local std::string key;
    for (const auto& [column, values] : filters) {
        const auto value = fields.get(column);
        if (!value) return false;
        key.assign(*value);
        if (!values.contains(key)) return false;
    }
    return true;
}
