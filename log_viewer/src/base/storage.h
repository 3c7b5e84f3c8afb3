#pragma once
// The window shell's key-value storage: one file in the data directory
// holding a map of text keys to text values (a JSON object of strings).
// Saving is atomic (temporary file in the same folder, fsync, rename), so a
// crash during a save leaves the previous file whole. Files are mode 0600.
// Not thread-safe: the owner serialises access (e.g. through Guarded).
// The file itself is written either on the caller's thread (flush) or on the
// storage's own writer thread (flush_async); either way the writes land in
// the order they were asked for, so an older map never replaces a newer one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/promise.h"
#include "base/result.h"

inline constexpr const char* kStorageFileName = "app_state.json";

class Storage {
public:
    // Copies of a rejected value kept beside the file: "<file>.rejected-<key>"
    // and up to this many older ones numbered ".1" (the newest) on.
    static constexpr int OLDER_REJECTED_COPIES = 5;

    // A missing file gives an empty map. An unreadable or malformed one is
    // logged, moved aside to "<file>.unreadable-<time>" and treated as empty.
    static Result<Storage> open(std::filesystem::path path);

    Storage(Storage&&) noexcept;
    Storage& operator=(Storage&&) noexcept;
    // Waits for the writes asked for by flush_async.
    ~Storage();

    std::optional<std::string> get(std::string_view key) const;
    void set(std::string_view key, std::string value);
    void remove(std::string_view key);
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }
    const std::filesystem::path& path() const { return path_; }

    // Writes the map if it changed since it was read or last written; the
    // folder is created when missing. On failure the old file stays as it was
    // and the change goes out with the next flush.
    Result<void> flush();
    // The same on the writer thread: the map as it is now is written there,
    // and the promise holds the outcome once the file is on disk (at once
    // when nothing changed and no write is pending). `done` then runs on the
    // writer thread, e.g. to ask the window for a frame.
    Promise<Result<void>> flush_async(std::function<void()> done = {});

    // Writes `text` to "<file>.rejected-<key>" so a stored value that its
    // reader rejected survives the next save, which overwrites it. A copy
    // kept there before moves to ".1", that one to ".2" and so on; the
    // oldest beyond OLDER_REJECTED_COPIES is dropped.
    Result<void> keep_rejected(std::string_view key, std::string_view text) const;
    std::filesystem::path rejected_path(std::string_view key) const;
    // The n-th older copy (1 the newest of them); 0 is rejected_path itself.
    std::filesystem::path rejected_path(std::string_view key, int n) const;

private:
    struct Writer;
    explicit Storage(std::filesystem::path p);
    // The map as the file holds it.
    Result<std::string> encode() const;
    // Whether the map must be written: changed, or a background write failed.
    bool needs_write();

    std::filesystem::path path_;
    std::map<std::string, std::string, std::less<>> entries_;
    bool dirty_ = false;
    // Numbers the maps taken for writing, so that an older one is never
    // written over a newer one.
    std::uint64_t taken_ = 0;
    std::unique_ptr<Writer> writer_;
};

// Replaces `path` with `content` atomically: a temporary file in the same
// folder, written, fsynced and renamed over it; mode 0600.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);
