/*
 * Builds and installs the spdlog-based Backend. LevelSpec turns a setting text into a default
 * level plus per-target directives. init_logger creates the logs directory, opens the appending
 * file sink, adds an optional console sink and installs a SpdlogBackend. That backend formats each
 * record with LineFormatter, filters by target through its LevelSpec, and flushes all sinks from
 * its own thread after each flush interval. install_backend then takes the backend's max_level as
 * the global gate.
 */
#include "base/logging.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "base/log_backend.h"
#include "base/runtime.h"
#include "base/text.h"

namespace {

// Lowercases ASCII first, so "WARN" and "Warn" both parse. Unknown text gives nullopt, which
// parse() uses to decide between a bare target and an error.
std::optional<plog::Level> parse_level(std::string_view s) {
    std::string l;
    for (char c : s) l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (l == "off") return plog::Level::Off;
    if (l == "error") return plog::Level::Error;
    if (l == "warn") return plog::Level::Warn;
    if (l == "info") return plog::Level::Info;
    if (l == "debug") return plog::Level::Debug;
    if (l == "trace") return plog::Level::Trace;
    return std::nullopt;
}

// Only letters, digits, '_' and ':' are allowed, so "pelnora::kube_svc" passes while "a.b", "a b"
// and "" fail.
bool valid_target(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
    });
}

spdlog::level::level_enum to_spdlog(plog::Level l) {
    switch (l) {
        case plog::Level::Error: return spdlog::level::err;
        case plog::Level::Warn: return spdlog::level::warn;
        case plog::Level::Info: return spdlog::level::info;
        case plog::Level::Debug: return spdlog::level::debug;
        case plog::Level::Trace: return spdlog::level::trace;
        case plog::Level::Off: break;
    }
    return spdlog::level::off;
}

// The default branch covers err and any other spdlog level, such as critical.
std::string_view level_text(spdlog::level::level_enum l) {
    switch (l) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        default: return "ERROR";
    }
}

struct LocalTime {
    std::tm tm{};
    long micros = 0;
    long offset_seconds = 0;
};

// Splits whole seconds from the rest, e.g. 12:00:00.250 gives tm at 12:00:00 and micros 250000.
// tm_gmtoff is the zone's offset east of UTC in seconds.
LocalTime local_time(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto secs = floor<seconds>(t);
    std::time_t tt = system_clock::to_time_t(secs);
    LocalTime lt;
    localtime_r(&tt, &lt.tm);
    lt.micros = static_cast<long>(duration_cast<microseconds>(t - secs).count());
    lt.offset_seconds = lt.tm.tm_gmtoff;
    return lt;
}

// "[%Y-%m-%d %H:%M:%S.%6f %:z] LEVEL [target] file:line: message"
class LineFormatter final : public spdlog::formatter {
public:
    // The offset is printed as sign plus hours:minutes of its absolute value, e.g. -5400 seconds
    // gives "-01:30". A logger with an empty name prints as "<unnamed>".
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        LocalTime lt = local_time(msg.time);
        long off = lt.offset_seconds;
        char sign = off < 0 ? '-' : '+';
        if (off < 0) off = -off;
        std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        if (target.empty()) target = "<unnamed>";
        fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06} {}{:02}:{:02}] {} [{}] {}:{}: {}\n",
                       lt.tm.tm_year + 1900, lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec,
                       lt.micros, sign, off / 3600, (off % 3600) / 60, level_text(msg.level), target,
                       msg.source.filename ? msg.source.filename : "", msg.source.line,
                       std::string_view(msg.payload.data(), msg.payload.size()));
    }
    // The formatter holds no state, so a fresh instance is an exact clone.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// Writes to a stdio stream it does not own (standard output in the program).
class StreamSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit StreamSink(std::FILE* f) : file_(f) {}

protected:
    // spdlog's base_sink takes its mutex around sink_it_ and flush_, so records from several
    // threads do not interleave within the stream.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::fwrite(buf.data(), 1, buf.size(), file_);
    }
    void flush_() override { std::fflush(file_); }

private:
    std::FILE* file_;
};

class SpdlogBackend final : public plog::detail::Backend {
public:
    // max_ is computed from levels_, which is declared before it and therefore initialised first.
    // The flusher thread is started last, once every sink has its formatter, and it flushes after
    // each sleep_for wait on its stop token.
    SpdlogBackend(LevelSpec levels, std::vector<spdlog::sink_ptr> sinks, std::chrono::milliseconds flush_interval)
        : levels_(std::move(levels)), max_(levels_.max_level()), sinks_(std::move(sinks)) {
        for (auto& s : sinks_) s->set_formatter(std::make_unique<LineFormatter>());
        flusher_ = std::jthread([this, flush_interval](std::stop_token st) {
            while (sleep_for(flush_interval, st)) flush();
        });
    }
    // The flusher is stopped and joined before the final flush, so no flush from that thread
    // overlaps destruction, and output still buffered is written out.
    ~SpdlogBackend() override {
        flusher_.request_stop();
        if (flusher_.joinable()) flusher_.join();
        flush();
    }

    plog::Level max_level() const override { return max_; }
    // Off never passes. Any other level passes when it is at most the target's level, e.g. a
    // target at Info (3) accepts Warn (2) and rejects Debug (4).
    bool enabled(plog::Level level, std::string_view target) const override {
        return level != plog::Level::Off && static_cast<int>(level) <= static_cast<int>(levels_.level_for(target));
    }
    void write(plog::Level level, std::string_view target, std::string_view file, int line,
               const std::string& message) override {
        // `file` is a suffix of the call site's __FILE__ literal, so it is NUL-terminated.
        spdlog::details::log_msg msg(spdlog::source_loc{file.data(), line, ""},
                                     spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                     spdlog::string_view_t(message.data(), message.size()));
        // Each sink is tried on its own, so a throwing file sink does not keep the record from the
        // console.
        for (auto& s : sinks_) {
            try {
                s->log(msg);
            } catch (...) {
                // A failing output must not take the caller down.
            }
        }
    }

