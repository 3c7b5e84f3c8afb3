/*
 * Covers three small primitives. Guarded pairs a value with a reader/writer lock that is reached
 * only through lock handles. Result holds either a value or an error with a message and a numeric
 * status. Uuid makes random version-4 ids and parses the canonical hyphenated text.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "base/uuid.h"

TEST(Guarded, WritesFromManyThreadsAreNotLost) {
    Guarded<std::vector<int>> g;
    {
        // The jthreads join when this block ends, so all 4 × 500 pushes are done before the size
        // is read. Each write() handle holds the lock only for its one push_back.
        std::vector<std::jthread> ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) g.write()->push_back(t);
            });
    }
    EXPECT_EQ(g.read()->size(), 2000u);
}

TEST(Guarded, TryLocksFailWhileTheOtherSideHoldsIt) {
    Guarded<int> g(5);
    {
        auto r = g.read();
        // try_read and try_write return at once, and owns_lock tells whether the lock was taken.
        EXPECT_TRUE(g.try_read().owns_lock());  // readers share
        EXPECT_FALSE(g.try_write().owns_lock());
    }
    {
        auto w = g.write();
        *w = 6;
        EXPECT_FALSE(g.try_read().owns_lock());
    }
    auto r = g.try_read();
    ASSERT_TRUE(r.owns_lock());
    EXPECT_EQ(*r, 6);
}

TEST(Result, HoldsValueOrError) {
    Result<int> ok(3);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, 3);
    Result<int> bad = make_error("forbidden", 403);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "forbidden");
    EXPECT_EQ(bad.error().status, 403);
    Result<void> done;
    EXPECT_TRUE(done.ok());
    Result<void> failed = make_error("nope");
    EXPECT_FALSE(failed.ok());
    // make_error without a status leaves it at 0.
    EXPECT_EQ(failed.error().status, 0);
}

TEST(Uuid, NewV4IsVersionFourAndUnique) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid u = Uuid::new_v4();
        // Version 4 puts 4 in the high nibble of byte 6, and the variant sets the top two bits of
        // byte 8 to binary 10.
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] & 0xc0, 0x80);
        EXPECT_TRUE(seen.insert(u).second);
    }
    // Threads do not share a sequence.
    Uuid other;
    // The first id made on a fresh thread must not collide with any of the thousand made here.
    std::thread([&] { other = Uuid::new_v4(); }).join();
    EXPECT_FALSE(seen.count(other));
}

TEST(Uuid, TextFormRoundTripsAndRejectsOtherText) {
    auto u = Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    ASSERT_TRUE(u.has_value());
    // Uppercase hex is accepted on input, and to_string prints lowercase.
    EXPECT_EQ(u->to_string(), "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    EXPECT_EQ(Uuid::parse(u->to_string()), u);
    EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Uuid::parse("00000000-0000-0000-0000-000000000000")->is_nil());
    // Refused: empty text, one digit short, one digit long, no hyphens, an underscore separator, a
    // non-hex digit, and braces.
    for (const char* bad : {"", "3f2504e0-4f89-41d3-9a0c-0305e82c330", "3f2504e0-4f89-41d3-9a0c-0305e82c33011",
                            "3f2504e04f8941d39a0c0305e82c3301", "3f2504e0-4f89-41d3-9a0c_0305e82c3301",
                            "3g2504e0-4f89-41d3-9a0c-0305e82c3301", "{3f2504e0-4f89-41d3-9a0c-0305e82c33}"})
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
}
