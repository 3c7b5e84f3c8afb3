/*
 * Death tests check that each failed check prints its message: a failed condition, a Guarded
 * handle used without its lock, and a Runtime whose last reference is dropped on its own worker
 * thread. Small tests also cover ASCII trimming and UTF-8 scalar values. The death tests are
 * skipped when check::ON is false.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/check.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/utf8.h"

// The checks stand in the program's code; these show that each reports
// what broke. They run where PELNORA_CHECKS is on (scripts/test, Debug).
class Checks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!check::ON) GTEST_SKIP() << "PELNORA_CHECKS is off in this build";
        // The threadsafe style makes gtest re-run the test binary to execute each death statement,
        // instead of forking a process that already has threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(Checks, AFailedCheckSaysWhatBrokeAndWhere) {
    EXPECT_DEATH(PELNORA_CHECK(1 + 1 == 3, "arithmetic broke"),
                 "check failed at .*check_test.cpp:[0-9]+: arithmetic broke \\(1 \\+ 1 == 3\\)");
}

TEST_F(Checks, AGuardedHandleWithoutItsLockIsNotDereferenced) {
    Guarded<int> g(1);
    // While the write handle w exists, try_read and try_write return handles with no lock, and
    // dereferencing them dies.
    auto w = g.write();
    EXPECT_DEATH((void)*g.try_read(), "a Guarded value was reached through a handle that holds no lock");
    EXPECT_DEATH((void)*g.try_write(), "holds no lock");
    // After the move, w holds no lock and moved holds the write lock.
    auto moved = std::move(w);
    EXPECT_DEATH((void)*w, "holds no lock");
    EXPECT_EQ(*moved, 1);
}

TEST_F(Checks, ARuntimeIsNotDestroyedOnItsOwnThread) {
    EXPECT_DEATH(
        {
            std::shared_ptr<Runtime> rt(std::move(Runtime::create(1).value()));
            std::atomic<bool> go{false};
            // The last reference goes on a thread of the runtime.
            rt->spawn([rt, &go]() mutable {
                while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // The main copy is reset before go is set, so this reset drops the last reference
                // on a runtime thread. The 10-second sleep keeps the child process alive until the
                // check fires.
                rt.reset();
            });
            rt.reset();
            go = true;
            std::this_thread::sleep_for(std::chrono::seconds(10));
        },
        "a Runtime was destroyed on one of its own threads");
}

TEST(Text, TrimTakesAsciiWhiteSpaceOffBothEnds) {
    EXPECT_EQ(trim(std::string_view(" \t\r\n\v\fword  with  inside \n")), "word  with  inside");
    EXPECT_EQ(trim(std::string_view("   ")), "");
    EXPECT_EQ(trim(std::string_view("")), "");
    // trim removes only ASCII whitespace, so the two-byte UTF-8 sequence C2 A0 is kept at both
    // ends.
    EXPECT_EQ(trim(std::string_view("\xC2\xA0x\xC2\xA0")), "\xC2\xA0x\xC2\xA0");  // U+00A0 is not ASCII
    std::string owned = "  token\n";
    // Overloads taking std::string (moved or temporary) also trim to the expected result.
    EXPECT_EQ(trim(std::move(owned)), "token");
    EXPECT_EQ(trim(std::string("\n\n")), "");
}

TEST(Utf8, ScalarValuesAreWhatUtf8Encodes) {
    for (char32_t c : {U'\0', U'a', char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFD}, char32_t{0x10FFFF}})
        EXPECT_TRUE(utf8::is_scalar_value(c)) << static_cast<unsigned>(c);
    // The surrogate range D800 to DFFF and values above 10FFFF are not scalar values.
    for (char32_t c : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF}, char32_t{0x110000},
                       char32_t{0xFFFFFFFF}})
        EXPECT_FALSE(utf8::is_scalar_value(c)) << static_cast<unsigned>(c);
}
