#pragma once
// The About window: the running version and, after its own update check
// (started the first time About is opened, at most once per run), a download
// link or "Pelnora is up to date". UI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/util.h"
#include "settings/config.h"
#include "views/update_notifier.h"

class AboutView {
public:
    AboutView();

    // Help, "About": starts the update check unless one exists, places the
    // window centred (400 by 100) and opens it. `request_repaint` runs on the
    // check's thread once a reply has been decoded; it must be callable from
    // any thread.
    void open(KubeSvc& kube_svc, const AppConfig& config, std::function<void()> request_repaint);
    // The same with the check started by `start_check`, called only when no
    // check exists yet.
    void open_with(const std::function<UpdateCheckPromise()>& start_check);
    void show();

    std::optional<UpdateCheckPromise> promise;
    std::optional<util::WndPos> wnd_pos;
    bool is_open = false;
    std::string download_url;
};
