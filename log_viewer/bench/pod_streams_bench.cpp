// Many container streams from the fake API server of the tests into one
// stream set; every line must arrive exactly once.
//
//   ./build/pelnora_bench --benchmark_filter='BM_PipelinePodStreams'
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "kube/kube_svc.h"
#include "logs/log_stream.h"
#include "logs/stream_tasks.h"
#include "settings/util.h"
#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// 200 container streams of range(0) lines, one every range(1) ms (0: as fast
// as the fake server sends); every line must arrive exactly once.
void BM_PipelinePodStreams(benchmark::State& state) {
    const int streams = 200;
    const std::size_t per_stream = static_cast<std::size_t>(state.range(0));
    testsupport::FakeKubeServer server;
    server.add_token("tok", "bench");
    testsupport::TempDir dir;
    testsupport::write_kubeconfig(dir.file("config"),
                                  {{.name = "ctx", .server = server.url(), .ca_pem = server.ca_pem(), .token = "tok"}});
    testsupport::ScopedEnv env("KUBECONFIG", dir.file("config"));
    LoadPodsData request;
    request.kube_context = "ctx";
    request.since_seconds = 60;
    for (int p = 0; p < streams; ++p) {
        testsupport::FakePod pod;
        pod.name = "pod-" + std::to_string(p);
        pod.namespace_ = "bench";
        pod.containers = {"app"};
        server.add_pod(pod);
        testsupport::FakeLog log;
        log.keep_open = true;
        log.interval = std::chrono::milliseconds(state.range(1));
        const std::string name = pod.name;
        log.generator = [name, per_stream](std::size_t i) -> std::optional<std::string> {
            if (i >= per_stream) return std::nullopt;
            auto now = std::chrono::system_clock::now().time_since_epoch();
            auto dt = util::DateTime::from_timestamp_nanos(
                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
            std::string ts = dt.format("%Y-%m-%dT%H:%M:%S");
            char frac[16];
            std::snprintf(frac, sizeof frac, ".%09uZ", dt.subsec_nanos());
            return ts + frac + " " + name + " seq=" + std::to_string(i);
        };
        server.set_log("bench", pod.name, "app", log);
        PodData d;
        d.name = pod.name;
        d.namespace_ = "bench";
        d.containers = {"app"};
        request.pods.push_back(d);
    }
    auto kube = KubeSvc::create();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto data = start_k8s_stream_set(*kube, request, std::nullopt, {}, [] {});
        const std::size_t want = per_stream * streams;
        const auto deadline = t0 + std::chrono::seconds(60);
        while (data.logs->read()->size() < want && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::map<std::string, std::size_t> seen;
        std::size_t dup = 0;
        for (auto list = data.logs->read(); const auto& l : *list)
            if (++seen[l->content] > 1) ++dup;
        state.SetIterationTime(secs);
        state.counters["lines"] = static_cast<double>(data.logs->read()->size());
        state.counters["expected"] = static_cast<double>(want);
        state.counters["distinct"] = static_cast<double>(seen.size());
        state.counters["duplicates"] = static_cast<double>(dup);
        state.counters["lines_per_s"] = static_cast<double>(seen.size()) / secs;
    }
}


}  // namespace

BENCHMARK(BM_PipelinePodStreams)->Args({3000, 1})->Args({2000, 0})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
