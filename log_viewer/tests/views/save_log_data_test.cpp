/*
 * Tests saving a log list to a file: the text of each line, the optional date-time, pod and
 * container fields of a record, refusal to overwrite without confirmation, stopping on a write
 * error, and release of the list's lock while writing. SaveLogDataView::start refuses an existing
 * file before any thread starts, and a save it starts logs "Done saving to file" once the file is
 * closed, so tests wait for that record. SaveLogDataView::save is called directly when a test
 * needs its result or passes its own file. LogCapture collects the records for checks on message,
 * level and target.
 */
#include "views/save_log_data_view.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/log.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

// The nanosecond timestamp comes from datetime when one is given; otherwise both stay empty. The
// stream is null by default.
LogDataPtr make_line(std::string content, StreamFieldsPtr stream = nullptr,
                     std::optional<util::DateTime> datetime = std::nullopt) {
    std::optional<std::int64_t> ts;
    if (datetime) ts = datetime->timestamp_nanos();
    return LogData::make(ts, std::move(content), datetime, std::move(stream));
}

// The lines go into a shared Guarded<LogList>, the form the save reads and locks.
SharedLogList make_list(std::vector<LogDataPtr> lines) {
    return std::make_shared<Guarded<LogList>>(std::move(lines));
}

using testsupport::read_file;

// A save logs its end after the file is closed.
bool saves_done(const LogCapture& logs, std::size_t n) { return testsupport::wait_logged(logs, "Done saving to file", n); }

class SaveTest : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    const fs::path dir = tmp.path();
    LogCapture logs;
};

TEST_F(SaveTest, WritesExactlyTheContentOfEveryLineOnePerLine) {
    const fs::path path = dir / "three.log";
    // Format-like sequences, an empty line, UTF-8, quotes and a tab must come out byte for byte,
    // each followed by "\n".
    auto list = make_list({make_line("alpha {} %s %n"), make_line(""), make_line("gamma \xCE\xB3 \"quoted\"\t")});
    SaveLogDataView::start(path.string(), false, list);
    ASSERT_TRUE(saves_done(logs, 1));
    EXPECT_EQ(read_file(path), "alpha {} %s %n\n\ngamma \xCE\xB3 \"quoted\"\t\n");
    EXPECT_TRUE(logs.contains("Saving 3 lines to file " + path.string()));
    EXPECT_EQ(logs.count("Done saving to file"), 1u);
    for (const auto& r : logs.records())
        if (r.message.starts_with("Saving") || r.message.starts_with("Done")) {
            EXPECT_EQ(r.target, "pelnora::save_log_data_view");
            EXPECT_EQ(r.level, "INFO");
        }
}

TEST_F(SaveTest, RecordsCarryTheChosenFields) {
    const auto dt = util::DateTime::from_civil({2024, 5, 1, 10, 0, 0, 123456789});
    ASSERT_TRUE(dt);
    auto pod = std::make_shared<const StreamFields>(StreamFields{"api-1", "app"});
    auto file = std::make_shared<const StreamFields>(StreamFields{"", ""});
    struct Case {
        LogDataPtr line;
        SaveOptions options;
        std::string expected;
    };
    // The three SaveOptions flags appear to pick date-time, pod and container, in that order, each
    // followed by four spaces. For example, {false, true, true} on a file's line gives "" plus
    // four spaces, "" plus four spaces, then "msg": eight spaces in all. {} writes the content
    // alone.
    const Case cases[] = {
        {make_line("msg", pod, dt), {}, "msg\n"},
        {make_line("msg", pod, dt), {true, true, true}, "2024-05-01 10:00:00.123456789 UTC    api-1    app    msg\n"},
        // No date-time of its own: nothing at all for it.
        {make_line("msg", pod), {true, false, true}, "app    msg\n"},
        // A file's line: empty pod and container, still followed by the blanks.
        {make_line("msg", file), {false, true, true}, "        msg\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_save_record(out, *c.line, c.options);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(SaveTest, AnExistingFileIsReplacedOnlyAfterConfirmation) {
    const fs::path path = dir / "existing.log";
    { std::ofstream(path) << "keep me\n"; }
    auto list = make_list({make_line("new")});

    // Without the overwrite flag, the refusal is logged once, the old content stays, and no
    // "Saving" record appears.
    SaveLogDataView::start(path.string(), false, list);  // refused before any thread starts
    EXPECT_EQ(read_file(path), "keep me\n");
    EXPECT_EQ(logs.count("Failed to write file: "), 1u);
    EXPECT_FALSE(logs.contains("Saving"));

    SaveLogDataView::start(path.string(), true, list);
    ASSERT_TRUE(saves_done(logs, 1));
    EXPECT_EQ(read_file(path), "new\n");

    // A view without a stream: the file is created and stays empty.
    const fs::path empty = dir / "empty.log";
    SaveLogDataView::start(empty.string(), false, nullptr);
    // The file is checked at once after start returns, with no wait for a "Done" record.
    ASSERT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);

    // A file that cannot be created.
    SaveLogDataView::start((dir / "missing" / "x.log").string(), true, list);
    EXPECT_EQ(logs.count("Failed to write file: "), 2u);
}

TEST_F(SaveTest, AWriteErrorStopsTheSaveAndIsLoggedOnce) {
    std::vector<LogDataPtr> lines;
    // 5000 × (100 + 1) = 505000 bytes.
    for (int i = 0; i < 5000; ++i) lines.push_back(make_line(std::string(100, 'x')));  // several pieces
    auto list = make_list(std::move(lines));
    // /dev/full opens, but writes to it fail with no space left; save runs here on this thread,
    // with every option off.
    auto full = SaveFile::create("/dev/full", true);
    ASSERT_TRUE(full.ok()) << full.error().message;
    auto r = SaveLogDataView::save("/dev/full", std::move(*full), list, false, false, false);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(logs.count("Failed to write data: "), 1u);
    EXPECT_FALSE(logs.contains("Done saving to file"));
}

TEST_F(SaveTest, TheListIsNotLockedWhileTheFileIsWritten) {
    // A pipe that nobody reads blocks the writer after its buffer fills.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<LogDataPtr> lines;
    std::string expected;
    // expected holds only the 20000 original lines, so "added later" must not reach the output.
    for (int i = 0; i < 20000; ++i) {
        lines.push_back(make_line("line " + std::to_string(i) + std::string(40, '.')));
        expected += lines.back()->content();
        expected += "\n";
    }
    auto list = make_list(std::move(lines));
    std::jthread saver([&] {
        (void)SaveLogDataView::save("pipe", SaveFile(fds[1]), list, false, false, false);
    });

    char buf[4096];
    std::string got;
    // This read returns only after the saver has written something.
    ssize_t n = ::read(fds[0], buf, sizeof buf);  // the save has copied its lines and is writing
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
    bool unlocked = false;
    {
        // try_write does not wait; owns_lock is false if the save still holds the list.
        auto w = list->try_write();
        unlocked = w.owns_lock();
        if (unlocked) w->push_back(make_line("added later"));
    }
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // Joining only after everything is read, since a saver blocked on a full pipe would never
    // finish.
    saver.join();
    EXPECT_TRUE(unlocked) << "the save holds the list's lock while it writes";
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(logs.contains("Saving 20000 lines to file pipe"));
    EXPECT_TRUE(logs.contains("Done saving to file"));
}

}  // namespace
