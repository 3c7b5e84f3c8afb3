/*
 * Runs a native GTK file chooser without blocking. start() builds the dialog, adds the filters,
 * connects a response handler that points at the Impl, and shows the dialog. When GTK delivers the
 * answer, on_response writes the path and state into that Impl, and state() and path() read them
 * on each poll. The destructor disconnects the handler before it destroys the dialog.
 */
#include "platform/file_dialog.h"

#include <gtk/gtk.h>

namespace platform {

struct FileDialog::Impl {
    GtkFileChooserNative* dialog = nullptr;
    // The id returned by g_signal_connect, which the destructor needs to disconnect the callback.
    gulong handler = 0;
    // Stays Pending until on_response runs.
    State state = State::Pending;
    std::string path;
};

namespace {

// Any response other than accept, such as closing the window, gives Cancelled. So does an accept
// that yields no filename.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* impl = static_cast<FileDialog::Impl*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            impl->path = name;
            g_free(name);
            impl->state = FileDialog::State::Chosen;
            return;
        }
    }
    impl->state = FileDialog::State::Cancelled;
}

std::unique_ptr<FileDialog::Impl> start(GtkFileChooserAction action, const std::vector<FileFilter>& filters) {
    // Initialised by the window shell already; this only answers whether GTK can run.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    auto impl = std::make_unique<FileDialog::Impl>();
    const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    impl->dialog = gtk_file_chooser_native_new(nullptr, nullptr, action, save ? "_Save" : "_Open", "_Cancel");
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(impl->dialog), TRUE);
    for (const FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(impl->dialog), filter);  // takes the floating reference
    }
    // The raw Impl pointer stays valid after the unique_ptr moves into FileDialog, because only
    // the pointer moves and the Impl does not.
    impl->handler = g_signal_connect(impl->dialog, "response", G_CALLBACK(on_response), impl.get());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(impl->dialog));
    return impl;
}

}  // namespace

FileDialog::FileDialog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FileDialog::~FileDialog() {
    if (!impl_ || !impl_->dialog) return;
    // Disconnect first: the callback must never see a freed Impl.
    g_signal_handler_disconnect(impl_->dialog, impl_->handler);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(impl_->dialog));
    // Drops the reference that gtk_file_chooser_native_new returned.
    g_object_unref(impl_->dialog);
}

std::unique_ptr<FileDialog> FileDialog::open_file() {
    auto impl = start(GTK_FILE_CHOOSER_ACTION_OPEN, {});
    if (!impl) return nullptr;
    return std::unique_ptr<FileDialog>(new FileDialog(std::move(impl)));
}

std::unique_ptr<FileDialog> FileDialog::save_file(std::vector<FileFilter> filters) {
    auto impl = start(GTK_FILE_CHOOSER_ACTION_SAVE, filters);
    if (!impl) return nullptr;
    return std::unique_ptr<FileDialog>(new FileDialog(std::move(impl)));
}

// The dialog stays null here, so the destructor returns early without touching GTK.
std::unique_ptr<FileDialog> FileDialog::answered(State state, std::string path) {
    auto impl = std::make_unique<Impl>();
    impl->state = state;
    impl->path = std::move(path);
    return std::unique_ptr<FileDialog>(new FileDialog(std::move(impl)));
}

// impl_ is never null, because every factory either builds an Impl or returns null itself.
FileDialog::State FileDialog::state() const { return impl_->state; }
const std::string& FileDialog::path() const { return impl_->path; }

}  // namespace platform
