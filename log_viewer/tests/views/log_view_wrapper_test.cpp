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
#include "support/temp_dir.h"
#include "ui_support/column_sets.h"
#include "ui_support/headless.h"
#include "ui_support/log_tabs.h"

namespace {

namespace fs = std::filesystem;

// A log file with `text` in a fresh folder, removed at the end.
struct LogFile {
    explicit LogFile(const std::string& text) { std::ofstream(path) << text; }
    void append(const std::string& text) const { std::ofstream(path, std::ios::app) << text; }
    const testsupport::TempDir dir;
    const std::string path = dir.file("app.log");
};

TEST(LogViewWrapper, TabsOpenedOneAfterAnotherGetViewNumbersTwoApart) {
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr);
    (void)ctx.subscribe_updates();  // as at start-up, an earlier subscriber
    auto a = LogViewWrapper::create(ctx, LogType::File);
    auto b = LogViewWrapper::create(ctx, LogType::K8s);
    EXPECT_EQ(b->log_view->view_number(), a->log_view->view_number() + 2);
    // The number is taken first, the subscription right after it.
    EXPECT_TRUE(ctx.subscribers.count(a->log_view->view_number() + 1));
    EXPECT_FALSE(ctx.subscribers.count(a->log_view->view_number()));
    EXPECT_EQ(a->log_view->log_type(), LogType::File);
    EXPECT_EQ(b->log_view->log_type(), LogType::K8s);
    EXPECT_EQ(a->tree.id(), "sidebar");
    EXPECT_EQ(a->search_svc, nullptr);
}

// The tab as the workspace draws it: in a window filling the screen.
void draw_tab(LogViewWrapper& w, AppCtx& ctx) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1600, 800});
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    w.show(ctx);
    ImGui::End();
}

TEST(LogViewWrapper, AFileTabStreamsItsLinesIntoTheTable) {
    const LogFile file("first line\nsecond line\n");

    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create());
    HeadlessImGui ui;
    {
        auto w = LogViewWrapper::create(ctx, LogType::File);
        w->load_file_logs(file.path, {}, ctx, [] {});
        EXPECT_EQ(w->title(), "app.log");
        ASSERT_NE(w->search_svc, nullptr);
        EXPECT_EQ(w->search_svc, w->log_view->stream()->search_svc);

        auto draw = [&] { draw_tab(*w, ctx); };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (row_count(*w->log_view) < 2 && std::chrono::steady_clock::now() < end) {
            ui.frame(draw);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(row_count(*w->log_view), 2u);
        ui.frames(2, draw);
        EXPECT_EQ(w->log_view->table().last_visible_row, 1u);
    }
    ctx.kube_svc.reset();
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

// A value ticked in a facet column, then a column set in which that column
// is no longer a facet: the selection goes, the worker gets the cleaned
// filter, and a line appended to the file afterwards is shown, whether the
// facet pane is open (it stays open, with its toolbar toggle) or was closed
// after the value was ticked.
TEST(LogViewWrapper, ASelectionGoesWithItsFacetColumnAndNewLinesShowAgain) {
    for (const bool pane_open : {true, false}) {
        SCOPED_TRACE(pane_open ? "pane open" : "pane closed");
        const LogFile file("ERROR one\nINFO two\nERROR three\n");

        AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create());
        HeadlessImGui ui({1600, 800}, HeadlessImGui::Look::App);
        {
            auto w = LogViewWrapper::create(ctx, LogType::File);
            w->load_file_logs(file.path, {}, ctx, [] {});
            const SharedSearchSvc svc = w->search_svc;
            ASSERT_NE(svc, nullptr);
            auto draw = [&] { draw_tab(*w, ctx); };
            // Frames until `done` holds (the worker runs on its own).
            auto until = [&](const std::function<bool()>& done) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (std::chrono::steady_clock::now() < end) {
                    ui.frame(draw);
                    if (done()) return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return false;
            };
            auto shown = [&] {
                std::vector<std::string> out;
                const bool filtered = svc->read()->filters_active;
                auto list = (filtered ? w->log_view->stream()->filtered_logs : w->log_view->stream()->logs)->read();
                for (const auto& l : *list) out.emplace_back(l->content());
                return out;
            };
            ASSERT_TRUE(until([&] { return row_count(*w->log_view) == 3; }));

            w->log_view->apply_column_config(test_sets::levels(true));
            ASSERT_TRUE(until([&] { return svc->read()->facets.read()->columns.contains("level"); }));
            svc->write()->show_facets = true;  // the toolbar's facet toggle
            FacetView::toggle_value(w->facet_view->facet_filters, "level", "ERROR", true);
            svc->read()->apply_facet_filters(w->facet_view->facet_filters.clone());
            ASSERT_TRUE(until([&] { return shown() == std::vector<std::string>{"ERROR one", "ERROR three"}; }));
            if (!pane_open) {
                svc->write()->show_facets = false;
                ui.frames(2, draw);
            }

            w->log_view->apply_column_config(test_sets::levels(false));
            ASSERT_TRUE(until([&] { return !svc->read()->filters_active; }));
            EXPECT_EQ(w->facet_view->facet_filters.total, 0);
            EXPECT_TRUE(w->facet_view->facet_filters.filters.empty());
            EXPECT_TRUE(svc->read()->facets.read()->columns.empty());

            file.append("INFO four\n");
            ASSERT_TRUE(until([&] { return shown().size() == 4; }));
            EXPECT_EQ(shown().back(), "INFO four");
            ui.frames(2, draw);
            EXPECT_EQ(w->log_view->table().last_visible_row, 3u);
            EXPECT_EQ(svc->read()->show_facets, pane_open);
            if (pane_open) {
                EXPECT_GT(glyph_vertices(0xE266), 0) << "the facet toggle left the toolbar while the pane is open";
            }
        }
        ctx.kube_svc.reset();
    }
}

}  // namespace
