/*
 * Writes a log list to a file on background threads and tracks the file dialogs that lead to those
 * writes. PendingSaves::poll runs each frame and hands every dialog that returned a path to
 * SaveLogDataView::start. start creates the file on the calling thread, then passes it with the
 * shared list to a SaveTasks thread that runs save. save snapshots the line references, formats
 * records into pieces of about PIECE_BYTES and writes each through write_data before closing the
 * file. The single SaveTasks instance owns the threads, so a save outlives the view and dialog
 * that started it.
 */
#include "views/save_log_data_view.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "platform/file_dialog.h"

namespace {

constexpr const char* FIELD_SEP = "    ";
// Records are gathered into pieces of about this size before each write.
constexpr std::size_t PIECE_BYTES = 64 * 1024;

// The text of an errno value through the generic category, used by every error this file returns
// or logs.
std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The running saves. Finished ones are joined when the next one starts; the
// rest at exit, after they ran to their end.
class SaveTasks {
public:
    // Runs when the static instance is destroyed at exit. The explicit join waits for each save to
    // end, so a jthread's own destructor never gets to request a stop first.
    ~SaveTasks() {
        std::lock_guard lock(mutex_);
        for (auto& t : tasks_) t.thread.join();
    }

    void start(std::function<void(std::stop_token)> body) {
        std::lock_guard lock(mutex_);
        // Joining finished threads here keeps the list from growing by one dead thread per save.
        reap_locked();
        // The flag is shared by the list entry and the thread's lambda. The release store after
        // the body pairs with the acquire load in reap_locked, so a true flag means the body has
        // returned and the join has no work left to wait on.
        auto done = std::make_shared<std::atomic<bool>>(false);
        tasks_.push_back(Task{std::jthread([body = std::move(body), done](std::stop_token st) {
                                  body(st);
                                  done->store(true, std::memory_order_release);
                              }),
                              done});
    }

private:
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // The caller must hold mutex_. Only threads whose flag is set are joined, so this never blocks
    // on a save that is still writing.
    void reap_locked() {
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            if (it->done->load(std::memory_order_acquire)) {
                it->thread.join();
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::list<Task> tasks_;
};

SaveTasks& save_tasks() {
    static SaveTasks tasks;
    return tasks;
}

}  // namespace

Result<SaveFile> SaveFile::create(const std::string& path, bool overwrite) {
    // Without overwrite, O_EXCL makes open fail on an existing file instead of touching it. With
    // overwrite, O_TRUNC empties the old contents. O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return make_error(path + ": " + errno_text(errno));
    return SaveFile(fd);
}

SaveFile& SaveFile::operator=(SaveFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

SaveFile::~SaveFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> SaveFile::close() {
    if (fd_ < 0) return make_error("file is not open");
    // fd_ is cleared before the call, so the destructor never closes the same number again, which
    // by then may belong to another file.
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close fails: never retry it.
    if (::close(fd) != 0) return make_error(errno_text(errno));
    return {};
}

Result<void> write_data(SaveFile& file, std::string_view bytes) {
    // write may accept fewer bytes than asked. With 100 bytes and a return of 60, the first 60 are
    // dropped from the view and the loop writes the other 40. A closed file is reported as EBADF
    // without calling write.
    while (!bytes.empty()) {
        const ssize_t n = file.is_open() ? ::write(file.fd(), bytes.data(), bytes.size()) : -1;
        if (n < 0) {
            const int err = file.is_open() ? errno : EBADF;
            if (err == EINTR) continue;
            const std::string text = errno_text(err);
            PLOG_ERROR(log_target::SAVE_LOG_DATA_VIEW, "Failed to write data: {}", text);
            return make_error(text);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void append_save_record(std::string& out, const LogData& line, const SaveOptions& options) {
    // A line without a date-time gets neither a timestamp nor its separator.
    if (options.include_timestamp) {
        if (auto dt = line.datetime()) {
            out += dt->to_utc_string();
            out += FIELD_SEP;
        }
    }
    if (options.include_pod || options.include_container) {
        auto fields = line.fields();
        // A missing field still gets its separator. With both options on and no Container field,
        // the record is "web-1", eight blanks, then the content.
        if (options.include_pod) {
            if (const auto pod = fields.get("Pod")) out += *pod;
            out += FIELD_SEP;
        }
        if (options.include_container) {
            if (const auto container = fields.get("Container")) out += *container;
            out += FIELD_SEP;
        }
    }
    out += line.content();
    out += '\n';
}

// Runs on the save thread. Each failure path logs and returns early, leaving the file to be closed
// by SaveFile's destructor.
Result<void> SaveLogDataView::save(const std::string& path, SaveFile file, const SharedLogList& lines,
                                   bool include_timestamp, bool include_pod, bool include_container,
                                   std::stop_token stop) {
    // The references are copied under a short lock; lines added later are not written.
    std::vector<LogDataPtr> copy;
    if (lines) {
        auto guard = lines->read();
        copy.assign(guard->begin(), guard->end());
    }
    PLOG_INFO(log_target::SAVE_LOG_DATA_VIEW, "Saving {} lines to file {}", copy.size(), path);

    const SaveOptions options{include_timestamp, include_pod, include_container};
    std::string piece;
    // The extra room covers the record that pushes a piece past the threshold, since a piece is
    // written only once it reaches PIECE_BYTES.
    piece.reserve(PIECE_BYTES + 4096);
    for (const LogDataPtr& line : copy) {
        if (!line) continue;
        append_save_record(piece, *line, options);
        if (piece.size() >= PIECE_BYTES) {
            // Stop is checked only when a full piece is due, so it takes effect at a piece
            // boundary and the pending piece is discarded. The last partial piece is written
            // without a check.
            if (stop.stop_requested()) {
                PLOG_ERROR(log_target::SAVE_LOG_DATA_VIEW, "Stopped saving to file {}", path);
                return make_error("save stopped");
            }
            if (auto r = write_data(file, piece); !r) return r;
            piece.clear();
        }
    }
    if (!piece.empty())
        if (auto r = write_data(file, piece); !r) return r;
    if (auto r = file.close(); !r) {
        PLOG_ERROR(log_target::SAVE_LOG_DATA_VIEW, "Failed to close file: {}", r.error().message);
        return r;
    }
    PLOG_INFO(log_target::SAVE_LOG_DATA_VIEW, "Done saving to file");
    return {};
}

void SaveLogDataView::start(const std::string& path, bool overwrite_confirmed, SharedLogList lines,
                            SaveOptions options) {
    auto file = SaveFile::create(path, overwrite_confirmed);
    if (!file) {
        PLOG_ERROR(log_target::SAVE_LOG_DATA_VIEW, "Failed to write file: {}", file.error().message);
        return;
    }
    if (!lines) {
        // A view without a stream: the new file stays empty.
        if (auto r = file->close(); !r) PLOG_ERROR(log_target::SAVE_LOG_DATA_VIEW, "Failed to close file: {}", r.error().message);
        return;
    }
    // std::function needs a copyable callable and SaveFile is move-only, so the file travels in a
    // shared_ptr and is moved out once inside the thread.
    auto owned = std::make_shared<SaveFile>(std::move(*file));
    // The lambda holds its own copies of the path and the list pointer, so the view may close
    // meanwhile. The Result of save is dropped because each of its error paths already logs.
    save_tasks().start([path, owned, lines = std::move(lines), options](std::stop_token st) {
        (void)SaveLogDataView::save(path, std::move(*owned), lines, options.include_timestamp, options.include_pod,
                                    options.include_container, st);
    });
}

struct PendingSaves::Entry {
    std::uint64_t owner = 0;
    std::unique_ptr<platform::FileDialog> dialog;
    SharedLogList lines;
};

PendingSaves::PendingSaves() = default;
PendingSaves::~PendingSaves() = default;
PendingSaves::PendingSaves(PendingSaves&&) noexcept = default;
PendingSaves& PendingSaves::operator=(PendingSaves&&) noexcept = default;

void PendingSaves::add(std::uint64_t owner, std::unique_ptr<platform::FileDialog> dialog, SharedLogList lines) {
    // A null dialog is ignored, so poll can call the dialog of every entry.
    if (!dialog) return;
    entries_.push_back(Entry{owner, std::move(dialog), std::move(lines)});
}

bool PendingSaves::has(std::uint64_t owner) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.owner == owner; });
}

void PendingSaves::poll() {
    // Finished entries are moved out first and their saves are started afterwards, so entries_
    // does not change while start runs.
    std::vector<Entry> done;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->dialog->state() == platform::FileDialog::State::Pending) {
            ++it;
            continue;
        }
        done.push_back(std::move(*it));
        it = entries_.erase(it);
    }
    for (Entry& e : done) {
        // A dialog that ended in any state other than Chosen is dropped without a save. These
        // saves use the default SaveOptions, so each record holds only the content.
        if (e.dialog->state() != platform::FileDialog::State::Chosen) continue;
        // GTK asked before replacing an existing file. No lock of the list is held here.
        SaveLogDataView::start(e.dialog->path(), true, std::move(e.lines));
    }
}
