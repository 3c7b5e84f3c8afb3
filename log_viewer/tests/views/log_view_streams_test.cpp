// A log view over real stream sets that fail: each distinct failure once as
// an error toast, drawn, and "No lines: ..." in place of the spinner.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "services/kube_svc.h"
#include "services/stream_tasks.h"
#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"
#include "ui_support/headless.h"
#include "views/log_view_wrapper.h"

using namespace testsupport;

namespace {

class LogViewStreams : public ::testing::Test {
protected:
    // The context gets the default config and a real cluster service; request retries drop to 20
    // ms so failing streams retry many times within a test's wait.
    LogViewStreams() : ctx(std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create()) {
        StreamTimings t;
        t.request_retry = std::chrono::milliseconds(20);
        set_stream_timings(t);
    }
    ~LogViewStreams() override {
        // The view and its streams end before the default timings are restored for later tests.
        wrapper.reset();
        set_stream_timings(StreamTimings{});
    }

    // One frame of the view and the toasts, as the window draws them; the
    // view's text goes to `text`.
    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 800});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            // LogToBuffer captures the text the view's widgets draw; it is copied out before
            // LogFinish ends the capture.
            ImGui::LogToBuffer();
            wrapper->log_view->show(ctx);
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
            // Toasts are drawn after the host window ends, outside it.
            ctx.toasts.show();
        });
    }
    // Draws frames until `done` or 10 s.
    bool frames_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            frame();
            if (done()) return true;
            // The pause between frames gives the stream threads time to post.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<std::string> error_toasts() const {
        std::vector<std::string> out;
        for (const auto& t : ctx.toasts.items())
            if (t.kind == ToastKind::Error && t.shown_at >= 0) out.push_back(t.text);
        return out;
    }

    HeadlessImGui ui;
    AppCtx ctx;
    // Null until a test creates it; frame() needs it set.
    std::unique_ptr<LogViewWrapper> wrapper;
    std::string text;
};

TEST_F(LogViewStreams, AFileThatCannotBeOpenedShowsItsErrorOnce) {
    TempDir dir;
    const std::string path = dir.file("missing.log");
    const std::string error = "Failed to open file " + path + ": No such file or directory";
    wrapper = LogViewWrapper::create(ctx, LogType::File);
    wrapper->log_view->load_file_logs(ctx, path, {}, [] {});
    // After the first error toast, twenty more frames give a repeat of it the chance to appear.
    ASSERT_TRUE(frames_until([&] { return !error_toasts().empty(); }));
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(error_toasts(), std::vector<std::string>{error});
    // The drawn text shows the error where the spinner would be.
    EXPECT_NE(text.find("No lines: " + error), std::string::npos) << text;
}

TEST_F(LogViewStreams, APodWhoseRequestsFailShowsEachDistinctErrorOnce) {
    FakeKubeServer kube;
    kube.add_token("tok", "alice");
    // Both containers' logs answer HTTP 500, so each container's stream fails on every retry.
    kube.add_pod({.name = "p", .namespace_ = "ns", .containers = {"a", "b"}});
    kube.set_log("ns", "p", "a", {.fail_status = 500});
    kube.set_log("ns", "p", "b", {.fail_status = 500});
    TempDir dir;
    write_kubeconfig(dir.file("config"), {{.name = "ctx", .server = kube.url(), .ca_pem = kube.ca_pem(), .token = "tok"}});
    // KUBECONFIG points at the written file for the rest of the test.
    ScopedEnv env("KUBECONFIG", dir.file("config"));
    LoadPodsData request;
    request.kube_context = "ctx";
    request.since_seconds = 60;
    request.pods.push_back(PodData{.name = "p", .namespace_ = "ns", .containers = {"a", "b"}});
    wrapper = LogViewWrapper::create(ctx, LogType::K8s);
    wrapper->log_view->load_k8s_logs(ctx, request, {}, [] {});
    // Many failed requests of each container, and their toasts drawn.
    ASSERT_TRUE(frames_until([&] {
        // At least eight requests to the log path means the streams retried over and over, so
        // exactly two toasts shows that repeats of a message are folded into one.
        return error_toasts().size() == 2 && kube.requests_to("/api/v1/namespaces/ns/pods/p/log").size() >= 8;
    }));
    for (int i = 0; i < 5; ++i) frame();
    const auto toasts = error_toasts();
    ASSERT_EQ(toasts.size(), 2u) << ::testing::PrintToString(toasts);
    for (const char* c : {"a", "b"}) {
        const std::string want = std::string("Failed to load stream the API server answered 500 Internal Server Error: ") +
                                 "log of container \"" + c + "\" is unavailable";
        // Each container's message appears exactly once.
        EXPECT_EQ(std::count(toasts.begin(), toasts.end(), want), 1) << want;
    }
    EXPECT_NE(text.find("No lines: Failed to load stream the API server answered 500"), std::string::npos) << text;
    wrapper.reset();  // the tab closes before its cluster goes
}

}  // namespace
