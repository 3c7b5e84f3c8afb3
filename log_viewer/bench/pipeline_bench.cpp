// Log pipeline benchmarks: the real file task feeding the real worker, and
// the worker's bulk operations over 1M lines. Bytes per line are valid for
// the first pipeline benchmark of a process only; cpu_us_per_line is the
// whole process's CPU time per line, steadier than wall time on a busy
// machine.
//
//   cmake --build build --target pelnora_bench -j4
//   ./build/pelnora_bench --benchmark_filter='Pipeline'
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "bench_lines.h"
#include "services/kube_svc.h"
#include "services/log_stream.h"
#include "services/stream_tasks.h"
#include "settings/config.h"
#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Reads the second field of /proc/self/statm (resident pages) and multiplies it by the page size.
// If the file cannot be read, both fields stay 0 and the result is 0.
std::size_t resident_bytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

using bench::process_cpu_seconds;

// Writes a fresh file of n lines when constructed. If writing fails, content_bytes falls back to 0
// through value_or, and the benchmarks still run against it.
struct Fixture {
    testsupport::TempDir tmp;
    const fs::path dir = tmp.path();
    std::string path;
    std::size_t content_bytes = 0;
    std::size_t lines = 0;
    // The bytes of the raw lines, line feeds not counted.
    std::size_t line_bytes() const { return content_bytes + 31 * lines; }
    explicit Fixture(std::size_t n, bool service_lines = false) : lines(n) {
        path = (dir / "bench.log").string();
        content_bytes = bench::write_k8s_lines(path, n, service_lines).value_or(0);
    }
};

// Starts from the stock saved searches and pads with "user<N>\b" searches up to `count`. With two
// stock searches and count 10, i runs from 2 to 9 and gives user114, user121 … user163. A count
// below the stock number still returns every stock search.
std::vector<std::shared_ptr<Search>> searches_for(int count) {
    std::vector<std::shared_ptr<Search>> out;
    for (const auto& saved : config::default_saved_searches()) out.push_back(Search::from_saved(saved));
    for (int i = static_cast<int>(out.size()); i < count; ++i) {
        auto re = compile_regex("user" + std::to_string(100 + i * 7) + "\\b");
        out.push_back(std::make_shared<Search>(re.value(), Uuid::new_v4(), "s", SEARCH_ICON, Color32{}));
    }
    return out;
}

