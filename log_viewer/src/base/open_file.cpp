/*
 * Opens a path read-only after checking its type twice: once with stat on the path before the open
 * and once with fstat on the descriptor after it. The caller's accept predicate decides each
 * check, and its refusal callback supplies the message.
 */
#include "base/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string_view file_kind(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a file of unknown kind";
}

Result<OpenedFile> open_for_reading(const std::string& path, const std::function<bool(mode_t)>& accept,
                                    const std::function<std::string(mode_t)>& refusal) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return make_error(std::strerror(errno));
    if (!accept(st.st_mode)) return make_error(refusal(st.st_mode));
    // O_NONBLOCK lets opening a FIFO without a writer return at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return make_error(std::strerror(errno));
    // errno is saved first because close may overwrite it.
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return make_error(std::strerror(e));
    }
    // The path may name another file by now, so the descriptor is checked again.
    if (!accept(st.st_mode)) {
        ::close(fd);
        return make_error(refusal(st.st_mode));
    }
    return OpenedFile{fd, st.st_mode};
}
