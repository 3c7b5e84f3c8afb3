/*
 * Tests for the chan channel (a sender and receiver pair) and for Promise, covering the capacity
 * limit, closing from either end, batch send and receive, stop tokens, timeouts and per-producer
 * ordering. Producer threads get copies of the sender, and the test then drops its own copy. Once
 * every copy is gone, the receive loops stop after draining. A dropped receiver makes waiting
 * senders fail with Closed, and the value they held comes back to them.
 */
#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <latch>
#include <map>

#include "base/channel.h"
#include "base/promise.h"

// try_send enforces capacity 2, so the third value fails with Full and comes back in rejected.
// send_now then queues it past the capacity, and recv_batch with max 10 returns all three values
// in order.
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
    // Joining the setter thread before polling means set has finished, so poll must now see 7.
    std::thread t([s = std::move(s)]() mutable { s.set(7); });
    t.join();
    ASSERT_NE(p.poll(), nullptr);
    EXPECT_EQ(*p.poll(), 7);
}

TEST(Channel, ClosedByTheReceiver) {
    auto [tx, rx] = chan::make_channel<std::string>(1);
    // "queued" fills the single slot, so the thread's send has to wait.
    ASSERT_TRUE(tx.send("queued"));
    // A sender blocked on the full channel wakes up when the receiver goes.
    std::latch blocked(1);
    chan::SendResult<std::string> waited;
    // The thread sends through its own copy of the sender because tx is used again after the join.
    std::jthread t([&, tx2 = tx] () mutable {
        blocked.count_down();
        waited = tx2.send("waiting");
    });
    blocked.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach the wait
    { auto gone = std::move(rx); }
    t.join();
    ASSERT_FALSE(waited);
    EXPECT_EQ(*waited.error, chan::SendError::Closed);
    EXPECT_EQ(*waited.rejected, "waiting");
    EXPECT_TRUE(tx.is_closed());
    // Once the receiver is gone, each send form fails with Closed and still returns the value it
    // was given.
    for (auto r : {tx.try_send("a"), tx.send_now("b"), tx.send("c")}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error, chan::SendError::Closed);
        EXPECT_TRUE(r.rejected.has_value());
    }
}

TEST(Channel, ClosedByTheLastSenderAfterTheQueueDrains) {
    auto [tx, rx] = chan::make_unbounded<int>();
    auto tx2 = tx;
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx2.send(2));
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.is_disconnected());  // one sender left
    { auto gone = std::move(tx2); }
    EXPECT_FALSE(rx.is_disconnected());  // messages still queued
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), std::nullopt);  // returns instead of waiting forever
    EXPECT_TRUE(rx.is_disconnected());
}

TEST(Channel, RecvBatchTakesAtMostMax) {
    auto [tx, rx] = chan::make_unbounded<int>();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i));
    // out starts with 99 to show that recv_batch appends. Five values with max 3 come back as 3,
    // then 2, then 0, so out ends with 1 + 5 = 6 elements.
    std::vector<int> out{99};
    EXPECT_EQ(rx.recv_batch(out, 3), 3u);
    EXPECT_EQ(out, (std::vector<int>{99, 0, 1, 2}));
    EXPECT_EQ(rx.recv_batch(out, 3), 2u);
    EXPECT_EQ(rx.recv_batch(out, 3), 0u);
    EXPECT_EQ(out.size(), 6u);
}

TEST(Channel, SendWithStopTokenGivesUpWhenStopped) {
    auto [tx, rx] = chan::make_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    {
        std::stop_source already;
        already.request_stop();
        // The channel is full and the token is already stopped, so send must return Stopped
        // without waiting.
        auto r = tx.send(2, already.get_token());  // must neither block nor deadlock
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error, chan::SendError::Stopped);
        EXPECT_EQ(*r.rejected, 2);
    }
    {
        std::stop_source later;
        // The stop arrives after about 20 ms, while send(3) is blocked on the full channel.
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            later.request_stop();
        });
        auto r = tx.send(3, later.get_token());
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error, chan::SendError::Stopped);
        EXPECT_EQ(*r.rejected, 3);
    }
    // With space, a live token sends.
    EXPECT_EQ(rx.try_recv(), 1);
    std::stop_source live;
    EXPECT_TRUE(tx.send(4, live.get_token()));
    EXPECT_EQ(rx.try_recv(), 4);
}

TEST(Channel, NoMessageLostUnderSeveralProducers) {
    constexpr int PRODUCERS = 4, EACH = 1000;
    // Capacity 8 is far below 4000 messages, so send often waits. Every seventh value uses
    // send_now, which ignores the capacity.
    auto [tx, rx] = chan::make_channel<std::pair<int, int>>(8);
    std::vector<std::jthread> producers;
    for (int p = 0; p < PRODUCERS; ++p)
        producers.emplace_back([p, tx = tx]() mutable {
            for (int i = 0; i < EACH; ++i) {
                // Mix the waiting send with the never-waiting one.
                auto r = (i % 7 == 0) ? tx.send_now({p, i}) : tx.send({p, i});
                ASSERT_TRUE(r);
            }
        });
    { auto drop = std::move(tx); }
    std::map<int, int> next;
    int total = 0;
    while (auto m = rx.recv()) {
        // next[p] starts at 0 for a new producer, so each producer's values must arrive as 0, 1, 2
        // and so on, in order.
        EXPECT_EQ(m->second, next[m->first]++) << "producer " << m->first << " out of order";
        ++total;
    }
    EXPECT_EQ(total, PRODUCERS * EACH);
}

