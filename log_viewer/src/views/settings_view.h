#pragma once
// The Settings window: edits a copy of the proxy settings; only "Save"
// writes the copy into the shared record. UI thread only.
#include <functional>
#include <memory>
#include <optional>

#include "base/promise.h"
#include "base/result.h"
#include "components/util.h"
#include "settings/config.h"

class Toasts;  // platform/toasts.h

// Writes the settings record to the storage now; the promise holds the outcome.
using SaveSettings = std::function<Promise<Result<void>>()>;

class SettingsView {
public:
    // The edit copy starts as the record's proxy settings (or empty, off).
    explicit SettingsView(std::shared_ptr<AppConfig> config);

    // Help, "Settings": places the window centred (400 by 100) and opens it;
    // the edit copy is kept as it is.
    void open();
    // Draws the window while it is open. "Save" stores the edit copy in the
    // record and has `save` write it out; the toast "Settings saved" follows
    // once the write is done, an error toast when it failed. The outcome is
    // looked for every frame, also after the window closed.
    void show(Toasts& toasts, const SaveSettings& save);

    ProxyConfig edit_copy;
    std::shared_ptr<AppConfig> config;
    std::optional<util::WndPos> wnd_pos;
    bool is_open = false;
    // The write started by the last "Save", until its outcome is shown.
    std::optional<Promise<Result<void>>> saving;

private:
    // The record's proxy settings, or an empty URL with the proxy off.
    ProxyConfig stored() const;
};
