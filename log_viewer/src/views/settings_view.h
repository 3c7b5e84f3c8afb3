#pragma once
// The Settings window: edits a copy of the proxy settings; only "Save"
// writes the copy into the shared record. UI thread only.
#include <memory>
#include <optional>

#include "components/util.h"
#include "settings/config.h"

class Toasts;  // platform/toasts.h

class SettingsView {
public:
    // The edit copy starts as the record's proxy settings (or empty, off).
    explicit SettingsView(std::shared_ptr<AppConfig> config);

    // Help, "Settings": places the window centred (400 by 100) and opens it;
    // the edit copy is kept as it is.
    void open();
    // Draws the window while it is open; "Save" adds the toast "Settings saved".
    void show(Toasts& toasts);

    ProxyConfig edit_copy;
    std::shared_ptr<AppConfig> config;
    std::optional<util::WndPos> wnd_pos;
    bool is_open = false;

private:
    // The record's proxy settings, or an empty URL with the proxy off.
    ProxyConfig stored() const;
};
