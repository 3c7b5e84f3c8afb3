#pragma once
// Native open and save dialogs (GTK 3 GtkFileChooserNative), non-blocking:
// the dialog runs while the frame loop keeps drawing and pumping GTK events;
// the owner polls state() once per frame. UI thread only.
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot, e.g. "log"
};

class FileDialog {
public:
    enum class State { Pending, Chosen, Cancelled };

    // An open-file dialog with no title, filter or starting folder. Null when
    // GTK cannot run (no display): the caller treats that as a cancel.
    static std::unique_ptr<FileDialog> open_file();
    // A save-file dialog; GTK asks before an existing file is replaced, so a
    // chosen path may be overwritten.
    static std::unique_ptr<FileDialog> save_file(std::vector<FileFilter> filters);
    // A dialog that has already returned `state` (and `path` when Chosen),
    // for callers that have the answer without asking (tests).
    static std::unique_ptr<FileDialog> answered(State state, std::string path = {});

    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    State state() const;
    // The chosen path once state() is Chosen.
    const std::string& path() const;

    struct Impl;

private:
    explicit FileDialog(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
