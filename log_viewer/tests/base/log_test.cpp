/*
 * Tests the process-wide logger and its helpers. init_logger opens a file named after the start
 * time under data_dir/logs and mirrors each line to an optional console stream. LevelSpec decides
 * per target which levels pass, and shutdown_logger flushes and removes the logger. A failed init
 * must leave no logger installed, and then the PLOG macros must not even evaluate their arguments.
 * LogCapture records independently of any logger, from any thread, and captures can nest.
 * counted() reveals whether a macro evaluated its arguments.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <regex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/logging.h"
#include "support/temp_dir.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Sets TZ for the test and restores it afterwards.
class ScopedTz {
public:
    // Saves the previous TZ, if any, so the destructor can restore it or unset it. tzset makes the
    // C library reread TZ at once instead of keeping the old zone.
    explicit ScopedTz(const char* tz) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// Flushes buffered output and rewinds first, so everything written so far is read from the start.
std::string read_stream(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// Splits on '\n' with no empty last element for a trailing newline: "a\nb\n" gives {"a", "b"}, and
// "" gives {}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Tests reset this to 0, then check whether a log macro called counted() while evaluating its
// arguments.
int evaluations = 0;
int counted() { return ++evaluations; }

}  // namespace

TEST(Logging, FileAndConsoleGetTheSameFormattedLines) {
    // In POSIX form, "IST-5:30" is five and a half hours east of UTC, so timestamps carry +05:30.
    ScopedTz tz("IST-5:30");  // UTC+05:30: the offset must keep its colon
    TempDir dir;
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    LoggerOptions opts;
    opts.data_dir = dir.path() / "nested" / "pelnora";  // created with its parents
    opts.levels = LevelSpec::from_env_value(std::string("warn,pelnora::chatty=debug"));
    opts.console = console;
    // The epoch start is named in local time, so the file name reads 05-30-00.
    opts.start = std::chrono::system_clock::time_point{};  // 1970-01-01 05:30:00 local
    auto file = init_logger(opts);
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_EQ(file->filename().string(), "pelnora_1970-01-01_05-30-00.log");
    EXPECT_EQ(file->parent_path(), dir.path() / "nested" / "pelnora" / "logs");

    // __LINE__ + 1 is the line of the next macro call, which the record must show as its source
    // line.
    const int warn_line = __LINE__ + 1;
    PLOG_WARN("pelnora::kube_svc", "disk {} at {}%", "sda", 93);
    // INFO is below the warn default, so three lines remain: WARN, DEBUG and ERROR.
    PLOG_INFO("pelnora::kube_svc", "filtered out");
    PLOG_DEBUG("pelnora::chatty", "kept by its directive");
    PLOG_ERROR("", "no target");
    // Shutdown flushes the file, so the read below sees every record.
    shutdown_logger();

    std::string text = read_file(*file);
    EXPECT_EQ(text, read_stream(console));
    std::fclose(console);
    auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 3u) << text;

    // Each line holds a local timestamp with microseconds and a colon in the offset, the level,
    // the bracketed target, file:line, and then the message.
    std::regex format(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \+05:30\] (ERROR|WARN|INFO|DEBUG|TRACE) \[[^\]]+\] [^: ]+:\d+: .*$)");
    for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, format)) << l;
    EXPECT_NE(lines[0].find("] WARN [pelnora::kube_svc] tests/base/log_test.cpp:" + std::to_string(warn_line) +
                            ": disk sda at 93%"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("] DEBUG [pelnora::chatty] "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("] ERROR [<unnamed>] "), std::string::npos) << lines[2];
}

// Two inits with the same start second produce the same file name, and the second init must append
// rather than truncate.
TEST(Logging, SecondStartInTheSameSecondAppends) {
    TempDir dir;
    LoggerOptions opts;
    opts.data_dir = dir.path();
    opts.console = nullptr;
    opts.start = std::chrono::system_clock::now();
    auto first = init_logger(opts);
    ASSERT_TRUE(first.ok());
    PLOG_INFO("pelnora", "first run");
    shutdown_logger();
    auto second = init_logger(opts);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*first, *second);
    PLOG_INFO("pelnora", "second run");
    shutdown_logger();
    std::string text = read_file(*first);
    EXPECT_NE(text.find("first run"), std::string::npos) << text;
    EXPECT_NE(text.find("second run"), std::string::npos) << text;
}

TEST(Logging, FlushThreadWritesWithoutShutdown) {
    TempDir dir;
    LoggerOptions opts;
    opts.data_dir = dir.path();
    opts.console = nullptr;
    // A short flush interval lets a background thread write the record with no shutdown. The loop
    // polls for up to 250 × 20 ms = 5 s.
    opts.flush_interval = std::chrono::milliseconds(20);
    auto file = init_logger(opts);
    ASSERT_TRUE(file.ok());
    PLOG_INFO("pelnora", "flushed by the thread");
    bool seen = false;
    for (int i = 0; i < 250 && !seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = read_file(*file).find("flushed by the thread") != std::string::npos;
    }
    shutdown_logger();
    EXPECT_TRUE(seen);
}

TEST(Logging, FailureIsReportedAndLeavesNoLogger) {
    TempDir dir;
    // A regular file sitting at the data_dir path makes creating the folder fail.
    write_file(dir.path() / "blocker", "a file where the data directory should be");
    struct Case {
        std::optional<std::filesystem::path> data_dir;
        std::string expected_start;
    };
    // A missing data_dir gives a fixed message. For the blocker only the prefix is checked,
    // because the rest comes from the file system error.
    const Case cases[] = {
        {std::nullopt, "Failed to init logger: Failed to get project dirs\n"},
        {dir.path() / "blocker", "Failed to init logger: "},
    };
    for (const auto& c : cases) {
        // A logger from before must not survive a failed start.
        LoggerOptions good;
        good.data_dir = dir.path() / "good";
        good.console = nullptr;
        // A working logger is installed first, so the case proves that a failed start removes it.
        ASSERT_TRUE(init_logger(good).ok());

        std::FILE* err = std::tmpfile();
        LoggerOptions opts;
        opts.data_dir = c.data_dir;
        opts.console = nullptr;
        init_logger_or_report(opts, err);
        std::string text = read_stream(err);
        std::fclose(err);
        EXPECT_EQ(text.rfind(c.expected_start, 0), 0u) << text;
        // The report must be exactly one line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;

        evaluations = 0;
        PLOG_ERROR("pelnora", "dropped {}", counted());
        EXPECT_EQ(evaluations, 0) << "a record was formatted with no logger installed";
    }
}

TEST(Logging, FilteredCallsDoNotFormat) {
    TempDir dir;
    LoggerOptions opts;
    opts.data_dir = dir.path();
    opts.console = nullptr;
    opts.levels = LevelSpec::from_env_value(std::string("info"));
    ASSERT_TRUE(init_logger(opts).ok());
    evaluations = 0;
    // Debug and trace fall below info, so their arguments are never evaluated; the info call
    // evaluates them once.
    PLOG_DEBUG("pelnora", "{}", counted());
    PLOG_TRACE("pelnora", "{}", counted());
    EXPECT_EQ(evaluations, 0);
    PLOG_INFO("pelnora", "{}", counted());
    EXPECT_EQ(evaluations, 1);
    shutdown_logger();
}

TEST(LevelSpec, ParsesPlainLevelsAndTargetDirectives) {
    using plog::Level;
    struct Case {
        const char* spec;
        const char* target;
        Level expected;
    };
    // A directive covers its target and "::" descendants but not names that only share a prefix,
    // such as kube_svc_other. The most specific directive wins, and a bare level sets the default
    // (info if none). A target given with no level means trace, and spaces around parts are
    // trimmed.
    const Case cases[] = {
        {"debug", "pelnora::kube_svc", Level::Debug},
        {"WARN", "pelnora", Level::Warn},
        {"off", "pelnora", Level::Off},
        {"info,pelnora::kube_svc=trace", "pelnora::kube_svc", Level::Trace},
        {"info,pelnora::kube_svc=trace", "pelnora::kube_svc::inner", Level::Trace},
        {"info,pelnora::kube_svc=trace", "pelnora::kube_svc_other", Level::Info},
        {"pelnora=error,pelnora::log_view=debug", "pelnora::log_view", Level::Debug},
        {"pelnora=error,pelnora::log_view=debug", "pelnora::kube_svc", Level::Error},
        {"pelnora=error,pelnora::log_view=debug", "other", Level::Info},
        {" pelnora::x = debug , warn ", "pelnora::x", Level::Debug},
        {"pelnora::x", "pelnora::x", Level::Trace},
        // Invalid level texts fall back to "info" as a whole.
        {"", "pelnora", Level::Info},
        {"pelnora=loud", "pelnora", Level::Info},
        {"=debug", "pelnora", Level::Info},
        {"debug,pelnora x", "pelnora", Level::Info},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " / " + c.target);
        EXPECT_EQ(LevelSpec::from_env_value(std::string(c.spec)).level_for(c.target), c.expected);
    }
    // parse returns nullopt for invalid text, while from_env_value substitutes info for invalid
    // text and for an unset value.
    EXPECT_FALSE(LevelSpec::parse("pelnora=loud").has_value());
    EXPECT_EQ(LevelSpec::from_env_value(std::nullopt).level_for("pelnora"), Level::Info);
    // max_level is the most verbose level across the default and every directive: trace here,
    // despite the warn default.
    EXPECT_EQ(LevelSpec::parse("warn,pelnora=trace")->max_level(), Level::Trace);
}

TEST(LogCapture, RecordsEveryLevelWithoutALogger) {
    // Removes any logger left by earlier tests, so the capture alone must receive every level,
    // including trace.
    shutdown_logger();
    LogCapture cap;
    const int line = __LINE__ + 1;
    PLOG_TRACE("pelnora::t", "trace {}", 1);
    PLOG_DEBUG("pelnora::t", "debug");
    PLOG_INFO("pelnora::t", "info");
    PLOG_WARN("pelnora::t", "warn");
    PLOG_ERROR("pelnora::u", "error repeated");
    PLOG_ERROR("pelnora::u", "error repeated");
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[0].level, "TRACE");
    EXPECT_EQ(recs[0].target, "pelnora::t");
    EXPECT_EQ(recs[0].message, "trace 1");
    // The file is recorded by its relative path, tests/base/..., as the macro's source location.
    EXPECT_EQ(recs[0].file, "tests/base/log_test.cpp");
    EXPECT_EQ(recs[0].line, line);
    std::vector<std::string> levels;
    for (auto& r : recs) levels.push_back(r.level);
    EXPECT_EQ(levels, (std::vector<std::string>{"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ERROR"}));
    // contains and count match substrings of messages, and the repeated ERROR counts twice because
    // records are not merged.
    EXPECT_TRUE(cap.contains("repeated"));
    EXPECT_EQ(cap.count("error repeated"), 2u);
    EXPECT_FALSE(cap.contains("absent"));
}

TEST(LogCapture, CollectsFromManyThreadsAndStopsWhenGone) {
    {
        LogCapture outer;
        {
            LogCapture cap;
            std::vector<std::jthread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([t] {
                    for (int i = 0; i < 100; ++i) PLOG_DEBUG("pelnora::t", "thread {} record {}", t, i);
                });
            // Clearing the vector joins every jthread, so all 400 records exist before the count.
            threads.clear();
            EXPECT_EQ(cap.count("record"), 400u);
        }
        // Each record reaches every live capture, so the outer one also holds all 400.
        EXPECT_EQ(outer.count("record"), 400u);
    }
    evaluations = 0;
    // With no capture and no logger left, even trace must skip evaluating its arguments.
    PLOG_TRACE("pelnora", "{}", counted());
    EXPECT_EQ(evaluations, 0) << "records are still formatted after the last capture ended";
}
