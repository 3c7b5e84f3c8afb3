/*
 * Tests FacetFilters::matches, where a total of 0 lets every line pass. Otherwise a line must
 * match in every column, with its value equal (case included) to one of that column's listed
 * values. It also tests clear_inactive, which drops values flagged false and columns left empty,
 * and clone, whose copy shares no maps with the original. Lines come from a helper that sets the
 * pod matched under the "Pod" column plus optional fields.
 */
#include <gtest/gtest.h>

#include "logs/facet_filters.h"
#include "logs/log_data.h"
#include "support/line_changes.h"

namespace {

// Every line has text "x" and container "c"; extra fields are added one by one through set_field.
LogDataPtr line(const std::string& pod, std::vector<std::pair<std::string, std::string>> fields = {}) {
    auto l = LogData::make(std::nullopt, "x", std::nullopt, std::make_shared<const StreamFields>(StreamFields{pod, "c"}));
    for (const auto& [k, v] : fields) set_field(*l, k, v);
    return l;
}

// total is stored as given, not derived from f, so cases can pair an empty map with a nonzero
// total.
FacetFilters filters(std::unordered_map<std::string, std::unordered_map<std::string, bool>> f, std::uint16_t total) {
    FacetFilters out;
    out.filters = std::move(f);
    out.total = total;
    return out;
}

}  // namespace

TEST(FacetFilter, Matches) {
    auto pod_a_error = line("a", {{"level", "ERROR"}});
    auto pod_a_warn = line("a", {{"level", "WARN"}});
    auto pod_a_info = line("a", {{"level", "INFO"}});
    auto pod_b_error = line("b", {{"level", "ERROR"}});
    auto pod_a_plain = line("a");
    auto pod_a_case = line("a", {{"level", "Error"}});
    auto both = filters({{"Pod", {{"a", true}}}, {"level", {{"ERROR", true}, {"WARN", true}}}}, 3);
    struct Case {
        const char* what;
        const FacetFilters& f;
        const LogDataPtr& l;
        bool want;
    };
    // With total 0 even a filter on pod "zzz" lets pod b through.
    const FacetFilters none = filters({{"Pod", {{"zzz", true}}}}, 0);
    // With a nonzero total but no columns, and likewise with a column listing no values, no line
    // passes.
    const FacetFilters empty_active = filters({}, 2);
    const FacetFilters empty_column = filters({{"Pod", {}}}, 1);
    const std::vector<Case> cases = {
        {"total 0 lets everything pass", none, pod_b_error, true},
        {"AND across columns, OR within", both, pod_a_error, true},
        {"second value of a column", both, pod_a_warn, true},
        {"value not listed", both, pod_a_info, false},
        {"other pod", both, pod_b_error, false},
        {"missing field", both, pod_a_plain, false},
        {"case matters", both, pod_a_case, false},
        {"no columns but total set", empty_active, pod_a_error, false},
        {"column without values", empty_column, pod_a_error, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.f.matches(*c.l), c.want) << c.what;
}

TEST(FacetFilter, ClearInactiveAndCopies) {
    // clear_inactive drops pod "b" (flag false) and the whole "level" column, whose only value is
    // false. counts and total are left unchanged.
    auto f = filters({{"Pod", {{"a", true}, {"b", false}}}, {"level", {{"X", false}}}}, 1);
    f.counts = {{"Pod", 1}, {"level", 0}};
    // Flags are not read by matches: before the clean-up pod b passes too.
    EXPECT_TRUE(filters({{"Pod", {{"a", true}, {"b", false}}}}, 1).matches(*line("b")));
    // The clone is taken before the clean-up and still holds "b" afterwards.
    FacetFilters copy = f.clone();
    f.clear_inactive();
    EXPECT_TRUE(f.matches(*line("a")));
    EXPECT_FALSE(f.matches(*line("b")));
    EXPECT_FALSE(f.filters.contains("level"));
    EXPECT_EQ(f.counts.at("level"), 0);
    EXPECT_EQ(f.total, 1);
    // The copy made before is independent.
    EXPECT_TRUE(copy.filters.at("Pod").contains("b"));
    // Writing through the copy leaves the original's flag for "a" true.
    copy.filters["Pod"]["a"] = false;
    EXPECT_TRUE(f.filters.at("Pod").at("a"));
}