// One running stream set with no UI. `repaints` counts the worker's repaint callbacks, and run_op
// uses that count as its "handled" signal.
struct RunningSet {
    SharedLogList logs = std::make_shared<Guarded<LogList>>();
    SharedLogList filtered = std::make_shared<Guarded<LogList>>();
    SharedSearchSvc svc;
    std::optional<LogStreamData> data;
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);

    // The worker with the Pod and Container facets, fed by the file task.
    RunningSet(KubeSvc& kube, const std::string& path, std::vector<std::shared_ptr<Search>> searches) {
        // Only stop_tx is kept, moved into `data`, while stop_rx goes to the file task.
        auto [stop_tx, stop_rx] = StopWatchSender::create();
        auto [tx, rx] = chan::make_channel<WorkerMsg>(WORKER_CHANNEL_CAPACITY);
        // The search service holds a copy of the sender, so messages posted through it reach the
        // same worker the file task feeds.
        svc = std::make_shared<Guarded<SearchSvc>>(std::in_place, std::move(searches), tx);
        auto counter = repaints;
        // The callback captures a copy of the shared counter, not `this`, so it stays valid for as
        // long as the worker keeps it.
        kube.create_log_stream(LogStreamWorkerArgs{logs, filtered, svc, std::move(rx), [counter] { ++*counter; }, true});
        kube.get_file_log_stream(FileLogStreamArgs{path, stop_rx, tx});
        data.emplace(std::move(stop_tx), std::make_shared<Guarded<bool>>(false), logs, filtered, svc);
    }
    // Takes the read lock on `logs` for each call.
    std::size_t size() const { return logs->read()->size(); }
    // Polls every 2 ms with no deadline: it returns only once `logs` holds at least n lines.
    void wait_size(std::size_t n) const {
        while (size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

// Each iteration builds a new set and times it from construction until all n lines are in `logs`.
// The RSS and CPU deltas are divided by n.
void stream_file(benchmark::State& state, int search_count, bool custom_columns, bool service_lines = false) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Fixture fx(n, service_lines);
    auto kube = KubeSvc::create();
    for (auto _ : state) {
        const std::size_t rss_before = resident_bytes();
        const double cpu_before = process_cpu_seconds();
        const auto t0 = Clock::now();
        auto set = std::make_unique<RunningSet>(*kube, fx.path, searches_for(search_count));
        // The columns message is posted after the file task has started, so some lines may already
        // be in the set when it is handled.
        if (custom_columns) {
            auto re = compile_regex(
                "level=(?<level>\\w+) request_id=(?<request>\\d+) user=(?<user>\\w+) path=(?<path>\\S+) "
                "status=(?<status>\\d+) took=(?<took>\\d+)ms");
            (void)set->svc->read()->post(WorkerMsg::UpdateColumns{re.value(), {"level", "user", "status"}});
        }
        set->wait_size(n);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        // Wall time to the last line, reported through UseManualTime.
        state.SetIterationTime(secs);
        const std::size_t rss_after = resident_bytes();
        state.counters["lines_per_s"] = static_cast<double>(n) / secs;
        state.counters["cpu_us_per_line"] = (process_cpu_seconds() - cpu_before) * 1e6 / static_cast<double>(n);
        state.counters["rss_bytes_per_line"] = static_cast<double>(rss_after - rss_before) / static_cast<double>(n);
        // RSS growth left over after the line contents themselves.
        state.counters["over_text_bytes_per_line"] =
            (static_cast<double>(rss_after - rss_before) - static_cast<double>(fx.content_bytes)) /
            static_cast<double>(n);
        // Example: 300 MB of growth over 1M lines of 131 line bytes gives (300M − 131M) / 1M = 169
        // bytes per line.
        state.counters["over_line_bytes_per_line"] =
            (static_cast<double>(rss_after - rss_before) - static_cast<double>(fx.line_bytes())) / static_cast<double>(n);
        // Tears the set down inside the iteration, so the next iteration starts with empty lists.
        set.reset();
    }
}

// Two searches is just the stock pair.
void BM_PipelineFileDefault(benchmark::State& state) { stream_file(state, 2, false); }
// Lines of about 137 bytes, 42 % of them "completed" (see bench::write_k8s_lines).
void BM_PipelineFileService(benchmark::State& state) { stream_file(state, 2, false, true); }
// Eight user searches on top of the stock pair.
void BM_PipelineFile10Searches(benchmark::State& state) { stream_file(state, 10, false); }
void BM_PipelineFileCustomColumns(benchmark::State& state) { stream_file(state, 2, true); }

// Largest wait of a UI-like reader for the tab's locks while it runs; with
// `writes`, also for the write locks the UI takes (the toolbar and the
// findings windows take SearchSvc's). Only a lock found busy counts, so a
// probe thread that the loaded machine does not run for a while is not
// taken for a wait.
class UiProbe {
public:
    // LOCKS is both the count and the size of max_ns_. run_op's `names` table must stay in this
    // order.
    enum Lock { LogsRead, FilteredRead, SvcRead, FacetsRead, FilteredWrite, SvcWrite, LOCKS };

    // The thread starts from the initializer list. max_ns_ and deferred_ are declared before
    // thread_, so they are constructed before the thread touches them.
    explicit UiProbe(const RunningSet& set, bool writes = false)
        : thread_([this, &set, writes](std::stop_token st) {
              while (!st.stop_requested()) {
                  // Write probes go first in each round, then the reads, all on the same thread.
                  if (writes) {
                      // The view's one writer of the lists ("Clear log data") tries their
                      // locks and waits for the next frame when they are busy: not a wait.
                      if (auto l = set.logs->try_write(); !l.owns_lock()) ++deferred_;
                      // take records a wait only when the try fails. Here that means the worker or
                      // a reader held `filtered` at that moment.
                      take(FilteredWrite, [&] { return set.filtered->try_write(); },
                           [&] { return set.filtered->write(); });
                      take(SvcWrite, [&] { return set.svc->try_write(); }, [&] { return set.svc->write(); });
                  }
                  take(LogsRead, [&] { return set.logs->try_read(); }, [&] { return set.logs->read(); });
                  take(FilteredRead, [&] { return set.filtered->try_read(); }, [&] { return set.filtered->read(); });
                  take(SvcRead, [&] { return set.svc->try_read(); }, [&] { return set.svc->read(); });
                  {
                      // This svc read lock is taken without timing. The facets lock is probed
                      // while holding it, as a reader inside SearchSvc would.
                      auto s = set.svc->read();
                      take(FacetsRead, [&] { return s->facets.try_read(); }, [&] { return s->facets.read(); });
                  }
                  // A 1 ms pause between rounds, so the probe does not keep the locks busy itself.
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    // The largest wait over all six locks.
    double max_wait_ms() const {
        long long most = 0;
        for (const auto& m : max_ns_) most = std::max(most, m.load());
        return static_cast<double>(most) / 1e6;
    }
    double max_wait_ms(Lock lock) const { return static_cast<double>(max_ns_[lock].load()) / 1e6; }
    // How often a clear would have waited for the next frame.
    int deferred() const { return deferred_.load(); }

private:
    template <class Try, class Wait>
    void take(Lock lock, Try&& try_lock, Wait&& wait) {
        // A free lock is released at once and records nothing.
        if (try_lock().owns_lock()) return;
        const auto t0 = Clock::now();
        { auto held = wait(); }
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        auto cur = max_ns_[lock].load();
        // On a failed exchange `cur` is reloaded. The loop ends once `ns` is stored or is no
        // longer the larger value, so the slot only ever grows.
        while (ns > cur && !max_ns_[lock].compare_exchange_weak(cur, ns)) {
        }
    }
    std::array<std::atomic<long long>, LOCKS> max_ns_{};
    std::atomic<int> deferred_{0};
    // Declared last, so it is destroyed first: jthread requests stop and joins before the counters
    // go away.
    std::jthread thread_;
};

// Posts one message as its own batch and waits until the worker has handled it.
double run_op(RunningSet& set, WorkerMsg msg, double& max_wait_ms, bool write_probes = false,
              benchmark::State* per_lock = nullptr, const std::string& prefix = {}) {
    // Taken before posting. Any later repaint ends the wait, which is why LoadedTab lets trailing
    // repaints pass before operations run.
    const int before = set.repaints->load();
    // Probes run from before the post until the probe is destroyed at return.
    UiProbe probe(set, write_probes);
    const double cpu0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    (void)set.svc->read()->post(std::move(msg));
    while (set.repaints->load() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // Only the worst lock is returned through the out parameter.
    max_wait_ms = probe.max_wait_ms();
    // With a State, per-lock waits, the CPU seconds and deferred clears are stored under `prefix`,
    // for example "add_wait_svc_w".
    if (per_lock) {
        per_lock->counters[prefix + "_cpu_s"] = process_cpu_seconds() - cpu0;
        // Same order as UiProbe::Lock.
        static const char* const names[] = {"logs_r", "filtered_r", "svc_r", "facets_r", "filtered_w", "svc_w"};
        per_lock->counters[prefix + "_clear_deferred"] = probe.deferred();
        for (int k = 0; k < UiProbe::LOCKS; ++k)
            per_lock->counters[prefix + "_wait_" + names[k]] = probe.max_wait_ms(static_cast<UiProbe::Lock>(k));
    }
    return secs;
}

// A tab with every line of a fresh file of n lines loaded, 2 default searches.
struct LoadedTab {
    // Members are built in declaration order. The file exists and kube is created before `set`
    // starts reading.
    Fixture fx;
    decltype(KubeSvc::create()) kube = KubeSvc::create();
    RunningSet set;
    LoadedTab(std::size_t n, bool service_lines) : fx(n, service_lines), set(*kube, fx.path, searches_for(2)) {
        set.wait_size(n);
        // Lets the worker finish the callbacks of the last batch before any run_op samples
        // `repaints`.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

// Four operations in sequence on one 1M-line tab. Each gets its own time and worst UI wait; the
// iteration time of 1 is only a placeholder for the counters.
void BM_PipelineOperations(benchmark::State& state) {
    LoadedTab tab(1'000'000, false);
    RunningSet& set = tab.set;
    for (auto _ : state) {
        double wait = 0;
        // Matches user040 to user049.
        auto search = std::make_shared<Search>(compile_regex("user04\\d").value(), Uuid::new_v4(), "s", SEARCH_ICON,
                                               Color32{});
        state.counters["add_search_s"] = run_op(set, WorkerMsg::AddSearch{search}, wait);
        state.counters["add_search_ui_wait_ms"] = wait;
        state.counters["remove_search_s"] = run_op(set, WorkerMsg::RemoveSearch{search}, wait);
        state.counters["remove_search_ui_wait_ms"] = wait;
        auto re = compile_regex(
            "level=(?<level>\\w+) request_id=(?<request>\\d+) user=(?<user>\\w+) path=(?<path>\\S+) "
            "status=(?<status>\\d+) took=(?<took>\\d+)ms");
        state.counters["update_columns_s"] =
            run_op(set, WorkerMsg::UpdateColumns{re.value(), {"level", "user", "status"}}, wait);
        state.counters["update_columns_ui_wait_ms"] = wait;
        FacetFilters filters;
        // In the 1M plain lines, 20000 have level error (every 50th) and 11428 warn (multiples of
        // 70 that are not multiples of 350).
        filters.filters["level"] = {{"error", true}, {"warn", true}};
        filters.counts["level"] = 2;
        filters.total = 2;
        state.counters["apply_filters_s"] = run_op(set, WorkerMsg::ApplyFacetFilters{filters}, wait);
        state.counters["apply_filters_ui_wait_ms"] = wait;
        state.counters["filtered_lines"] = static_cast<double>(set.filtered->read()->size());
        // Real figures are in the counters; 1 s keeps the manual time defined.
        state.SetIterationTime(1);
    }
}

// A broad search over 10M lines: adding "completed" (42 % of the lines) and
// removing it again, the bytes each match adds, and the UI's longest wait
// for a lock (read and write) meanwhile.
void BM_BroadSearch(benchmark::State& state) {
    // Service lines contain "completed" on exactly 42 of every 100 lines, so 10M lines hold 4.2M
    // of them.
    LoadedTab tab(static_cast<std::size_t>(state.range(0)), true);
    RunningSet& set = tab.set;
    for (auto _ : state) {
        double wait = 0;
        auto search = std::make_shared<Search>(compile_regex("completed").value(), Uuid::new_v4(), "completed",
                                               SEARCH_ICON, Color32{});
        const std::size_t rss_before = resident_bytes();
        state.counters["add_search_s"] = run_op(set, WorkerMsg::AddSearch{search}, wait, true, &state, "add");
        state.counters["add_search_ui_wait_ms"] = wait;
        const std::size_t rss_after = resident_bytes();
        std::size_t matches = 0;
        {
            auto svc = set.svc->read();
            // findings_of may return null, and then matches stays 0.
            if (const auto* found = svc->findings_of(search)) matches = found->size();
        }
        state.counters["matches"] = static_cast<double>(matches);
        // Zero matches reports 0 instead of dividing by zero. The RSS values are converted to
        // double before subtracting, so shrinkage shows as negative.
        state.counters["bytes_per_match"] =
            matches ? (static_cast<double>(rss_after) - static_cast<double>(rss_before)) / static_cast<double>(matches) : 0;
        state.counters["remove_search_s"] = run_op(set, WorkerMsg::RemoveSearch{search}, wait, true, &state, "remove");
        state.counters["remove_search_ui_wait_ms"] = wait;
        state.SetIterationTime(1);
    }
}

// The file task alone, into a channel that a thread drains in batches.
void BM_PipelineFileTaskOnly(benchmark::State& state) {
    // No worker: this thread drains the channel itself, so only reading and parsing are timed.
    const auto n = static_cast<std::size_t>(state.range(0));
    Fixture fx(n);
    auto kube = KubeSvc::create();
    for (auto _ : state) {
        auto [stop_tx, stop_rx] = StopWatchSender::create();
        auto [tx, rx] = chan::make_channel<WorkerMsg>(WORKER_CHANNEL_CAPACITY);
        const auto t0 = Clock::now();
        kube->get_file_log_stream(FileLogStreamArgs{fx.path, stop_rx, tx});
        std::size_t got = 0;
        std::vector<WorkerMsg> batch;
        while (got < n) {
            batch.clear();
            // Waits up to 100 ms for one message, then takes up to 4999 more without waiting. The
            // loop ends once the messages received reach n and has no deadline.
            if (auto first = rx.recv_for(std::chrono::milliseconds(100))) {
                batch.push_back(std::move(*first));
                rx.recv_batch(batch, 4999);
                got += batch.size();
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        state.counters["lines_per_s"] = static_cast<double>(n) / std::chrono::duration<double>(Clock::now() - t0).count();
        (void)stop_tx.send_stop();
    }
}
}  // namespace

// Each benchmark runs once; the reported time is whatever SetIterationTime recorded.
BENCHMARK(BM_PipelineFileTaskOnly)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineFileDefault)->Arg(1'000'000)->Arg(10'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineFileService)->Arg(10'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BroadSearch)->Arg(10'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineFile10Searches)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineFileCustomColumns)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// No Arg, so range(0) is unused; the size is fixed inside at 1M.
BENCHMARK(BM_PipelineOperations)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
