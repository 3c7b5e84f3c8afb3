#pragma once
// One-shot promise: a background task fulfils it once, the UI thread polls it
// every frame without blocking. A request that is replaced simply drops its
// Promise; the task's later set() is then a no-op for nobody.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

template <typename T>
class Promise;

template <typename T>
class PromiseSender {
public:
    PromiseSender() = default;
    // Fulfils the promise; later calls are ignored.
    void set(T value) {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (!state_->value) state_->value.emplace(std::move(value));
    }

private:
    struct Shared {
        std::mutex mutex;
        std::optional<T> value;
    };
    explicit PromiseSender(std::shared_ptr<Shared> s) : state_(std::move(s)) {}
    std::shared_ptr<Shared> state_;
    friend class Promise<T>;
};

template <typename T>
class Promise {
public:
    Promise() = default;

    // A pending promise and the sender that fulfils it.
    static std::pair<Promise, PromiseSender<T>> make() {
        auto s = std::make_shared<typename PromiseSender<T>::Shared>();
        Promise p;
        p.state_ = s;
        return {std::move(p), PromiseSender<T>(s)};
    }
    // An already fulfilled promise.
    static Promise ready(T value) {
        auto [p, s] = make();
        s.set(std::move(value));
        return p;
    }

    bool valid() const { return state_ != nullptr; }
    bool is_ready() const { return poll() != nullptr; }

    // The value once fulfilled, else nullptr; never waits. The pointer stays
    // valid for the promise's lifetime (the value is never replaced).
    const T* poll() const {
        if (!state_) return nullptr;
        std::lock_guard lock(state_->mutex);
        return state_->value ? &*state_->value : nullptr;
    }
    T* poll_mut() { return const_cast<T*>(poll()); }

private:
    std::shared_ptr<typename PromiseSender<T>::Shared> state_;
};
