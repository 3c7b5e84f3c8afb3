#pragma once
// A two-byte reader-writer lock for per-line state, where a full
// std::shared_mutex (56 bytes) per line would dominate the memory of a tab.
// Holds are short (one line's fields or spans), so waiting spins and then
// yields. Readers are preferred: a thread holding a shared lock may take it
// again on the same line without deadlock, even while a writer waits.
#include <atomic>
#include <cstdint>
#include <thread>

class RwSpinLock {
public:
    void lock_shared() noexcept {
        for (unsigned spins = 0;; ++spins) {
            std::uint16_t s = state_.load(std::memory_order_relaxed);
            if (!(s & WRITER) && state_.compare_exchange_weak(s, std::uint16_t(s + 1), std::memory_order_acquire, std::memory_order_relaxed))
                return;
            pause(spins);
        }
    }
    bool try_lock_shared() noexcept {
        std::uint16_t s = state_.load(std::memory_order_relaxed);
        return !(s & WRITER) && state_.compare_exchange_strong(s, std::uint16_t(s + 1), std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock_shared() noexcept { state_.fetch_sub(std::uint16_t{1}, std::memory_order_release); }

    void lock() noexcept {
        for (unsigned spins = 0;; ++spins) {
            std::uint16_t s = 0;
            if (state_.compare_exchange_weak(s, WRITER, std::memory_order_acquire, std::memory_order_relaxed)) return;
            pause(spins);
        }
    }
    bool try_lock() noexcept {
        std::uint16_t s = 0;
        return state_.compare_exchange_strong(s, WRITER, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() noexcept { state_.store(0, std::memory_order_release); }

private:
    static constexpr std::uint16_t WRITER = 0x8000u;
    static void pause(unsigned spins) noexcept {
        if (spins > 64) std::this_thread::yield();
    }
    std::atomic<std::uint16_t> state_{0};
};
