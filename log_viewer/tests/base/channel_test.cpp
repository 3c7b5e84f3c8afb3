#include <gtest/gtest.h>

#include <thread>

#include "base/channel.h"
#include "base/promise.h"

TEST(Channel, BoundedTrySendFailsWhenFullAndSendNowDoesNot) {
    auto [tx, rx] = chan::make_channel<int>(2);
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_TRUE(tx.try_send(2));
    auto r = tx.try_send(3);
    ASSERT_FALSE(r);
    EXPECT_EQ(*r.error, chan::SendError::Full);
    EXPECT_EQ(*r.rejected, 3);
    EXPECT_TRUE(tx.send_now(3));
    std::vector<int> got;
    EXPECT_EQ(rx.recv_batch(got, 10), 3u);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(Promise, PollBeforeAndAfterSet) {
    auto [p, s] = Promise<int>::make();
    EXPECT_EQ(p.poll(), nullptr);
    std::thread t([s = std::move(s)]() mutable { s.set(7); });
    t.join();
    ASSERT_NE(p.poll(), nullptr);
    EXPECT_EQ(*p.poll(), 7);
}
