// Frames of the application object, headless: the creator, the shortcuts,
// dropped files, the menu bar, the side panel, the theme and the save.
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "base/log.h"
#include "base/storage.h"
#include "components/style.h"
#include "platform/assets.h"
#include "support/https_server.h"
#include "ui_support/frame_loop.h"
#include "ui_support/headless.h"
#include "ui_support/log_tabs.h"

namespace {

namespace fs = std::filesystem;

// A pane view that counts its closes.
class CountingView : public AppView {
public:
    CountingView(std::string t, int* closed) : title_(std::move(t)), closed_(closed) {}
    void show(AppCtx&) override { ImGui::TextUnformatted(title_.c_str()); }
    std::string title() const override { return title_; }
    void on_close(AppCtx&) override { ++*closed_; }

private:
    std::string title_;
    int* closed_;
};

class AppFrames : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelnora_app_frames_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        auto opened = Storage::open(dir_ / kStorageFileName);
        ASSERT_TRUE(opened);
        storage_.emplace(std::move(opened.value()));
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(dir_);
    }

    void start(bool sidebar_available = false, std::vector<std::string> args = {},
               std::function<void()> request_repaint = [] {}) {
        Zoret::Deps deps;
        deps.request_repaint = std::move(request_repaint);
        deps.storage = &*storage_;
        deps.kube_svc = KubeSvc::create();
        // The update check must not leave the machine: nothing listens here.
        deps.kube_svc->set_update_service("http://127.0.0.1:9", std::nullopt);
        deps.sidebar_available = sidebar_available;
        deps.args = std::move(args);
        app = Zoret::create(ui.io(), std::move(deps));
        upload();
    }

    void upload() {
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ui.io().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }

    // One frame as the shell runs it; returns what the app asked of the shell.
    platform::Frame run(platform::Frame f = {}) {
        if (app->prepare_frame(ui.io())) upload();
        ui.frame([&] { app->update(f); });
        return f;
    }
    platform::Frame press(SDL_Keycode key, std::uint16_t mods = KMOD_LCTRL) {
        platform::Frame f;
        f.keys.push_back({key, mods});
        return run(std::move(f));
    }

    // Everything the app draws in one frame, as text.
    std::string drawn_text() {
        std::string text;
        if (app->prepare_frame(ui.io())) upload();
        platform::Frame f;
        ui.frame([&] {
            ImGui::LogToClipboard();
            app->update(f);
            ImGui::LogFinish();
            text = ImGui::GetClipboardText();
        });
        return text;
    }

    // Moves the pointer over `rect` until the item `id` is hovered; false
    // when it is not found there.
    bool hover(ImGuiID id, ImRect rect, bool vertical) {
        for (float t = 2; t < (vertical ? rect.GetHeight() : rect.GetWidth()); t += 2) {
            ui.move_mouse(vertical ? ImVec2(rect.Min.x + 12, rect.Min.y + t) : ImVec2(rect.Min.x + t, rect.GetCenter().y));
            run();
            if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return true;
        }
        return false;
    }
    void click_here() {
        ui.mouse_down();
        run();
        ui.mouse_up();
        last = run();
    }
    // Opens a menu of the menu bar.
    bool open_menu(const char* label) {
        // A click on the empty central area closes any open menu first.
        ui.move_mouse({800, 400});
        click_here();
        ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
        if (!bar) return false;
        ImGuiID id = ImHashStr(label, 0, ImHashStr("##menubar", 0, bar->ID));
        if (!hover(id, bar->Rect(), false)) return false;
        click_here();
        return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
    }
    // Hovers an entry of the innermost open menu; with `click`, clicks it.
    bool menu_entry(const char* label, bool click = true) {
        auto& stack = ImGui::GetCurrentContext()->OpenPopupStack;
        if (stack.Size == 0 || !stack.back().Window) return false;
        ImGuiWindow* popup = stack.back().Window;
        if (!hover(ImHashStr(label, 0, popup->ID), popup->Rect(), true)) return false;
        if (click) click_here();
        return true;
    }

    std::vector<std::string> drain(Subscription& sub) {
        std::vector<std::string> out;
        while (auto m = sub.poll()) out.push_back(m->debug_string());
        return out;
    }

    HeadlessImGui ui;
    std::unique_ptr<Zoret> app;
    platform::Frame last;
    fs::path dir_;
    std::optional<Storage> storage_;
};

