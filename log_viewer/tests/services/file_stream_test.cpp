#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/log.h"
#include "logs/harness.h"
#include "services/kube_svc.h"
#include "services/log_stream.h"
#include "services/stream_tasks.h"
#include "support/temp_dir.h"

using namespace pipeline_test;
namespace fs = std::filesystem;

namespace {

class FileStream : public ::testing::Test {
protected:
    void SetUp() override {
        StreamTimings t;
        t.file_poll = std::chrono::milliseconds(20);
        set_stream_timings(t);
        path_ = (dir_ / "app.log").string();
        kube_ = KubeSvc::create();
    }
    void TearDown() override {
        data_.reset();
        kube_.reset();
        set_stream_timings(StreamTimings{});
    }
    void write(const std::string& text, std::ios::openmode mode = std::ios::app) {
        std::ofstream out(path_, mode | std::ios::binary);
        out << text;
    }
    void start() { data_.emplace(start_file_stream_set(*kube_, path_, {}, [] {})); }
    std::vector<std::string> contents() const {
        std::vector<std::string> out;
        auto logs = data_->logs->read();
        for (const auto& l : *logs) out.emplace_back(l->content());
        return out;
    }
    bool wait_lines(std::vector<std::string> want) {
        bool ok = wait_until([&] { return contents() == want; }, std::chrono::seconds(5));
        if (!ok) ADD_FAILURE() << "got " << ::testing::PrintToString(contents());
        return ok;
    }
    // Lets the task see the end of the file at least once more.
    void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

    testsupport::TempDir tmp_;
    const fs::path dir_ = tmp_.path();
    std::string path_;
    std::unique_ptr<KubeSvc> kube_;
    std::optional<LogStreamData> data_;
};

}  // namespace

TEST_F(FileStream, PartialLinesCarriageReturnsAndTheEndOfFileRule) {
    write("one\r\ntwo\npartial", std::ios::trunc);
    LogCapture capture;
    start();
    ASSERT_TRUE(wait_lines({"one", "two", "partial"}));
    EXPECT_TRUE(capture.contains("Starting file stream"));
    // The line feed that completes the partial line gives an empty line: dropped.
    write("\n");
    settle();
    write("three\n");
    ASSERT_TRUE(wait_lines({"one", "two", "partial", "three"}));
    // After an end of file the next empty line is dropped once, even after other lines.
    write("four\n\n\n");
    ASSERT_TRUE(wait_lines({"one", "two", "partial", "three", "four", ""}));
    write("bad \xFF byte\n");
    ASSERT_TRUE(wait_lines({"one", "two", "partial", "three", "four", "", "bad \xEF\xBF\xBD byte"}));
    data_.reset();
    EXPECT_TRUE(wait_until([&] { return capture.contains("Closing file stream"); }, std::chrono::seconds(5)));
}

// A writer that writes its lines in pieces of random size, faster than the
// task polls, into a file and into a pipe: each line is one row, whole,
// however the reads fall.
TEST_F(FileStream, LinesWrittenInPiecesArriveWhole) {
    // The real poll: a writer stalled longer than it by a loaded machine (or
    // the thread sanitizer) would count as one that paused.
    StreamTimings t = stream_timings();
    t.file_poll = std::chrono::milliseconds(500);
    set_stream_timings(t);
    std::mt19937 rng(7);
    std::vector<std::string> want;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        want.push_back("line " + std::to_string(i) + " " + std::string(rng() % 60, 'a' + static_cast<char>(i % 26)));
        text += want.back() + "\n";
    }
    auto write_in_pieces = [&](int fd) {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % 90, text.size() - at);
            ASSERT_EQ(::write(fd, text.data() + at, n), ssize_t(n));
            at += n;
            if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
    };
    write("", std::ios::trunc);
    start();
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        write_in_pieces(fd);
        ::close(fd);
    }
    ASSERT_TRUE(wait_lines(want));
    settle();
    EXPECT_EQ(contents(), want);

    data_.reset();
    path_ = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    start();
    {
        const int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        write_in_pieces(fd);
        ::close(fd);
    }
    ASSERT_TRUE(wait_lines(want));
}

