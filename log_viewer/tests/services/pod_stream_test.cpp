#include <gtest/gtest.h>

#include "base/log.h"
#include "logs/line_splitter.h"
#include "logs/harness.h"
#include "services/kube_svc.h"
#include "services/log_stream.h"
#include "services/stream_tasks.h"
#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"

using namespace pipeline_test;
using testsupport::FakeKubeServer;
using testsupport::FakeLog;
using testsupport::FakePod;

namespace {

const std::string NS = "ns";

std::string log_path(const std::string& pod) { return "/api/v1/namespaces/" + NS + "/pods/" + pod + "/log"; }

class PodStream : public ::testing::Test {
protected:
    void SetUp() override {
        StreamTimings t;
        t.request_retry = std::chrono::milliseconds(30);
        t.reattach_wait = std::chrono::milliseconds(300);
        t.backoff_start = t.backoff_step = std::chrono::milliseconds(10);
        t.backoff_max = std::chrono::milliseconds(40);
        // A tenth of the real pauses after empty bodies: 10 ms doubling to 200 ms.
        t.empty_pause_start = std::chrono::milliseconds(10);
        t.empty_pause_max = std::chrono::milliseconds(200);
        set_stream_timings(t);
        kube_server_.add_token("tok", "alice");
        config_ = dir_.file("config");
        testsupport::write_kubeconfig(config_, {{.name = "ctx", .server = kube_server_.url(),
                                                 .ca_pem = kube_server_.ca_pem(), .token = "tok"}});
        env_.emplace("KUBECONFIG", config_);
        kube_ = KubeSvc::create();
    }
    void TearDown() override {
        data_.reset();
        kube_.reset();
        set_stream_timings(StreamTimings{});
    }
    void add_pod(const std::string& name, std::vector<std::string> containers, std::vector<std::string> init = {},
                 std::string phase = "Running") {
        FakePod p;
        p.name = name;
        p.namespace_ = NS;
        p.containers = std::move(containers);
        p.init_containers = std::move(init);
        p.phase = std::move(phase);
        kube_server_.add_pod(p);
        PodData d;
        d.name = name;
        d.namespace_ = NS;
        d.containers = p.init_containers;
        d.containers.insert(d.containers.end(), p.containers.begin(), p.containers.end());
        request_.pods.push_back(d);
    }
    void start(bool previous = false, std::int64_t since = 600, std::string context = "ctx") {
        request_.since_seconds = since;
        request_.kube_context = std::move(context);
        request_.load_previous_logs = previous;
        data_.emplace(start_k8s_stream_set(*kube_, request_, std::nullopt, {}, [] {}));
    }
    std::vector<std::string> contents() const {
        std::vector<std::string> out;
        auto logs = data_->logs->read();
        for (const auto& l : *logs) out.emplace_back(l->content());
        return out;
    }
    std::vector<testsupport::RecordedRequest> log_requests(const std::string& pod) const {
        return kube_server_.requests_to(log_path(pod));
    }
    std::vector<testsupport::RecordedRequest> log_requests(const std::string& pod, const std::string& container) const {
        std::vector<testsupport::RecordedRequest> out;
        for (auto& r : log_requests(pod))
            if (param(r, "container") == container) out.push_back(r);
        return out;
    }
    // The server ends the open bodies `rounds` times; each time the task
    // reattaches (a new request) and its body is open again.
    bool close_and_reattach(const std::string& pod, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            const auto before = log_requests(pod).size();
            kube_server_.close_streams();
            if (!wait_until([&] { return log_requests(pod).size() > before && kube_server_.open_streams() >= 1; }))
                return false;
        }
        return true;
    }
    static std::optional<std::string> param(const testsupport::RecordedRequest& r, const std::string& key) {
        auto it = r.params.find(key);
        if (it == r.params.end()) return std::nullopt;
        return it->second;
    }