ImU32 text_colour() { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]); }

}  // namespace

TEST_F(AppFrames, FirstStartTakesTheIdsInOrderAndSavesANewDeviceId) {
    start();
    // Zoret 1, namespace list 2, pod list 3, log workspace 4.
    EXPECT_EQ(app->subscription.id, 1u);
    EXPECT_EQ(app->log_main_view.subscription.id, 4u);
    EXPECT_EQ(app->app_ctx.subscribers.size(), 4u);
    EXPECT_EQ(app->app_ctx.subscribe_updates().id, 5u);

    const AppConfig& config = *app->app_ctx.config;
    ASSERT_TRUE(config.device_id);
    EXPECT_EQ(config.theme, PelnoraTheme::Light);
    EXPECT_EQ(text_colour(), IM_COL32(41, 41, 41, 255));

    app->save(*storage_);
    auto stored = storage_->get("config");
    ASSERT_TRUE(stored);
    auto back = AppConfig::deserialize(*stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->device_id, config.device_id);
    AppConfig expected = AppConfig::default_config();
    expected.device_id = config.device_id;
    expected.saved_searches = config.saved_searches;  // fresh ids
    EXPECT_EQ(*back, expected);
}

// The update check starts with the application; its reply asks the window for
// a frame, so the notice shows without waiting for input.
TEST_F(AppFrames, TheUpdateReplyAsksTheWindowForAFrame) {
    testsupport::HttpsServer srv({.tls = false}, [](const testsupport::HttpServerRequest&,
                                                    testsupport::ResponseWriter& w) {
        w.send(200, R"({"current":"99.0.0"})");
    });
    std::atomic<int> repaints{0};
    Zoret::Deps deps;
    deps.storage = &*storage_;
    deps.kube_svc = KubeSvc::create();
    deps.kube_svc->set_update_service(srv.url(), std::nullopt);
    deps.request_repaint = [&] { ++repaints; };
    app = Zoret::create(ui.io(), std::move(deps));
    upload();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (repaints.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(repaints.load(), 0);
    run();
    EXPECT_NE(ImGui::FindWindowByName("New version available"), nullptr);
}

TEST_F(AppFrames, StoredDarkThemeStartsDark) {
    AppConfig stored = AppConfig::default_config();
    stored.theme = PelnoraTheme::Dark;
    stored.device_id = Uuid::new_v4();
    storage_->set("config", stored.serialize().value());
    start();
    EXPECT_EQ(app->app_ctx.config->theme, PelnoraTheme::Dark);
    EXPECT_EQ(app->app_ctx.config->device_id, stored.device_id);  // kept, not replaced
    EXPECT_EQ(text_colour(), IM_COL32(200, 200, 200, 255));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style::extras().panel_bg), IM_COL32(22, 21, 21, 255));
}

TEST_F(AppFrames, UnreadableStoredSettingsGiveDefaultsAndAreKeptAside) {
    const std::string bad = "(theme:Dark,saved_searches:[(name:\"x\",query:\"(\")])";
    storage_->set("config", bad);
    LogCapture logs;
    start();
    EXPECT_EQ(app->app_ctx.config->theme, PelnoraTheme::Light);
    EXPECT_TRUE(logs.contains("Failed to read the stored settings"));
    std::ifstream kept(storage_->rejected_path("config"));
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, bad);
    app->save(*storage_);
    EXPECT_NE(storage_->get("config"), bad);
}

TEST_F(AppFrames, OnlyTheFirstCommandLineArgumentIsOpened) {
    start(false, {"/tmp/first.log", "/tmp/second.log"});
    EXPECT_EQ(drain(app->log_main_view.subscription), std::vector<std::string>{"OpenFile(\"/tmp/first.log\")"});
}

