/*
 * Tests Runtime, a fixed pool of workers for short tasks plus separate threads for long tasks that
 * receive a stop_token. Destroying the runtime requests stop on long tasks and joins them, waits
 * for the short task already running, and drops queued ones. Spawns made during shutdown are
 * ignored. Exceptions thrown by tasks are logged and the pool keeps running, and sleep_for is the
 * stop-aware wait long tasks use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "base/log.h"
#include "base/promise.h"
#include "base/runtime.h"

namespace {

// Counts this process's threads on Linux, one /proc/self/task entry per thread.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Polls `pred` for up to about five seconds.
template <typename F>
bool eventually(F pred) {
    // 500 polls of 10 ms each; the final check after the loop catches a predicate that became true
    // during the last sleep.
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// Turns a failed create into an exception, so the test fails loudly instead of using an empty
// result.
std::unique_ptr<Runtime> make_runtime(std::size_t workers) {
    auto rt = Runtime::create(workers);
    if (!rt) throw std::runtime_error(rt.error().message);
    return std::move(rt).value();
}

}  // namespace

TEST(Runtime, SpawnRunsOnThePoolAlsoFromInsideTasks) {
    auto rt = make_runtime(3);
    EXPECT_EQ(rt->worker_count(), 3u);
    std::mutex m;
    std::set<std::thread::id> ids;
    std::latch done(20);
    for (int i = 0; i < 10; ++i)
        rt->spawn([&] {
            {
                std::lock_guard l(m);
                ids.insert(std::this_thread::get_id());
            }
            rt->spawn([&] { done.count_down(); });  // nested spawn must not deadlock
            done.count_down();
        });
    done.wait();
    std::lock_guard l(m);
    // Tasks never run on the spawning thread, and only the three workers ever run them.
    EXPECT_FALSE(ids.count(std::this_thread::get_id()));
    EXPECT_LE(ids.size(), 3u);
}

TEST(Runtime, DefaultWorkerCountIsTheHardware) {
    auto rt = make_runtime(0);
    // A count of 0 means hardware_concurrency, raised to at least 1 because that call may return
    // 0.
    EXPECT_EQ(rt->worker_count(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(Runtime, DestructionStopsLongTasksAndJoinsThem) {
    std::atomic<int> saw_stop{0};
    std::atomic<bool> late_spawn_ran{false};
    std::latch started(2);
    {
        auto rt = make_runtime(1);
        for (int i = 0; i < 2; ++i)
            rt->spawn_long([&, r = rt.get()](std::stop_token st) {
                started.count_down();
                // sleep_for returns true after a full sleep and false once stop is requested, so
                // this loop ends only at shutdown.
                while (sleep_for(std::chrono::seconds(10), st)) {
                }
                // Spawning while the runtime shuts down is ignored, not a deadlock.
                r->spawn([&] { late_spawn_ran = true; });
                r->spawn_long([&](std::stop_token) { late_spawn_ran = true; });
                saw_stop.fetch_add(1);
            });
        started.wait();
        // Both long tasks run at once with a single worker, so long tasks do not take worker
        // slots.
        EXPECT_EQ(rt->long_task_count(), 2u);
    }
    EXPECT_EQ(saw_stop.load(), 2);
    EXPECT_FALSE(late_spawn_ran.load());
}

TEST(Runtime, FinishedLongTasksAreReaped) {
    auto rt = make_runtime(1);
    // The baseline is taken after creation, so it already counts the pool's workers; reaping the
    // long-task threads must bring the count back to it.
    const std::size_t baseline = thread_count();
    std::atomic<int> ran{0};
    for (int i = 0; i < 30; ++i) rt->spawn_long([&](std::stop_token) { ran.fetch_add(1); });
    EXPECT_TRUE(eventually([&] { return rt->long_task_count() == 0; }));
    EXPECT_EQ(ran.load(), 30);
    EXPECT_TRUE(eventually([&] { return thread_count() <= baseline; }))
        << thread_count() << " threads, " << baseline << " before";
}

TEST(Runtime, QueuedWorkIsDroppedAtShutdown) {
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    std::latch blocking(1);
    std::jthread releaser;
    {
        auto rt = make_runtime(1);
        rt->spawn([&] {
            blocking.count_down();
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        blocking.wait();
        // The only worker is blocked, so these ten stay queued.
        for (int i = 0; i < 10; ++i) rt->spawn([&] { ran.fetch_add(1); });
        // The release comes only after the runtime's destructor has begun, so the destructor must
        // wait for the running task. The releaser lives outside the block, so it outlives the
        // runtime.
        releaser = std::jthread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            release = true;
        });
    }  // waits for the running task, drops the ten queued ones
    EXPECT_EQ(ran.load(), 0);
}

TEST(Runtime, ThrowingTasksAreLoggedAndTheRuntimeGoesOn) {
    LogCapture cap;
    auto rt = make_runtime(1);
    rt->spawn([] { throw std::runtime_error("boom"); });
    rt->spawn_long([](std::stop_token) { throw std::runtime_error("long boom"); });
    auto [p, s] = Promise<int>::make();
    // The fulfilled promise shows the pool still runs tasks after both throws.
    rt->spawn([s = s]() mutable { s.set(1); });
    EXPECT_TRUE(eventually([&] { return p.is_ready() && cap.count("boom") == 2; }));
    EXPECT_TRUE(cap.contains("task failed: boom"));
}

TEST(SleepFor, ReturnsFalseOnlyWhenStopped) {
    // A default stop_token can never be stopped, so the sleep runs to its end.
    EXPECT_TRUE(sleep_for(std::chrono::milliseconds(1), std::stop_token{}));
    std::stop_source src;
    EXPECT_TRUE(sleep_for(std::chrono::milliseconds(1), src.get_token()));

    auto t0 = std::chrono::steady_clock::now();
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        src.request_stop();
    });
    // The stop arrives after about 20 ms and must cut the 30 s sleep short, which the 10 s bound
    // confirms.
    EXPECT_FALSE(sleep_for(std::chrono::seconds(30), src.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_FALSE(sleep_for(std::chrono::seconds(30), src.get_token()));  // already stopped
}
