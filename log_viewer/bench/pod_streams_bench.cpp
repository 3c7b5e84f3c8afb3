// Many live container streams from the fake API server of the tests into one
// stream set, paced like real containers: every line must arrive exactly
// once, and soon after it was written. Containers that have ended (their
// body ends at once on every request) must not be asked again without a
// pause.
//
//   ./build/pelnora_bench --benchmark_filter='BM_PipelinePodStreams'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logs/facet_filters.h"
#include "services/kube_svc.h"
#include "services/log_stream.h"
#include "services/stream_tasks.h"
#include "settings/config.h"
#include "bench_cluster.h"
#include "support/fake_kube_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;
using std::chrono::system_clock;

std::int64_t nanos(system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// "seq=<n> " at the start of a generated line's content.
std::optional<std::size_t> parse_seq(std::string_view content) {
    if (content.substr(0, 4) != "seq=") return std::nullopt;
    std::size_t seq = 0;
    auto [end, ec] = std::from_chars(content.data() + 4, content.data() + content.size(), seq);
    if (ec != std::errc() || end == content.data() + content.size() || *end != ' ') return std::nullopt;
    return seq;
}

// Arrival delays in milliseconds, in 0.5 ms buckets up to 60 s.
struct LagHistogram {
    std::vector<std::size_t> buckets = std::vector<std::size_t>(120001, 0);
    std::size_t count = 0;
    double max_ms = 0;
    void add(double ms) {
        max_ms = std::max(max_ms, ms);
        buckets[static_cast<std::size_t>(std::clamp(ms, 0.0, 60000.0) * 2)]++;
        ++count;
    }
    double quantile(double q) const {
        const auto want = static_cast<std::size_t>(q * static_cast<double>(count));
        std::size_t seen = 0;
        for (std::size_t i = 0; i < buckets.size(); ++i)
            if ((seen += buckets[i]) > want) return static_cast<double>(i + 1) / 2;
        return max_ms;
    }
};

// range(0) container streams (one pod each) of range(1) lines per second for
// range(2) seconds, written by the server every range(3) ms; range(4) = 0
// turns off the stream tasks' pause while the worker channel is nearly full
// (to show what that pause costs), under the default searches of a new tab;
// range(5) of the containers have ended (no lines, a body that ends at once)
// and the rest are live. Every line
// carries its stream's sequence number and, as its timestamp, the time the
// server was due to write it; lines are checked by pod and sequence number.
//
// Lag: an empty facet filter is applied before the first line, so the worker
// also appends every line to `filtered_logs` in arrival order; the benchmark
// reads the new tail every 5 ms and takes the lag of each new line as the
// time of that read minus the line's due time (so it includes up to one
// server tick of 10 ms and one read interval of 5 ms).
void BM_PipelinePodStreams(benchmark::State& state) {
    const int streams = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const auto seconds = static_cast<std::size_t>(state.range(2));
    const auto tick = std::chrono::milliseconds(state.range(3));
    const bool queue_pause = state.range(4) != 0;
    const int ended = static_cast<int>(state.range(5));
    const int live = streams - ended;
    const std::size_t per_stream = static_cast<std::size_t>(rate) * seconds;
    const std::size_t want = per_stream * static_cast<std::size_t>(live);
    // Lines of about 110 bytes after the timestamp, like a service's access log.
    const std::string payload = "level=info path=/api/v1/items status=200 took=3ms msg=\"request handled\"";

    bench::Cluster cluster(60);
    auto& server = cluster.server;
    auto& request = cluster.request;
    std::map<std::string, int, std::less<>> pod_index;
    for (int p = 0; p < streams; ++p) {
        cluster.add_pod("pod-" + std::to_string(p));
        pod_index["pod-" + std::to_string(p)] = p;
    }
    const auto saved = config::default_saved_searches();
    auto kube = KubeSvc::create();
    const StreamTimings timings = stream_timings();
    if (!queue_pause) {
        StreamTimings t = timings;
        t.queue_full_pause = std::chrono::milliseconds(0);
        set_stream_timings(t);
    }

    for (auto _ : state) {
        // Every stream's first line is due 2 s from now, time enough to connect.
        const auto start = system_clock::now() + std::chrono::seconds(2);
        std::vector<testsupport::FakeLog> logs(static_cast<std::size_t>(streams));
        for (int p = 0; p < streams; ++p) {
            auto& log = logs[static_cast<std::size_t>(p)];
            if (p >= live) {  // ended: an empty body, on every request
                server.set_log("bench", "pod-" + std::to_string(p), "app", log);
                continue;
            }
            log.keep_open = true;
            log.rate = rate;
            log.start = start;
            log.tick = tick;
            const std::string tail = " pod=pod-" + std::to_string(p) + " " + payload;
            log.generator = [tail, per_stream](std::size_t i) -> std::optional<std::string> {
                if (i >= per_stream) return std::nullopt;
                return "seq=" + std::to_string(i) + tail;
            };
            server.set_log("bench", "pod-" + std::to_string(p), "app", log);
        }
        const auto sent_before = server.log_stats().lines;
        const int connections_before = server.connections();
        server.clear_requests();

        const auto t0 = Clock::now();
        auto data = start_k8s_stream_set(*kube, request, std::nullopt, saved, [] {});
        data.search_svc->read()->apply_facet_filters(FacetFilters{});

        LagHistogram lag;
        std::size_t tail_seen = 0;
        std::optional<double> connected_s;
        std::optional<system_clock::time_point> last_arrival;
        const auto deadline = start + std::chrono::seconds(seconds + 30);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto now = system_clock::now();
            std::size_t before = tail_seen;
            {
                auto list = data.filtered_logs->read();
                for (; tail_seen < list->size(); ++tail_seen)
                    if (auto ts = (*list)[tail_seen]->timestamp())
                        lag.add(static_cast<double>(nanos(now) - *ts) / 1e6);
            }
            if (tail_seen != before) last_arrival = now;
            if (!connected_s && server.open_streams() >= live)
                connected_s = duration<double>(Clock::now() - t0).count();
            if (tail_seen >= want || now > deadline) break;
        }
        // Time for lines that would arrive twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::size_t in_arrival_list = data.filtered_logs->read()->size();
        // Requests of the ended containers, per 10 s of the run.
        const double run_s = duration<double>(Clock::now() - t0).count();
        std::map<std::string, std::size_t, std::less<>> ended_log_requests;
        std::size_t requests = 0;
        for (const auto& r : server.requests()) {
            ++requests;
            const std::string prefix = "/api/v1/namespaces/bench/pods/";
            if (r.path.rfind(prefix, 0) != 0 || !r.path.ends_with("/log")) continue;
            const std::string pod = r.path.substr(prefix.size(), r.path.size() - prefix.size() - 4);
            if (auto it = pod_index.find(pod); it != pod_index.end() && it->second >= live) ++ended_log_requests[pod];
        }
        std::size_t most_asked = 0;
        for (const auto& [pod, n] : ended_log_requests) most_asked = std::max(most_asked, n);

        std::vector<std::vector<std::uint8_t>> seen(static_cast<std::size_t>(streams),
                                                    std::vector<std::uint8_t>(per_stream, 0));
        std::size_t arrived = 0, distinct = 0, duplicates = 0, wrong = 0;
        {
            auto list = data.logs->read();
            arrived = list->size();
            for (const auto& line : *list) {
                const auto fields = line->fields();
                const auto pod_view = fields.get("Pod");
                const std::string pod_text(pod_view.value_or(""));
                const std::string* pod = pod_view ? &pod_text : nullptr;
                auto it = pod ? pod_index.find(*pod) : pod_index.end();
                const auto seq = parse_seq(line->content());
                if (it == pod_index.end() || !seq || *seq >= per_stream) {
                    ++wrong;
                    continue;
                }
                // The line of that stream and number carries its due time.
                const auto& log = logs[static_cast<std::size_t>(it->second)];
                if (line->timestamp() != nanos(testsupport::paced_due(log, *seq)) ||
                    line->content().find(" pod=" + *pod + " ") == std::string::npos) {
                    ++wrong;
                    continue;
                }
                auto& n = seen[static_cast<std::size_t>(it->second)][*seq];
                if (n == 0) ++distinct;
                else ++duplicates;
                if (n < 255) ++n;
            }
        }
        const auto stats = server.log_stats();
        const double active_s =
            last_arrival ? std::max(1e-3, duration<double>(*last_arrival - start).count()) : 1e-3;
        state.SetIterationTime(active_s);
        state.counters["expected"] = static_cast<double>(want);
        state.counters["arrived"] = static_cast<double>(arrived);
        state.counters["distinct"] = static_cast<double>(distinct);
        state.counters["duplicates"] = static_cast<double>(duplicates);
        state.counters["missing"] = static_cast<double>(want - distinct);
        state.counters["wrong"] = static_cast<double>(wrong);
        state.counters["lines_per_s"] = static_cast<double>(distinct) / active_s;
        state.counters["max_lag_ms"] = lag.max_ms;
        state.counters["p99_lag_ms"] = lag.quantile(0.99);
        state.counters["p50_lag_ms"] = lag.quantile(0.5);
        // Lines that reached `logs` before the filter did (no lag measured).
        state.counters["unmeasured"] = static_cast<double>(arrived - std::min(arrived, in_arrival_list));
        state.counters["server_sent"] = static_cast<double>(stats.lines - sent_before);
        state.counters["server_late_ms"] = static_cast<double>(stats.max_late.count()) / 1e3;
        state.counters["connect_s"] = connected_s.value_or(-1);
        if (ended > 0) {
            // The most requests one ended container made, per 10 s (at most 10 wanted).
            state.counters["ended_requests_per_10s"] = static_cast<double>(most_asked) * 10 / run_s;
        }
        state.counters["requests"] = static_cast<double>(requests);
        // New connections (each a TLS handshake) the run took.
        state.counters["connections"] = static_cast<double>(server.connections() - connections_before);
        double load[1] = {0};
        if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
    }
    set_stream_timings(timings);
}

}  // namespace

// 200 streams of 1000 lines per second for 30 s (6M lines); for comparison 100
// streams, 200 without the pause of a nearly full channel, and 200 of which
// half have ended.
BENCHMARK(BM_PipelinePodStreams)
    ->ArgNames({"streams", "rate", "seconds", "tick_ms", "queue_pause", "ended"})
    ->Args({200, 1000, 30, 10, 1, 0})
    ->Args({100, 1000, 30, 10, 1, 0})
    ->Args({200, 1000, 30, 10, 0, 0})
    ->Args({200, 1000, 30, 10, 1, 100})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
