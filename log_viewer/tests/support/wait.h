#pragma once
// Waiting in tests for what background work hands over (the UI polls; tests
// may block): a promise's value, a log line.
#include <chrono>
#include <cstddef>
#include <string_view>
#include <thread>

#include "base/log.h"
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

// True once `logs` holds at least `n` records containing `text`; false after `timeout`.
inline bool wait_logged(const LogCapture& logs, std::string_view text, std::size_t n = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (logs.count(text) < n && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return logs.count(text) >= n;
}

}  // namespace testsupport
