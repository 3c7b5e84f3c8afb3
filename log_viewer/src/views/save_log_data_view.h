#pragma once
// Saving a view's lines to a text file, on a thread of its own.
//
// The file holds one record per line, in list order: with the options on,
// the line's own UTC date-time, its "Pod" and its "Container" field, each
// followed by four blanks; then the content and "\n".
//
// The save copies the line references under a short read lock of the list
// and writes without holding it, so the stream worker is never kept waiting
// by a slow disk. The first write or close error ends the save and is logged
// once; "Done saving to file" is logged only after a successful close.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "logs/log_data.h"
#include "logs/search_svc.h"

namespace platform {
class FileDialog;
}

// What precedes each line's content in the file.
struct SaveOptions {
    bool include_timestamp = false;
    bool include_pod = false;
    bool include_container = false;
};

// An open file, owned: closed by close() or, errors ignored, on destruction.
class SaveFile {
public:
    // Creates the file at `path` for writing. An existing file is truncated
    // only when `overwrite` is set (the user confirmed replacing it);
    // otherwise it is left untouched and an error returned.
    static Result<SaveFile> create(const std::string& path, bool overwrite);

    // Takes ownership of an open descriptor.
    explicit SaveFile(int fd) : fd_(fd) {}
    SaveFile(SaveFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    SaveFile& operator=(SaveFile&& o) noexcept;
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Closes the file; the error of the close when it fails.
    Result<void> close();

private:
    int fd_ = -1;
};

// Writes all of `bytes`. On an error it logs "Failed to write data: {}" and
// returns the error.
Result<void> write_data(SaveFile& file, std::string_view bytes);

// Appends the record of `line` to `out`.
void append_save_record(std::string& out, const LogData& line, const SaveOptions& options);

class SaveLogDataView {
public:
    // The body of the save thread: writes the lines of `lines` present when
    // it starts, then closes `file`. Stops early, with an error, on the first
    // failed write, or when `stop` is requested.
    static Result<void> save(const std::string& path, SaveFile file, const SharedLogList& lines,
                             bool include_timestamp, bool include_pod, bool include_container,
                             std::stop_token stop = {});

    // Starts a save once the user chose `path` (and, for an existing file,
    // confirmed replacing it: `overwrite_confirmed`). Creates the file,
    // logging "Failed to write file: {}" when that fails; without `lines`
    // (a view with no stream) the new file stays empty; otherwise the save
    // runs on its own thread, which keeps its own reference to the list, so
    // the view may close meanwhile. Call without holding any lock of the list.
    static void start(const std::string& path, bool overwrite_confirmed, SharedLogList lines,
                      SaveOptions options = {});
};

// The save dialogs of the log tabs while they are open. A save starts in the
// frame its dialog returns, whichever tab is shown then, and holds its own
// reference to the lines, so closing the tab meanwhile loses nothing.
// UI thread only.
class PendingSaves {
public:
    PendingSaves();
    ~PendingSaves();
    PendingSaves(PendingSaves&&) noexcept;
    PendingSaves& operator=(PendingSaves&&) noexcept;

    // The dialog of the tab `owner` (its view number) and the tab's list of
    // all lines (null: a tab without a stream, whose file stays empty).
    void add(std::uint64_t owner, std::unique_ptr<platform::FileDialog> dialog, SharedLogList lines);
    // Whether the tab already has a dialog open.
    bool has(std::uint64_t owner) const;
    // Once per frame: starts the save of every dialog that returned a path
    // and forgets every dialog that returned.
    void poll();

private:
    struct Entry;
    std::vector<Entry> entries_;
};
