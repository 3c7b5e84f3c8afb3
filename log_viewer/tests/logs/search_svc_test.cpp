/*
 * Checks how SearchSvc handles searches and their findings. Construction gives each starting
 * search an empty findings list, and findings are looked up by search id rather than by object.
 * search() compiles a query, posts the resulting Search to the worker channel as AddSearch, and
 * takes its colour from the process-wide color_util::COLORS cache unless one is passed in. A query
 * that does not compile returns an error and posts nothing. add_search_with_findings replaces the
 * list stored under an existing id.
 */
#include <gtest/gtest.h>

#include "harness.h"
#include "logs/search_svc.h"
#include "settings/color_util.h"

using namespace pipeline_test;

namespace {

// Returns null when the channel is empty or the next message is not AddSearch, so callers that
// assert on the result catch a missing post.
std::shared_ptr<Search> posted_search(WorkerReceiver& rx) {
    auto msg = rx.try_recv();
    if (!msg) return nullptr;
    auto* add = std::get_if<WorkerMsg::AddSearch>(&msg->msg);
    return add ? add->search : nullptr;
}

}  // namespace

TEST(SearchService, NewGivesEachSearchAnEmptyFindingsList) {
    auto a = make_search("a"), b = make_search("b");
    SearchSvc svc({a, b}, WorkerSender{});
    EXPECT_EQ(svc.searches, (std::vector<std::shared_ptr<Search>>{a, b}));
    EXPECT_TRUE(svc.findings.at(a).empty());
    EXPECT_TRUE(svc.findings.at(b).empty());
    EXPECT_TRUE(svc.timeline.counts.empty());
    EXPECT_FALSE(svc.show_facets);
    EXPECT_FALSE(svc.filters_active);
    // A Search with the same id addresses the same entry.
    Search twin(regex("zzz"), a->id, "other", SEARCH_ICON, Color32{});
    EXPECT_NE(svc.findings_of(std::make_shared<Search>(regex("zzz"), a->id, "other", SEARCH_ICON, Color32{})), nullptr);
}

TEST(SearchService, SearchColoursComeFromTheSharedCache) {
    auto [tx, rx] = chan::make_channel<WorkerMsg>(16);
    SearchSvc one({}, tx), two({}, tx);
    // The random suffix keeps the query new to the colour cache, which outlives each test.
    const std::string query = "colour-cache-" + Uuid::new_v4().to_string();

    ASSERT_TRUE(one.search(std::nullopt, "n1", query, std::nullopt).ok());
    auto first = posted_search(rx);
    ASSERT_TRUE(two.search(std::nullopt, "n2", query, std::nullopt).ok());
    auto second = posted_search(rx);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->color(), second->color());  // same query, other tab: same colour
    EXPECT_EQ(first->color().a, 255);
    EXPECT_EQ(first->icon(), U'\u23FA');
    EXPECT_NE(first->id, second->id);

    // An explicit colour leaves the cache alone.
    const std::string fresh = "explicit-" + Uuid::new_v4().to_string();
    const Color32 red = Color32::from_rgb(255, 0, 0);
    const Uuid keep = Uuid::new_v4();
    ASSERT_TRUE(one.search(keep, "n3", fresh, red).ok());
    auto explicit_one = posted_search(rx);
    EXPECT_EQ(explicit_one->color(), red);
    EXPECT_EQ(explicit_one->id, keep);
    // An explicit colour skips the cache entirely; the later call without a colour is what inserts
    // the query.
    EXPECT_FALSE(color_util::COLORS().read()->contains(fresh));
    ASSERT_TRUE(one.search(std::nullopt, "n4", fresh, std::nullopt).ok());
    EXPECT_TRUE(color_util::COLORS().read()->contains(fresh));
    EXPECT_EQ(posted_search(rx)->color(), color_util::COLORS().read()->at(fresh));
}

TEST(SearchService, ABadQueryPostsNothing) {
    auto [tx, rx] = chan::make_channel<WorkerMsg>(16);
    SearchSvc svc({}, tx);
    // The unbalanced parenthesis makes the regex fail to compile. The unique suffix lets the check
    // at the end look for this query alone.
    const std::string bad = "bad(" + Uuid::new_v4().to_string();
    auto r = svc.search(std::nullopt, "n", bad, std::nullopt);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_EQ(rx.len(), 0u);
    EXPECT_FALSE(color_util::COLORS().read()->contains(bad));
}

TEST(SearchService, AddSearchWithFindingsReplacesTheList) {
    auto s = make_search("x");
    SearchSvc svc({}, WorkerSender{});
    auto l1 = LogData::make(std::nullopt, "x", std::nullopt, nullptr);
    auto l2 = LogData::make(std::nullopt, "x", std::nullopt, nullptr);
    svc.add_search_with_findings(s, {l1.get()});
    // This is a distinct object with the same id as s, so it lands on the same findings entry: the
    // count stays 1 and {l1} becomes {l2}, while searches still grows by one.
    svc.add_search_with_findings(std::make_shared<Search>(regex("x"), s->id, "twin", SEARCH_ICON, Color32{}), {l2.get()});
    EXPECT_EQ(svc.findings.size(), 1u);
    EXPECT_EQ(*svc.findings_of(s), FindingList{l2.get()});
    EXPECT_EQ(svc.searches.size(), 2u);
}
