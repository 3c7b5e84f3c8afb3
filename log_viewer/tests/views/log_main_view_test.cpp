/*
 * Tests LogMainView, the central tab area. LogMainViewTest draws default_central_panel in a
 * headless frame and publishes AppMsg values through the AppCtx the view subscribed to. It then
 * checks the tile tree: pane counts, titles and, through CountingView, how often each tab's
 * on_close ran. LogMainViewLook draws with the program's fonts and style and checks a pod tab's
 * tooltip glyph by glyph, then checks the pixels of a dragged tab's preview. The save test runs
 * only through ctx.saves, without any tab.
 */
#include "views/log_main_view.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "platform/file_dialog.h"
#include "platform/tiles_draw.h"
#include "services/load_pods_data.h"
#include "support/temp_dir.h"
#include "components/style.h"
#include "ui_support/drawn_text.h"
#include "ui_support/headless.h"
#include "ui_support/raster.h"
#include "support/wait.h"
#include "views/log_view_wrapper.h"

namespace {

// A tab whose closes are counted.
class CountingView : public AppView {
public:
    // `closes` must stay valid for as long as the view can be closed; a null pointer works only
    // for a tab that is never closed.
    CountingView(std::string t, int* closes) : title_(std::move(t)), closes_(closes) {}
    void show(AppCtx&) override {}
    std::string title() const override { return title_; }
    void on_close(AppCtx&) override { ++*closes_; }

private:
    std::string title_;
    int* closes_;
};

class LogMainViewTest : public ::testing::Test {
protected:
    // main is built from ctx's update subscription, so anything published on ctx reaches main when
    // it next draws.
    LogMainViewTest()
        : ctx(std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create()),
          main(tiles::Tree<SidePane>("side"), LogMainView::initial_tree(), ctx.subscribe_updates(),
               SettingsView(ctx.config), AboutView()) {}

    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1600, 800});
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
        main.default_central_panel(ctx);
        ImGui::End();
    }
    void frame() { ui.frame([&] { draw(); }); }
    // Counts only pane tiles; tab and other containers are skipped.
    std::size_t panes() const {
        std::size_t n = 0;
        for (const auto& [id, tile] : main.tree.tiles) n += tile.is_pane();
        return n;
    }
    // The new pane is taken to be the last active tile, which is the tab add_log_pane just showed.
    tiles::TileId add(const std::string& title, int* closes) {
        main.add_log_pane(std::make_unique<CountingView>(title, closes));
        return main.tree.active_tiles().back();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& [id, tile] : main.tree.tiles)
            if (const LogPane* p = tile.pane()) out.push_back(p->view->title());
        return out;
    }

    HeadlessImGui ui;
    AppCtx ctx;
    LogMainView main;
};

TEST_F(LogMainViewTest, StartsEmptyAndOpensOneFileTabPerFrame) {
    frame();
    // Drawing with no tabs removes the empty root, so the tile map is left empty.
    EXPECT_TRUE(main.tree.tiles.empty());  // the empty root is cleaned up: "No logs loaded"

    LogCapture seen;
    ctx.publish(AppMsg::OpenFile{"/nonexistent/dir/first.log"});
    ctx.publish(AppMsg::OpenFile{"/nonexistent/dir/second.log"});
    frame();
    // The view handles one OpenFile per frame, so the second file opens on the following frame.
    EXPECT_EQ(panes(), 1u);  // the second message waits for the next frame
    frame();
    EXPECT_EQ(panes(), 2u);
    EXPECT_EQ(seen.count("Loading log from path: /nonexistent/dir/first.log"), 1u);
    frame();
    // The newest tab is the active one; both sit in one tab container.
    const auto active = main.tree.active_tiles();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(main.tree.tiles.get_pane(active.back())->view->title(), "second.log");
}

