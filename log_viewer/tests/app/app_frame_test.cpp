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
#include "app_frames.h"
#include "support/https_server.h"
#include "ui_support/frame_loop.h"
#include "ui_support/headless.h"
#include "ui_support/log_tabs.h"
#include "ui_support/raster.h"
#include "ui_support/windows_test_util.h"

namespace {

namespace fs = std::filesystem;
using app_test::AppFrames;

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

// Each start with a text that cannot be read keeps that text in a copy of
// its own (older copies move on, none is overwritten) and says where in a
// warning toast drawn in the first frame.
TEST_F(AppFrames, EachRejectedStartKeepsItsOwnCopyAndSaysWhere) {
    std::vector<std::string> bad;
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        bad.push_back("(theme:Dark,saved_searches:[(name:\"x" + std::to_string(n) + "\",query:\"(\")])");
        storage_->set("config", bad.back());
        app.reset();
        start();
        run();
        const auto& toasts = app->app_ctx.toasts.items();
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].kind, ToastKind::Warning);
        EXPECT_EQ(toasts[0].text, "Settings could not be read; defaults are used; the old text is kept in " +
                                      storage_->rejected_path("config").string());
        EXPECT_GE(toasts[0].shown_at, 0.0);  // drawn in the first frame
        EXPECT_EQ(app->app_ctx.config->theme, PelnoraTheme::Light);
    }
    auto read = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(storage_->rejected_path("config")), bad[1]);
    EXPECT_EQ(read(storage_->rejected_path("config", 1)), bad[0]);
}

// "Save" in the Settings window writes the storage file at once, off the UI
// thread: when the toast shows, the file on disk holds the change.
TEST_F(AppFrames, SettingsSaveIsOnDiskWhenItsToastShows) {
    start();
    run();
    ASSERT_TRUE(open_menu("Help"));
    ASSERT_TRUE(menu_entry("Settings"));
    app->log_main_view.settings_view.edit_copy = {true, "http://saved.example:3128"};  // as typed
    auto draw = [&] {
        platform::Frame f;
        app->update(f);
    };
    ASSERT_TRUE(windows_test::click(ui, "Settings", {"Save"}, draw));
    auto saved_toast = [&] {
        for (const auto& t : app->app_ctx.toasts.items())
            if (t.text == "Settings saved") return true;
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!saved_toast() && std::chrono::steady_clock::now() < end) run();
    ASSERT_TRUE(saved_toast());
    auto on_disk = Storage::open(storage_->path());
    ASSERT_TRUE(on_disk);
    const auto config = on_disk->get("config");
    ASSERT_TRUE(config);
    EXPECT_NE(config->find("proxy_config:Some((use_proxy:true,proxy_url:\"http://saved.example:3128\"))"),
              std::string::npos)
        << *config;
}

TEST_F(AppFrames, OnlyTheFirstCommandLineArgumentIsOpened) {
    start(false, {"/tmp/first.log", "/tmp/second.log"});
    // Opened before the first frame, so its lines are read while the fonts are built.
    LogView* view = first_log_view(app->log_main_view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title(), "first.log");
    EXPECT_EQ(app->log_main_view.tree.tiles.ids().size(), 2u);  // the tab container and its tab
    EXPECT_TRUE(drain(app->log_main_view.subscription).empty());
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

    // Two presses within one frame count twice; the repeats of a held key
    // are no presses of a shortcut.
    platform::Frame twice;
    twice.keys = {{SDLK_o, KMOD_LCTRL}, {SDLK_o, KMOD_LCTRL}, {SDLK_o, KMOD_LCTRL, true}};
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

TEST_F(AppFrames, EveryMenuIsAtLeast100PointsWide) {
    start(true);
    run();
    ASSERT_FLOAT_EQ(style::zoom(), 1.0f);
    auto open_width = [] { return ImGui::GetCurrentContext()->OpenPopupStack.back().Window->Size.x; };
    for (const char* menu : {"File", "View", "Help"}) {
        SCOPED_TRACE(menu);
        ASSERT_TRUE(open_menu(menu));
        run();
        EXPECT_GE(open_width(), 100.0f);
    }
    ASSERT_TRUE(open_menu("View"));
    ASSERT_TRUE(menu_entry("Theme", false));
    run();
    EXPECT_GE(open_width(), 100.0f);
    // The width asked for a menu is not left to the windows after it.
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("nav")->Size.x, 400.0f);
}

