#pragma once
#include <functional>
// The update notice: opens by itself once the update check started at launch
// reports a version other than the running one, unless the user skipped that
// version. Drawn once per frame by the frame loop; polls its promise, never
// waits.
#include <memory>
#include <optional>
#include <string>

#include "base/promise.h"
#include "base/result.h"
#include "components/util.h"
#include "services/kube_svc.h"
#include "settings/config.h"

// The running version, the text the update check sends.
inline constexpr const char* RUNNING_VERSION = PELNORA_VERSION;

using UpdateCheckPromise = Promise<Result<UpdateCheckResponse>>;

// The maker's download page (a build setting), opened by the download links.
const char* download_page_url();

class UpdateNotifier {
public:
    // Starts the update check with the record's device id.
    // `request_repaint` runs on the worker once the reply arrived, so the notice
    // shows without waiting for input.
    static UpdateNotifier create(std::shared_ptr<AppConfig> config, KubeSvc& kube_svc,
                                 std::function<void()> request_repaint = [] {});
    // With a check already started (or a promise made by a test).
    UpdateNotifier(UpdateCheckPromise promise, std::shared_ptr<AppConfig> config);

    // Draws the notice while its conditions hold (see the .cpp).
    void show();

    UpdateCheckPromise promise;
    std::shared_ptr<AppConfig> config;
    bool open = true;
    // Default geometry, computed the first time the notice is drawn.
    std::optional<util::WndPos> wnd_pos;
    // Where the download link leads.
    std::string download_url;
};
