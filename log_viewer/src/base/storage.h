#pragma once
// The window shell's key-value storage: one file in the data directory
// holding a map of text keys to text values (a JSON object of strings).
// Saving is atomic (temporary file in the same folder, fsync, rename), so a
// crash during a save leaves the previous file whole. Files are mode 0600.
// Not thread-safe: the owner serialises access (e.g. through Guarded).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

inline constexpr const char* kStorageFileName = "app_state.json";

class Storage {
public:
    // A missing file gives an empty map. An unreadable or malformed one is
    // logged, moved aside to "<file>.unreadable-<time>" and treated as empty.
    static Result<Storage> open(std::filesystem::path path);

    std::optional<std::string> get(std::string_view key) const;
    void set(std::string_view key, std::string value);
    void remove(std::string_view key);
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }
    const std::filesystem::path& path() const { return path_; }

    // Writes the map if it changed since it was read or last written; the
    // folder is created when missing. On failure the old file stays as it was.
    Result<void> flush();

    // Writes `text` to "<file>.rejected-<key>" so a stored value that its
    // reader rejected survives the next save, which overwrites it.
    Result<void> keep_rejected(std::string_view key, std::string_view text) const;
    std::filesystem::path rejected_path(std::string_view key) const;

private:
    explicit Storage(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
    std::map<std::string, std::string, std::less<>> entries_;
    bool dirty_ = false;
};

// Replaces `path` with `content` atomically: a temporary file in the same
// folder, written, fsynced and renamed over it; mode 0600.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);