TEST_F(LogMainViewTest, APodRequestOpensATabWithThePodTitle) {
    frame();
    auto req = std::make_shared<LoadPodsData>();
    req->pods = {PodData{.name = "web-api-5d8f7c9b4-x2kqp", .namespace_ = "prod", .containers = {"app"}}};
    req->kube_context = "no-such-context";
    req->since_seconds = 60;
    ctx.publish(AppMsg::LoadSelectedPods{req});
    frame();
    // The title keeps the pod name's prefix and puts its last segment in parentheses:
    // "web-api-5d8f7c9b4-x2kqp" becomes "web-api (x2kqp)".
    ASSERT_EQ(titles(), std::vector<std::string>{"web-api (x2kqp)"});
    const auto* pane = main.tree.tiles.get_pane(main.tree.active_tiles().back());
    const auto* wrapper = dynamic_cast<const LogViewWrapper*>(pane->view.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->log_view->pod_request(), *req);
    EXPECT_EQ(wrapper->log_view->log_type(), LogType::K8s);
    EXPECT_NE(wrapper->search_svc, nullptr);
}

TEST_F(LogMainViewTest, OpenWithoutANativeDialogOpensNothing) {
    // Headless: GTK cannot run, which counts as a cancelled dialog.
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display would show the dialog";
    frame();
    ctx.publish(AppMsg::Open{});
    frame();
    frame();
    EXPECT_EQ(panes(), 0u);
    // A dialog that failed to run leaves no pending open behind.
    EXPECT_EQ(main.pending_open, nullptr);
}

TEST_F(LogMainViewTest, CloseOthersKeepsThatTabAndClosesEveryOtherOnce) {
    int closes[3] = {0, 0, 0};
    add("a", &closes[0]);
    const auto keep = add("b", &closes[1]);
    add("c", &closes[2]);
    frame();
    // The tab kept by close_others never has on_close called; each other tab has it called exactly
    // once.
    main.close_others(ctx, keep);
    frame();
    EXPECT_EQ(titles(), std::vector<std::string>{"b"});
    EXPECT_EQ(closes[0], 1);
    EXPECT_EQ(closes[1], 0);
    EXPECT_EQ(closes[2], 1);
}

TEST_F(LogMainViewTest, TheTabMenuClosesTheOthersAfterDrawing) {
    int closes[2] = {0, 0};
    const auto keep = add("keep", &closes[0]);
    add("other", &closes[1]);
    frame();
    frame();
    const auto rect = main.tree.tab_rect(keep);
    ASSERT_TRUE(rect.has_value());
    const ImVec2 at{rect->Min.x + 10, (rect->Min.y + rect->Max.y) / 2};
    // Button 1 is the secondary button.
    ui.click(at, [&] { draw(); }, 1);  // secondary click: the menu opens at the pointer
    frame();
    const ImGuiStyle& st = ImGui::GetStyle();
    const float item = ImGui::GetFontSize() + st.ItemSpacing.y;
    // The menu opens at the pointer, so its second entry is one item height (font size plus
    // vertical spacing) below the window padding; the click lands in that entry's middle.
    ui.click({at.x + 30, at.y + st.WindowPadding.y + item + ImGui::GetFontSize() / 2}, [&] { draw(); });
    frame();
    EXPECT_EQ(titles(), std::vector<std::string>{"keep"});
    EXPECT_EQ(closes[0], 0);
    EXPECT_EQ(closes[1], 1);
}

TEST_F(LogMainViewTest, CloseAllThenOpenFileStartsANewRoot) {
    int closes = 0;
    add("a", &closes);
    add("b", &closes);
    frame();
    main.close_all(ctx);
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(main.tree.tiles.empty());
    frame();
    ctx.publish(AppMsg::OpenFile{"/nonexistent/x.log"});
    frame();
    frame();
    EXPECT_EQ(titles(), std::vector<std::string>{"x.log"});
    EXPECT_TRUE(main.tree.is_root_visible());
}

