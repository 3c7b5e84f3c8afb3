#pragma once
// Start-up of the process logger behind the PLOG_* macros.
//
// Records go to <data dir>/logs/pelnora_<local start time>.log (opened for
// appending, so two starts within one second share a file instead of the
// second erasing the first) and to the console stream, as
//   [2026-12-16 03:42:00.123456 +01:00] INFO [pelnora::kube_svc] src/services/kube_svc.cpp:42: message
// without colours. Output is buffered and flushed once per second by the
// logger's own thread.
//
// Level setting (environment variable "PELNORA_LOG"): comma-separated
// entries, each a level ("off", "error", "warn", "info", "debug", "trace", any
// case), a "target=level" pair, or a bare target (meaning trace). A target
// entry covers that module and the modules below it ("pelnora::kube" covers
// "pelnora::kube::x"); the longest match wins. Targets without an entry use
// the plain level, "info" when none is given. An unset, empty or invalid
// setting means "info".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/result.h"

inline constexpr const char* kLogLevelEnv = "PELNORA_LOG";

struct LevelSpec {
    struct Directive {
        std::string target;
        plog::Level level;
    };
    plog::Level default_level = plog::Level::Info;
    std::vector<Directive> directives;

    // Nothing for an invalid setting.
    static std::optional<LevelSpec> parse(std::string_view text);
    // parse(), or the "info" default when absent or invalid.
    static LevelSpec from_env_value(const std::optional<std::string>& value);
    plog::Level level_for(std::string_view target) const;
    plog::Level max_level() const;
};

struct LoggerOptions {
    std::optional<std::filesystem::path> data_dir;
    LevelSpec levels;
    std::FILE* console = stdout;  // every record is also written here; nullptr for none
    std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
    std::chrono::milliseconds flush_interval{1000};
};

// Installs the logger, replacing any earlier one. Returns the log file's
// path. On failure nothing is installed and the error text is
// "Failed to get project dirs" when there is no data directory.
Result<std::filesystem::path> init_logger(const LoggerOptions& options);

// Start-up form: on failure prints "Failed to init logger: <error>" to `err`
// and leaves the run without any logging.
void init_logger_or_report(const LoggerOptions& options, std::FILE* err = stderr);

// Removes the installed logger (its buffers are flushed).
void shutdown_logger();

// The log file name for a start time: "pelnora_%Y-%m-%d_%H-%M-%S.log" in local time.
std::string log_file_name(std::chrono::system_clock::time_point start);
