/*
 * Gives a test a uniquely named scratch directory that is deleted with its contents on
 * destruction; copying is deleted so no second object removes it, and two helpers read or
 * overwrite a whole file in binary mode.
 */
#pragma once
// A fresh directory under the system's temporary folder, removed with its
// contents at the end of the test.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pelnora-base-XXXXXX").string();
        // mkdtemp fills in the trailing X characters of the buffer in place, so path_ is set only
        // from a directory that was actually created.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}
