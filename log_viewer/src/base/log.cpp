/*
 * Sends each formatted record to every live LogCapture and then to the installed Backend, and
 * keeps g_max_level, the gate the PLOG_* macros check before formatting, at the most verbose level
 * either output accepts. The backend lives in an atomic shared_ptr slot, so emit holds its own
 * reference while writing and a concurrent install_backend cannot destroy it mid-write. Captures
 * join a mutex-guarded list plus a counter, and every change to the backend or to the capture
 * count is followed by recompute_max_level.
 */
#include "base/log.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/log_backend.h"

namespace plog {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

namespace detail {

// Starts at 0, which is Level::Off, so may_log rejects every call until a backend or a capture
// exists.
std::atomic<int> g_max_level{0};

namespace {
// Both are never destroyed: threads may still log while the process exits,
// and the installed logger is meant to live until the very end.
std::atomic<std::shared_ptr<Backend>>& backend_slot() {
    static auto* slot = new std::atomic<std::shared_ptr<Backend>>();
    return *slot;
}

struct Captures {
    std::mutex mutex;
    std::vector<LogCapture*> list;
};
Captures& captures() {
    static auto* c = new Captures();
    return *c;
}
std::atomic<int> g_capture_count{0};

std::mutex g_level_mutex;  // serialises updates of g_max_level

// The backend's max_level, raised to Trace while any capture is alive. The read and the store
// happen under one lock, so two concurrent recomputations cannot interleave them.
void recompute_max_level() {
    std::lock_guard lock(g_level_mutex);
    int lvl = 0;
    if (auto b = backend_slot().load()) lvl = static_cast<int>(b->max_level());
    if (g_capture_count.load() > 0) lvl = static_cast<int>(Level::Trace);
    g_max_level.store(lvl);
}
}  // namespace

void install_backend(std::shared_ptr<Backend> backend) {
    backend_slot().store(std::move(backend));
    recompute_max_level();
}

std::shared_ptr<Backend> installed_backend() { return backend_slot().load(); }

// Keeps what follows the last "log_viewer/", e.g. "/build/log_viewer/src/services/kube_svc.cpp"
// gives "src/services/kube_svc.cpp". A path without it is returned whole, and a null file gives an
// empty view. The result points into `file` itself.
std::string_view source_path(const char* file) {
    std::string_view f(file ? file : "");
    constexpr std::string_view root = "log_viewer/";
    auto pos = f.rfind(root);
    if (pos != std::string_view::npos) return f.substr(pos + root.size());
    return f;
}

void emit(Level level, std::string_view target, const char* file, int line, std::string message) {
    std::string_view path = source_path(file);
    // Each capture receives its own copy of the message. The list is walked under its mutex, which
    // the LogCapture destructor also takes, so a capture cannot be destroyed in the middle of
    // add().
    if (g_capture_count.load(std::memory_order_acquire) > 0) {
        auto& c = captures();
        std::lock_guard lock(c.mutex);
        for (auto* cap : c.list)
            cap->add({std::string(level_name(level)), std::string(target), message, std::string(path), line});
    }
    // g_max_level is only the maximum over all targets, so the backend still filters per target
    // here.
    if (auto b = backend_slot().load(); b && b->enabled(level, target)) b->write(level, target, path, line, message);
}

}  // namespace detail
}  // namespace plog

// Registering raises g_max_level to Trace, so this capture sees every level. The recomputation
// runs after the list lock is released.
LogCapture::LogCapture() {
    auto& c = plog::detail::captures();
    {
        std::lock_guard lock(c.mutex);
        c.list.push_back(this);
        plog::detail::g_capture_count.fetch_add(1);
    }
    plog::detail::recompute_max_level();
}

LogCapture::~LogCapture() {
    auto& c = plog::detail::captures();
    {
        std::lock_guard lock(c.mutex);
        c.list.erase(std::remove(c.list.begin(), c.list.end(), this), c.list.end());
        plog::detail::g_capture_count.fetch_sub(1);
    }
    plog::detail::recompute_max_level();
}

void LogCapture::add(Record r) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(r));
}

// Returns a copy taken under the lock, so the caller may read it while records keep arriving.
std::vector<LogCapture::Record> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool LogCapture::contains(std::string_view substring) const { return count(substring) > 0; }

std::size_t LogCapture::count(std::string_view substring) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [&](const Record& r) {
        return r.message.find(substring) != std::string::npos;
    }));
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}
