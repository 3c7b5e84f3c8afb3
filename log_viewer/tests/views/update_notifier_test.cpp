/*
 * Tests UpdateNotifier. It takes an UpdateCheckPromise and the shared AppConfig, and each show
 * call draws a "New version available" window once the promise holds a reply. The reply must name
 * a version whose text differs from RUNNING_VERSION and that is not in suppress_version_check. The
 * buttons decide what persists: Skip this version adds the version to the record's set, Remind me
 * later and the title-bar close only clear open, and the link opens download_url. A last test runs
 * create against a local HTTP server and checks that the request body carries the record's device
 * id.
 */
#include <gtest/gtest.h>

#include "ui_support/windows_test_util.h"
#include "views/update_notifier.h"

namespace {

using windows_test::click;
using windows_test::drawn;

constexpr const char* TITLE = "New version available";

std::shared_ptr<AppConfig> make_config() { return std::make_shared<AppConfig>(AppConfig::default_config()); }

// Returns a promise that is already resolved, so the window can appear in the first frame.
UpdateCheckPromise reply(std::string version, std::optional<std::string> msg = std::nullopt) {
    return UpdateCheckPromise::ready(UpdateCheckResponse{std::move(version), std::move(msg)});
}

TEST(UpdateNotifier, ShowsOnlyForAnotherUnsuppressedVersion) {
    struct Case {
        const char* name;
        std::function<UpdateCheckPromise()> promise;
        std::optional<std::set<std::string>> suppressed;
        bool shown;
    };
    // Versions are compared as text, not by order: an older version, or the running one with ".1"
    // appended, still shows the window.
    const Case cases[] = {
        {"pending", [] { return UpdateCheckPromise::make().first; }, std::nullopt, false},
        {"failed check", [] { return UpdateCheckPromise::ready(make_error("connection refused")); }, std::nullopt,
         false},
        {"running version", [] { return reply(RUNNING_VERSION); }, std::nullopt, false},
        {"newer", [] { return reply("99.0.0"); }, std::nullopt, true},
        {"older", [] { return reply("0.0.1"); }, std::nullopt, true},
        {"prefix of the running version is another text", [] { return reply(std::string(RUNNING_VERSION) + ".1"); },
         std::nullopt, true},
        {"suppressed", [] { return reply("99.0.0"); }, std::set<std::string>{"1.0.0", "99.0.0"}, false},
        {"other version suppressed", [] { return reply("99.0.0"); }, std::set<std::string>{"98.0.0"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessImGui ui;
        auto config = make_config();
        config->suppress_version_check = c.suppressed;
        UpdateNotifier n(c.promise(), config);
        ui.frames(2, [&] { n.show(); });
        EXPECT_EQ(drawn(TITLE), c.shown);
        // open stays true in every case, since nothing was clicked.
        EXPECT_TRUE(n.open);
    }
}

TEST(UpdateNotifier, AppearsInTheFirstFrameAfterTheReplyCentred) {
    HeadlessImGui ui({1600, 800});
    auto [promise, sender] = UpdateCheckPromise::make();
    UpdateNotifier n(std::move(promise), make_config());
    auto draw = [&] { n.show(); };
    ui.frames(3, draw);
    EXPECT_FALSE(drawn(TITLE));
    // The reply arrives after three frames, and the window appears in the very next one.
    sender.set(UpdateCheckResponse{"99.0.0", "Faster search"});
    ui.frame(draw);
    EXPECT_TRUE(drawn(TITLE));
    ImGuiWindow* w = ImGui::FindWindowByName(TITLE);
    // 650 centres a 300-pixel-wide window on the 1600-pixel display: (1600 − 300) / 2.
    EXPECT_EQ(w->Pos.x, 650);
    EXPECT_EQ(w->Pos.y, 360);
    EXPECT_GE(w->Size.x, 300);
    EXPECT_FALSE(w->Flags & ImGuiWindowFlags_NoResize);
}

TEST(UpdateNotifier, SkipThisVersionStoresItAndCloses) {
    HeadlessImGui ui;
    auto config = make_config();
    ASSERT_FALSE(config->suppress_version_check);
    UpdateNotifier n(reply("99.0.0", "A message"), config);
    auto draw = [&] { n.show(); };
    ASSERT_TRUE(click(ui, TITLE, {"Skip this version"}, draw));
    EXPECT_FALSE(n.open);
    // The set is created when the record had none.
    EXPECT_EQ(config->suppress_version_check, (std::set<std::string>{"99.0.0"}));
    EXPECT_FALSE(drawn(TITLE));

    // Added to an existing set; a fresh notifier in a later run stays hidden.
    config->suppress_version_check = std::set<std::string>{"1.2.3"};
    UpdateNotifier again(reply("99.0.1"), config);
    auto draw2 = [&] { again.show(); };
    ASSERT_TRUE(click(ui, TITLE, {"Skip this version"}, draw2));
    EXPECT_EQ(config->suppress_version_check, (std::set<std::string>{"1.2.3", "99.0.1"}));
    // A new notifier built on the same record finds the version suppressed and stays hidden.
    UpdateNotifier later(reply("99.0.1"), config);
    ui.frames(2, [&] { later.show(); });
    EXPECT_FALSE(drawn(TITLE));
}

TEST(UpdateNotifier, RemindMeLaterAndTheCloseButtonCloseForThisRunOnly) {
    for (const char* button : {"Remind me later", "#CLOSE"}) {
        SCOPED_TRACE(button);
        HeadlessImGui ui;
        auto config = make_config();
        // A snapshot, so the whole record can be shown unchanged after closing.
        const AppConfig before = *config;
        UpdateNotifier n(reply("99.0.0"), config);
        auto draw = [&] { n.show(); };
        ASSERT_TRUE(click(ui, TITLE, {button}, draw));
        EXPECT_FALSE(n.open);
        ui.frames(2, draw);
        EXPECT_FALSE(drawn(TITLE));
        EXPECT_EQ(*config, before);
    }
}

TEST(UpdateNotifier, DownloadLinkOpensTheDownloadPage) {
    // Collects the arguments of the open request; wait_args returns them, or nothing if none came.
    windows_test::FakeOpener opener;
    HeadlessImGui ui;
    UpdateNotifier n(reply("99.0.0"), make_config());
    n.download_url = "https://example.com/download?from=notice";
    auto draw = [&] { n.show(); };
    // The link is found by the path of its label followed by "##link".
    ASSERT_TRUE(click(ui, TITLE, {"Download version: 99.0.0", "##link"}, draw));
    const auto args = opener.wait_args();
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, std::vector<std::string>{"https://example.com/download?from=notice"});
    // Following the link leaves the notifier open.
    EXPECT_TRUE(n.open);
}

}  // namespace

#include <atomic>
#include <mutex>

#include "support/https_server.h"
#include "support/wait.h"

namespace {

TEST(UpdateNotifierService, CreateAsksTheServiceWithTheRecordsDeviceId) {
    std::mutex m;
    std::vector<std::string> bodies;
    // The handler runs on the server's thread, so each body is stored under the mutex. The reply
    // is a fixed JSON naming version 99.0.0.
    testsupport::HttpsServer srv({.tls = false}, [&](const testsupport::HttpServerRequest& r,
                                                     testsupport::ResponseWriter& w) {
        {
            std::lock_guard lock(m);
            bodies.push_back(r.body);
        }
        w.send(200, R"({"current":"99.0.0","msg":"Faster search"})");
    });
    auto svc = KubeSvc::create();
    // Points the service at the local plain HTTP server.
    svc->set_update_service(srv.url(), std::nullopt);
    auto config = make_config();
    config->device_id = Uuid::new_v4();

    HeadlessImGui ui;
    UpdateNotifier n = UpdateNotifier::create(config, *svc);
    // Waits until the request has been answered, so one frame is then enough to draw the window.
    ASSERT_NE(testsupport::wait_ready(n.promise), nullptr);
    ui.frame([&] { n.show(); });
    EXPECT_TRUE(drawn(TITLE));
    // Locks again before reading bodies, which the server thread wrote.
    std::lock_guard lock(m);
    ASSERT_EQ(bodies.size(), 1u);
    // Exactly one request must have been sent, and its JSON must hold the record's device_id as a
    // string.
    EXPECT_NE(bodies[0].find("\"device_id\":\"" + config->device_id->to_string() + "\""), std::string::npos)
        << bodies[0];
}

}  // namespace