TEST_F(AppFrames, EachShortcutActsOncePerPress) {
    start(true);
    Subscription probe = app->app_ctx.subscribe_updates();
    int closed = 0;
    app->log_main_view.add_log_pane(std::make_unique<CountingView>("a", &closed));
    app->log_main_view.add_log_pane(std::make_unique<CountingView>("b", &closed));
    run();

    struct Case {
        const char* name;
        SDL_Keycode key;
        std::uint16_t mods;
        bool sidebar_flips;
        std::vector<std::string> published;
        int closes;
    };
    const Case cases[] = {
        {"Ctrl+1 toggles the sidebar", SDLK_1, KMOD_LCTRL, true, {}, 0},
        {"Ctrl+O asks for a file", SDLK_o, KMOD_LCTRL, false, {"Open"}, 0},
        {"right Ctrl works too", SDLK_o, KMOD_RCTRL, false, {"Open"}, 0},
        {"Ctrl+W closes the active tab", SDLK_w, KMOD_LCTRL, false, {}, 1},
        {"O alone is typing", SDLK_o, KMOD_NONE, false, {}, 0},
        {"Ctrl+Alt+O is another shortcut", SDLK_o, KMOD_LCTRL | KMOD_LALT, false, {}, 0},
        {"Ctrl+Shift+W is another shortcut", SDLK_w, KMOD_LCTRL | KMOD_LSHIFT, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool sidebar = app->sidebar_open;
        const int before = closed;
        press(c.key, c.mods);
        run();  // a frame without the key: nothing more happens
        EXPECT_EQ(app->sidebar_open, c.sidebar_flips ? !sidebar : sidebar);
        EXPECT_EQ(drain(probe), c.published);
        EXPECT_EQ(closed - before, c.closes);
    }

    // Two presses within one frame count twice.
    platform::Frame twice;
    twice.keys = {{SDLK_o, KMOD_LCTRL}, {SDLK_o, KMOD_LCTRL}};
    run(std::move(twice));
    EXPECT_EQ(drain(probe), (std::vector<std::string>{"Open", "Open"}));

    // The other tab is shown after the close; closing it leaves no tab and a
    // further Ctrl+W does nothing.
    press(SDLK_w);
    press(SDLK_w);
    EXPECT_EQ(closed, 2);
}

TEST_F(AppFrames, DroppedFilesArePublishedInDropOrder) {
    start();
    Subscription probe = app->app_ctx.subscribe_updates();
    platform::Frame f;
    f.dropped_files = {"/logs/a.log", std::nullopt, "/logs/b.log", "/logs/c d.log"};
    last = run(std::move(f));
    EXPECT_EQ(drain(probe), (std::vector<std::string>{"OpenFile(\"/logs/a.log\")", "OpenFile(\"/logs/b.log\")",
                                                      "OpenFile(\"/logs/c d.log\")"}));
    // The workspace takes one per frame, the first in the drop frame itself,
    // and the app asks for a frame for each message still queued.
    EXPECT_EQ(app->log_main_view.subscription.receiver.len(), 2u);
    EXPECT_EQ(last.repaint_after, std::chrono::milliseconds(0));
    EXPECT_TRUE(run().repaint_after);
    EXPECT_TRUE(run().repaint_after);
    EXPECT_EQ(app->log_main_view.subscription.receiver.len(), 0u);
    // No message is left to take: at most the empty tabs' spinners ask for
    // their next animation step.
    const auto after = run().repaint_after;
    EXPECT_TRUE(!after || *after >= std::chrono::milliseconds(33));
}

TEST_F(AppFrames, MenusHoldTheirEntries) {
    for (bool kubeconfig : {false, true}) {
        SCOPED_TRACE(kubeconfig ? "with kubeconfig" : "without kubeconfig");
        app.reset();
        start(kubeconfig);
        run();
        ASSERT_TRUE(open_menu("File"));
        std::string file = drawn_text();
        for (const char* s : {"Open file", "Ctrl+O", "Close active tab", "Ctrl+W", "Exit"})
            EXPECT_NE(file.find(s), std::string::npos) << s;

        ASSERT_TRUE(open_menu("View"));
        ASSERT_TRUE(menu_entry("Theme", false));
        std::string view = drawn_text();
        for (const char* s : {"Zoom in", "Ctrl+Plus", "Zoom out", "Ctrl+Minus", "Theme", "Dark", "Light"})
            EXPECT_NE(view.find(s), std::string::npos) << s;
        EXPECT_EQ(view.find("Sidebar") != std::string::npos, kubeconfig);
        EXPECT_EQ(view.find("Ctrl+1") != std::string::npos, kubeconfig);

        ASSERT_TRUE(open_menu("Help"));
        std::string help = drawn_text();
        for (const char* s : {"About", "Settings"}) EXPECT_NE(help.find(s), std::string::npos) << s;
    }
}

TEST_F(AppFrames, ExitClosesTheWindowInTheNextFrame) {
    start();
    Subscription probe = app->app_ctx.subscribe_updates();
    run();
    ASSERT_TRUE(open_menu("File"));
    ASSERT_TRUE(menu_entry("Exit"));
    EXPECT_EQ(drain(probe), std::vector<std::string>{"Quit"});
    // Published after the frame's own poll: the following frame closes.
    EXPECT_FALSE(last.close_requested);
    EXPECT_TRUE(run().close_requested);
}

TEST_F(AppFrames, ThemeMenuSwitchesTheWholeStyle) {
    start();
    run();
    ASSERT_TRUE(open_menu("View"));
    ASSERT_TRUE(menu_entry("Theme", false));
    ASSERT_TRUE(menu_entry("Light"));
    run();
    EXPECT_EQ(app->app_ctx.config->theme, PelnoraTheme::Light);
    EXPECT_EQ(text_colour(), IM_COL32(41, 41, 41, 255));

    ASSERT_TRUE(open_menu("View"));
    ASSERT_TRUE(menu_entry("Theme", false));
    ASSERT_TRUE(menu_entry("Dark"));
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);  // the menu closed
    run();
    EXPECT_EQ(app->app_ctx.config->theme, PelnoraTheme::Dark);
    EXPECT_EQ(text_colour(), IM_COL32(200, 200, 200, 255));
    app->save(*storage_);
    EXPECT_NE(storage_->get("config")->find("theme:Dark"), std::string::npos);
}

