// What ending the program costs while the cluster keeps it busy, and how
// often containers whose body ended are asked again.
//
//   ./build/pelnora_bench --benchmark_filter='BM_ExitWithStreams|BM_EndedContainers'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/kube_svc.h"
#include "services/log_stream.h"
#include "bench_cluster.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

void add_load(benchmark::State& state) {
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

// The program's exit with 200 container streams open: 100 live (100 lines a
// second each), 99 whose body ended and that wait in their pause, one whose
// log request the server has not answered yet, and a namespace listing
// whose credential plugin is running. Measured: from the tab's stop (its
// stream set dropped, as closing the window drops every tab) to the end of
// the service's runtime, whose threads are all joined then, as at the
// program's exit after SIGTERM or File > Exit.
void BM_ExitWithStreams(benchmark::State& state) {
    const int streams = 200, live = 100;
    testsupport::TempDir plugin_dir;
    testsupport::write_file(plugin_dir.file("plugin.sh"), "#!/bin/sh\nsleep 30\n", true);
    testsupport::KubeContextSpec plugin{.name = "plugin"};
    plugin.exec = testsupport::ExecSpec{.command = plugin_dir.file("plugin.sh")};
    bench::Cluster cluster(60, {plugin});
    auto& server = cluster.server;
    for (int p = 0; p < streams; ++p) {
        const std::string name = "pod-" + std::to_string(p);
        cluster.add_pod(name);
        testsupport::FakeLog log;
        if (p < live) {
            log.keep_open = true;
            log.rate = 100;
            log.generator = [](std::size_t i) -> std::optional<std::string> { return "line " + std::to_string(i); };
        } else if (p == streams - 1) {
            log.answer_after = std::chrono::minutes(10);
        }
        server.set_log("bench", name, "app", log);
    }
    for (auto _ : state) {
        auto kube = KubeSvc::create();
        std::optional<LogStreamData> data(start_k8s_stream_set(*kube, cluster.request, std::nullopt, {}, [] {}));
        auto listing = kube->get_namespaces("plugin", std::nullopt);
        // Every live body open, the ended ones through a few pauses.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (server.open_streams() < live && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const bool busy = !listing.is_ready() && !data->logs->read()->empty();
        const auto t0 = Clock::now();
        data.reset();
        const double stop_ms = duration<double, std::milli>(Clock::now() - t0).count();
        kube.reset();
        state.counters["stop_ms"] = stop_ms;
        const double exit_ms = duration<double, std::milli>(Clock::now() - t0).count();
        state.SetIterationTime(exit_ms / 1e3);
        state.counters["exit_ms"] = exit_ms;
        state.counters["busy"] = busy ? 1 : 0;
        add_load(state);
    }
}

// Containers that write 30 lines in 2 s and whose body then ends while the
// pod runs, their lines with the timestamp prefix, every third without it
// or none with it (a relay that strips it): the rows of the tab against
// the lines the server has, and the log requests of each container in the
// 20 s after its end, per 10 s (at most 10 wanted).
void BM_EndedContainers(benchmark::State& state) {
    constexpr std::size_t LINES = 30;
    const int per_kind = static_cast<int>(state.range(0));
    const std::vector<std::string> kinds = {"stamped", "third", "bare"};
    bench::Cluster cluster(1800);
    auto& server = cluster.server;
    for (auto _ : state) {
        for (const auto& kind : kinds) {
            for (int i = 0; i < per_kind; ++i) {
                const std::string name = kind + "-" + std::to_string(i);
                cluster.add_pod(name);
                testsupport::FakeLog log;
                log.rate = 15;
                log.generator = [](std::size_t n) -> std::optional<std::string> {
                    if (n >= LINES) return std::nullopt;
                    return "line " + std::to_string(n);
                };
                if (kind == "bare") log.bare = [](std::size_t) { return true; };
                if (kind == "third") log.bare = [](std::size_t n) { return n % 3 == 2; };
                server.set_log("bench", name, "app", log);
            }
        }
        server.clear_requests();
        auto kube = KubeSvc::create();
        auto data = start_k8s_stream_set(*kube, cluster.request, std::nullopt, {}, [] {});
        // The bodies end 2 s after they start; then 20 s of reattaches.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        server.clear_requests();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const double run_s = duration<double>(Clock::now() - t0).count();
        std::map<std::string, std::size_t> asked;
        for (const auto& r : server.requests())
            if (r.path.ends_with("/log")) ++asked[r.path];
        std::map<std::string, std::size_t> rows;
        {
            auto logs = data.logs->read();
            for (const auto& l : *logs) {
                const std::string pod(l->field("Pod").value_or(""));
                ++rows[pod.substr(0, pod.find('-'))];
            }
        }
        for (const auto& kind : kinds) {
            std::size_t most = 0;
            for (int i = 0; i < per_kind; ++i)
                most = std::max(most, asked["/api/v1/namespaces/bench/pods/" + kind + "-" + std::to_string(i) + "/log"]);
            state.counters[kind + "_rows"] = static_cast<double>(rows[kind]);
            state.counters[kind + "_requests_per_10s"] = static_cast<double>(most) * 10 / run_s;
        }
        state.counters["lines"] = static_cast<double>(LINES * static_cast<std::size_t>(per_kind));
        state.SetIterationTime(run_s);
        add_load(state);
    }
}

}  // namespace

BENCHMARK(BM_ExitWithStreams)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndedContainers)->ArgName("per_kind")->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
