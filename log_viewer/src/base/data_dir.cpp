/*
 * Finds the application's data directory from the environment and the password database. Both
 * sources are passed in as functions, so find_data_dir can run on any lookup; the form without
 * arguments binds the process's own.
 */
#include "base/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::optional<std::string> process_env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> passwd_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, and then a 16384-byte buffer is used.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
}

std::optional<std::filesystem::path> find_data_dir(const EnvLookup& env, const PasswdHomeLookup& passwd) {
    std::optional<std::string> home = env("HOME");
    // An empty HOME counts as unset; with no passwd lookup the home stays unknown.
    if (!home || home->empty()) home = passwd ? passwd() : std::nullopt;
    if (!home || home->empty()) return std::nullopt;

    std::filesystem::path data_home;
    auto xdg = env("XDG_DATA_HOME");
    if (xdg && std::filesystem::path(*xdg).is_absolute())
        data_home = *xdg;
    else
        data_home = std::filesystem::path(*home) / ".local" / "share";
    return data_home / "pelnora";
}

std::optional<std::filesystem::path> find_data_dir() { return find_data_dir(process_env, passwd_home); }
