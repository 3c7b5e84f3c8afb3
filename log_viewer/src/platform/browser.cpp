#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

namespace browser {
namespace {

// Openers started and not yet reaped; polled without waiting on each call,
// so a finished opener stays a zombie at most until the next call.
std::mutex g_children_mutex;
std::vector<pid_t> g_children;

void reap_finished_locked() {
    std::erase_if(g_children, [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

}  // namespace

Result<void> open_url(std::string_view url, const std::string& opener) {
    if (url.empty()) return make_error("Cannot open an empty URL");
    if (url.front() == '-') return make_error("Refusing to open a URL that begins with '-': " + std::string(url));

    std::string prog = opener;
    std::string arg(url);
    char* argv[] = {prog.data(), arg.data(), nullptr};

    std::lock_guard lock(g_children_mutex);
    reap_finished_locked();
    pid_t pid = 0;
    // posix_spawnp reports a failed exec (e.g. no such program) as its result.
    const int rc = ::posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return make_error("Failed to start " + opener + ": " + std::strerror(rc));
    g_children.push_back(pid);
    return {};
}

}  // namespace browser
