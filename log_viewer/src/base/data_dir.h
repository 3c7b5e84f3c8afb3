#pragma once
// Where the application keeps its files: the folder "pelnora" inside the
// user's data home.
//   data home = $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share
//   home      = $HOME when set and not empty, else the password database's entry
// No home directory means no data directory, whatever XDG_DATA_HOME says.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Looks up an environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The current user's home directory from the password database.
using PasswdHomeLookup = std::function<std::optional<std::string>()>;

std::optional<std::string> process_env(std::string_view name);
std::optional<std::string> passwd_home();

std::optional<std::filesystem::path> find_data_dir(const EnvLookup& env, const PasswdHomeLookup& passwd);
// The same with the process environment and password database.
std::optional<std::filesystem::path> find_data_dir();
