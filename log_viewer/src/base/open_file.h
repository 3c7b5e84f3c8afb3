#pragma once
// Opening a path that may name anything (a pipe without a writer, a device,
// a directory) for reading, without ever waiting on it.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

// The kind of file a mode gives, as messages name it: "a regular file",
// "a directory", "a named pipe", "a character device", "a block device",
// "a socket", "a symbolic link" or "a file of unknown kind".
std::string_view file_kind(mode_t mode);

struct OpenedFile {
    int fd = -1;
    mode_t mode = 0;
};

// Opens `path` read-only, non-blocking (a pipe without a writer does not
// hold the open, a device read does not wait) and never as the controlling
// terminal. What `accept` refuses is refused before it is opened, and again
// on the descriptor opened (the path may change in between), with the error
// `refusal` gives for its mode. Other errors carry the system's reason.
// The caller closes the descriptor.
Result<OpenedFile> open_for_reading(const std::string& path, const std::function<bool(mode_t)>& accept,
                                    const std::function<std::string(mode_t)>& refusal);
