/*
 * Tests Storage, a map from string keys to text values kept in a file. set and remove change only
 * memory, flush writes the map, flush_async writes on a background thread and returns a promise,
 * and destruction waits for queued writes. A save leaves the file at mode 0600 with nothing else
 * in the folder, and a failed save leaves the old file whole and the change pending. An unreadable
 * file is renamed aside and read as empty, and keep_rejected stores rejected texts beside the
 * storage file in a bounded set of numbered copies.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/log.h"
#include "base/storage.h"
#include "support/temp_dir.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Returns only the permission bits, or 0 if stat fails, which no expected mode equals.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Sorted, so comparisons do not depend on directory order.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

Storage open_ok(const std::filesystem::path& p) {
    auto s = Storage::open(p);
    if (!s) throw std::runtime_error(s.error().message);
    return std::move(s).value();
}

}  // namespace

TEST(Storage, RoundTripsTextValuesWithPrivateMode) {
    TempDir dir;
    auto path = dir.path() / "data" / kStorageFileName;  // folder created on flush
    {
        auto s = open_ok(path);
        EXPECT_TRUE(s.entries().empty());
        EXPECT_EQ(s.get("config"), std::nullopt);
        // Quotes, an escaped newline and non-ASCII text must come back byte for byte.
        s.set("config", "(version: 1, text: \"quoted\\n\", ünïcode)");
        // An empty value is stored and read back as "", which differs from a missing key.
        s.set("other", "");
        s.set("gone", "x");
        s.remove("gone");
        ASSERT_TRUE(s.flush().ok());
    }
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(names_in(path.parent_path()), (std::vector<std::string>{kStorageFileName}));  // no temporary left
    auto s = open_ok(path);
    EXPECT_EQ(s.get("config"), "(version: 1, text: \"quoted\\n\", ünïcode)");
    EXPECT_EQ(s.get("other"), "");
    EXPECT_EQ(s.get("gone"), std::nullopt);
    EXPECT_EQ(s.entries().size(), 2u);
}

TEST(Storage, UnreadableFileIsLoggedKeptAsideAndTreatedAsEmpty) {
    // A truncated object, an array, a non-string value and invalid bytes must each count as
    // unreadable.
    const char* bad_contents[] = {"{\"config\": ", "[\"config\"]", "{\"config\": 3}", "\xff\xfe garbage"};
    for (const char* bad : bad_contents) {
        SCOPED_TRACE(bad);
        TempDir dir;
        auto path = dir.path() / kStorageFileName;
        write_file(path, bad);
        LogCapture cap;
        auto s = open_ok(path);
        EXPECT_TRUE(s.entries().empty());
        EXPECT_TRUE(cap.contains("Could not read"));
        auto names = names_in(dir.path());
        ASSERT_EQ(names.size(), 1u);
        // The set-aside copy is named with the storage file name plus ".unreadable-" and a suffix,
        // and it keeps the original bytes.
        EXPECT_EQ(names[0].rfind(std::string(kStorageFileName) + ".unreadable-", 0), 0u) << names[0];
        EXPECT_EQ(read_file(dir.path() / names[0]), bad);

        s.set("config", "fresh");
        ASSERT_TRUE(s.flush().ok());
        // The next save writes a fresh storage file and must leave the set-aside copy untouched.
        EXPECT_EQ(read_file(dir.path() / names[0]), bad) << "the save destroyed the unreadable file";
    }
}

TEST(Storage, FailedSaveLeavesTheOldFileWhole) {
    TempDir dir;
    auto path = dir.path() / kStorageFileName;
    {
        auto s = open_ok(path);
        s.set("config", "old value");
        ASSERT_TRUE(s.flush().ok());
    }
    const std::string before = read_file(path);

    // A file size limit makes the write fail half-way, as a full disk would.
    struct sigaction ignore {}, old_action {};
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of killing the process.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // The 4096-byte soft limit is far below the 64 KiB value, so the write stops partway.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);

    auto s = open_ok(path);
    s.set("config", std::string(64 * 1024, 'n'));
    auto r = s.flush();

    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);

    ASSERT_FALSE(r.ok());
    // The error message names the storage path.
    EXPECT_NE(r.error().message.find(path.string()), std::string::npos) << r.error().message;
    EXPECT_EQ(read_file(path), before);
    // The partly written temporary is removed after the failure.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{kStorageFileName}));
    // The change is still pending and goes out with the next save that can.
    ASSERT_TRUE(s.flush().ok());
    EXPECT_EQ(open_ok(path).get("config")->size(), 64u * 1024);
}

// The background write: the map as it was when asked for reaches the disk,
// the promise is fulfilled after that, and the writes land in order, so the
// newest map is the one left on disk.
TEST(Storage, AsyncFlushWritesOnItsOwnThreadInOrder) {
    TempDir dir;
    auto path = dir.path() / kStorageFileName;
    auto s = open_ok(path);
    std::atomic<int> done{0};
    std::atomic<bool> on_disk_when_done{false};
    s.set("config", "first");
    // The callback runs only once the first map is on disk, which it checks by reopening the file.
    auto first = s.flush_async([&] {
        on_disk_when_done = open_ok(path).get("config") == std::optional<std::string>("first");
        ++done;
    });
    // Twenty more flushes are queued in between, and their promises are dropped.
    for (int i = 0; i < 20; ++i) {
        s.set("config", "v" + std::to_string(i));
        (void)s.flush_async();
    }
    s.set("config", "last");
    auto last = s.flush_async([&] { ++done; });
    // Polls for up to 1000 × 5 ms = 5 s.
    for (int i = 0; i < 1000 && !last.is_ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(last.is_ready());
    // Writes land in order, so the first is done once the last is.
    ASSERT_TRUE(first.is_ready());
    EXPECT_TRUE(first.poll()->ok());
    EXPECT_TRUE(last.poll()->ok());
    EXPECT_EQ(done.load(), 2);
    EXPECT_TRUE(on_disk_when_done);
    EXPECT_EQ(open_ok(path).get("config"), "last");
    EXPECT_EQ(mode_of(path), 0600u);

    // Nothing changed: fulfilled without another write; a later synchronous
    // flush has nothing to do either.
    auto again = s.flush_async();
    for (int i = 0; i < 1000 && !again.is_ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(again.is_ready());
    EXPECT_TRUE(again.poll()->ok());
    EXPECT_TRUE(s.flush().ok());
}

TEST(Storage, AFailedAsyncFlushIsReportedAndTheChangeGoesOutWithTheNext) {
    TempDir dir;
    auto path = dir.path() / "blocked" / kStorageFileName;
    // A file at the folder's path makes creating the folder fail.
    write_file(dir.path() / "blocked", "a file where the folder should be");
    auto s = open_ok(path);
    s.set("config", "value");
    auto failed = s.flush_async();
    for (int i = 0; i < 1000 && !failed.is_ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(failed.is_ready());
    ASSERT_FALSE(failed.poll()->ok());
    EXPECT_NE(failed.poll()->error().message.find("blocked"), std::string::npos) << failed.poll()->error().message;

    std::filesystem::remove(dir.path() / "blocked");
    ASSERT_TRUE(s.flush().ok());  // still pending, although nothing was set since
    EXPECT_EQ(open_ok(path).get("config"), "value");
}

TEST(Storage, DroppingTheStorageWaitsForItsWrites) {
    TempDir dir;
    auto path = dir.path() / kStorageFileName;
    {
        auto s = open_ok(path);
        for (int i = 0; i < 5; ++i) {
            // Five 256 KiB values keep the writer busy, so the closing brace must wait for all of
            // them.
            s.set("k" + std::to_string(i), std::string(256 * 1024, 'x'));
            (void)s.flush_async();
        }
    }
    EXPECT_EQ(open_ok(path).entries().size(), 5u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{kStorageFileName}));
}

// Every rejected text is kept: the newest under the plain name, older ones
// numbered from 1 on, the oldest beyond the fifth dropped.
TEST(Storage, RejectedCopiesMoveOnAndTheOldestIsDropped) {
    TempDir dir;
    auto s = open_ok(dir.path() / kStorageFileName);
    // With five older copies kept, text 7 takes the plain name and copy k holds text 7-k (texts 6
    // down to 2), so text 1 is dropped.
    for (int n = 1; n <= 7; ++n) ASSERT_TRUE(s.keep_rejected("config", "text " + std::to_string(n)).ok());
    EXPECT_EQ(read_file(s.rejected_path("config")), "text 7");
    for (int k = 1; k <= Storage::OLDER_REJECTED_COPIES; ++k)
        EXPECT_EQ(read_file(s.rejected_path("config", k)), "text " + std::to_string(7 - k)) << k;
    EXPECT_FALSE(std::filesystem::exists(s.rejected_path("config", Storage::OLDER_REJECTED_COPIES + 1)));
    // keep_rejected never creates the storage file itself.
    EXPECT_EQ(names_in(dir.path()).size(), 1u + Storage::OLDER_REJECTED_COPIES);  // no storage file written
}

TEST(Storage, KeepRejectedWritesBesideTheStorageFile) {
    TempDir dir;
    auto path = dir.path() / kStorageFileName;
    auto s = open_ok(path);
    ASSERT_TRUE(s.keep_rejected("config", "(bad: record)").ok());
    // The copy's name is the storage file name plus ".rejected-" and the key.
    auto kept = dir.path() / (std::string(kStorageFileName) + ".rejected-config");
    EXPECT_EQ(s.rejected_path("config"), kept);
    EXPECT_EQ(read_file(kept), "(bad: record)");
    EXPECT_EQ(mode_of(kept), 0600u);
    // A key cannot steer the file out of the folder.
    EXPECT_EQ(s.rejected_path("../../x").parent_path(), dir.path());
}
