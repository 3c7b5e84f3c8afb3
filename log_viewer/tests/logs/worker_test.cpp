#include <gtest/gtest.h>

#include <algorithm>

#include "base/log.h"
#include "harness.h"
#include "logs/log_processor.h"
#include "support/line_changes.h"

using namespace pipeline_test;

namespace {

std::string at(int second, const std::string& text, int nanos = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "2024-01-02T03:04:%02d.%09dZ ", second, nanos);
    return buf + text;
}

FacetFilters pod_filter(std::unordered_map<std::string, bool> values) {
    FacetFilters f;
    std::uint16_t active = 0;
    for (auto& [k, v] : values) active += v ? 1 : 0;
    f.filters["Pod"] = std::move(values);
    f.counts["Pod"] = active;
    f.total = active;
    return f;
}

}  // namespace

TEST(Worker, KeepsLinesOrderedByTimestampInArrivalOrderForTies) {
    Tab tab;
    tab.line("p", "c", "early without time 1");
    tab.line("p", "c", "early without time 2");
    tab.line("p", "c", at(5, "t5 first"));
    tab.line("p", "c", at(3, "t3"));
    tab.line("p", "c", at(5, "t5 second"));
    tab.line("p", "c", "continuation of t5");  // inherits t5, goes after every t5 line
    tab.line("p", "c", at(1, "t1"));
    tab.line("p", "c", at(9, "t9"));
    tab.line("p", "c", at(5, "t5 third"));
    ASSERT_TRUE(tab.wait_size(9));
    EXPECT_EQ(tab.contents(), (std::vector<std::string>{"early without time 1", "early without time 2", "t1", "t3",
                                                        "t5 first", "t5 second", "continuation of t5", "t5 third",
                                                        "t9"}));
}

// Late lines of one batch are merged in at once; the result must be the one
// of inserting each line in arrival order after every line with its time.
TEST(Worker, LateLinesOfABatchLandWhereOneByOneInsertionPutsThem) {
    Tab tab({}, true, WORKER_CHANNEL_CAPACITY, /*start=*/false);
    std::vector<std::pair<int, std::string>> want;  // (second, text) in list order
    auto send = [&](int second, int k) {
        const std::string text = "line " + std::to_string(k);
        tab.line("p", "c", at(second, text));
        const auto pos = std::upper_bound(want.begin(), want.end(), second,
                                          [](int s, const std::pair<int, std::string>& e) { return s < e.first; });
        want.insert(pos, {second, text});
    };
    // Mostly rising times with late lines and many ties, first in one batch,
    // then in whatever batches the running worker makes.
    unsigned seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    int k = 0;
    for (; k < 3000; ++k) send(next() % 4 == 0 ? static_cast<int>(next() % 30) : 10 + k / 150, k);
    tab.run();
    for (; k < 6000; ++k) send(next() % 4 == 0 ? static_cast<int>(next() % 59) : 20 + (k - 3000) / 150, k);
    ASSERT_TRUE(tab.wait_size(6000));
    std::vector<std::string> texts;
    for (auto& [second, text] : want) texts.push_back(text);
    EXPECT_EQ(tab.contents(), texts);
}

