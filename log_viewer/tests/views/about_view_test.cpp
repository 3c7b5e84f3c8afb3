/*
 * Tests the About window in headless ImGui. It checks that the window stays hidden until open_with
 * and then appears centred at a fixed size, and that reopening does not start a second update
 * check. It checks that a download link appears only for a reported version different from the
 * running one, and that clicking the link hands download_url to the opener. A service test against
 * a local HTTP server checks that two opens send one request and cause one repaint.
 */
#include <gtest/gtest.h>

#include "ui_support/windows_test_util.h"
#include "views/about_view.h"

namespace {

using windows_test::drawn;
using windows_test::item_id;
using windows_test::scan;

constexpr const char* TITLE = "About";

// A promise that is already resolved with the given version and an empty second field.
UpdateCheckPromise reply(std::string version) {
    return UpdateCheckPromise::ready(UpdateCheckResponse{std::move(version), std::nullopt});
}

// On a 1600×800 display, a 400×100 window at (600,350) is exactly centred.
TEST(AboutView, ClosedUntilOpenedThenCentred) {
    HeadlessImGui ui({1600, 800});
    AboutView about;
    auto draw = [&] { about.show(); };
    ui.frames(2, draw);
    EXPECT_FALSE(drawn(TITLE));
    // UpdateCheckPromise::make().first is a promise nobody completes, so the check stays pending.
    ui.frame([&] { about.open_with([] { return UpdateCheckPromise::make().first; }); });
    // Opening sets wnd_pos before the first show.
    ASSERT_TRUE(about.wnd_pos);
    ui.frame(draw);
    ASSERT_TRUE(drawn(TITLE));
    ImGuiWindow* w = ImGui::FindWindowByName(TITLE);
    EXPECT_EQ(w->Pos.x, 600);
    EXPECT_EQ(w->Pos.y, 350);
    EXPECT_EQ(w->Size.x, 400);
    EXPECT_EQ(w->Size.y, 100);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoResize);
}

// The starter counts its calls. Closing through the title bar's #CLOSE button and opening again
// must not call it a second time.
TEST(AboutView, OneCheckPerRunAcrossReopening) {
    HeadlessImGui ui;
    AboutView about;
    int started = 0;
    auto start = [&] {
        ++started;
        return reply("99.0.0");
    };
    auto draw = [&] { about.show(); };
    ui.frame([&] { about.open_with(start); });
    ASSERT_TRUE(windows_test::click(ui, TITLE, {"#CLOSE"}, draw));
    EXPECT_FALSE(about.is_open);
    EXPECT_FALSE(drawn(TITLE));
    ui.frame([&] { about.open_with(start); });
    ui.frame(draw);
    EXPECT_TRUE(drawn(TITLE));
    EXPECT_EQ(started, 1);
}

// Pending, failed and equal versions show no link. Older and newer versions both show one.
TEST(AboutView, LinkOnlyForAnotherReportedVersion) {
    struct Case {
        const char* name;
        std::function<UpdateCheckPromise()> promise;
        const char* link;  // expected link label, or null
    };
    const Case cases[] = {
        {"pending", [] { return UpdateCheckPromise::make().first; }, nullptr},
        {"failed", [] { return UpdateCheckPromise::ready(make_error("timeout")); }, nullptr},
        {"up to date", [] { return reply(RUNNING_VERSION); }, nullptr},
        {"older", [] { return reply("0.0.1"); }, "Download version: 0.0.1"},
        {"newer", [] { return reply("99.0.0"); }, "Download version: 99.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessImGui ui;
        AboutView about;
        ui.frame([&] { about.open_with(c.promise); });
        auto draw = [&] { about.show(); };
        const auto items = scan(ui, TITLE, draw);
        // Looks for either possible link id, so a link with the wrong label also fails the cases
        // that expect none.
        const bool any_link = std::any_of(items.begin(), items.end(), [&](const auto& kv) {
            for (const char* v : {"Download version: 0.0.1", "Download version: 99.0.0"})
                if (kv.first == item_id(TITLE, {v, "##link"})) return true;
            return false;
        });
        if (c.link)
            EXPECT_TRUE(items.contains(item_id(TITLE, {c.link, "##link"})));
        else
            EXPECT_FALSE(any_link);
    }
}

// FakeOpener puts a fake xdg-open first on PATH. wait_args reads back the arguments it received.
TEST(AboutView, DownloadLinkOpensTheDownloadPage) {
    windows_test::FakeOpener opener;
    HeadlessImGui ui;
    AboutView about;
    about.download_url = "https://example.com/get";
    ui.frame([&] { about.open_with([] { return reply("99.0.0"); }); });
    auto draw = [&] { about.show(); };
    ASSERT_TRUE(windows_test::click(ui, TITLE, {"Download version: 99.0.0", "##link"}, draw));
    const auto args = opener.wait_args();
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, std::vector<std::string>{"https://example.com/get"});
}

}  // namespace

#include <atomic>

#include "support/https_server.h"
#include "support/wait.h"

namespace {

// The server counts requests and replies with version 99.0.0. The repaint callback counts how
// often the view asks for a redraw.
TEST(AboutViewService, OpeningTwiceAsksOnceAndRepaintsOnTheReply) {
    std::atomic<int> requests = 0;
    testsupport::HttpsServer srv({.tls = false},
                                 [&](const testsupport::HttpServerRequest&, testsupport::ResponseWriter& w) {
                                     ++requests;
                                     w.send(200, R"({"current":"99.0.0"})");
                                 });
    auto svc = KubeSvc::create();
    svc->set_update_service(srv.url(), std::nullopt);
    AppConfig config = AppConfig::default_config();
    std::atomic<int> repaints = 0;
    auto repaint = [&] { ++repaints; };

    HeadlessImGui ui;
    AboutView about;
    ui.frame([&] { about.open(*svc, config, repaint); });
    ASSERT_TRUE(about.promise);
    // Waits until the check resolves before the second open, so the second open meets a finished
    // check and not a pending one.
    ASSERT_NE(testsupport::wait_ready(*about.promise), nullptr);
    ASSERT_TRUE(about.promise->poll()->ok());
    ui.frame([&] { about.open(*svc, config, repaint); });
    ui.frame([&] { about.show(); });
    EXPECT_TRUE(drawn(TITLE));
    EXPECT_EQ(requests.load(), 1);
    EXPECT_EQ(repaints.load(), 1);
}

}  // namespace
