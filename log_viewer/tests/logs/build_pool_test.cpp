/*
 * Checks that BuildPool runs every index of a submitted job exactly once, in chunks no larger than
 * the job's chunk size. It also checks that the work runs on threads that belong to the pool's
 * line_arena group, and that only jobs marked wide reach the extra helpers. Death tests, run only
 * when checks are compiled in, confirm that destroying or resubmitting a job before wait() returns
 * aborts. They also confirm that a line_arena Group destroyed under a live Member, or Members left
 * out of order, abort. Each test makes the calling thread a Member before building a pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/check.h"
#include "logs/build_pool.h"
#include "logs/line_arena.h"

namespace {

// Every index of a job runs once, in chunks of at most its chunk size, on
// the helpers and the waiting thread; jobs queued together finish in any
// order of waiting.
TEST(BuildPool, RunsEveryIndexOnceOnItsThreads) {
    line_arena::Group arena;
    line_arena::Member member(arena);
    // Three helpers and no extra ones; size() also counts the waiting thread, giving 3 + 0 + 1 =
    // 4.
    BuildPool pool(3, 0, arena);
    EXPECT_EQ(pool.size(), 4u);
    // 10007 splits into 6000 and 4007, and neither is a multiple of 64 (6000 = 93·64 + 48, 4007 =
    // 62·64 + 39), so both jobs end on a partial chunk.
    std::vector<std::atomic<int>> runs(10007);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<bool> all_in_arena{true};
    BuildPool::Job first, second;
    for (BuildPool::Job* job : {&first, &second}) {
        job->size = job == &first ? 6000 : runs.size() - 6000;
        job->chunk = 64;
        const std::size_t offset = job == &first ? 0 : 6000;
        // fn gets job-local indices; offset, captured by value per job, maps them into the shared
        // runs vector.
        job->fn = [&, offset](std::size_t b, std::size_t e) {
            EXPECT_LE(e - b, 64u);
            if (!arena.has_this_thread()) all_in_arena = false;
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            for (std::size_t k = b; k < e; ++k) {
                ++runs[offset + k];
                // Yielding per index keeps chunks busy long enough for other threads to take some.
                std::this_thread::yield();
            }
        };
        pool.submit(*job);
    }
    // Waiting for the second job first shows that waits need not follow submission order.
    pool.wait(second);
    pool.wait(first);
    for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << k;
    EXPECT_TRUE(all_in_arena);
    // Only bounds are checked, since one thread may legitimately take every chunk.
    EXPECT_GE(threads.size(), 1u);
    EXPECT_LE(threads.size(), 4u);

    // An empty job is done at once; a job may run again once it was waited for.
    BuildPool::Job empty;
    pool.run(empty);
    pool.run(first);
    // Only the first job ran again, so indices 0 to 5999 are now at 2 and the rest stay at 1.
    EXPECT_EQ(runs[0].load(), 2);
}

// A job runs on the helpers and the waiting thread; a wide one on the
// extra helpers too.
TEST(BuildPool, OnlyWideJobsRunOnTheExtraHelpers) {
    line_arena::Group arena;
    line_arena::Member member(arena);
    // Two helpers, two extra helpers and the waiting thread give 5.
    BuildPool pool(2, 2, arena);
    EXPECT_EQ(pool.size(), 5u);
    for (const bool wide : {false, true}) {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        BuildPool::Job job;
        job.size = 400;
        // 400 one-index chunks of 200 µs each last long enough for every eligible thread to join
        // in.
        job.chunk = 1;
        job.wide = wide;
        job.fn = [&](std::size_t, std::size_t) {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        };
        pool.run(job);
        // A narrow job may use only the two helpers and the waiting thread, at most 3. A wide one
        // must reach at least 4 of the 5.
        if (wide)
            EXPECT_GE(threads.size(), 4u);
        else
            EXPECT_LE(threads.size(), 3u);
    }
}

TEST(BuildPool, AJobLivesUntilItWasWaitedFor) {
    if (!check::ON) GTEST_SKIP() << "PELNORA_CHECKS is off in this build";
    // The threadsafe style re-runs the test binary for each death statement, which is needed once
    // threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    line_arena::Group arena;
    // With no helpers the submitted job stays queued, so freeing it before wait() must abort.
    EXPECT_DEATH(
        {
            line_arena::Member member(arena);
            BuildPool pool(0, 0, arena);  // no helper: the job stays queued
            auto job = std::make_unique<BuildPool::Job>();
            job->size = 1;
            job->fn = [](std::size_t, std::size_t) {};
            pool.submit(*job);
            job.reset();
        },
        "a BuildPool job was destroyed before wait\\(\\) for it returned");
    // Submitting the same job twice without a wait in between must abort.
    EXPECT_DEATH(
        {
            line_arena::Member member(arena);
            BuildPool pool(0, 0, arena);
            BuildPool::Job job;
            job.size = 1;
            job.fn = [](std::size_t, std::size_t) {};
            pool.submit(job);
            pool.submit(job);
        },
        "submitted again before wait\\(\\) for it returned");
}

TEST(LineArena, AGroupOutlivesItsMembers) {
    if (!check::ON) GTEST_SKIP() << "PELNORA_CHECKS is off in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto group = std::make_unique<line_arena::Group>();
            line_arena::Member member(*group);
            group.reset();
        },
        "a line_arena::Group was destroyed while a thread was still its member");
    // Members must be left in reverse order of joining. Leaving group a while the thread is still
    // in group b aborts.
    EXPECT_DEATH(
        {
            line_arena::Group a;
            line_arena::Group b;
            auto outer = std::make_unique<line_arena::Member>(a);
            line_arena::Member inner(b);
            outer.reset();
        },
        "left line_arena groups out of order");
}

}  // namespace
