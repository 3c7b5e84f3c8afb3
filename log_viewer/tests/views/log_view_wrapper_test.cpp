#include "views/log_view_wrapper.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "components/util.h"
#include "settings/custom_columns.h"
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

// Vertices of every window drawn in the last frame that use `glyph`'s picture.
int glyph_vertices(char32_t glyph) {
    const util::Icon ic = util::icon(glyph);
    const ImFontGlyph* g = ic.font ? ic.font->FindGlyphNoFallback(static_cast<ImWchar>(glyph)) : nullptr;
    if (!g) return -1;
    int n = 0;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active)
            for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                if (v.uv.x == g->U0 && v.uv.y == g->V0) ++n;
    return n;
}

CustomColumnConfig level_set(bool level_is_facet) {
    CustomColumnConfig set;
    set.name = "levels";
    set.regex = "(?<level>[A-Z]+) (?<msg>.*)";
    set.version = 1;
    set.column_data = init_column_data(true);
    for (const char* name : {"level", "msg"}) {
        CustomColumnData c;
        c.name = name;
        c.ty = LogColumn::custom(name);
        c.visible = true;
        c.facet = std::string(name) == "level" && level_is_facet;
        c.id = Uuid::new_v4();
        set.column_data.push_back(std::move(c));
    }
    return set;
}

// A value ticked in a facet column, then a column set in which that column
// is no longer a facet: the selection goes, the worker gets the cleaned
// filter, and a line appended to the file afterwards is shown. The pane
// stays open and so does its toolbar toggle.
TEST(LogViewWrapper, ASelectionGoesWithItsFacetColumnAndNewLinesShowAgain) {
    const fs::path dir = fs::temp_directory_path() / ("pelnora-wrapper-" + Uuid::new_v4().to_string());
    fs::create_directories(dir);
    const std::string path = (dir / "app.log").string();
    std::ofstream(path) << "ERROR one\nINFO two\nERROR three\n";

    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create());
    HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
    {
        auto w = LogViewWrapper::create(ctx, LogType::File);
        w->load_file_logs(path, {}, ctx, [] {});
        const SharedSearchSvc svc = w->search_svc;
        ASSERT_NE(svc, nullptr);
        auto draw = [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 800});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            w->show(ctx);
            ImGui::End();
        };
        // Frames until `done` holds (the worker runs on its own).
        auto until = [&](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done() && std::chrono::steady_clock::now() < end) {
                ui.frame(draw);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ui.frame(draw);
            return done();
        };
        auto shown = [&] {
            std::vector<std::string> out;
            const bool filtered = svc->read()->filters_active;
            auto list = (filtered ? w->log_view->stream->filtered_logs : w->log_view->stream->logs)->read();
            for (const auto& l : *list) out.emplace_back(l->content());
            return out;
        };
        ASSERT_TRUE(until([&] { return LogView::get_row_count(w->log_view->stream) == 3; }));

        w->log_view->apply_column_config(level_set(true));
        ASSERT_TRUE(until([&] { return svc->read()->facets.read()->columns.contains("level"); }));
        svc->write()->show_facets = true;  // the toolbar's facet toggle
        FacetView::toggle_value(w->facet_view->facet_filters, "level", "ERROR", true);
        svc->read()->apply_facet_filters(w->facet_view->facet_filters.clone());
        ASSERT_TRUE(until([&] { return shown() == std::vector<std::string>{"ERROR one", "ERROR three"}; }));

        w->log_view->apply_column_config(level_set(false));
        ASSERT_TRUE(until([&] { return !svc->read()->filters_active; }));
        EXPECT_EQ(w->facet_view->facet_filters.total, 0);
        EXPECT_TRUE(w->facet_view->facet_filters.filters.empty());
        EXPECT_TRUE(svc->read()->facets.read()->columns.empty());

        std::ofstream(path, std::ios::app) << "INFO four\n";
        ASSERT_TRUE(until([&] { return shown().size() == 4; }));
        EXPECT_EQ(shown().back(), "INFO four");
        ui.frames(2, draw);
        EXPECT_EQ(w->log_view->last_row, 3u);
        EXPECT_TRUE(svc->read()->show_facets);
        EXPECT_GT(glyph_vertices(0xE266), 0) << "the facet toggle left the toolbar while the pane is open";
    }
    ctx.kube_svc.reset();
    fs::remove_all(dir);
}

}  // namespace