TEST_F(LogMainViewTest, CloseActiveLogClosesTheActiveTabAndShowsTheOther) {
    // With no tabs, closing the active log is a no-op.
    main.close_active_log(ctx);  // no tab: nothing happens
    frame();
    int closes[2] = {0, 0};
    add("a", &closes[0]);
    add("b", &closes[1]);
    frame();
    main.close_active_log(ctx);
    frame();
    EXPECT_EQ(closes[1], 1);
    EXPECT_EQ(closes[0], 0);
    EXPECT_EQ(titles(), std::vector<std::string>{"a"});
    ASSERT_FALSE(main.tree.active_tiles().empty());
}

TEST_F(LogMainViewTest, ClosingAContainerTabClosesEveryPaneInsideIt) {
    int closes[3] = {0, 0, 0};
    add("a", &closes[0]);
    auto& t = main.tree.tiles;
    // Builds a second, nested tab container holding b and c and hangs it under the root beside
    // "a".
    const auto b = t.insert_pane(LogPane{std::make_unique<CountingView>("b", &closes[1])});
    const auto c = t.insert_pane(LogPane{std::make_unique<CountingView>("c", &closes[2])});
    const auto inner = t.insert_tab_tile({b, c});
    t.get_container(*main.tree.root)->add_child(inner);
    frame();
    frame();
    ASSERT_TRUE(t.contains(inner));
    const auto rect = main.tree.tab_rect(inner);
    ASSERT_TRUE(rect.has_value());
    const float cs = ImGui::GetFontSize() / 1.3f;
    // The close button is taken as font size / 1.3 wide, 8 points in from the tab's right edge;
    // the click hits its centre.
    ui.click({rect->Max.x - 8.0f - cs / 2, (rect->Min.y + rect->Max.y) / 2}, [&] { draw(); });
    frame();
    EXPECT_EQ(titles(), std::vector<std::string>{"a"});
    EXPECT_EQ(closes[0], 0);
    EXPECT_EQ(closes[1], 1);
    EXPECT_EQ(closes[2], 1);
}

TEST_F(LogMainViewTest, TheCloseButtonClosesTheTabAfterDrawing) {
    int closes = 0;
    const auto id = add("a tab", &closes);
    frame();
    frame();
    const auto rect = main.tree.tab_rect(id);
    ASSERT_TRUE(rect.has_value());
    const float c = ImGui::GetFontSize() / 1.3f;
    const ImVec2 centre{rect->Max.x - 8.0f - c / 2, (rect->Min.y + rect->Max.y) / 2};
    LogCapture seen;
    ui.click(centre, [&] { draw(); });
    frame();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(panes(), 0u);
    // The close is logged with the tile's numeric id.
    EXPECT_EQ(seen.count("Close tab: TileId(" + std::to_string(id.value) + ")"), 1u);
}

TEST_F(LogMainViewTest, AWideTitleIsCutTo200PointsAndTheCloseButtonStaysInside) {
    const auto id = add(std::string(400, 'W'), nullptr);
    frame();
    frame();
    const auto rect = main.tree.tab_rect(id);
    ASSERT_TRUE(rect.has_value());
    const float c = ImGui::GetFontSize() / 1.3f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The upper bound is 224 points plus the close button and one spacing. The lower bound allows
    // up to one 'W' less, so the cut may stop anywhere within the last glyph.
    EXPECT_LE(rect->GetWidth(), 224.0f + c + spacing + 0.01f);
    EXPECT_GT(rect->GetWidth(), 224.0f + c + spacing - ImGui::CalcTextSize("W").x - 0.01f);
}

TEST_F(LogMainViewTest, DefaultSearchesAreTheSavedOnesMarkedDefaultInOrder) {
    AppConfig cfg = AppConfig::default_config();
    std::vector<std::string> names;
    for (const auto& s : LogMainView::default_searches(cfg)) names.push_back(s.name);
    // The default config has exactly one saved search marked default, "Errors".
    EXPECT_EQ(names, std::vector<std::string>{"Errors"});
}