TEST(Worker, PodTabsCountPodAndContainerFileTabsNothingUntilColumnsArrive) {
    {
        Tab pods({}, true);
        pods.line("web-1", "app", "x");
        pods.line("web-2", "app", "y");
        ASSERT_TRUE(pods.wait_size(2));
        pods.sync();
        auto svc = pods.svc->read();
        auto f = svc->facets.read();
        EXPECT_EQ(f->columns.at("Pod"), (std::map<std::string, std::uint32_t>{{"web-1", 1}, {"web-2", 1}}));
        EXPECT_EQ(f->columns.at("Container"), (std::map<std::string, std::uint32_t>{{"app", 2}}));
    }
    Tab file({}, false);
    file.line("", "", "level=INFO a");
    file.line("", "", "level=WARN b");
    ASSERT_TRUE(file.wait_size(2));
    file.sync();
    EXPECT_TRUE(file.svc->read()->facets.read()->columns.empty());

    file.sender.send_now(WorkerMsg::UpdateColumns{regex("level=(?<level>\\w+)"), {"level"}});
    file.line("", "", "level=INFO c");
    ASSERT_TRUE(file.wait_size(3));
    file.sync();
    {
        auto svc = file.svc->read();
        EXPECT_EQ(svc->facets.read()->columns.at("level"),
                  (std::map<std::string, std::uint32_t>{{"INFO", 2}, {"WARN", 1}}));
    }
    for (auto list = file.logs->read(); const auto& l : *list) EXPECT_TRUE(l->field("level").has_value()) << l->content();

    // Fields of an earlier expression stay; facets are counted afresh.
    file.sender.send_now(WorkerMsg::UpdateColumns{regex("(?<word>[a-c])$"), {"word"}});
    file.sync();
    auto logs = file.logs->read();
    EXPECT_EQ((*logs)[0]->field("level"), "INFO");
    EXPECT_EQ((*logs)[0]->field("word"), "a");
    auto svc = file.svc->read();
    auto f = svc->facets.read();
    EXPECT_FALSE(f->columns.contains("level"));
    EXPECT_EQ(f->columns.at("word").size(), 3u);
}

TEST(Worker, ABatchHoldingAStopDropsTheRestWithoutRepaint) {
    Tab tab({}, true, WORKER_CHANNEL_CAPACITY, /*start=*/false);
    tab.line("p", "c", "before 1");
    tab.line("p", "c", "before 2");
    tab.sender.send_now(WorkerMsg::Stop{});
    tab.line("p", "c", "after");
    LogCapture capture;
    tab.run();
    tab.worker.join();
    EXPECT_EQ(tab.contents(), (std::vector<std::string>{"before 1", "before 2"}));
    EXPECT_EQ(tab.repaints.load(), 0);
    EXPECT_TRUE(capture.contains("Closing stream"));
    // Once the worker has ended, posting fails.
    auto svc = tab.svc->read();
    EXPECT_FALSE(svc->add_search(make_search("x")).ok());
    EXPECT_FALSE(svc->remove_search(make_search("x")).ok());
    EXPECT_FALSE(svc->search(std::nullopt, "n", "worker-ended-query", std::nullopt).ok());
    svc->apply_facet_filters(FacetFilters{});
    EXPECT_TRUE(capture.contains("Failed to apply facet filters: "));
}

TEST(Worker, RepaintsOncePerBatch) {
    Tab tab({}, true, WORKER_CHANNEL_CAPACITY, /*start=*/false);
    for (int i = 0; i < 12000; ++i) tab.line("p", "c", "l");
    tab.run();
    ASSERT_TRUE(tab.wait_size(12000));
    tab.sync();
    // 5000 + 5000 + 2000 lines, then the two probe messages of sync().
    EXPECT_GE(tab.repaints.load(), 3);
    EXPECT_LE(tab.repaints.load(), 5);
}