TEST_F(AppFrames, CentralPanelHasAnInnerMarginOf2) {
    start();
    run();
    const ImGuiWindow* central = ImGui::FindWindowByName("central");
    ASSERT_NE(central, nullptr);
    EXPECT_FLOAT_EQ(central->DC.CursorStartPos.x - central->Pos.x, 2.0f);
    EXPECT_FLOAT_EQ(central->DC.CursorStartPos.y - central->Pos.y, 2.0f);
}

// The chosen entry of View > Theme: white on the selection blue, in both themes.
TEST_F(AppFrames, TheChosenThemeEntryIsReadable) {
    for (const PelnoraTheme theme : {PelnoraTheme::Light, PelnoraTheme::Dark}) {
        SCOPED_TRACE(theme == PelnoraTheme::Light ? "light" : "dark");
        app.reset();
        AppConfig stored = AppConfig::default_config();
        stored.theme = theme;
        storage_->set("config", stored.serialize().value());
        start();
        run();
        ASSERT_TRUE(open_menu("View"));
        ASSERT_TRUE(menu_entry("Theme", false));
        run();
        const ImGuiWindow* submenu = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
        const raster::Image img = raster::render_last_frame();
        img.save_if_asked(theme == PelnoraTheme::Light ? "theme_menu_light" : "theme_menu_dark");
        // The chosen entry is where the submenu is filled with the blue.
        const Color32 blue = Color32::from_rgb(0, 71, 128);
        raster::PixelRect entry{img.width, img.height, 0, 0};
        const raster::PixelRect menu = raster::PixelRect::around(submenu->Pos, {submenu->Pos.x + submenu->Size.x,
                                                                                submenu->Pos.y + submenu->Size.y});
        for (int y = menu.y0; y < menu.y1; ++y)
            for (int x = menu.x0; x < menu.x1; ++x)
                if (img.at(x, y) == blue)
                    entry = {std::min(entry.x0, x), std::min(entry.y0, y), std::max(entry.x1, x + 1), std::max(entry.y1, y + 1)};
        ASSERT_GT(entry.y1 - entry.y0, 8);
        EXPECT_GE(raster::ink_contrast(img, entry, blue), 4.5f);
        EXPECT_TRUE(raster::near(raster::ink(img, entry, blue), Color32::from_rgb(255, 255, 255)));
    }
}

// The frames the real application gets from the shell's frame policy while
// nobody touches it, and for one wheel step over a loaded tab.
TEST_F(AppFrames, AnIdleWindowDrawsOnlyWhatItsTabNeedsAndAWheelStepTwoFrames) {
    using namespace std::chrono_literals;
    struct Case {
        std::size_t lines;
        int min_frames, max_frames;  // over two seconds of idleness
    };
    // An empty file: the spinner turns at 30 frames a second at most for its
    // first two seconds, then at 10 (seconds 1 to 3 counted: about 30 + 10).
    // A loaded tab: nothing at all.
    for (const Case c : {Case{0, 35, 42}, Case{200, 0, 0}}) {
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
        while (row_count(*view) < c.lines && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(row_count(*view), c.lines);
        loop.run_for(1s);
        const int frames = loop.run_for(2s);
        EXPECT_GE(frames, c.min_frames) << c.lines;
        EXPECT_LE(frames, c.max_frames) << c.lines;
        if (c.lines == 0) continue;

        // The pointer over the lines, then one step up (the tab follows its end).
        loop.input([](ImGuiIO& io) { io.MousePos = {800, 500}; });
        loop.settle();
        const std::size_t first = view->table().first_visible_row.value_or(0);
        loop.input([](ImGuiIO& io) { io.MouseWheel = 1; });
        EXPECT_LE(loop.run_for(1s), 2);
        EXPECT_LT(view->table().first_visible_row.value_or(0), first);
    }
}