    FakeKubeServer kube_server_;
    testsupport::TempDir dir_;
    std::string config_;
    std::optional<testsupport::ScopedEnv> env_;
    std::unique_ptr<KubeSvc> kube_;
    LoadPodsData request_;
    std::optional<LogStreamData> data_;
};

}  // namespace

TEST_F(PodStream, OneTaskPerPodAndContainerWithTheRequestParameters) {
    add_pod("p1", {"app"}, {"init"});
    add_pod("p2", {"app"});
    kube_server_.set_log(NS, "p1", "init", {.lines = {"2024-01-02T03:04:01.000000000Z init line"}, .keep_open = true});
    kube_server_.set_log(NS, "p1", "app", {.lines = {"2024-01-02T03:04:02.000000000Z p1 app"}, .keep_open = true});
    kube_server_.set_log(NS, "p2", "app", {.lines = {"2024-01-02T03:04:03.000000000Z p2 app"}, .keep_open = true});
    LogCapture capture;
    start(false, 3600);
    ASSERT_TRUE(wait_until([&] { return contents().size() == 3; }));
    EXPECT_EQ(contents(), (std::vector<std::string>{"init line", "p1 app", "p2 app"}));
    auto logs = data_->logs->read();
    EXPECT_EQ((*logs)[0]->field("Pod"), "p1");
    EXPECT_EQ((*logs)[0]->field("Container"), "init");
    EXPECT_EQ((*logs)[2]->field("Pod"), "p2");

    auto reqs = log_requests("p1");
    ASSERT_EQ(reqs.size(), 2u);
    std::set<std::string> containers;
    for (const auto& r : reqs) {
        containers.insert(param(r, "container").value_or(""));
        EXPECT_EQ(param(r, "follow"), "true");
        EXPECT_EQ(param(r, "timestamps"), "true");
        EXPECT_EQ(param(r, "sinceSeconds"), "3600");
        for (const char* absent : {"previous", "tailLines", "limitBytes", "pretty", "sinceTime"})
            EXPECT_FALSE(param(r, absent)) << absent;
    }
    EXPECT_EQ(containers, (std::set<std::string>{"init", "app"}));
    EXPECT_EQ(capture.count("Starting stream for pod/container: p1/init"), 1u);
    EXPECT_TRUE(capture.contains("Starting log stream"));
}