// One batch of several thousand lines, built on several threads in chunks,
// with other messages between its runs: arrival order is kept for equal
// timestamps, inherited timestamps follow arrival order, and each message
// sees exactly the lines that came before it.
TEST(Worker, RunsOfOneBatchKeepArrivalOrderAroundOtherMessages) {
    Tab tab({}, true, WORKER_CHANNEL_CAPACITY, /*start=*/false);
    std::vector<std::string> want;
    auto send = [&](int second, int k, bool own_time) {
        const std::string text = "line " + std::to_string(k) + (k % 7 == 0 ? " hit" : "");
        tab.line(k % 2 ? "pod-a" : "pod-b", "c", own_time ? at(second, text) : text);
        want.push_back(text);
    };
    int k = 0;
    for (; k < 2000; ++k) send(k / 500, k, k % 10 != 0);  // every tenth line inherits
    auto hit = make_search("hit");
    tab.sender.send_now(WorkerMsg::AddSearch{hit});
    for (; k < 3500; ++k) send(k / 500, k, k % 10 != 0);
    tab.sender.send_now(WorkerMsg::UpdateColumns{regex("line (?<n>\\d+)"), {"Pod"}});
    for (; k < 4500; ++k) send(k / 500, k, k % 10 != 0);
    tab.run();
    ASSERT_TRUE(tab.wait_size(4500));
    tab.sync();
    EXPECT_EQ(tab.contents(), want);

    auto logs = tab.logs->read();
    std::size_t hits = 0;
    for (std::size_t i = 0; i < logs->size(); ++i) {
        const LogData& line = *(*logs)[i];
        // A line without its own time has the one of the line before it.
        const std::size_t own = i % 10 ? i : i - 1;
        if (i == 0)
            EXPECT_EQ(line.timestamp(), std::nullopt);
        else
            EXPECT_EQ(line.timestamp(), 1704164640000000000 + static_cast<std::int64_t>(own / 500) * 1000000000) << i;
        EXPECT_EQ(line.field("n"), std::to_string(i)) << i;
        if (i % 7 == 0) {
            ++hits;
            EXPECT_EQ(line.live_searches(), std::vector<std::shared_ptr<Search>>{hit}) << i;
        }
    }
    auto svc = tab.svc->read();
    ASSERT_NE(svc->findings_of(hit), nullptr);
    EXPECT_EQ(svc->findings_of(hit)->size(), hits);
    auto facets = svc->facets.read();
    EXPECT_EQ(facets->columns.at("Pod"), (std::map<std::string, std::uint32_t>{{"pod-a", 2250}, {"pod-b", 2250}}));
}

TEST(Worker, FiltersDecideFilteredListFindingsAndTimeline) {
    auto err = make_search("err");
    Tab tab({err});
    tab.sender.send_now(WorkerMsg::ApplyFacetFilters{pod_filter({{"a", true}, {"b", false}})});
    tab.line("a", "c", at(1, "err from a"));
    tab.line("b", "c", at(2, "err from b"));
    ASSERT_TRUE(tab.wait_size(2));
    tab.sync();
    {
        auto filtered = tab.filtered->read();
        ASSERT_EQ(filtered->size(), 1u);
        EXPECT_EQ((*filtered)[0]->content(), "err from a");
        auto svc = tab.svc->read();
        EXPECT_TRUE(svc->filters_active);
        ASSERT_EQ(svc->findings.at(err).size(), 1u);
        EXPECT_EQ(svc->timeline.counts.at(err).at(1704164640), 1);
        EXPECT_EQ(svc->facets.read()->columns.at("Pod").at("b"), 1u);  // counted although rejected
    }

    // A search added under the filters: findings from accepted lines, timeline from all.
    auto from = make_search("from");
    tab.svc->read()->add_search(from).ok();
    tab.sync();
    {
        auto svc = tab.svc->read();
        ASSERT_NE(svc->findings_of(from), nullptr);
        EXPECT_EQ(svc->findings_of(from)->size(), 1u);
        EXPECT_EQ(svc->timeline.counts.at(from).at(1704164640), 2);
        EXPECT_EQ(svc->searches.back(), from);
    }

    // Filters without active values: everything is back.
    tab.svc->read()->apply_facet_filters(pod_filter({{"a", false}}));
    tab.sync();
    // Views never take a list lock while holding the SearchSvc lock.
    EXPECT_EQ(tab.filtered->read()->size(), 2u);
    auto svc = tab.svc->read();
    EXPECT_FALSE(svc->filters_active);
    EXPECT_EQ(svc->findings.at(err).size(), 2u);
    EXPECT_EQ(svc->timeline.counts.at(err).at(1704164640), 2);
}

