#pragma once
// Waiting for a promise in tests (the UI polls; tests may block).
#include <chrono>
#include <thread>

#include "base/promise.h"

namespace testsupport {

// The value once ready, nullptr after `timeout`.
template <typename T>
const T* wait_ready(const Promise<T>& p, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (const T* v = p.poll()) return v;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return p.poll();
}

}  // namespace testsupport