TEST_F(PodStream, ReattachAsksFromTheLastLineAndRepeatsNothing) {
    add_pod("p", {"c"});
    // Timestamps a few seconds old, so the reattach asks for a few seconds.
    auto stamp = [](int seconds_ago) {
        auto t = util::DateTime::from_timestamp_nanos(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count() -
            std::int64_t{seconds_ago} * 1'000'000'000);
        return t.format("%Y-%m-%dT%H:%M:%S.%.9fZ").replace(19, 2, ".");
    };
    const std::string t5 = stamp(5), t3 = stamp(3);
    kube_server_.set_log(NS, "p", "c", {.lines = {t5 + " a", t3 + " b", t3 + " c"}, .keep_open = true});
    start(false, 600);
    ASSERT_TRUE(wait_until([&] { return contents().size() == 3; }));
    // The server sends the same lines again on the next request; only new ones get through.
    kube_server_.close_streams();
    ASSERT_TRUE(wait_until([&] { return log_requests("p").size() == 2 && kube_server_.open_streams() == 1; }));
    kube_server_.append_log(NS, "p", "c", stamp(0) + " d");
    ASSERT_TRUE(wait_until([&] { return contents().size() >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(contents(), (std::vector<std::string>{"a", "b", "c", "d"}));
    auto reqs = log_requests("p");
    EXPECT_EQ(param(reqs[0], "sinceSeconds"), "600");
    // The server is asked from the last line's second, by its own clock.
    EXPECT_EQ(param(reqs[1], "sinceTime"), t3.substr(0, 19) + "Z");
    EXPECT_FALSE(param(reqs[1], "sinceSeconds"));
}

TEST_F(PodStream, AFailedFirstRequestIsRetriedWithTheRequestedWindow) {
    add_pod("p", {"c"});
    kube_server_.set_log(NS, "p", "c", {.fail_status = 500});
    LogCapture capture;
    start(false, 120);
    ASSERT_TRUE(wait_until([&] { return log_requests("p").size() >= 2; }));
    EXPECT_TRUE(capture.contains("Failed to load stream "));
    for (const auto& r : log_requests("p")) EXPECT_EQ(param(r, "sinceSeconds"), "120");
}

TEST_F(PodStream, PreviousLogsAskForTheTailAndEndTheTask) {
    add_pod("p", {"c"});
    kube_server_.set_log(NS, "p", "c", {.lines = {"2024-01-02T03:04:01.000000000Z old"}});
    LogCapture capture;
    start(true);
    ASSERT_TRUE(wait_until([&] { return capture.contains("Closing stream for pod/container: p/c"); }));
    EXPECT_TRUE(wait_until([&] { return contents() == std::vector<std::string>{"old"}; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto reqs = log_requests("p");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(param(reqs[0], "previous"), "true");
    EXPECT_EQ(param(reqs[0], "tailLines"), "50000");
    EXPECT_FALSE(param(reqs[0], "sinceSeconds"));
    EXPECT_TRUE(*data_->stopped->read());
}

TEST_F(PodStream, PreviousLogsRequestThatFailsEndsTheTask) {
    add_pod("p", {"c"});
    kube_server_.set_log(NS, "p", "c", {.fail_status = 400});
    LogCapture capture;
    start(true);
    ASSERT_TRUE(wait_until([&] { return capture.contains("Closing stream for pod/container: p/c"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(log_requests("p").size(), 1u);
    EXPECT_TRUE(capture.contains("Failed to load stream "));
}

// A body that ends for a pending or finished pod waits before the reattach.
TEST_F(PodStream, ReattachWaitsForPendingAndFinishedPods) {
    // A wait long against one request, also on a loaded machine or under the
    // thread sanitizer, so the counts below do not depend on speed.
    StreamTimings t = stream_timings();
    t.reattach_wait = std::chrono::milliseconds(1500);
    set_stream_timings(t);
    for (const std::string phase : {"Pending", "Succeeded", "Failed"}) {
        const std::string pod = "pod-" + phase;
        add_pod(pod, {"c"}, {}, phase);
        kube_server_.set_log(NS, pod, "c", {.lines = {}});
    }
    start();
    ASSERT_TRUE(wait_until([&] {
        for (const std::string phase : {"Pending", "Succeeded", "Failed"})
            if (log_requests("pod-" + phase).size() < 2) return false;
        return true;
    }));
    for (const std::string phase : {"Pending", "Succeeded", "Failed"}) {
        EXPECT_LE(log_requests("pod-" + phase).size(), 3u) << phase;
    }
}

// A Running pod with an init container that has ended, a sidecar whose body
// ends at once on every request and a live container: each line once, in
// order; the ended ones are asked again after a pause that grows to its
// maximum (at most ten requests in the time ten maximal pauses take, here a
// tenth of the real 10 s), over reused connections; their routine reattaches
// log at debug level; a line of the sidecar when it runs again arrives.
TEST_F(PodStream, EndedContainersOfARunningPodAreAskedAgainAfterAGrowingPause) {
    add_pod("p", {"app", "side"}, {"init"});
    kube_server_.set_log(NS, "p", "init", {.lines = {"2024-01-02T03:04:01.000000000Z init done"}});
    kube_server_.set_log(NS, "p", "side", {.lines = {}});
    kube_server_.set_log(NS, "p", "app", {.lines = {"2024-01-02T03:04:02.000000000Z app up"}, .keep_open = true});
    LogCapture capture;
    const int connections_before = kube_server_.connections();
    start();
    ASSERT_TRUE(wait_until([&] { return contents().size() == 2; }));
    kube_server_.clear_requests();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto init_requests = log_requests("p", "init").size(), side_requests = log_requests("p", "side").size();
    EXPECT_LE(init_requests, 10u);
    EXPECT_LE(side_requests, 10u);
    EXPECT_GE(side_requests, 2u);  // it is still asked
    EXPECT_TRUE(log_requests("p", "app").empty());
    EXPECT_EQ(contents(), (std::vector<std::string>{"init done", "app up"}));
    // Keep-alive: every request after the first few takes an open connection.
    EXPECT_LT(kube_server_.connections() - connections_before, 6) << kube_server_.requests().size() << " requests";

    std::size_t info = 0, debug = 0;
    for (const auto& r : capture.records()) {
        if (r.message != "Starting stream for pod/container: p/side") continue;
        if (r.level == "INFO") ++info;
        if (r.level == "DEBUG") ++debug;
    }
    EXPECT_EQ(info, 1u);
    EXPECT_GE(debug, 2u);

    // The sidecar runs again and writes a line: it comes within the longest pause.
    const auto written = std::chrono::steady_clock::now();
    kube_server_.append_log(NS, "p", "side", "2024-01-02T03:04:09.000000000Z side back");
    ASSERT_TRUE(wait_until([&] { return contents().size() == 3; }));
    EXPECT_LT(std::chrono::steady_clock::now() - written, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(contents(), (std::vector<std::string>{"init done", "app up", "side back"}));
}

// Containers whose lines come without their timestamp, all of them or every
// third (a relay that strips it), 30 lines in 2 s, then the body ends while
// the pod runs: every line exactly once, and the ended containers are asked
// again only after the growing pause (at most ten requests in the time ten
// maximal pauses take, here a tenth of the real 10 s).
TEST_F(PodStream, LinesWithoutATimestampComeOnceAfterTheBodyEndsAndTheAsksArePaced) {
    constexpr std::size_t LINES = 30;
    const std::vector<std::string> containers = {"bare", "third", "stamped"};
    add_pod("p", containers);
    for (const auto& c : containers) {
        FakeLog log;
        log.rate = 15;
        log.start = kube_server_.now();
        log.generator = [c](std::size_t i) -> std::optional<std::string> {
            if (i >= LINES) return std::nullopt;
            return c + " line " + std::to_string(i);
        };
        if (c == "bare") log.bare = [](std::size_t) { return true; };
        if (c == "third") log.bare = [](std::size_t i) { return i % 3 == 2; };
        kube_server_.set_log(NS, "p", c, log);
    }
    start();
    auto of = [&](const std::string& c) {
        std::vector<std::string> out;
        auto logs = data_->logs->read();
        for (const auto& l : *logs)
            if (l->field("Container") == c) out.emplace_back(l->content());
        return out;
    };
    ASSERT_TRUE(wait_until([&] { return contents().size() >= 3 * LINES; }, std::chrono::seconds(15)));
    // Time for the reattaches after the ends, which would repeat lines.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const auto& c : containers) {
        std::vector<std::string> want;
        for (std::size_t i = 0; i < LINES; ++i) want.push_back(c + " line " + std::to_string(i));
        // Lines without a timestamp take the one of the line the worker had
        // before, of any container: their place among the rows is not kept.
        auto got = of(c);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c;
    }
    EXPECT_EQ(contents().size(), 3 * LINES);
    kube_server_.clear_requests();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const auto& c : containers) {
        EXPECT_LE(log_requests("p", c).size(), 10u) << c;
        EXPECT_GE(log_requests("p", c).size(), 1u) << c << " is still asked";
    }
    EXPECT_EQ(contents().size(), 3 * LINES);
}

// A line of exactly 1 MiB after its timestamp is one row; a longer one comes
// in 1 MiB pieces, each with the line's timestamp, with one warning for the
// stream; a reattach that replays them repeats none.
TEST_F(PodStream, LongLinesArriveWholeOrInPiecesOnceAcrossReattaches) {
    add_pod("p", {"c"});
    const std::string mib(MAX_LINE_BYTES, 'm');
    const std::string longer = std::string(MAX_LINE_BYTES, 'a') + std::string(MAX_LINE_BYTES, 'b') + "tail";
    kube_server_.set_log(NS, "p", "c",
                         {.lines = {"2024-01-02T03:04:01.000000000Z short one", "2024-01-02T03:04:02.000000000Z " + mib,
                                    "2024-01-02T03:04:03.000000000Z short two",
                                    "2024-01-02T03:04:04.000000000Z " + longer},
                          .keep_open = true,
                          .chunk_size = 64 * 1024});
    LogCapture capture;
    start();
    // Rows by size and first byte: the contents are megabytes.
    auto shape = [&] {
        std::vector<std::string> out;
        auto logs = data_->logs->read();
        for (const auto& l : *logs) out.push_back(std::to_string(l->content().size()) + std::string(l->content().substr(0, 1)));
        return out;
    };
    const std::vector<std::string> want = {"9s", std::to_string(MAX_LINE_BYTES) + "m", "9s",
                                           std::to_string(MAX_LINE_BYTES) + "a", std::to_string(MAX_LINE_BYTES) + "b",
                                           "4t"};
    ASSERT_TRUE(wait_until([&] { return shape().size() >= want.size(); }));
    ASSERT_TRUE(close_and_reattach("p", 2));
    kube_server_.append_log(NS, "p", "c", "2024-01-02T03:04:05.000000000Z after");
    auto with_after = want;
    with_after.push_back("5a");
    ASSERT_TRUE(wait_until([&] { return shape().size() >= with_after.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(shape(), with_after);
    {
        auto logs = data_->logs->read();
        EXPECT_EQ((*logs)[4]->timestamp(), (*logs)[3]->timestamp());  // the second piece kept the timestamp
        EXPECT_EQ((*logs)[5]->content(), "tail");
    }
    EXPECT_EQ(capture.count("Line longer than 1 MiB split into 3 pieces"), 1u);
}

// Lines without a timestamp (a stack trace) among timestamped ones: a
// reattach that replays them repeats none, and what follows arrives.
TEST_F(PodStream, LinesWithoutATimestampAreNotRepeatedOnAReattach) {
    add_pod("p", {"c"});
    kube_server_.set_log(NS, "p", "c",
                         {.lines = {"2024-01-02T03:04:01.000000000Z error: boom", "    at one()", "    at two()",
                                    "2024-01-02T03:04:02.000000000Z retrying", "    caused by: three"},
                          .keep_open = true});
    start();
    const std::vector<std::string> first = {"error: boom", "    at one()", "    at two()", "retrying", "    caused by: three"};
    ASSERT_TRUE(wait_until([&] { return contents().size() >= first.size(); }));
    ASSERT_TRUE(close_and_reattach("p", 2));
    kube_server_.append_log(NS, "p", "c", "2024-01-02T03:04:03.000000000Z again");
    kube_server_.append_log(NS, "p", "c", "    at four()");
    auto all = first;
    all.insert(all.end(), {"again", "    at four()"});
    ASSERT_TRUE(wait_until([&] { return contents().size() >= all.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(contents(), all);
}

// This computer's clock 30 s behind the cluster's, and an outage of 2 s: the
// reattach asks from the last line by the server's clock and loses nothing.
TEST_F(PodStream, AReattachAfterAnOutageLosesNoLineWhenTheClocksDiffer) {
    kube_server_.set_clock_offset(std::chrono::seconds(30));
    add_pod("p", {"c"});
    constexpr std::size_t LINES = 300;
    FakeLog log;
    log.keep_open = true;
    log.rate = 100;
    log.start = kube_server_.now();
    log.generator = [](std::size_t i) -> std::optional<std::string> {
        if (i >= LINES) return std::nullopt;
        return "seq=" + std::to_string(i);
    };
    kube_server_.set_log(NS, "p", "c", log);
    start();
    ASSERT_TRUE(wait_until([&] { return contents().size() >= 30; }));
    FakeLog down;
    down.fail_status = 503;
    kube_server_.set_log(NS, "p", "c", down);
    kube_server_.close_streams();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto during = contents().size();
    kube_server_.set_log(NS, "p", "c", log);
    ASSERT_TRUE(wait_until([&] { return contents().size() >= LINES; }, std::chrono::seconds(15)))
        << contents().size() << " lines, " << during << " before the outage ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::string> want;
    for (std::size_t i = 0; i < LINES; ++i) want.push_back("seq=" + std::to_string(i));
    EXPECT_EQ(contents(), want);
    auto reqs = log_requests("p");
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_TRUE(param(reqs.back(), "sinceTime"));
    EXPECT_FALSE(param(reqs.back(), "sinceSeconds"));
}

// Failing log requests reach the tab's status: each distinct text once, and
// "all failed" while no stream delivered; a stream that recovers ends that.
TEST_F(PodStream, FailuresReachTheTabOncePerDistinctText) {
    add_pod("p", {"a", "b"});
    add_pod("gone", {"c"});
    kube_server_.remove_pod(NS, "gone");
    kube_server_.set_log(NS, "p", "a", {.fail_status = 500});
    kube_server_.set_log(NS, "p", "b", {.fail_status = 500});
    start();
    ASSERT_TRUE(wait_until([&] { return log_requests("p", "a").size() >= 3 && log_requests("gone").size() >= 3; }));
    {
        auto status = data_->status->read();
        EXPECT_TRUE(status->all_failed());
        ASSERT_EQ(status->errors.size(), 3u) << ::testing::PrintToString(status->errors);
        for (const auto& e : status->errors) EXPECT_EQ(e.rfind("Failed to load stream the API server answered ", 0), 0u) << e;
        EXPECT_EQ(std::count_if(status->errors.begin(), status->errors.end(),
                                [](const std::string& e) { return e.find("pods \"gone\" not found") != std::string::npos; }),
                  1);
    }
    kube_server_.set_log(NS, "p", "a", {.lines = {"2024-01-02T03:04:01.000000000Z a works"}, .keep_open = true});
    ASSERT_TRUE(wait_until([&] { return contents().size() == 1; }));
    EXPECT_FALSE(data_->status->read()->all_failed());
}

TEST_F(PodStream, ClosingTheTabEndsEveryTaskOnce) {
    add_pod("p1", {"a", "b"});
    kube_server_.set_log(NS, "p1", "a", {.lines = {"x"}, .keep_open = true});
    kube_server_.set_log(NS, "p1", "b", {.lines = {"bad \xC3 byte"}, .keep_open = true});
    LogCapture capture;
    start();
    ASSERT_TRUE(wait_until([&] { return contents().size() == 2; }));
    const auto lines = contents();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "bad \xEF\xBF\xBD byte"), 1);
    data_.reset();
    ASSERT_TRUE(wait_until([&] {
        return capture.count("Closing stream for pod/container: p1/a") == 1 &&
               capture.count("Closing stream for pod/container: p1/b") == 1;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(capture.count("Closing stream for pod/container: p1/a"), 1u);
    EXPECT_TRUE(capture.contains("Closing stream"));
}

TEST_F(PodStream, AClusterClientThatCannotBeBuiltIsLogged) {
    add_pod("p", {"c", "d"});
    LogCapture capture;
    start(false, 60, "no-such-context");
    ASSERT_TRUE(wait_until([&] { return capture.contains("Failed to create kube client for context no-such-context"); }));
    EXPECT_TRUE(log_requests("p").empty());
    ASSERT_TRUE(wait_until([&] { return data_->status->read()->all_failed(); }));
    EXPECT_EQ(data_->status->read()->errors.size(), 1u);
}
