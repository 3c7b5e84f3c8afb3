// Frames of the log tabs area with one pod tab, headless (no GL backend):
// the title of 1 or 300 pods ("name (suffix) / ..." cut to 200 points) is
// laid out every frame, so the difference between the two is its cost.
//
//   cmake --build build --target pelnora_bench -j4
//   ./build/pelnora_bench --benchmark_filter=BM_PodTabFrame
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <imgui.h>

#include "services/kube_svc.h"
#include "services/load_pods_data.h"
#include "ui_support/headless.h"
#include "views/log_main_view.h"
#include "views/log_view.h"

namespace {

// A tab that draws nothing but has the title of a pod tab.
class PodTitleView : public AppView {
public:
    explicit PodTitleView(std::string title) : title_(std::move(title)) {}
    void show(AppCtx&) override {}
    std::string title() const override { return title_; }

private:
    std::string title_;
};

std::string pod_tab_title(std::size_t pods) {
    LoadPodsData request;
    for (std::size_t i = 0; i < pods; ++i) {
        PodData pod;
        pod.name = "checkout-api-" + std::to_string(i) + "-5d8f7c9b4-x2kq" + std::to_string(i % 10);
        request.pods.push_back(std::move(pod));
    }
    return LogView::pod_title(request);
}

void BM_PodTabFrame(benchmark::State& state) {
    HeadlessImGui ui({1600, 900}, HeadlessImGui::Look::App);
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create());
    LogMainView main(tiles::Tree<SidePane>("side"), LogMainView::initial_tree(), ctx.subscribe_updates(),
                     SettingsView(ctx.config), AboutView());
    const std::string title = pod_tab_title(static_cast<std::size_t>(state.range(0)));
    main.add_log_pane(std::make_unique<PodTitleView>(title));
    auto frame = [&] {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 900});
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            main.default_central_panel(ctx);
            ImGui::End();
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    state.counters["title_bytes"] = static_cast<double>(title.size());
}
BENCHMARK(BM_PodTabFrame)->ArgName("pods")->Arg(1)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
