#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "logs/harness.h"
#include "services/kube_svc.h"
#include "services/log_stream.h"
#include "services/stream_tasks.h"

using namespace pipeline_test;
namespace fs = std::filesystem;

namespace {

class FileStream : public ::testing::Test {
protected:
    void SetUp() override {
        StreamTimings t;
        t.file_poll = std::chrono::milliseconds(20);
        set_stream_timings(t);
        dir_ = fs::temp_directory_path() / ("pelnora-file-" + Uuid::new_v4().to_string());
        fs::create_directories(dir_);
        path_ = (dir_ / "app.log").string();
        kube_ = KubeSvc::create();
    }
    void TearDown() override {
        data_.reset();
        kube_.reset();
        fs::remove_all(dir_);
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

    fs::path dir_;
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

TEST_F(FileStream, AFileThatCannotBeOpenedIsLogged) {
    LogCapture capture;
    path_ = (dir_ / "missing.log").string();
    start();
    EXPECT_TRUE(wait_until([&] { return capture.contains("Failed to open file"); }, std::chrono::seconds(5)));
    auto records = capture.records();
    auto it = std::find_if(records.begin(), records.end(),
                           [](const auto& r) { return r.message.find("Failed to open file") != std::string::npos; });
    ASSERT_NE(it, records.end());
    EXPECT_EQ(it->level, "ERROR");
    EXPECT_NE(it->message.find("No such file"), std::string::npos);
}
