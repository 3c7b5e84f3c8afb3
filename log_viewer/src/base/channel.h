#pragma once
// Multi-producer, single-consumer channels.
//
// make_channel<T>(capacity) gives a bounded channel, make_unbounded<T>() an
// unbounded one. Senders are copyable; the channel closes for the receiver
// when the last Sender is gone (after the queue is drained recv() returns
// nothing), and for the senders when the Receiver is gone (every send then
// fails and hands the value back).
//
// When a bounded channel is full:
//   - send() waits for space (producers on background threads);
//   - send(value, stop) waits too, but gives up when the stop token fires;
//   - try_send() fails at once and hands the value back;
//   - send_now() never waits and never drops: the value is queued beyond the
//     capacity. This is the UI thread's send, so a frame never blocks on a
//     busy worker and no message is lost;
//   - send_batch() queues many values in order under one lock, each its own
//     message, waiting for space as send() does (a producer's bulk send).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace chan {

template <typename T>
struct State {
    explicit State(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    std::size_t capacity;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

enum class SendError { Full, Closed, Stopped };

template <typename T>
struct SendResult {
    std::optional<T> rejected;  // the value handed back when the send failed
    std::optional<SendError> error;
    explicit operator bool() const { return !error.has_value(); }
};

// Outcome of send_batch(): how many values went out; on failure the rest
// stay in the caller's vector, in order.
struct BatchSendResult {
    std::size_t sent = 0;
    std::optional<SendError> error;
    explicit operator bool() const { return !error.has_value(); }
};

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State<T>> s) : state_(std::move(s)) { attach(); }
    Sender(const Sender& o) : state_(o.state_) { attach(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { detach(); }

    bool valid() const { return state_ != nullptr; }

    // Waits while the channel is full.
    SendResult<T> send(T value) {
        if (!state_) return {std::move(value), SendError::Closed};
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
        return push(lock, std::move(value));
    }

    // Waits while the channel is full, unless `stop` fires first.
    SendResult<T> send(T value, std::stop_token stop) {
        if (!state_) return {std::move(value), SendError::Closed};
        // Registered before the lock is taken: a token that has already
        // fired runs the callback at once, and it takes the same mutex.
        std::stop_callback wake(stop, [s = state_.get()] {
            std::lock_guard l(s->mutex);
            s->not_full.notify_all();
        });
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] {
            return stop.stop_requested() || !state_->receiver_alive || state_->queue.size() < state_->capacity;
        });
        if (state_->receiver_alive && state_->queue.size() >= state_->capacity)
            return {std::move(value), SendError::Stopped};
        return push(lock, std::move(value));
    }

    // Sends every value of `values` in order, each its own message: as many
    // as fit go under one lock, then it waits for space as send() does. On
    // success `values` is left empty (capacity kept, for reuse); when the
    // receiver is gone the unsent values are handed back in `values`.
    BatchSendResult send_batch(std::vector<T>& values) { return send_batch_impl(values, nullptr); }
    // The same, but gives up when `stop` fires while waiting (the unsent
    // values stay in `values`).
    BatchSendResult send_batch(std::vector<T>& values, std::stop_token stop) {
        if (!state_) return send_batch_impl(values, nullptr);
        std::stop_callback wake(stop, [s = state_.get()] {
            std::lock_guard l(s->mutex);
            s->not_full.notify_all();
        });
        return send_batch_impl(values, &stop);
    }

    // Never waits; fails when full.
    SendResult<T> try_send(T value) {
        if (!state_) return {std::move(value), SendError::Closed};
        std::unique_lock lock(state_->mutex);
        if (state_->receiver_alive && state_->queue.size() >= state_->capacity) return {std::move(value), SendError::Full};
        return push(lock, std::move(value));
    }

    // Never waits and never drops: may exceed the capacity.
    SendResult<T> send_now(T value) {
        if (!state_) return {std::move(value), SendError::Closed};
        std::unique_lock lock(state_->mutex);
        return push(lock, std::move(value));
    }

    // Messages queued and not yet received.
    std::size_t len() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    BatchSendResult send_batch_impl(std::vector<T>& values, const std::stop_token* stop) {
        BatchSendResult result;
        if (!state_) {
            result.error = SendError::Closed;
            return result;
        }
        std::size_t i = 0;
        const std::size_t n = values.size();
        {
            std::unique_lock lock(state_->mutex);
            State<T>& s = *state_;
            while (i < n) {
                if (!s.receiver_alive) {
                    result.error = SendError::Closed;
                    break;
                }
                if (s.queue.size() >= s.capacity) {
                    // What is queued must reach the receiver before this waits.
                    if (i) s.not_empty.notify_one();
                    s.not_full.wait(lock, [&] {
                        return (stop && stop->stop_requested()) || !s.receiver_alive || s.queue.size() < s.capacity;
                    });
                    if (s.receiver_alive && s.queue.size() >= s.capacity) {
                        result.error = SendError::Stopped;
                        break;
                    }
                    continue;
                }
                const std::size_t room = std::min(n - i, s.capacity - s.queue.size());
                for (std::size_t k = 0; k < room; ++k) s.queue.push_back(std::move(values[i + k]));
                i += room;
            }
        }
        if (i) state_->not_empty.notify_one();
        result.sent = i;
        values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i));
        return result;
    }
    SendResult<T> push(std::unique_lock<std::mutex>& lock, T value) {
        if (!state_->receiver_alive) return {std::move(value), SendError::Closed};
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->not_empty.notify_one();
        return {};
    }
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->not_empty.notify_all();
        state_.reset();
    }
    std::shared_ptr<State<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        state_ = std::move(o.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    bool valid() const { return state_ != nullptr; }

    // Takes the oldest message without waiting.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        return pop(lock);
    }

    // Waits for a message; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    // Waits at most `timeout` for a message.
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    // Moves up to `max` queued messages into `out` without waiting; returns how many.
    std::size_t recv_batch(std::vector<T>& out, std::size_t max) {
        if (!state_) return 0;
        std::size_t n = 0;
        {
            std::lock_guard lock(state_->mutex);
            while (n < max && !state_->queue.empty()) {
                out.push_back(std::move(state_->queue.front()));
                state_->queue.pop_front();
                ++n;
            }
        }
        if (n) state_->not_full.notify_all();
        return n;
    }

    // True when every sender is gone and nothing is queued.
    bool is_disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }
    std::size_t len() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    // Drops the receiving end: queued messages are discarded, senders fail from now on.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->not_full.notify_all();
        state_.reset();
    }

private:
    std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return std::nullopt;
        T v = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return v;
    }
    std::shared_ptr<State<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto s = std::make_shared<State<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(s), Receiver<T>(s)};
}

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_unbounded() {
    return make_channel<T>(std::numeric_limits<std::size_t>::max());
}

}  // namespace chan
