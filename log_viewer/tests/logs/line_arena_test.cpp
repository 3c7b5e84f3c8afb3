#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "logs/line_arena.h"
#include "logs/log_data.h"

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
            lines.back()->set_field("k", lines.back()->content().substr(0, 3));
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

}  // namespace
