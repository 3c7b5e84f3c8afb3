/*
 * Draws the About window and runs its update check. Opening starts at most one check per view
 * through a caller-supplied starter and sets a centred default geometry. Each frame, show draws
 * the heading and the running version. Once the check's promise holds a successful reply, show
 * adds a download link when the reply's version differs from the running one, or an up-to-date
 * line when it matches.
 */
#include "views/about_view.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "platform/browser.h"

AboutView::AboutView() : download_url(download_page_url()) {}

void AboutView::open(KubeSvc& kube_svc, const AppConfig& config, std::function<void()> request_repaint) {
    const auto device_id = config.device_id;
    // The lambda captures kube_svc and request_repaint by reference, which is sound only because
    // open_with calls it before open returns; request_repaint is then moved into the check.
    open_with([&kube_svc, device_id, &request_repaint] {
        return kube_svc.get_version(device_id, std::move(request_repaint));
    });
}

void AboutView::open_with(const std::function<UpdateCheckPromise()>& start_check) {
    // Only the first open starts a check; later opens reuse the stored promise, so reopening the
    // window never sends a second request.
    if (!promise) promise = start_check();
    wnd_pos = util::get_wnd_center_pos(400.0f, 100.0f);
    is_open = true;
}

void AboutView::show() {
    // Until the first open sets wnd_pos, show draws nothing.
    if (!wnd_pos || !is_open) return;
    ImGui::SetNextWindowSize(wnd_pos->size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(wnd_pos->pos, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("About", &is_open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_HorizontalScrollbar)) {
        // Centres by the body-text width scaled by 16/12, so a 120-pixel measurement is centred as
        // 160 pixels.
        util::center_next(util::text_width("Pelnora") * 16.0f / 12.0f);
        util::heading("Pelnora");
        ImGui::Dummy(ImVec2(0.0f, 5.0f));
        const std::string version = fmt::format("Version: {}", RUNNING_VERSION);
        util::center_next(util::text_width(version));
        ImGui::TextUnformatted(version.c_str());

        // poll gives null while the reply is pending, and a failed check shows neither the link
        // nor the up-to-date line.
        const Result<UpdateCheckResponse>* result = promise ? promise->poll() : nullptr;
        if (result && result->ok()) {
            const std::string& current = result->value().current;
            if (current != RUNNING_VERSION) {
                const std::string link = fmt::format("Download version: {}", current);
                util::center_next(util::text_width(link));
                if (util::link(link)) {
                    // A browser failure is only logged; the window stays as it was.
                    if (auto r = browser::open_url(download_url); !r)
                        PLOG_ERROR(log_target::ABOUT_VIEW, "Failed to open {}: {}", download_url, r.error().message);
                }
            } else {
                util::center_next(util::text_width("Pelnora is up to date"));
                ImGui::TextUnformatted("Pelnora is up to date");
            }
        }
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
    }
    ImGui::End();
}