    // Called from the flusher thread and from the destructor; exceptions from a sink are
    // swallowed.
    void flush() {
        for (auto& s : sinks_) {
            try {
                s->flush();
            } catch (...) {
            }
        }
    }

private:
    LevelSpec levels_;
    plog::Level max_;
    std::vector<spdlog::sink_ptr> sinks_;
    std::jthread flusher_;
};

}  // namespace

// Entries are split on commas and trimmed, and empty ones are skipped. Tracing "warn,
// pelnora::kube=debug, pelnora::ui" gives default Warn plus kube at Debug and ui at Trace. A bare
// entry is tried as a level before it is tried as a target, and a later bare level replaces an
// earlier one. One bad entry rejects the whole text, and text with no entries at all, such as
// ",,", is rejected too.
std::optional<LevelSpec> LevelSpec::parse(std::string_view text) {
    LevelSpec spec;
    bool any = false;
    while (true) {
        auto comma = text.find(',');
        std::string_view entry = trim(text.substr(0, comma));
        if (!entry.empty()) {
            any = true;
            auto eq = entry.find('=');
            if (eq == std::string_view::npos) {
                if (auto l = parse_level(entry))
                    spec.default_level = *l;
                else if (valid_target(entry))
                    spec.directives.push_back({std::string(entry), plog::Level::Trace});
                else
                    return std::nullopt;
            } else {
                // Both sides must be non-empty and valid, so "=debug" and "pelnora=" are both
                // rejected.
                std::string_view target = trim(entry.substr(0, eq));
                auto l = parse_level(trim(entry.substr(eq + 1)));
                if (!l || !valid_target(target)) return std::nullopt;
                spec.directives.push_back({std::string(target), *l});
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (!any) return std::nullopt;
    return spec;
}

LevelSpec LevelSpec::from_env_value(const std::optional<std::string>& value) {
    if (value)
        if (auto s = parse(*value)) return *s;
    return LevelSpec{};
}

// A directive covers an exact match, or a prefix followed by "::". So "pelnora::kube" covers
// "pelnora::kube::x" but not "pelnora::kube_svc". The size test leaves room for the "::" before it
// is compared. The longest covering directive decides, and with none the default level applies.
plog::Level LevelSpec::level_for(std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives) {
        bool covers = target == d.target ||
                      (target.size() > d.target.size() + 1 && target.substr(0, d.target.size()) == d.target &&
                       target.substr(d.target.size(), 2) == "::");
        // Later entries win over earlier ones of the same length.
        if (covers && (!best || d.target.size() >= best->target.size())) best = &d;
    }
    return best ? best->level : default_level;
}

// The most verbose of the default and every directive, e.g. default Info with kube=trace gives
// Trace. g_max_level then lets trace calls reach enabled(), which filters them per target.
plog::Level LevelSpec::max_level() const {
    int m = static_cast<int>(default_level);
    for (const auto& d : directives) m = std::max(m, static_cast<int>(d.level));
    return static_cast<plog::Level>(m);
}

// Every field is zero-padded to a fixed width, so the names sort in order of start time.
std::string log_file_name(std::chrono::system_clock::time_point start) {
    LocalTime lt = local_time(start);
    return fmt::format("pelnora_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", lt.tm.tm_year + 1900, lt.tm.tm_mon + 1,
                       lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
}

// Each failure returns before install_backend, leaving any earlier backend in place;
// init_logger_or_report removes it itself.
Result<std::filesystem::path> init_logger(const LoggerOptions& options) {
    if (!options.data_dir) return make_error("Failed to get project dirs");
    std::filesystem::path dir = *options.data_dir / "logs";
    std::error_code ec;
    // The error_code form does not throw, and a directory that already exists is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec) return make_error(fmt::format("Could not create {}: {}", dir.string(), ec.message()));
    std::filesystem::path file = dir / log_file_name(options.start);

    std::vector<spdlog::sink_ptr> sinks;
    try {
        // Append: a second start within the same second must not erase the first run's log.
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), /*truncate=*/false));
    } catch (const std::exception& e) {
        return make_error(fmt::format("Could not open {}: {}", file.string(), e.what()));
    }
    // The console sink only borrows the stream and never closes it.
    if (options.console) sinks.push_back(std::make_shared<StreamSink>(options.console));

    // Building the backend can throw, for instance std::system_error when its thread cannot start.
    try {
        plog::detail::install_backend(std::make_shared<SpdlogBackend>(options.levels, std::move(sinks), options.flush_interval));
    } catch (const std::exception& e) {
        return make_error(fmt::format("Could not start the logger: {}", e.what()));
    }
    return file;
}

void init_logger_or_report(const LoggerOptions& options, std::FILE* err) {
    auto r = init_logger(options);
    if (!r) {
        // Removes any earlier backend, so after a failure the run logs nothing.
        plog::detail::install_backend(nullptr);
        std::fprintf(err, "Failed to init logger: %s\n", r.error().message.c_str());
        std::fflush(err);
    }
}

// Drops the slot's reference. The backend's destructor, which stops its thread and flushes, runs
// once no emit still holds a reference.
void shutdown_logger() { plog::detail::install_backend(nullptr); }