// A tab's save dialog may return while another tab is shown, or after the
// tab was closed: the save starts in that frame and writes every line, from
// the reference to the lines the dialog was opened with.
TEST_F(LogMainViewTest, ASaveStartsWhenItsDialogReturnsWhateverTabIsShown) {
    // Three saves share one line list: Pending stays registered, Chosen writes the file and is
    // dropped, and Cancelled writes nothing and is dropped.
    const testsupport::TempDir tmp;
    const std::string path = tmp.file("save.log");
    const std::string cancelled_path = path + ".cancelled";
    {
        auto lines = std::make_shared<Guarded<LogList>>();
        for (const char* text : {"one", "two", "three"})
            lines->write()->push_back(LogData::make(std::nullopt, text, std::nullopt, nullptr));
        ctx.saves.add(1, platform::FileDialog::answered(platform::FileDialog::State::Pending), lines);
        ctx.saves.add(2, platform::FileDialog::answered(platform::FileDialog::State::Chosen, path), lines);
        ctx.saves.add(3, platform::FileDialog::answered(platform::FileDialog::State::Cancelled, cancelled_path),
                      lines);
    }  // the tab and its lines are gone; only the saves hold them
    EXPECT_TRUE(ctx.saves.has(2));
    LogCapture seen;
    frame();  // no tab at all is drawn
    // The write is asynchronous, so the test waits for the log line emitted once the file is
    // closed before reading it.
    ASSERT_TRUE(testsupport::wait_logged(seen, "Done saving to file"));  // logged once the file is closed
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "one\ntwo\nthree\n");
    EXPECT_FALSE(std::filesystem::exists(cancelled_path));
    EXPECT_TRUE(ctx.saves.has(1));  // still open
    EXPECT_FALSE(ctx.saves.has(2));
    EXPECT_FALSE(ctx.saves.has(3));
}

}  // namespace

// The tab area with the program's fonts and style.
class LogMainViewLook : public ::testing::Test {
protected:
    // The context has no cluster service, so pod tabs keep their request but start no stream.
    HeadlessImGui ui{{1600, 800}, HeadlessImGui::Look::App};
    AppCtx ctx{std::make_shared<AppConfig>(AppConfig::default_config()), nullptr};
    LogMainView main{tiles::Tree<SidePane>("side"), LogMainView::initial_tree(), ctx.subscribe_updates(),
                     SettingsView(ctx.config), AboutView()};
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1600, 800});
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
        main.default_central_panel(ctx);
        ImGui::End();
    };
};

