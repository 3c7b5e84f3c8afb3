#include "views/log_view_wrapper.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>

#include "base/log.h"
#include "ui_support/headless.h"

namespace {

namespace fs = std::filesystem;

TEST(LogViewWrapper, TabsOpenedOneAfterAnotherGetViewNumbersTwoApart) {
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr);
    (void)ctx.subscribe_updates();  // as at start-up, an earlier subscriber
    auto a = LogViewWrapper::create(ctx, LogType::File);
    auto b = LogViewWrapper::create(ctx, LogType::K8s);
    EXPECT_EQ(b->log_view->view_number, a->log_view->view_number + 2);
    // The number is taken first, the subscription right after it.
    EXPECT_EQ(a->log_view->subscription.id, a->log_view->view_number + 1);
    EXPECT_EQ(a->log_view->log_type, LogType::File);
    EXPECT_EQ(b->log_view->log_type, LogType::K8s);
    EXPECT_EQ(a->tree.id(), "sidebar");
    EXPECT_EQ(a->search_svc, nullptr);
}

TEST(LogViewWrapper, AFileTabStreamsItsLinesIntoTheTable) {
    const fs::path dir = fs::temp_directory_path() / ("pelnora-wrapper-" + Uuid::new_v4().to_string());
    fs::create_directories(dir);
    const std::string path = (dir / "app.log").string();
    std::ofstream(path) << "first line\nsecond line\n";

    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create());
    HeadlessImGui ui;
    {
        auto w = LogViewWrapper::create(ctx, LogType::File);
        w->load_file_logs(path, {}, ctx, [] {});
        EXPECT_EQ(w->title(), "app.log");
        ASSERT_NE(w->search_svc, nullptr);
        EXPECT_EQ(w->search_svc, w->log_view->stream->search_svc);

        auto draw = [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 800});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            w->show(ctx);
            ImGui::End();
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (LogView::get_row_count(w->log_view->stream) < 2 && std::chrono::steady_clock::now() < end) {
            ui.frame(draw);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(LogView::get_row_count(w->log_view->stream), 2u);
        ui.frames(2, draw);
        EXPECT_EQ(w->log_view->last_row, 1u);
    }
    ctx.kube_svc.reset();
    fs::remove_all(dir);
}

}  // namespace
