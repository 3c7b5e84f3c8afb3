#pragma once
// The stop signal a tab hands to its tasks: tasks keep the std::stop_token,
// the owner keeps the StopSender. Dropping the sender stops too, so a task can
// never outlive the owner's interest in it.
#include <stop_token>
#include <utility>

class StopSender {
public:
    StopSender() = default;
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&& o) noexcept {
        if (this != &o) {
            stop();
            source_ = std::move(o.source_);
        }
        return *this;
    }
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    ~StopSender() { stop(); }

    // Idempotent; every token taken from this sender sees the stop.
    void stop() { source_.request_stop(); }
    bool stopped() const { return source_.stop_requested(); }
    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_;
};