TEST(Channel, RecvForTimesOut) {
    auto [tx, rx] = chan::make_channel<int>(4);
    // The channel is empty but still has a sender, so recv_for returns nullopt after the timeout
    // instead of blocking.
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), std::nullopt);
    ASSERT_TRUE(tx.send(7));
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), 7);
}

TEST(Promise, FirstValueWinsAndDroppedSenderLeavesItPending) {
    auto [p, s] = Promise<std::string>::make();
    auto s2 = s;
    // Both handles set the same promise. Only the first set counts, and s2's later value is
    // ignored.
    s.set("first");
    s2.set("second");
    ASSERT_TRUE(p.is_ready());
    EXPECT_EQ(*p.poll(), "first");
    *p.poll_mut() = "taken";
    EXPECT_EQ(*p.poll(), "taken");

    auto ready = Promise<int>::ready(3);
    ASSERT_NE(ready.poll(), nullptr);
    EXPECT_EQ(*ready.poll(), 3);

    Promise<int> pending;
    {
        auto [q, qs] = Promise<int>::make();
        // qs is destroyed at the end of this scope without calling set, so pending stays valid but
        // never becomes ready.
        pending = q;
    }
    EXPECT_TRUE(pending.valid());
    EXPECT_FALSE(pending.is_ready());
    EXPECT_FALSE(Promise<int>().valid());
    EXPECT_EQ(Promise<int>().poll(), nullptr);
}

TEST(Channel, SendBatchWaitsForSpaceAndKeepsOrder) {
    // A batch larger than the capacity fills the channel, waits while the
    // receiver drains it, and every value arrives once, in order, among the
    // values of a second producer.
    constexpr int EACH = 500;
    auto [tx, rx] = chan::make_channel<std::pair<int, int>>(7);
    std::vector<std::jthread> producers;
    for (int p = 0; p < 2; ++p)
        producers.emplace_back([p, tx = tx]() mutable {
            std::vector<std::pair<int, int>> batch;
            for (int i = 0; i < EACH; ++i) {
                batch.emplace_back(p, i);
                // Flushing every 37 values gives 13 full batches and a last batch of 19 (500 = 13
                // × 37 + 19). Each batch is larger than the capacity of 7.
                if (batch.size() == 37 || i + 1 == EACH) {
                    auto r = tx.send_batch(batch);
                    ASSERT_TRUE(r);
                    // A successful send_batch leaves the vector empty.
                    ASSERT_TRUE(batch.empty());
                }
            }
        });
    { auto drop = std::move(tx); }
    std::map<int, int> next;
    int total = 0;
    while (auto m = rx.recv()) {
        // While values are being received, the queue length never goes above the capacity of 7.
        EXPECT_LE(rx.len(), 7u);
        EXPECT_EQ(m->second, next[m->first]++) << "producer " << m->first << " out of order";
        ++total;
    }
    EXPECT_EQ(total, 2 * EACH);
}

TEST(Channel, SendBatchHandsBackWhatWasNotSent) {
    // Receiver gone while the batch waits: the unsent rest comes back in order.
    {
        auto [tx, rx] = chan::make_channel<std::string>(2);
        std::vector<std::string> batch{"a", "b", "c", "d"};
        chan::BatchSendResult r;
        std::jthread t([&, tx2 = tx]() mutable { r = tx2.send_batch(batch); });
        while (rx.len() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach the wait
        { auto gone = std::move(rx); }
        t.join();
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error, chan::SendError::Closed);
        EXPECT_EQ(r.sent, 2u);
        EXPECT_EQ(batch, (std::vector<std::string>{"c", "d"}));
        // Closed before the call: nothing goes.
        auto again = tx.send_batch(batch);
        EXPECT_EQ(again.sent, 0u);
        EXPECT_EQ(batch.size(), 2u);
    }
    // A stop while waiting on a full channel.
    {
        auto [tx, rx] = chan::make_channel<int>(1);
        std::vector<int> batch{1, 2, 3};
        std::stop_source stop;
        std::jthread t([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stop.request_stop();
        });
        // Value 1 fills the single slot before the wait begins. The stop then returns Stopped, and
        // 2 and 3 stay in the batch.
        auto r = tx.send_batch(batch, stop.get_token());
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error, chan::SendError::Stopped);
        EXPECT_EQ(batch, (std::vector<int>{2, 3}));
        EXPECT_EQ(rx.try_recv(), 1);
    }
}
