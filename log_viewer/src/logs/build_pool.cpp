/*
 * Runs chunked jobs on long-lived helper threads that share one mutex-guarded queue of Job
 * pointers. submit queues a job and wakes the helpers. Helpers in loop, and a caller in wait, take
 * chunks through run_chunk, which claims a range under the lock and runs it unlocked. wait returns
 * once the job's done_ reaches its size.
 */
#include "logs/build_pool.h"

#include <algorithm>

namespace {

constexpr std::size_t MAX_BUILD_THREADS = 6;
constexpr std::size_t MAX_HELD_PASS_THREADS = 8;

std::size_t cores() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

}  // namespace

// With helpers 4 and extra 2, threads 4 and 5 are wide_only; each thread stays an arena member for
// its whole life.
BuildPool::BuildPool(std::size_t helpers, std::size_t extra, line_arena::Group& arena) : extra_(extra) {
    for (std::size_t i = 0; i < helpers + extra; ++i)
        threads_.emplace_back([this, &arena, wide_only = i >= helpers](std::stop_token st) {
            line_arena::Member member(arena);
            loop(st, wide_only);
        });
}

// threads_ is the last member, so the jthreads are joined before the mutex and condition variables
// they use are destroyed.
BuildPool::~BuildPool() {
    for (auto& t : threads_) t.request_stop();
    {
        std::lock_guard lock(mutex_);
        PELNORA_CHECK(queue_.empty(), "a BuildPool was destroyed with jobs still queued");
    }
    work_.notify_all();
    wide_work_.notify_all();
}

void BuildPool::submit(Job& job) {
    PELNORA_CHECK(!job.in_flight_.load(std::memory_order_relaxed),
                  "a BuildPool job was submitted again before wait() for it returned");
    job.next_ = 0;
    job.done_ = 0;
    // A zero-size job is never queued; wait then returns at once, since done_ 0 is not below size
    // 0.
    if (job.size == 0) return;
    job.in_flight_.store(true, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&job);
    }
    work_.notify_all();
    if (job.wide && extra_ > 0) wide_work_.notify_all();
}

void BuildPool::wait(Job& job) {
    std::unique_lock lock(mutex_);
    while (job.done_ < job.size) {
        if (Job* next = runnable_locked(false)) {
            run_chunk(lock, *next);
            continue;
        }
        finished_.wait(lock);
    }
    job.in_flight_.store(false, std::memory_order_relaxed);
}

BuildPool::Job* BuildPool::runnable_locked(bool extra) const {
    for (Job* job : queue_)
        if (!extra || job->wide) return job;
    return nullptr;
}

// Takes the job's next chunk and runs it with the lock released.
void BuildPool::run_chunk(std::unique_lock<std::mutex>& lock, Job& job) {
    const std::size_t b = job.next_;
    const std::size_t e = std::min(job.size, b + job.chunk);
    job.next_ = e;
    // With size 10 and chunk 4 the takes are [0,4), [4,8) and [8,10); the third drops the job from
    // the queue, so a later job's chunks can start while these still run.
    if (e == job.size) queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
    lock.unlock();
    job.fn(b, e);
    lock.lock();
    // done_ grows only after fn returns, so wait cannot return while a chunk of the job is still
    // running.
    job.done_ += e - b;
    if (job.done_ == job.size) finished_.notify_all();
}

void BuildPool::loop(std::stop_token st, bool extra) {
    std::condition_variable& work = extra ? wide_work_ : work_;
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        work.wait(lock, [&] { return st.stop_requested() || (job = runnable_locked(extra)) != nullptr; });
        if (st.stop_requested()) return;
        run_chunk(lock, *job);
    }
}

// With 16 cores this gives 6, with 4 cores 2, and with 2 cores 2 (1 raised to the minimum).
std::size_t build_threads() { return std::clamp<std::size_t>(cores() > 2 ? cores() - 2 : 1, 2, MAX_BUILD_THREADS); }

// With 16 cores this gives 8; with 4 cores it gives 4.
std::size_t held_pass_threads() { return std::max(build_threads(), std::min(cores(), MAX_HELD_PASS_THREADS)); }
