#pragma once
// The one temporary folder of the tests and benchmarks: a fresh folder under
// the system's temporary folder, removed with its content when it goes; and
// whole files written and read.
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside it.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Throws when the file cannot be written.
void write_file(const std::string& path, const std::string& content, bool executable = false);
// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace testsupport