TEST_F(AppFrames, SidePanelExistsOnlyWithAKubeconfig) {
    start(false);
    run();
    run();
    ImGuiWindow* nav = ImGui::FindWindowByName("nav");
    EXPECT_TRUE(nav == nullptr || !nav->Active);
    press(SDLK_1);
    EXPECT_FALSE(app->sidebar_open);  // flips, with nothing to show
    ImGuiWindow* central = ImGui::FindWindowByName("central");
    ASSERT_NE(central, nullptr);
    EXPECT_FLOAT_EQ(central->Pos.x, 0.0f);
}

TEST_F(AppFrames, SidePanelSlidesAndKeepsTheDraggedWidth) {
    start(true);
    run();
    run();
    ImGuiWindow* nav = ImGui::FindWindowByName("nav");
    ASSERT_NE(nav, nullptr);
    EXPECT_FLOAT_EQ(nav->Size.x, 400.0f);

    // Drag the right edge by 150: clamped to 600 at most... first 100.
    const float y = nav->Pos.y + 100;
    ui.move_mouse({398, y});
    run();
    ui.mouse_down();
    run();
    ui.move_mouse({498, y});
    run();
    ui.mouse_up();
    run();
    EXPECT_FLOAT_EQ(app->nav_width, 500.0f);

    press(SDLK_1);
    run();
    EXPECT_GT(nav->Size.x, 0.0f);
    EXPECT_LT(nav->Size.x, 500.0f);  // sliding
    for (int i = 0; i < 10; ++i) run();
    EXPECT_FALSE(nav->Active);
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("central")->Pos.x, 0.0f);

    press(SDLK_1);
    for (int i = 0; i < 10; ++i) run();
    EXPECT_TRUE(nav->Active);
    EXPECT_FLOAT_EQ(nav->Size.x, 500.0f);

    ui.move_mouse({498, y});
    run();
    ui.mouse_down();
    run();
    ui.move_mouse({900, y});
    run();
    ui.mouse_up();
    run();
    EXPECT_FLOAT_EQ(app->nav_width, 600.0f);
}