TEST(Worker, AddAndRemoveSearchUpdateLinesAndSpans) {
    auto kept = make_search("line");
    Tab tab({kept});
    tab.line("p", "c", at(1, "first line"));
    tab.line("p", "c", at(2, "second line"));
    ASSERT_TRUE(tab.wait_size(2));
    tab.sync();

    auto added = make_search("second");
    ASSERT_TRUE(tab.svc->read()->add_search(added).ok());
    tab.sync();
    LogDataPtr second = (*tab.logs->read())[1];
    EXPECT_EQ(second->live_searches().size(), 2u);
    EXPECT_EQ(second->extract_search_matches(std::nullopt, false)->size(), 2u);

    // A dead reference goes with the next removal.
    auto doomed = make_search("first");
    LogDataPtr first = (*tab.logs->read())[0];
    add_search(*first, doomed);
    doomed.reset();
    ASSERT_TRUE(tab.svc->read()->remove_search(added).ok());
    tab.sync();
    EXPECT_EQ(first->searches().size(), 1u);
    EXPECT_EQ(second->live_searches(), std::vector<std::shared_ptr<Search>>{kept});
    EXPECT_EQ(second->extract_search_matches(std::nullopt, false)->size(), 1u);
    auto svc = tab.svc->read();
    EXPECT_EQ(svc->findings_of(added), nullptr);
    EXPECT_FALSE(svc->timeline.counts.contains(added));
    EXPECT_EQ(svc->searches, std::vector<std::shared_ptr<Search>>{kept});
}

// A search over more lines than one step of the worker's pass: findings in
// list order, timeline counts, and spans in the content and in the fields.
TEST(Worker, AddingASearchOverManyLinesKeepsListOrderAndFieldSpans) {
    Tab tab;
    const int n = 70000;
    for (int i = 0; i < n; ++i) tab.line("p", "c", at(i / 2000, "line " + std::to_string(i) + (i % 3 ? " b" : " hit")));
    ASSERT_TRUE(tab.wait_size(n));
    tab.sender.send_now(WorkerMsg::UpdateColumns{regex("line (?<n>\\d+) (?<word>\\w+)"), {}});
    auto hit = make_search("hit");
    tab.sender.send_now(WorkerMsg::AddSearch{hit});
    tab.sync();
    auto svc = tab.svc->read();
    const FindingList* found = svc->findings_of(hit);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->size(), static_cast<std::size_t>((n + 2) / 3));
    for (std::size_t k = 0; k < found->size(); ++k)
        ASSERT_EQ((*found)[k]->content(), "line " + std::to_string(k * 3) + " hit") << k;
    EXPECT_EQ(svc->timeline.counts.at(hit), (std::unordered_map<Minute, std::int32_t>{{1704164640, (n + 2) / 3}}));
    const LogData& line = *(*found)[0];
    ASSERT_EQ(line.extract_search_matches(std::nullopt, false)->size(), 1u);
    ASSERT_EQ(line.extract_search_matches("word", false)->size(), 1u);
    EXPECT_EQ(line.extract_search_matches("word", false)->front().start, 0u);
}

// "Clear log data" during a search's pass: the findings never refer to lines
// that went with the list.
TEST(Worker, ClearingWhileASearchIsAddedLeavesNoFindingsOfGoneLines) {
    Tab tab;
    const int n = 200000;
    for (int i = 0; i < n; ++i) tab.line("p", "c", at(i / 4000 % 60, "line " + std::to_string(i) + " hit"));
    ASSERT_TRUE(tab.wait_size(n));
    auto hit = make_search("hit");
    tab.sender.send_now(WorkerMsg::AddSearch{hit});
    // What the view's clear does: the list, the findings and the timeline in one step.
    LogList dropped;
    while (true) {
        auto logs = tab.logs->try_write();
        if (!logs.owns_lock()) continue;
        auto svc = tab.svc->write();
        for (auto& [search, lines] : svc->findings) lines.clear();
        svc->timeline.clear();
        dropped.swap(*logs);
        break;
    }
    dropped.clear();
    tab.line("p", "c", at(1, "new hit"));
    tab.sync();
    auto logs = tab.logs->read();
    auto svc = tab.svc->read();
    const FindingList* found = svc->findings_of(hit);
    ASSERT_NE(found, nullptr);
    for (const LogData* line : *found)
        EXPECT_NE(std::find_if(logs->begin(), logs->end(), [&](const LogDataPtr& l) { return l.get() == line; }),
                  logs->end());
}

