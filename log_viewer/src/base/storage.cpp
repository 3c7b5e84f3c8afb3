#include "base/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/log_targets.h"

namespace {

std::string errno_text(int e) { return std::strerror(e); }

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Moves an unreadable file out of the way so a later save cannot destroy it.
void set_aside(const std::filesystem::path& path) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::filesystem::path aside = path;
    aside += std::string(".unreadable-") + stamp;
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec)
        PLOG_ERROR(log_target::STORAGE, "Could not move {} aside: {}", path.string(), ec.message());
    else
        PLOG_WARN(log_target::STORAGE, "Kept the unreadable storage file as {}", aside.string());
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return make_error(fmt::format("Could not create {}: {}", dir.string(), ec.message()));

    std::string tmpl = (dir / (path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return make_error(fmt::format("Could not create a file in {}: {}", dir.string(), errno_text(errno)));
    auto fail = [&](const char* what) {
        int e = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        return make_error(fmt::format("Could not {} {}: {}", what, path.string(), errno_text(e)));
    };
    if (::fchmod(fd, 0600) != 0) return fail("protect");
    if (!write_all(fd, content)) return fail("write");
    // The bytes reach the disk before the rename, so a crash leaves the old
    // file or the new one, never a torn one. Not fsync: that waits for the
    // file system's journal, which under heavy writing elsewhere (a log
    // growing fast) takes up to seconds, and the program's exit waits for
    // this write.
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
        errno == EIO)
        return fail("write");
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        return make_error(fmt::format("Could not write {}: {}", path.string(), errno_text(e)));
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        return make_error(fmt::format("Could not replace {}: {}", path.string(), errno_text(e)));
    }
    return {};
}

// Writes maps taken by the storage, in the order taken, on its own thread
// (flush_async) or on the caller's (flush). A map older than the one on disk
// is not written: the newer one already holds everything it held.
struct Storage::Writer {
    struct Job {
        std::uint64_t number = 0;  // 0: nothing to write, only to wait for the jobs before
        std::string text;
        PromiseSender<Result<void>> result;
        std::function<void()> done;
    };

    explicit Writer(std::filesystem::path p) : path(std::move(p)) {}
    ~Writer() {
        // The jthread asks the loop to stop; the loop first writes what is queued.
        if (thread.joinable()) {
            thread.request_stop();
            thread.join();
        }
    }

    Result<void> write(std::uint64_t number, const std::string& text) {
        std::lock_guard lock(write_mutex);
        if (number <= written) return {};
        auto r = write_file_atomically(path, text);
        if (r)
            written = number;
        else
            failed = true;
        return r;
    }

    void post(Job job) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
            if (!thread.joinable()) thread = std::jthread([this](std::stop_token st) { run(st); });
        }
        ready.notify_one();
    }

    void run(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (true) {
            ready.wait(lock, stop, [&] { return !queue.empty(); });
            if (queue.empty()) return;  // stopped with nothing left to write
            Job job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            job.result.set(job.number ? write(job.number, job.text) : Result<void>{});
            if (job.done) job.done();
            lock.lock();
        }
    }

    const std::filesystem::path path;
    std::mutex write_mutex;
    std::uint64_t written = 0;       // under write_mutex
    std::atomic<bool> failed{false};  // a write failed: the map must go out again
    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<Job> queue;  // under mutex
    std::jthread thread;    // last: stopped and joined first
};

Storage::Storage(std::filesystem::path p) : path_(std::move(p)), writer_(std::make_unique<Writer>(path_)) {}
Storage::Storage(Storage&&) noexcept = default;
Storage& Storage::operator=(Storage&&) noexcept = default;
Storage::~Storage() = default;

Result<Storage> Storage::open(std::filesystem::path path) {
    Storage s(std::move(path));
    std::error_code ec;
    if (!std::filesystem::exists(s.path_, ec)) {
        if (ec) PLOG_ERROR(log_target::STORAGE, "Could not read {}: {}", s.path_.string(), ec.message());
        return s;
    }
    std::ifstream in(s.path_, std::ios::binary);
    if (!in) {
        PLOG_ERROR(log_target::STORAGE, "Could not read {}: {}", s.path_.string(), errno_text(errno));
        set_aside(s.path_);
        return s;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.is_object()) throw std::runtime_error("not a JSON object");
        for (auto& [k, v] : j.items()) {
            if (!v.is_string()) throw std::runtime_error(fmt::format("value of \"{}\" is not text", k));
            s.entries_.emplace(k, v.get<std::string>());
        }
    } catch (const std::exception& e) {
        PLOG_ERROR(log_target::STORAGE, "Could not read {}: {}", s.path_.string(), e.what());
        s.entries_.clear();
        set_aside(s.path_);
    }
    return s;
}

std::optional<std::string> Storage::get(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void Storage::set(std::string_view key, std::string value) {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        if (it->second == value) return;
        it->second = std::move(value);
    } else {
        entries_.emplace(std::string(key), std::move(value));
    }
    dirty_ = true;
}

void Storage::remove(std::string_view key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    entries_.erase(it);
    dirty_ = true;
}

Result<std::string> Storage::encode() const {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : entries_) j[k] = v;
    std::string text;
    try {
        // Replace invalid UTF-8 rather than fail the whole save.
        text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& e) {
        return make_error(fmt::format("Could not encode {}: {}", path_.string(), e.what()));
    }
    text.push_back('\n');
    return text;
}

bool Storage::needs_write() {
    const bool failed = writer_->failed.exchange(false);
    return dirty_ || failed;
}

Result<void> Storage::flush() {
    if (!needs_write()) return {};
    auto text = encode();
    if (!text) return make_error(text.error().message);
    auto r = writer_->write(++taken_, *text);
    dirty_ = !r;
    return r;
}

Promise<Result<void>> Storage::flush_async(std::function<void()> done) {
    auto [promise, sender] = Promise<Result<void>>::make();
    Writer::Job job{0, {}, std::move(sender), std::move(done)};
    if (needs_write()) {
        auto text = encode();
        if (!text) {
            job.result.set(make_error(text.error().message));
            if (job.done) job.done();
            return promise;
        }
        job.number = ++taken_;
        job.text = std::move(*text);
        // Taken for writing: a failure there sets the writer's flag instead.
        dirty_ = false;
    }
    writer_->post(std::move(job));
    return promise;
}

std::filesystem::path Storage::rejected_path(std::string_view key) const { return rejected_path(key, 0); }

std::filesystem::path Storage::rejected_path(std::string_view key, int n) const {
    // Keys come from the program, but keep the name a plain file name anyway.
    std::string safe;
    for (char c : key) safe.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
    std::filesystem::path p = path_;
    p += ".rejected-" + safe;
    if (n > 0) p += "." + std::to_string(n);
    return p;
}

Result<void> Storage::keep_rejected(std::string_view key, std::string_view text) const {
    // Older copies move up one number, the oldest falls off the end; a copy
    // that cannot move is not overwritten.
    for (int n = OLDER_REJECTED_COPIES; n > 0; --n) {
        const std::filesystem::path from = rejected_path(key, n - 1);
        std::error_code ec;
        if (!std::filesystem::exists(from, ec)) continue;
        std::filesystem::rename(from, rejected_path(key, n), ec);
        if (ec) return make_error(fmt::format("Could not move {} aside: {}", from.string(), ec.message()));
    }
    return write_file_atomically(rejected_path(key), text);
}