TEST_F(AppFrames, ZoomShortcutsRebuildTheFonts) {
    start();
    run();
    press(SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT);  // Ctrl+Plus on a US layout
    press(SDLK_KP_PLUS);
    run();
    EXPECT_FLOAT_EQ(app->zoom(), 1.2f);
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 12.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontDefault->FontSize, 12.0f * 1.2f);
    press(SDLK_MINUS);
    press(SDLK_MINUS);
    run();
    EXPECT_FLOAT_EQ(app->zoom(), 1.0f);
}

TEST_F(AppFrames, HelpMenuOpensAboutAndSettings) {
    start();
    run();
    ASSERT_TRUE(open_menu("Help"));
    ASSERT_TRUE(menu_entry("About"));
    EXPECT_TRUE(app->log_main_view.about_view.is_open);
    ASSERT_TRUE(open_menu("Help"));
    ASSERT_TRUE(menu_entry("Settings"));
    EXPECT_TRUE(app->log_main_view.settings_view.is_open);
}

TEST(AppIcon, EmbeddedIconDecodesAndGarbageDoesNot) {
    auto icon = platform::decode_icon(assets::app_icon());
    ASSERT_TRUE(icon) << icon.error().message;
    EXPECT_EQ(icon->width, 128);
    EXPECT_EQ(icon->height, 128);
    EXPECT_EQ(icon->rgba.size(), 128u * 128u * 4u);
    const unsigned char garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    EXPECT_FALSE(platform::decode_icon(garbage));
}

// The frames the real application gets from the shell's frame policy while
// nobody touches it, and for one wheel step over a loaded tab.
TEST_F(AppFrames, AnIdleWindowDrawsOnlyWhatItsTabNeedsAndAWheelStepTwoFrames) {
    using namespace std::chrono_literals;
    struct Case {
        std::size_t lines;
        int min_frames, max_frames;  // over two seconds of idleness
    };
    // An empty file: the spinner turns at 30 frames a second at most. A
    // loaded tab: nothing at all.
    for (const Case c : {Case{0, 55, 60}, Case{200, 0, 0}}) {
        const fs::path file = dir_ / ("lines" + std::to_string(c.lines) + ".log");
        {
            std::ofstream out(file);
            for (std::size_t i = 0; i < c.lines; ++i) out << "2024-05-01T10:00:00Z line " << i << "\n";
        }
        FrameLoop loop(ui, [&](platform::Frame& f) { app->update(f); });
        start(false, {file.string()}, loop.repainter());
        // The app and its workers go before the loop they ask for frames.
        struct Stop {
            std::unique_ptr<Zoret>& app;
            ~Stop() { app.reset(); }
        } stop{app};
        loop.run_for(100ms);
        LogView* view = first_log_view(app->log_main_view);
        ASSERT_NE(view, nullptr);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (LogView::get_row_count(view->stream) < c.lines && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(LogView::get_row_count(view->stream), c.lines);
        loop.run_for(1s);
        const int frames = loop.run_for(2s);
        EXPECT_GE(frames, c.min_frames) << c.lines;
        EXPECT_LE(frames, c.max_frames) << c.lines;
        if (c.lines == 0) continue;

        // The pointer over the lines, then one step up (the tab follows its end).
        loop.input([](ImGuiIO& io) { io.MousePos = {800, 500}; });
        loop.settle();
        const std::size_t first = view->first_row;
        loop.input([](ImGuiIO& io) { io.MouseWheel = 1; });
        EXPECT_LE(loop.run_for(1s), 2);
        EXPECT_LT(view->first_row, first);
    }
}