// The pod tab's tooltip as laid out: the context in 14 points grey, each
// namespace at the body size, "☰ pod" indented by half the body size and
// "⛭ container" by one and a half, in the text colour; every glyph drawn
// from the atlas, none the replacement character.
TEST_F(LogMainViewLook, PodTabTooltipLinesHaveTheirSizeColourAndIndent) {
    // Two pods in "prod" and one in "data", with web-2 carrying two containers, give one tooltip
    // line per context, namespace, pod and container.
    auto wrapper = LogViewWrapper::create(ctx, LogType::K8s);
    LoadPodsData d;
    d.kube_context = "ctx";
    d.pods = {PodData{.name = "web-1", .namespace_ = "prod", .containers = {"app"}},
              PodData{.name = "web-2", .namespace_ = "prod", .containers = {"app", "sidecar"}},
              PodData{.name = "db-0", .namespace_ = "data", .containers = {"db"}}};
    wrapper->load_k8s_logs(d, {}, ctx, [] {});  // the request is kept; without a cluster service no stream starts
    main.add_log_pane(std::move(wrapper));
    ui.frames(2, draw);
    const auto tab = main.tree.tab_rect(main.tree.active_tiles().back());
    ASSERT_TRUE(tab);
    // Hovering for two frames gives ImGui time to open the tooltip.
    ui.move_mouse({tab->Min.x + 10, tab->GetCenter().y});
    ui.frames(2, draw);
    // "##Tooltip_00" is the name ImGui gives the first tooltip window.
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip && tip->Active) << "no tooltip";

    const float b = 12.0f;  // the body size
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    struct Expected {
        const char* text;  // spaces are not drawn
        float size;
        ImU32 color;
        float indent;
    };
    const Expected expected[] = {
        {"ctx", 14, IM_COL32(160, 160, 160, 255), 0},
        {"prod", b, text, 0},
        {"\u2630web-1", b, text, 0.5f * b},
        {"\u26EDapp", b, text, 1.5f * b},
        {"\u2630web-2", b, text, 0.5f * b},
        {"\u26EDapp", b, text, 1.5f * b},
        {"\u26EDsidecar", b, text, 1.5f * b},
        {"data", b, text, 0},
        {"\u2630db-0", b, text, 0.5f * b},
        {"\u26EDdb", b, text, 1.5f * b},
    };
    // Glyphs are taken from the tooltip's draw list and grouped into lines; the indent is measured
    // from the tooltip's cursor start.
    const auto lines = drawn_text::lines(drawn_text::glyphs(tip->DrawList));
    ASSERT_EQ(lines.size(), std::size(expected));
    const float left = tip->DC.CursorStartPos.x;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_NEAR(lines[i].glyphs.front().pen.x - left, expected[i].indent, 1.0f);
        for (const drawn_text::Glyph& g : lines[i].glyphs) {
            EXPECT_FLOAT_EQ(g.size, expected[i].size) << std::hex << g.code_point;
            EXPECT_EQ(g.color, expected[i].color) << std::hex << g.code_point;
            EXPECT_NE(g.code_point, 0xFFFD);
        }
    }
}

// A dragged tab's preview is the premultiplied (35, 71, 99, 128): over what
// is behind it each channel is the colour plus half the background.
TEST_F(LogMainViewLook, DragPreviewBlendsAsPremultiplied) {
    int closes[2] = {0, 0};
    main.add_log_pane(std::make_unique<CountingView>("first", &closes[0]));
    main.add_log_pane(std::make_unique<CountingView>("second", &closes[1]));
    ui.frames(2, draw);
    const auto tab = main.tree.tab_rect(main.tree.active_tiles().back());
    ASSERT_TRUE(tab);
    // The drag ends at (800, 400). The pixel sampled is two points inside the preview's top-left
    // corner, taking the preview as centred on the pointer.
    const ImVec2 start = tab->GetCenter(), to{800, 400};
    ui.move_mouse(start);
    ui.frame(draw);
    // The background at that spot is read before the drag starts, while nothing covers it yet.
    const Color32 behind = raster::render_last_frame().at(int(to.x - tab->GetWidth() / 2) + 2, int(to.y - tab->GetHeight() / 2) + 2);
    ui.mouse_down();
    ui.frame(draw);
    // Moves in four quarter steps, one frame each, so the drag is seen to start and follow the
    // pointer.
    for (int i = 1; i <= 4; ++i) {
        ui.move_mouse({start.x + (to.x - start.x) * float(i) / 4, start.y + (to.y - start.y) * float(i) / 4});
        ui.frame(draw);
    }
    ASSERT_TRUE(main.tree.dragged_tile());
    const Color32 p = raster::render_last_frame().at(int(to.x - tab->GetWidth() / 2) + 2, int(to.y - tab->GetHeight() / 2) + 2);
    // keep = 1 - 128/255 ≈ 0.498. For a background red of 100, the expected red is int(35 + 49.8 +
    // 0.5) = 85, within a tolerance of 2 per channel.
    const float keep = 1.0f - 128.0f / 255.0f;
    EXPECT_TRUE(raster::near(p, Color32::from_rgb(std::uint8_t(35 + behind.r * keep + 0.5f), std::uint8_t(71 + behind.g * keep + 0.5f),
                                                   std::uint8_t(99 + behind.b * keep + 0.5f)),
                             2));
    // Releases the button so the drag ends.
    ui.mouse_up();
    ui.frame(draw);
}
