/*
 * Runs one-shot tasks on a fixed pool of worker threads that share one queue, and runs each long
 * task on its own jthread; one mutex and two condition variables coordinate them. Workers pop
 * queued functions and run them guarded, so an exception is only logged. A long task moves its own
 * list node into done_ when it returns, and the reaper thread takes those nodes and destroys them,
 * which joins their threads. Destruction drops unstarted work, joins the workers, waits until
 * long_tasks_ is empty, then stops the reaper.
 */
#include "base/runtime.h"

#include <exception>
#include <utility>

#include "base/check.h"
#include "base/log.h"
#include "base/log_targets.h"

namespace {
// Catches every exception from f and logs it with kind as the prefix, so a throwing task never
// escapes a thread function, where it would call std::terminate.
void run_guarded(const char* kind, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        PLOG_ERROR(log_target::RUNTIME, "{} task failed: {}", kind, e.what());
    } catch (...) {
        PLOG_ERROR(log_target::RUNTIME, "{} task failed with an unknown exception", kind);
    }
}
}  // namespace

Result<std::unique_ptr<Runtime>> Runtime::create(std::size_t workers) {
    // hardware_concurrency may report 0 when unknown, hence the second fallback to 1.
    if (workers == 0) workers = std::thread::hardware_concurrency();
    if (workers == 0) workers = 1;
    // Plain new because the constructor is private; the Runtime's address stays fixed inside the
    // unique_ptr, so the raw pointer the threads capture stays valid when rt is returned.
    std::unique_ptr<Runtime> rt(new Runtime());
    try {
        rt->workers_.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i)
            rt->workers_.emplace_back([r = rt.get()](std::stop_token st) { r->worker_loop(st); });
        rt->reaper_ = std::jthread([r = rt.get()](std::stop_token st) { r->reaper_loop(st); });
    } catch (const std::exception& e) {
        return make_error(std::string("Could not start runtime threads: ") + e.what());
    }
    return rt;
}

Runtime::~Runtime() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        PELNORA_CHECK(!on_own_thread_locked(), "a Runtime was destroyed on one of its own threads, which it would wait for");
        shutting_down_ = true;
        // The dropped functions are destroyed at the clear below, outside mutex_.
        dropped.swap(queue_);
        for (auto& t : long_tasks_) t.thread.request_stop();
    }
    dropped.clear();
    for (auto& w : workers_) w.request_stop();
    work_ready_.notify_all();
    // Destroying each jthread joins it; a worker in the middle of a task finishes that task first.
    workers_.clear();  // joins
    // Wait for every long task to return; the reaper joins them.
    {
        std::unique_lock lock(mutex_);
        long_changed_.wait(lock, [&] { return long_tasks_.empty(); });
    }
    // The reaper is stopped only once no long task remains, so it still drains done_ before its
    // exit condition holds.
    reaper_.request_stop();
    if (reaper_.joinable()) reaper_.join();
}

void Runtime::spawn(std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        if (shutting_down_) return;
        queue_.push_back(std::move(task));
    }
    work_ready_.notify_one();
}

void Runtime::spawn_long(std::function<void(std::stop_token)> task) {
    if (!task) return;
    std::lock_guard lock(mutex_);
    if (shutting_down_) return;
    // The node exists before its thread, and std::list iterators stay valid across splice, so the
    // thread can later move exactly this node.
    auto it = long_tasks_.emplace(long_tasks_.end());
    // The thread needs mutex_ to move its node, so it cannot finish before
    // the node holds its jthread.
    try {
        it->thread = std::jthread([this, it, task = std::move(task)](std::stop_token st) {
            run_guarded("Long", [&] { task(st); });
            {
                std::lock_guard l(mutex_);
                done_.splice(done_.end(), long_tasks_, it);
            }
            long_changed_.notify_all();
        });
    } catch (const std::exception& e) {
        // Starting the thread threw, so the empty node is removed again.
        long_tasks_.erase(it);
        PLOG_ERROR(log_target::RUNTIME, "Could not start a long task: {}", e.what());
    }
}

bool Runtime::on_own_thread_locked() const {
    const auto me = std::this_thread::get_id();
    if (reaper_.get_id() == me) return true;
    for (const auto& w : workers_)
        if (w.get_id() == me) return true;
    for (const auto& t : long_tasks_)
        if (t.thread.get_id() == me) return true;
    return false;
}

std::size_t Runtime::long_task_count() const {
    std::lock_guard lock(mutex_);
    return long_tasks_.size();
}

void Runtime::worker_loop(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The wait returns false only when stop was requested and the queue is empty, so
            // queued work is still drained after a stop.
            if (!work_ready_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run_guarded("One-shot", task);
    }
}

void Runtime::reaper_loop(std::stop_token stop) {
    for (;;) {
        std::list<LongTask> finished;
        {
            std::unique_lock lock(mutex_);
            long_changed_.wait(lock, stop, [&] { return !done_.empty(); });
            finished.splice(finished.end(), done_);
            // The loop ends only when there is nothing to join, stop was requested and no long
            // task is still running.
            if (finished.empty() && stop.stop_requested() && long_tasks_.empty()) return;
        }
        // Destroying each LongTask destroys its jthread, which joins a thread that may still be
        // finishing after its splice.
        finished.clear();  // joins threads that have returned or are returning
    }
}

bool sleep_for(std::chrono::milliseconds d, std::stop_token stop) {
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(d);
        return true;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so the wait ends only on timeout or stop; e.g. a stop after
    // 10 ms of a 100 ms sleep returns false.
    cv.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
}
