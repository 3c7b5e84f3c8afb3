#pragma once
// Logging front end: PLOG_<LEVEL>(target, fmt, args...), with target a
// literal module path such as "pelnora::kube_svc" and fmt a fmt format
// string. The call site's file and line are recorded. A filtered-out call
// costs one relaxed atomic load and does not format; with no logger installed
// (and no LogCapture alive) every call is a no-op.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace plog {

// Lower is more severe; Off disables everything.
enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

namespace detail {
// The most verbose level any output (logger or capture) may accept.
extern std::atomic<int> g_max_level;
inline bool may_log(Level level) { return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed); }
void emit(Level level, std::string_view target, const char* file, int line, std::string message);
}  // namespace detail

}  // namespace plog

#define PLOG_AT_(lvl, target, ...)                                                                   \
    do {                                                                                             \
        if (::plog::detail::may_log(lvl))                                                            \
            ::plog::detail::emit(lvl, target, __FILE__, __LINE__, ::fmt::format(__VA_ARGS__));      \
    } while (0)

#define PLOG_ERROR(target, ...) PLOG_AT_(::plog::Level::Error, target, __VA_ARGS__)
#define PLOG_WARN(target, ...) PLOG_AT_(::plog::Level::Warn, target, __VA_ARGS__)
#define PLOG_INFO(target, ...) PLOG_AT_(::plog::Level::Info, target, __VA_ARGS__)
#define PLOG_DEBUG(target, ...) PLOG_AT_(::plog::Level::Debug, target, __VA_ARGS__)
#define PLOG_TRACE(target, ...) PLOG_AT_(::plog::Level::Trace, target, __VA_ARGS__)

// Records every log record of every level while alive, whether or not the
// real logger is installed. For tests; thread-safe. Several may be alive at
// once; each sees every record made during its lifetime.
class LogCapture {
public:
    struct Record {
        std::string level;  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"
        std::string target;
        std::string message;
        std::string file;
        int line = 0;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Record> records() const;
    // Whether / how many records' messages contain `substring`.
    bool contains(std::string_view substring) const;
    std::size_t count(std::string_view substring) const;
    void clear();

private:
    friend void plog::detail::emit(plog::Level, std::string_view, const char*, int, std::string);
    void add(Record r);
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};
