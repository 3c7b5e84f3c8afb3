#pragma once
// The background runtime: a fixed pool of workers for one-shot work and one
// std::jthread per long-lived task. Nothing here touches the UI; results go
// back by promise or channel.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/result.h"

class Runtime {
public:
    // workers == 0 takes the number of hardware threads (at least 1).
    static Result<std::unique_ptr<Runtime>> create(std::size_t workers = 0);

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Requests stop of every long task, drops one-shot work not yet started,
    // waits for running work and joins every thread. Must not run on one of
    // the runtime's own threads.
    ~Runtime();

    // One-shot work on the pool. Ignored once the runtime is shutting down.
    void spawn(std::function<void()> task);
    // A long-lived task on its own thread; the token fires when the runtime
    // shuts down. Its thread is reaped once the task returns.
    void spawn_long(std::function<void(std::stop_token)> task);

    std::size_t worker_count() const { return workers_.size(); }
    // Long tasks still running (for tests and diagnostics).
    std::size_t long_task_count() const;

private:
    Runtime() = default;
    void worker_loop(std::stop_token stop);
    void reaper_loop(std::stop_token stop);
    // Whether the calling thread is one of the runtime's (under mutex_).
    bool on_own_thread_locked() const;

    struct LongTask {
        std::jthread thread;
    };

    mutable std::mutex mutex_;
    std::condition_variable_any work_ready_;
    std::condition_variable_any long_changed_;
    std::deque<std::function<void()>> queue_;
    // Running long tasks; a task moves its own node to done_ when it returns,
    // and the reaper joins it from there.
    std::list<LongTask> long_tasks_;
    std::list<LongTask> done_;
    bool shutting_down_ = false;
    std::vector<std::jthread> workers_;
    std::jthread reaper_;
};

// Sleeps for `d` unless `stop` fires first; false when stopped early.
// A default-constructed token never stops.
bool sleep_for(std::chrono::milliseconds d, std::stop_token stop);
