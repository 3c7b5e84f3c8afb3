// Frames of a whole file tab (LogViewWrapper: the log view's toolbar, table
// and everything else it draws) over 10 million lines streamed from a real
// file by the real stream set, with the two default searches highlighted.
// Headless (no GL backend): the CPU time of the drawing thread per frame,
// scrolled to the top, the middle and the end, and what the frame policy
// reads of each frame. Setup writes a ~1.3 GB file
// into the temp dir and waits until the tab holds every line (tens of seconds).
//
//   cmake --build build --target pelnora_bench -j4
//   ./build/pelnora_bench --benchmark_filter=LogView
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "bench_lines.h"
#include "platform/frame_policy.h"
#include "services/kube_svc.h"
#include "settings/config.h"
#include "support/temp_dir.h"
#include "ui_support/headless.h"
#include "ui_support/log_tabs.h"
#include "ui_support/windows_test_util.h"
#include "views/log_view.h"
#include "views/log_view_wrapper.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t LINES = 10'000'000;
const ImVec2 DISPLAY{1600, 900};

// One file tab with every line loaded, shared by the three positions.
struct TabFixture {
    testsupport::TempDir tmp;
    const fs::path dir = tmp.path();
    HeadlessImGui ui{DISPLAY, HeadlessImGui::Look::App};
    AppCtx ctx{std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create()};
    std::unique_ptr<LogViewWrapper> wrapper;
    std::string error;

    TabFixture() {
        const std::string path = (dir / "bench.log").string();
        if (!bench::write_k8s_lines(path, LINES)) {
            error = "cannot write " + path;
            return;
        }
        wrapper = LogViewWrapper::create(ctx, LogType::File);
        // Both stock searches ("Errors" and "Warnings") active; only the
        // first is marked default out of the box.
        std::vector<SavedSearch> searches = config::default_saved_searches();
        for (SavedSearch& s : searches) s.is_default = true;
        wrapper->load_file_logs(path, searches, ctx, [] {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (rows() < LINES) {
            if (std::chrono::steady_clock::now() > deadline) {
                error = "only " + std::to_string(rows()) + " lines loaded";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        frame();
    }
    ~TabFixture() {
        wrapper.reset();
        ctx.kube_svc.reset();
    }

    std::size_t rows() const { return row_count(*wrapper->log_view); }

    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(DISPLAY);
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        wrapper->show(ctx);
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { draw(); });
    }

    // Puts `row` at the top as the keys do (Page Up to the top, Arrow Up a
    // row at a time, all presses in one frame), or follows the end as a live
    // tab does ("Scroll to bottom" clicked back on).
    void scroll_to(std::size_t row) {
        const LogView& view = *wrapper->log_view;
        if (row + 1 >= LINES) {
            if (!view.follows_end()) click(follow_toggle());
        } else {
            const std::size_t top = view.table().first_visible_row.value_or(0);
            const std::size_t page = std::max<std::size_t>(1, view.table().last_visible_row - top);
            std::vector<platform::KeyPress> keys;
            if (row == 0) keys.assign(top / page + 2, {SDLK_PAGEUP, KMOD_NONE});
            else if (row < top) keys.assign(top - row, {SDLK_UP, KMOD_NONE});
            else keys.assign(row - top, {SDLK_DOWN, KMOD_NONE});
            ui.move_mouse({DISPLAY.x * 0.5f, DISPLAY.y * 0.5f});  // keys act while the pointer is over the view
            ctx.keys = std::move(keys);
            frame();
            ctx.keys.clear();
            ui.move_mouse({-1000, -1000});
        }
        // Settle: the request, then the table's own state.
        for (int i = 0; i < 120; ++i) frame();
    }

    // The toolbar's "Scroll to bottom" toggle, found by moving the pointer
    // along the toolbar row (the row of the findings chips, in the log pane).
    ImVec2 follow_toggle() {
        frame();
        ImGuiWindow* chips = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find("findings_chips") != std::string_view::npos) chips = w;
        if (!chips) return {-1000, -1000};
        const ImGuiID toolbar = ImHashStr("toolbar", 0, chips->ParentWindow->ID);
        const ImGuiID toggle = ImHashStr("##toggle", 0, ImHashStr("Scroll to bottom", 0, toolbar));
        const float y = chips->Pos.y + ImGui::GetFrameHeight() * 0.5f;
        for (const auto& hit : windows_test::sweep(ui, {chips->ParentWindow->Pos.x + 2, y}, {chips->Pos.x - 2, y},
                                                   [&] { frame(); }))
            if (hit.id == toggle) return hit.centre();
        return {-1000, -1000};
    }
    void click(ImVec2 at) {
        ui.click(at, [&] { draw(); });
        ui.move_mouse({-1000, -1000});
    }
};

TabFixture& fixture() {
    static TabFixture f;
    return f;
}

void BM_LogViewFrame(benchmark::State& state) {
    TabFixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const std::size_t targets[] = {0, LINES / 2, LINES - 1};
    f.scroll_to(targets[state.range(0)]);
    for (auto _ : state) f.frame();
    const LogView& view = *f.wrapper->log_view;
    state.counters["first_row"] = double(view.table().first_visible_row.value_or(0));
    state.counters["last_row"] = double(view.table().last_visible_row);
    state.counters["lines"] = double(f.rows());
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    state.counters["searches"] = double(view.stream()->search_svc->read()->searches.size());
}
BENCHMARK(BM_LogViewFrame)->ArgName("top_mid_end")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// What the frame policy reads of every frame drawn: the fingerprint of the
// draw data (all vertices and indices) and of ImGui's state, over the same
// tab's frame.
void BM_LogViewFrameLook(benchmark::State& state) {
    TabFixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    f.scroll_to(LINES / 2);
    for (auto _ : state) benchmark::DoNotOptimize(platform::look_of_rendered_frame());
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    state.counters["indices"] = double(ImGui::GetDrawData()->TotalIdxCount);
}
BENCHMARK(BM_LogViewFrameLook)->Unit(benchmark::kMicrosecond);

}  // namespace