TEST(Worker, EmptyingTheListWhileLinesStreamIn) {
    Tab tab;
    std::jthread clearer([&](std::stop_token st) {
        while (!st.stop_requested()) {
            tab.logs->write()->clear();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 3000; ++i) tab.line("p", "c", at(i % 60, "x"));
    tab.sync();
    clearer.request_stop();
    clearer.join();
    tab.line("p", "c", at(30, "after"));
    tab.sync();
    auto logs = tab.logs->read();
    ASSERT_FALSE(logs->empty());
    for (std::size_t i = 1; i < logs->size(); ++i)
        EXPECT_TRUE((*logs)[i - 1]->partial_cmp(*(*logs)[i]) <= 0);
}

// Sends from the UI thread never wait, even while it holds the SearchSvc lock
// and the channel is full; closing the tab then cannot deadlock.
TEST(Worker, ClosingATabWithAFullChannel) {
    Tab tab({}, true, /*capacity=*/4, /*start=*/false);
    for (int i = 0; i < 4; ++i) tab.line("p", "c", "fill");
    std::atomic<bool> producer_done{false};
    std::stop_source producer_stop;
    std::jthread producer([&] {
        auto s = tab.sender;
        (void)s.send(WorkerMsg::LogLine("p", "c", "blocked"), producer_stop.get_token());
        producer_done = true;
    });
    {
        auto svc = tab.svc->write();
        ASSERT_TRUE(svc->search(std::nullopt, "q", "full-channel-query", std::nullopt).ok());
        svc->apply_facet_filters(FacetFilters{});
    }
    auto [stop_tx, stop_rx] = StopWatchSender::create();
    {
        LogStreamData data(std::move(stop_tx), std::make_shared<Guarded<bool>>(false), tab.logs, tab.filtered, tab.svc);
    }  // dropped while the channel is full: returns at once
    tab.run();
    tab.worker.join();
    EXPECT_TRUE(wait_until([&] { return producer_done.load(); }));
}

TEST(StreamData, DroppingStopsEverythingAndLogsALostStopSignal) {
    Tab tab;
    auto stopped = std::make_shared<Guarded<bool>>(false);
    auto [stop_tx, stop_rx] = StopWatchSender::create();
    auto token = stop_rx.token();
    stop_rx = StopWatchReceiver();  // every task has ended
    LogCapture capture;
    {
        LogStreamData data(std::move(stop_tx), stopped, tab.logs, tab.filtered, tab.svc);
        LogStreamData moved = std::move(data);  // a moved-from value stops nothing
    }
    EXPECT_EQ(capture.count("Failed to stop log stream: channel closed"), 1u);
    EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(*stopped->read());
    tab.worker.join();  // ended by the Stop message
    EXPECT_TRUE(capture.contains("Closing stream"));
}

// A task woken by the stop may drop its receiver at once (here inside the
// stop callback itself); the stop was still seen and is no failure.
TEST(StreamData, AStopSeenByATaskThatEndsAtOnceIsNoFailure) {
    Tab tab;
    auto [stop_tx, stop_rx] = StopWatchSender::create();
    auto task_rx = std::make_unique<StopWatchReceiver>(std::move(stop_rx));
    std::stop_callback on_stop(task_rx->token(), [&] { task_rx.reset(); });
    LogCapture capture;
    {
        LogStreamData data(std::move(stop_tx), std::make_shared<Guarded<bool>>(false), tab.logs, tab.filtered,
                           tab.svc);
    }
    EXPECT_EQ(task_rx, nullptr);
    EXPECT_EQ(capture.count("Failed to stop log stream: channel closed"), 0u);
    tab.worker.join();
}