TEST_F(FileStream, AFileLargerThanTheChannelArrivesWholeAndInOrder) {
    // More lines than the worker channel holds, in reads that end inside lines.
    std::string text;
    std::vector<std::string> want;
    for (int i = 0; i < 30000; ++i) {
        want.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'x'));
        text += want.back() + (i % 3 ? "\n" : "\r\n");
    }
    write(text, std::ios::trunc);
    start();
    ASSERT_TRUE(wait_lines(want));
}

TEST_F(FileStream, TruncatedFileIsReadAgainFromItsStart) {
    write("old 1\nold 2\nold 3\n", std::ios::trunc);
    start();
    ASSERT_TRUE(wait_lines({"old 1", "old 2", "old 3"}));
    settle();
    write("new\n", std::ios::trunc);
    ASSERT_TRUE(wait_lines({"old 1", "old 2", "old 3", "new"}));
}

// Cut and written again with more bytes than before between two polls: the
// new text is read from its start, not from the old offset.
TEST_F(FileStream, AFileRewrittenLongerIsReadAgainFromItsStart) {
    StreamTimings t = stream_timings();
    t.file_poll = std::chrono::milliseconds(300);
    set_stream_timings(t);
    write("short\n", std::ios::trunc);
    start();
    ASSERT_TRUE(wait_lines({"short"}));
    // Both writes fall between two looks of the task, which now sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    write("ONE-LONGER-LINE\nTWO\n", std::ios::trunc);
    ASSERT_TRUE(wait_lines({"short", "ONE-LONGER-LINE", "TWO"}));
    write("three\n");
    ASSERT_TRUE(wait_lines({"short", "ONE-LONGER-LINE", "TWO", "three"}));
}

// A directory: its read error is logged once, and the path is still watched,
// so a file that takes its place is read.
TEST_F(FileStream, ADirectoryIsReportedOnceAndAFileInItsPlaceRead) {
    fs::create_directory(path_);
    LogCapture capture;
    start();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // 50 polls
    EXPECT_EQ(capture.count("Failed to read file: Is a directory"), 1u);
    EXPECT_TRUE(data_->status->read()->all_failed());
    fs::remove(path_);
    write("now a file\n", std::ios::trunc);
    ASSERT_TRUE(wait_lines({"now a file"}));
    EXPECT_FALSE(data_->status->read()->all_failed());
}

