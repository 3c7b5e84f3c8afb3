/*
 * Tests for the settings window. SettingsView keeps an edit_copy of the proxy settings that is
 * separate from the shared AppConfig record, and its show call draws it each frame with a Toasts
 * sink and a SaveSettings callback. The fixture drives a headless ImGui context: it opens the view
 * in one frame and draws it in the next. It simulates typing by clicking the URL field, selecting
 * its text with Ctrl+A and feeding characters. The save callback returns a promise that the test
 * fulfils later through write_done, so each test can check what happens before and after the write
 * finishes.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/toasts.h"
#include "ui_support/windows_test_util.h"
#include "views/settings_view.h"

namespace {

using windows_test::click;
using windows_test::drawn;

constexpr const char* TITLE = "Settings";

// Starts from the default configuration and replaces only proxy_config, so the view and the test's
// checks share one record.
std::shared_ptr<AppConfig> make_config(std::optional<ProxyConfig> proxy) {
    auto c = std::make_shared<AppConfig>(AppConfig::default_config());
    c->proxy_config = std::move(proxy);
    return c;
}

struct SettingsFixture : testing::Test {
    HeadlessImGui ui{{1600, 800}};
    Toasts toasts;
    // The stored proxy every fixture test starts from; tests compare the record against it to show
    // the record was left untouched.
    std::shared_ptr<AppConfig> config = make_config(ProxyConfig{true, "http://stored:3128"});
    // Declared after config because members initialise in declaration order, and the view is built
    // from the already made record.
    SettingsView view{config};
    // The write Save starts: pending until the test fulfils it.
    int saves = 0;
    PromiseSender<Result<void>> write_done;
    // Each call counts itself, makes a fresh promise and sender, and keeps only the newest sender,
    // so a second Save would replace the first pending write.
    SaveSettings save = [this] {
        ++saves;
        auto [promise, sender] = Promise<Result<void>>::make();
        write_done = std::move(sender);
        return promise;
    };
    // Captures this rather than the view, so it keeps drawing the current member even after a test
    // assigns a new SettingsView to view.
    std::function<void()> draw = [this] { view.show(toasts, save); };

    SettingsFixture() {
        // No backend maps keys in the headless context.
        if (ui.io().KeyMap[ImGuiKey_A] < 0) ui.io().KeyMap[ImGuiKey_A] = 'A';
    }

    void open() {
        ui.frame([&] { view.open(); });
        ui.frame(draw);
    }
    // Clicks into the URL field, selects what it holds and types `text`.
    void type_url(const std::string& text) {
        // Field IDs inside the SettingsGrid table are hashed with the table's ID as seed, so
        // ImHashStr("##proxy_url", 0, table) gives the same ID the widget got.
        const ImGuiID table = windows_test::item_id(TITLE, {"SettingsGrid"});
        // Draws the window and maps each item ID to the place it was drawn, which ui.click then
        // targets.
        const auto items = windows_test::scan(ui, TITLE, draw);
        auto it = items.find(ImHashStr("##proxy_url", 0, table));
        // A failed ASSERT only returns from this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_NE(it, items.end());
        ui.click(it->second, draw);
        // Ctrl held with A down for one frame selects the field's text, so the typed characters
        // replace the stored URL instead of being appended to it.
        ui.io().KeyCtrl = true;
        ui.io().KeysDown[ui.io().KeyMap[ImGuiKey_A]] = true;
        ui.frame(draw);
        // Both keys are released before typing; otherwise Ctrl would still be held when the
        // characters arrive.
        ui.io().KeysDown[ui.io().KeyMap[ImGuiKey_A]] = false;
        ui.io().KeyCtrl = false;
        // The characters wait in io until the next frame's input field takes them.
        ui.io().AddInputCharactersUTF8(text.c_str());
        ui.frame(draw);
    }
};

TEST(SettingsViewStart, EditCopyFromTheRecordOrEmpty) {
    EXPECT_EQ(SettingsView(make_config(ProxyConfig{true, "http://p:1"})).edit_copy, (ProxyConfig{true, "http://p:1"}));
    // With no stored proxy the copy is disabled with an empty URL.
    EXPECT_EQ(SettingsView(make_config(std::nullopt)).edit_copy, (ProxyConfig{false, ""}));
}

TEST_F(SettingsFixture, OpensCentredWithItsMinimumSize) {
    ui.frames(2, draw);
    EXPECT_FALSE(drawn(TITLE));
    open();
    ASSERT_TRUE(drawn(TITLE));
    ImGuiWindow* w = ImGui::FindWindowByName(TITLE);
    // On the 1600 by 800 display these place a 400 by 100 window in the centre: (1600 − 400) / 2 =
    // 600 and (800 − 100) / 2 = 350.
    EXPECT_EQ(w->Pos.x, 600);
    EXPECT_EQ(w->Pos.y, 350);
    EXPECT_GE(w->Size.x, 400);
    EXPECT_GE(w->Size.y, 100);
}

TEST_F(SettingsFixture, TypingChangesOnlyTheEditCopy) {
    open();
    ASSERT_NO_FATAL_FAILURE(type_url("http://typed:8080"));
    EXPECT_EQ(view.edit_copy.proxy_url, "http://typed:8080");
    EXPECT_EQ(config->proxy_config, (ProxyConfig{true, "http://stored:3128"}));
}

TEST_F(SettingsFixture, CloseDiscardsTheEdits) {
    open();
    ASSERT_NO_FATAL_FAILURE(type_url("http://typed:8080"));
    // The Close button resets edit_copy from the record and toasts nothing, so reopening shows the
    // stored URL again.
    ASSERT_TRUE(click(ui, TITLE, {"Close"}, draw));
    EXPECT_FALSE(view.is_open);
    EXPECT_FALSE(drawn(TITLE));
    EXPECT_EQ(config->proxy_config, (ProxyConfig{true, "http://stored:3128"}));
    EXPECT_EQ(view.edit_copy, (ProxyConfig{true, "http://stored:3128"}));
    EXPECT_TRUE(toasts.items().empty());
    open();
    EXPECT_EQ(view.edit_copy.proxy_url, "http://stored:3128");
}

TEST_F(SettingsFixture, TitleBarCloseKeepsTheEdits) {
    open();
    ASSERT_NO_FATAL_FAILURE(type_url("http://typed:8080"));
    // "#CLOSE" is the title-bar close button; it only hides the window, so the typed text survives
    // a reopen.
    ASSERT_TRUE(click(ui, TITLE, {"#CLOSE"}, draw));
    EXPECT_FALSE(view.is_open);
    EXPECT_EQ(config->proxy_config, (ProxyConfig{true, "http://stored:3128"}));
    open();
    EXPECT_EQ(view.edit_copy.proxy_url, "http://typed:8080");
}

TEST_F(SettingsFixture, SaveStoresExactlyWhatWasTypedAndToasts) {
    // Rebuilding the view gives an edit_copy of {false, ""}, so the checkbox click below flips
    // use_proxy to true.
    config->proxy_config.reset();
    view = SettingsView(config);
    open();
    const ImGuiID table = windows_test::item_id(TITLE, {"SettingsGrid"});
    const auto items = windows_test::scan(ui, TITLE, draw);
    auto box = items.find(ImHashStr("##use_proxy", 0, table));
    ASSERT_NE(box, items.end());
    ui.click(box->second, draw);
    EXPECT_TRUE(view.edit_copy.use_proxy);
    EXPECT_FALSE(config->proxy_config);

    ASSERT_TRUE(click(ui, TITLE, {"Save"}, draw));
    EXPECT_FALSE(view.is_open);
    // Save updates the record at once with the URL still empty, before the pending write finishes.
    EXPECT_EQ(config->proxy_config, (ProxyConfig{true, ""}));
    // The record is written at once; the toast waits for the write.
    EXPECT_EQ(saves, 1);
    // Two frames with the write still pending show that no toast is made early.
    ui.frames(2, draw);
    EXPECT_TRUE(toasts.items().empty());
    // An empty Result<void> marks success; the next frame sees it and makes the toast.
    write_done.set({});
    ui.frame(draw);
    ASSERT_EQ(toasts.items().size(), 1u);
    EXPECT_EQ(toasts.items()[0].kind, ToastKind::Success);
    EXPECT_EQ(toasts.items()[0].text, "Settings saved");
    EXPECT_EQ(toasts.items()[0].duration, std::chrono::milliseconds(3500));
    ui.frame(draw);
    EXPECT_EQ(toasts.items().size(), 1u);  // told once

    // The record holds a copy: later edits stay out of it until the next Save.
    view.edit_copy.proxy_url = "http://later";
    EXPECT_EQ(config->proxy_config->proxy_url, "");
}

TEST_F(SettingsFixture, AFailedWriteShowsAnErrorToastInsteadAndLogsIt) {
    open();
    LogCapture logs;
    ASSERT_TRUE(click(ui, TITLE, {"Save"}, draw));
    // The error text reaches both the toast and the log, behind the "Failed to save settings: "
    // prefix.
    write_done.set(make_error("Could not write /x/app_state.json: No space left on device"));
    ui.frame(draw);
    ASSERT_EQ(toasts.items().size(), 1u);
    EXPECT_EQ(toasts.items()[0].kind, ToastKind::Error);
    EXPECT_EQ(toasts.items()[0].text,
              "Failed to save settings: Could not write /x/app_state.json: No space left on device");
    EXPECT_TRUE(logs.contains("Failed to save settings: Could not write"));
    EXPECT_EQ(config->proxy_config, (ProxyConfig{true, "http://stored:3128"}));  // the record keeps the change
}

}  // namespace
