#pragma once
// Toast notifications stacked in the bottom-right corner of the main
// viewport. Add from any view on the UI thread; show() once per frame, last.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

enum class ToastKind { Info, Success, Warning, Error };

class Toasts {
public:
    static constexpr std::chrono::milliseconds default_duration{3500};

    struct Toast {
        std::uint64_t id = 0;
        ToastKind kind = ToastKind::Info;
        std::string text;
        std::chrono::milliseconds duration{default_duration};
        bool closable = false;
        double shown_at = -1.0;  // GUI time of the first frame it was drawn in
    };

    // `text` is shown as plain text, never as a format string. The duration
    // counts from the first frame the toast is drawn in.
    void add(ToastKind kind, std::string text, std::chrono::milliseconds duration = default_duration,
             bool closable = false);
    void info(std::string text) { add(ToastKind::Info, std::move(text)); }
    void success(std::string text) { add(ToastKind::Success, std::move(text)); }
    void warning(std::string text) { add(ToastKind::Warning, std::move(text)); }
    void error(std::string text) { add(ToastKind::Error, std::move(text)); }

    // Draws the toasts (newest at the bottom) and drops the expired or closed.
    void show();
    // True while any toast is pending, so the shell keeps drawing frames for
    // the progress bars and the expiry.
    bool animating() const { return !toasts_.empty(); }

    const std::vector<Toast>& items() const { return toasts_; }
    void clear() { toasts_.clear(); }

private:
    std::vector<Toast> toasts_;
    std::uint64_t next_id_ = 1;
};
