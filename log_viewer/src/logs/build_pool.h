#pragma once
// The threads of one worker, its one pool: helpers that live as long as the
// worker, for building the lines of a run and for the passes over all lines
// (adding or removing a search, custom columns, facet filters) in parallel.
// Threads made per run or per pass would each get, and scatter lines over,
// another malloc arena; the helpers allocate from the tab's line arena group.
// Jobs are queued in order and split into chunks that the helpers, and the
// threads waiting for a job, take one by one; a later job's chunks start as
// soon as an earlier job's are all taken, so the worker can publish one run
// while the next one is being built. The pool may have extra helpers that
// run wide jobs only: building lines leaves cores to the stream tasks and
// the UI, a pass that holds the list's lock takes every core.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/check.h"
#include "logs/line_arena.h"

class BuildPool {
public:
    // A job stays alive, in place, from submit() until wait() for it has
    // returned: the threads run it by reference.
    class Job {
    public:
        std::function<void(std::size_t, std::size_t)> fn;  // builds [begin, end)
        std::size_t size = 0;
        std::size_t chunk = 1;
        // Whether the pool's extra helpers run its chunks too.
        bool wide = false;

        Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        ~Job() {
            PELNORA_CHECK(!in_flight_.load(std::memory_order_relaxed),
                          "a BuildPool job was destroyed before wait() for it returned");
        }

    private:
        friend class BuildPool;
        // Guarded by the pool's mutex.
        std::size_t next_ = 0;
        std::size_t done_ = 0;
        // From submit() to the end of wait() (read unlocked by the checks).
        std::atomic<bool> in_flight_{false};
    };

    // `helpers` threads beside the caller, and `extra` more for wide jobs,
    // members of `arena` (their lines go into its blocks).
    BuildPool(std::size_t helpers, std::size_t extra, line_arena::Group& arena);
    // Every submitted job must have been waited for.
    ~BuildPool();
    BuildPool(const BuildPool&) = delete;
    BuildPool& operator=(const BuildPool&) = delete;

    // Threads that run the chunks of a wide job: every helper and a waiting
    // thread.
    std::size_t size() const { return threads_.size() + 1; }

    // Queues the job (see Job for its lifetime).
    void submit(Job& job);
    // Returns once the job is done, running queued chunks meanwhile.
    void wait(Job& job);
    // submit() and wait(); a job of one chunk runs at once on the calling
    // thread (it would wait for a helper to wake up otherwise).
    void run(Job& job) {
        if (job.size <= job.chunk) {
            if (job.size > 0) job.fn(0, job.size);
            return;
        }
        submit(job);
        wait(job);
    }

private:
    // The oldest queued job with a chunk to take: any for a helper or a
    // waiting thread, a wide one for an extra helper; null when none.
    Job* runnable_locked(bool extra) const;
    void run_chunk(std::unique_lock<std::mutex>& lock, Job& job);
    void loop(std::stop_token st, bool extra);

    std::mutex mutex_;
    std::condition_variable work_;       // helpers: a job was queued
    std::condition_variable wide_work_;  // extra helpers: a wide job was queued
    std::condition_variable finished_;   // waiting threads: a job is done
    std::deque<Job*> queue_;             // jobs with chunks not yet taken
    std::size_t extra_ = 0;
    std::vector<std::jthread> threads_;  // the helpers, then the extra ones
};

// How many threads of a worker build new lines and add or remove a search,
// the worker's own included: the cores left beside the file or container
// tasks and the UI, at least 2 and at most 6.
std::size_t build_threads();
// How many threads run the worker's wide jobs, the passes that hold the
// list's read lock (custom columns, facet filters), the worker's own
// included: the cores, at most 8, and at least build_threads().
std::size_t held_pass_threads();