// A named pipe without a writer: the tab waits, empty, and closing it (or the
// program) does not hang; a writer's lines arrive and its end ends the stream.
TEST_F(FileStream, APipeWaitsForItsWriterAndEndsWithIt) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    LogCapture capture;
    start();
    ASSERT_TRUE(wait_until([&] { return capture.contains("Starting file stream"); }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(contents().empty());
    {
        const int w = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        const std::string text = "one\ntwo\npartial";
        ASSERT_EQ(::write(w, text.data(), text.size()), ssize_t(text.size()));
        // A writer that paused inside a line for a whole poll: the line goes
        // as it is, and the line feed after it extends nothing.
        ASSERT_TRUE(wait_lines({"one", "two", "partial"}));
        const std::string more = "\nthree\nlast";
        ASSERT_EQ(::write(w, more.data(), more.size()), ssize_t(more.size()));
        ::close(w);
    }
    ASSERT_TRUE(wait_lines({"one", "two", "partial", "three", "last"}));
    EXPECT_TRUE(wait_until([&] { return capture.contains("End of the pipe"); }, std::chrono::seconds(5)));

    // Another pipe that never gets a writer: the whole service shuts down at once.
    const std::string lonely = (dir_ / "lonely").string();
    ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
    path_ = lonely;
    data_.reset();
    ASSERT_TRUE(wait_until([&] { return capture.contains("Closing file stream"); }, std::chrono::seconds(5)));
    capture.clear();
    start();
    ASSERT_TRUE(wait_until([&] { return capture.contains("Starting file stream"); }, std::chrono::seconds(5)));
    const auto before = std::chrono::steady_clock::now();
    data_.reset();
    kube_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(capture.count("Closing file stream"), 1u);
}

// Devices and sockets are refused before they are read: /dev/zero would
// fill memory, a socket never ends.
TEST_F(FileStream, DevicesAndSocketsAreRefused) {
    const std::string socket_path = (dir_ / "s.sock").string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    auto resident = [] {
        long pages = 0, rss = 0;
        std::ifstream("/proc/self/statm") >> pages >> rss;
        return rss * ::sysconf(_SC_PAGESIZE);
    };
    for (const std::string& path : {std::string("/dev/zero"), socket_path}) {
        LogCapture capture;
        path_ = path;
        const long before = resident();
        start();
        const std::string text = "Failed to open file " + path + ": not a regular file or pipe";
        EXPECT_TRUE(wait_until([&] { return capture.contains(text); }, std::chrono::seconds(5))) << path;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LT(resident() - before, 64l << 20) << path;
        EXPECT_TRUE(contents().empty());
        auto status = data_->status->read();
        EXPECT_EQ(status->errors, std::vector<std::string>{text});
        EXPECT_TRUE(status->all_failed());
    }
    ::close(sock);
}

TEST_F(FileStream, RotatedFileIsReadToItsEndThenTheNewOneFollowed) {
    write("a\n", std::ios::trunc);
    start();
    ASSERT_TRUE(wait_lines({"a"}));
    settle();
    // The writer adds a last line to the old file after it was renamed away.
    std::ofstream old(path_, std::ios::app | std::ios::binary);
    fs::rename(path_, path_ + ".1");
    old << "b\n";
    old.flush();
    write("c\n", std::ios::trunc);
    ASSERT_TRUE(wait_lines({"a", "b", "c"}));
    write("d\n");
    ASSERT_TRUE(wait_lines({"a", "b", "c", "d"}));
}

// A path taken over by something that cannot be followed is said once,
// not left as a tab that silently stops.
TEST_F(FileStream, ARotationToWhatCannotBeOpenedIsReportedOnce) {
    write("a\n", std::ios::trunc);
    start();
    ASSERT_TRUE(wait_lines({"a"}));
    LogCapture capture;
    fs::rename(path_, path_ + ".1");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string text = "Failed to read file: cannot open " + path_ + ": not a regular file or pipe";
    EXPECT_TRUE(wait_until([&] { return capture.contains(text); }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several polls
    EXPECT_EQ(capture.count(text), 1u);
    EXPECT_EQ(data_->status->read()->errors, std::vector<std::string>{text});
    ::close(sock);
}

TEST_F(FileStream, AFileThatCannotBeOpenedIsLogged) {
    LogCapture capture;
    path_ = (dir_ / "missing.log").string();
    start();
    // The log line is written before the tab's status takes the failure.
    EXPECT_TRUE(wait_until(
        [&] { return capture.contains("Failed to open file") && data_->status->read()->all_failed(); },
        std::chrono::seconds(5)));
    auto records = capture.records();
    auto it = std::find_if(records.begin(), records.end(),
                           [](const auto& r) { return r.message.find("Failed to open file") != std::string::npos; });
    ASSERT_NE(it, records.end());
    EXPECT_EQ(it->level, "ERROR");
    EXPECT_EQ(it->message, "Failed to open file " + path_ + ": No such file or directory");
    auto status = data_->status->read();
    EXPECT_EQ(status->errors, std::vector<std::string>{it->message});
    EXPECT_TRUE(status->all_failed());
}
