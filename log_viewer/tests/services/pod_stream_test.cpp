#include <gtest/gtest.h>

#include "base/log.h"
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
    const auto since = std::stoll(param(reqs[1], "sinceSeconds").value_or("0"));
    EXPECT_GE(since, 3);
    EXPECT_LE(since, 10);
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

// A body that ends for a pending or finished pod waits before the reattach;
// a running pod reattaches at once.
TEST_F(PodStream, ReattachWaitsForPendingAndFinishedPods) {
    // A wait long against one request, also on a loaded machine or under the
    // thread sanitizer, so the counts below do not depend on speed.
    StreamTimings t = stream_timings();
    t.reattach_wait = std::chrono::milliseconds(1500);
    set_stream_timings(t);
    for (const std::string phase : {"Pending", "Succeeded", "Failed", "Running"}) {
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
    // The running pod's empty body ends at once: it asked more often meanwhile
    // than a waiting pod can.
    EXPECT_GT(log_requests("pod-Running").size(), 3u);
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
    add_pod("p", {"c"});
    LogCapture capture;
    start(false, 60, "no-such-context");
    ASSERT_TRUE(wait_until([&] { return capture.contains("Failed to create kube client for context no-such-context"); }));
    EXPECT_TRUE(log_requests("p").empty());
}
