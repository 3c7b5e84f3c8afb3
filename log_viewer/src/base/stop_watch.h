#pragma once
// The stop signal of one stream set: a single-value watch of "stop". The
// set's owner keeps the sender; every stream task keeps a receiver. Sending
// tells whether any receiver was still alive; dropping the sender stops too.
#include <atomic>
#include <memory>
#include <stop_token>
#include <utility>

#include "base/result.h"

class StopWatchReceiver {
public:
    StopWatchReceiver() = default;
    StopWatchReceiver(const StopWatchReceiver& o) : state_(o.state_) { attach(); }
    StopWatchReceiver(StopWatchReceiver&& o) noexcept : state_(std::move(o.state_)) {}
    StopWatchReceiver& operator=(StopWatchReceiver o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~StopWatchReceiver() {
        if (state_) state_->receivers.fetch_sub(1, std::memory_order_acq_rel);
    }

    // Fires when the sender stops or goes away; a default receiver never fires.
    std::stop_token token() const { return state_ ? state_->source.get_token() : std::stop_token{}; }
    bool stopped() const { return state_ && state_->source.stop_requested(); }

private:
    friend class StopWatchSender;
    struct State {
        std::stop_source source;
        std::atomic<int> receivers{0};
    };
    explicit StopWatchReceiver(std::shared_ptr<State> s) : state_(std::move(s)) { attach(); }
    void attach() {
        if (state_) state_->receivers.fetch_add(1, std::memory_order_acq_rel);
    }
    std::shared_ptr<State> state_;
};

class StopWatchSender {
public:
    StopWatchSender() = default;
    StopWatchSender(StopWatchSender&&) noexcept = default;
    StopWatchSender& operator=(StopWatchSender&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~StopWatchSender() { close(); }

    static std::pair<StopWatchSender, StopWatchReceiver> create() {
        auto s = std::make_shared<StopWatchReceiver::State>();
        StopWatchSender tx;
        tx.state_ = s;
        return {std::move(tx), StopWatchReceiver(s)};
    }

    // Signals stop. Fails ("channel closed") when no receiver was left to see
    // it; the value is set all the same. Receivers are counted before the
    // signal: a task woken by it may drop its receiver before we look again.
    Result<void> send_stop() {
        if (!state_) return Error("channel closed");
        const bool seen = state_->receivers.load(std::memory_order_acquire) > 0;
        state_->source.request_stop();
        if (!seen) return Error("channel closed");
        return {};
    }

private:
    void close() {
        if (state_) state_->source.request_stop();
        state_.reset();
    }
    std::shared_ptr<StopWatchReceiver::State> state_;
};
