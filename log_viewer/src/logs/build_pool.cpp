#include "logs/build_pool.h"

#include <algorithm>

namespace {

// A thread in wait(), to runnable_locked.
constexpr std::size_t WAITER = 0;
constexpr std::size_t MAX_BUILD_THREADS = 6;
constexpr std::size_t MAX_HELD_PASS_THREADS = 8;

std::size_t cores() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

}  // namespace

BuildPool::BuildPool(std::size_t helpers, line_arena::Group& arena) {
    for (std::size_t i = 0; i < helpers; ++i) helpers_.push_back(std::make_unique<Helper>());
    for (std::size_t i = 0; i < helpers; ++i)
        helpers_[i]->thread = std::jthread([this, &arena, i](std::stop_token st) {
            line_arena::Member member(arena);
            loop(st, i + 1);
        });
}

BuildPool::~BuildPool() {
    for (auto& h : helpers_) h->thread.request_stop();
    {
        std::lock_guard lock(mutex_);
        PELNORA_CHECK(queue_.empty(), "a BuildPool was destroyed with jobs still queued");
    }
    for (auto& h : helpers_) h->work.notify_one();
    for (auto& h : helpers_) h->thread.join();
}

void BuildPool::submit(Job& job) {
    PELNORA_CHECK(!job.in_flight_.load(std::memory_order_relaxed),
                  "a BuildPool job was submitted again before wait() for it returned");
    job.next_ = 0;
    job.done_ = 0;
    if (job.size == 0) return;
    job.in_flight_.store(true, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&job);
    }
    for (std::size_t i = 0; i < helpers_.size() && i < job.helpers; ++i) helpers_[i]->work.notify_one();
}

void BuildPool::wait(Job& job) {
    std::unique_lock lock(mutex_);
    while (job.done_ < job.size) {
        if (Job* next = runnable_locked(WAITER)) {
            run_chunk(lock, *next);
            continue;
        }
        finished_.wait(lock);
    }
    job.in_flight_.store(false, std::memory_order_relaxed);
}

// Helpers are numbered from 1.
BuildPool::Job* BuildPool::runnable_locked(std::size_t helper) const {
    for (Job* job : queue_)
        if (helper <= job->helpers) return job;
    return nullptr;
}

// Takes the job's next chunk and runs it with the lock released.
void BuildPool::run_chunk(std::unique_lock<std::mutex>& lock, Job& job) {
    const std::size_t b = job.next_;
    const std::size_t e = std::min(job.size, b + job.chunk);
    job.next_ = e;
    if (e == job.size) queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
    lock.unlock();
    job.fn(b, e);
    lock.lock();
    job.done_ += e - b;
    if (job.done_ == job.size) finished_.notify_all();
}

void BuildPool::loop(std::stop_token st, std::size_t helper) {
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        helpers_[helper - 1]->work.wait(lock, [&] { return st.stop_requested() || (job = runnable_locked(helper)) != nullptr; });
        if (st.stop_requested()) return;
        run_chunk(lock, *job);
    }
}

std::size_t build_threads() { return std::clamp<std::size_t>(cores() > 2 ? cores() - 2 : 1, 2, MAX_BUILD_THREADS); }

std::size_t held_pass_threads() { return std::min(cores(), MAX_HELD_PASS_THREADS); }
