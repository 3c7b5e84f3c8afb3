#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logs/line_arena.h"
#include "logs/line_text.h"
#include "logs/log_data.h"
#include "support/line_changes.h"

namespace {

// Lines made on a thread that has ended, dropped on another: every block
// they took goes back once the last of them is gone, fields records too.
TEST(LineArena, BlocksGoBackWhenTheirLastLineIsDropped) {
    const std::size_t before = line_arena::blocks_in_use();
    std::vector<LogDataPtr> lines;
    std::thread maker([&] {
        const std::string text(200, 'a');
        for (int i = 0; i < 20000; ++i) {
            lines.push_back(LogData::make(i, text, std::nullopt, nullptr));
            set_field(*lines.back(), "k", lines.back()->content().substr(0, 3));
        }
        // A text too long for a shared block gets a mapping of its own.
        lines.push_back(LogData::make(0, std::string(600000, 'b'), std::nullopt, nullptr));
    });
    maker.join();
    EXPECT_GT(line_arena::blocks_in_use(), before + 3);
    std::thread dropper([&] {
        // Half first: blocks still holding lines stay, and those lines stay whole.
        for (std::size_t k = 0; k + 1 < lines.size(); k += 2) lines[k].reset();
        for (std::size_t k = 1; k + 1 < lines.size(); k += 2) {
            EXPECT_EQ(lines[k]->content(), std::string(200, 'a'));
            EXPECT_EQ(lines[k]->field("k"), "aaa");
        }
        EXPECT_EQ(lines.back()->content().size(), 600000u);
        lines.clear();
    });
    dropper.join();
    EXPECT_EQ(line_arena::blocks_in_use(), before);
}

TEST(LineArena, AlignsAndKeepsAllocationsApart) {
    std::vector<std::pair<char*, std::size_t>> taken;
    for (std::size_t k = 0; k < 5000; ++k) {
        const std::size_t size = 1 + k % 97;
        const std::size_t align = std::size_t{1} << (k % 7);
        auto* p = static_cast<char*>(line_arena::allocate(size, align, line_arena::Kind::Fields));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
        std::memset(p, static_cast<int>(k & 0xff), size);
        taken.emplace_back(p, size);
    }
    for (std::size_t k = 0; k < taken.size(); ++k) {
        for (std::size_t i = 0; i < taken[k].second; ++i)
            ASSERT_EQ(static_cast<unsigned char>(taken[k].first[i]), k & 0xff) << k;
        line_arena::release(taken[k].first);
    }
}

// A tab's threads fill the group's blocks together; the lines outlive the
// threads and the group, and every block goes back once they are dropped.
TEST(LineArena, AGroupsThreadsShareBlocksThatGoBackWithTheirLines) {
    const std::size_t before = line_arena::blocks_in_use();
    std::vector<LogDataPtr> lines[3];
    {
        line_arena::Group group;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                line_arena::Member member(group);
                for (int i = 0; i < 30000; ++i) {
                    const std::string text = std::to_string(t) + ":" + std::to_string(i) + std::string(200, 'x');
                    lines[t].push_back(LogData::make(i, text, std::nullopt, nullptr));
                    set_field(*lines[t].back(), "k", lines[t].back()->content().substr(0, 4));
                }
            });
        for (auto& t : threads) t.join();
    }
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 30000; ++i) {
            const std::string text = std::to_string(t) + ":" + std::to_string(i) + std::string(200, 'x');
            ASSERT_EQ(lines[t][i]->content(), text);
            ASSERT_EQ(lines[t][i]->field("k"), text.substr(0, 4));
        }
    for (auto& l : lines) l.clear();
    EXPECT_EQ(line_arena::blocks_in_use(), before);
}

// Raw texts written on one thread and released on another, some one by one
// and some in runs: a block is reused only once every text in it is gone,
// so each text reads as written until it is released.
TEST(LineText, TextsStayWholeUntilReleasedWhileTheirBlocksAreReused) {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::vector<LineText>> batches;
    bool done = false;
    auto text_of = [](int i) { return std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'a' + i % 26); };
    constexpr int LINES = 200000;
    std::thread writer([&] {
        LineTextWriter texts(4096, 2);  // small blocks: many reuses
        std::vector<LineText> batch;
        for (int i = 0; i < LINES; ++i) {
            batch.push_back(texts.add(text_of(i)));
            if (batch.size() == 37 || i + 1 == LINES) {
                std::lock_guard lock(mutex);
                batches.push_back(std::move(batch));
                batch.clear();
                cv.notify_one();
            }
        }
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_one();
    });
    int next = 0;
    int altered = 0;
    for (;;) {
        std::vector<LineText> batch;
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return done || !batches.empty(); });
            if (batches.empty()) break;
            batch = std::move(batches.front());
            batches.pop_front();
        }
        LineTextRelease release;
        for (std::size_t k = 0; k < batch.size(); ++k, ++next) {
            if (batch[k].view() != text_of(next)) ++altered;
            if (next % 3 == 0) release.add(batch[k]);  // the rest go with the batch
        }
    }
    writer.join();
    EXPECT_EQ(next, LINES);
    EXPECT_EQ(altered, 0);
}

}  // namespace
