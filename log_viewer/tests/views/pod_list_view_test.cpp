/*
 * Tests the pod list side panel in two ways: the ordering function visible_pod_order on its own,
 * and the view run headlessly against a fake API server that holds four pods in two namespaces.
 * Each view test builds a Fixture, publishes a namespace selection, and draws frames until the pod
 * request has its answer. It then finds widgets by sweeping the mouse along lines of the host
 * window, not by fixed coordinates. Clicks go through the ImGui input queue. Checks read the
 * view's public state, messages caught by a subscription, requests seen by the fake server, log
 * records or the rasterised last frame.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "components/fonts.h"
#include "services/load_pods_data.h"
#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"
#include "ui_support/headless.h"
#include "ui_support/host_window.h"
#include "ui_support/raster.h"
#include "ui_support/windows_test_util.h"
#include "views/app_view.h"
#include "views/pod_list_view.h"

namespace {

using namespace testsupport;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// Only name, namespace and creation time are set; every other PodData field keeps its default.
PodData pod(std::string name, std::string ns, std::optional<sys_seconds> created) {
    PodData p;
    p.name = std::move(name);
    p.namespace_ = std::move(ns);
    p.created_at = created;
    return p;
}

// Each index in order must be valid for pods; the "name/namespace" form lets a case tell apart the
// two pods named "api".
std::vector<std::string> names(const std::vector<PodData>& pods, const std::vector<std::size_t>& order) {
    std::vector<std::string> out;
    for (std::size_t i : order) out.push_back(pods[i].name + "/" + pods[i].namespace_);
    return out;
}

// The expected lists show byte order on names: 'A' sorts before 'a', so "Api-gw" comes before
// "api". Ties keep input order in both directions, so "api/a" (index 1) stays ahead of "api/c"
// (index 5) even when descending.
TEST(PodOrder, FilterThenStableSortByColumn) {
    using namespace std::chrono;
    // The three times are a month apart, and two pods have no time at all, so Age has both ties
    // and missing values to order.
    const sys_seconds old = sys_days{2024y / 1 / 1};
    const sys_seconds mid = sys_days{2024y / 2 / 1};
    const sys_seconds young = sys_days{2024y / 3 / 1};
    const std::vector<PodData> pods = {
        pod("web", "b", old),  pod("api", "a", young), pod("db", "b", std::nullopt),
        pod("Api-gw", "a", mid), pod("cache", "b", std::nullopt), pod("api", "c", mid),
    };
    struct Case {
        const char* filter;
        PodColumn column;
        bool ascending;
        std::vector<std::string> shown;
    };
    // In the Namespace descending case, c comes first, then b in input order (web, db, cache),
    // then a with api/a before Api-gw. In the Age descending case, the two pods without a time
    // (db, cache) come first, then old web, then the mid pair in input order. "API" matches
    // without regard to case and keeps three pods.
    const Case cases[] = {
        {"", PodColumn::Pod, true, {"Api-gw/a", "api/a", "api/c", "cache/b", "db/b", "web/b"}},
        {"", PodColumn::Pod, false, {"web/b", "db/b", "cache/b", "api/a", "api/c", "Api-gw/a"}},
        {"", PodColumn::Namespace, true, {"api/a", "Api-gw/a", "web/b", "db/b", "cache/b", "api/c"}},
        {"", PodColumn::Namespace, false, {"api/c", "web/b", "db/b", "cache/b", "api/a", "Api-gw/a"}},
        // Youngest first; without a creation time counts as oldest.
        {"", PodColumn::Age, true, {"api/a", "Api-gw/a", "api/c", "web/b", "db/b", "cache/b"}},
        {"", PodColumn::Age, false, {"db/b", "cache/b", "web/b", "Api-gw/a", "api/c", "api/a"}},
        {"API", PodColumn::Pod, true, {"Api-gw/a", "api/a", "api/c"}},
        {"gw", PodColumn::Age, true, {"Api-gw/a"}},
        {"none", PodColumn::Pod, true, {}},
    };
    for (const auto& c : cases) {
        // All cases share one EXPECT, so the trace names the filter, the column number and the
        // direction of a failing case.
        SCOPED_TRACE(std::string(c.filter) + " column " + std::to_string(int(c.column)) + (c.ascending ? " asc" : " desc"));
        EXPECT_EQ(names(pods, visible_pod_order(pods, c.filter, c.column, c.ascending)), c.shown);
    }
}

// Pods in two namespaces behind the fake API server; the view starts with
// context "alpha" and the All namespace selected, as the namespace list
// leaves it.
struct Fixture {
    // Members are built in order and destroyed in reverse, so the view goes before ctx, ui and the
    // fake server it talks to, and the env vars are restored before the temp dir goes.
    TempDir dir;
    FakeKubeServer kube;
    // KUBECONFIG points at a file the constructor writes later; the file only has to exist by the
    // time set_kube_ctx runs.
    ScopedEnv kubeconfig{"KUBECONFIG", dir.file("config")};
    // Both spellings of the proxy variable are given no value for the fixture's life, which keeps
    // a proxy in the surrounding environment out of the requests to the fake server.
    ScopedEnv proxy1{"HTTPS_PROXY", std::nullopt};
    ScopedEnv proxy2{"https_proxy", std::nullopt};
    HeadlessImGui ui;
    // The KubeSvc here is created for real and is given the kubeconfig written below.
    AppCtx ctx{std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create()};
    std::unique_ptr<PodListView> view;
    // Subscribed after the view exists; it catches what the view publishes, such as
    // LoadSelectedPods.
    std::optional<Subscription> spy;
    // Width of the host window; the sort glyph test narrows it to 396.
    float host_width = 600.0f;

    // Look and theme only matter to the raster tests; the display is 1600 by 800.
    explicit Fixture(HeadlessImGui::Look look = HeadlessImGui::Look::Default, PelnoraTheme theme = PelnoraTheme::Light)
        : ui({1600, 800}, look, theme) {
        // Both kubeconfig contexts use the token "tok", which the fake server accepts as alice.
        kube.add_token("tok", "alice");
        kube.set_namespaces({"default", "kube-system"});
        kube.add_pod({.name = "web-1", .namespace_ = "default", .containers = {"app"},
                      .creation_timestamp = "2024-01-02T03:04:05Z"});
        kube.add_pod({.name = "api-2", .namespace_ = "default", .containers = {"app"}, .phase = "Pending",
                      .creation_timestamp = "2024-03-01T00:00:00Z"});
        // db-0 has no creation time, and API-gw is the only upper-case name and the only pod in
        // kube-system; the filter and Age cases rely on these.
        kube.add_pod({.name = "db-0", .namespace_ = "default", .containers = {"db"}, .phase = "Succeeded",
                      .creation_timestamp = std::nullopt});
        kube.add_pod({.name = "API-gw", .namespace_ = "kube-system", .containers = {"gw"}, .phase = "Failed",
                      .creation_timestamp = "2024-02-01T00:00:00Z"});
        // alpha and beta point at the same server with the same token, so a context switch changes
        // only the context name, not the data.
        write_kubeconfig(dir.file("config"),
                         {{.name = "alpha", .server = kube.url(), .ca_pem = kube.ca_pem(), .token = "tok"},
                          {.name = "beta", .server = kube.url(), .ca_pem = kube.ca_pem(), .token = "tok"}});
        // The view exists before the subscription and before a context is chosen; set_kube_ctx
        // comes last, after the kubeconfig is on disk.
        view = std::make_unique<PodListView>(ctx);
        spy = ctx.subscribe_updates();
        ctx.set_kube_ctx("alpha");
    }

    // Sets the selection and then publishes NamespacesSelected, as the namespace list does.
    void select_namespaces(std::vector<NamespaceData> ns) {
        ctx.selected_namespaces = std::move(ns);
        ctx.publish(AppMsg::NamespacesSelected{});
        spy->poll();
    }

    void draw() {
        // The host window is host_width wide and 600 high; every sweep stays inside it.
        host_window::in_host({host_width, 600}, [this] { view->show(ctx); });
    }
    std::function<void()> drawer() {
        return [this] { draw(); };
    }
    void frame() { ui.frame(drawer()); }

    // Frames until the pod request has its answer.
    bool settle() { return host_window::settle(ui, drawer(), [this] { return view->pods && view->pods->is_ready(); }); }

    // Drains every queued message and keeps only the LoadSelectedPods payloads; the rest are
    // dropped, so a later call sees only newer messages.
    std::vector<std::shared_ptr<const LoadPodsData>> loads() {
        std::vector<std::shared_ptr<const LoadPodsData>> out;
        while (auto m = spy->poll())
            if (const auto* l = m->get<AppMsg::LoadSelectedPods>()) out.push_back(l->data);
        return out;
    }

    // Widgets narrower than `min_length` along the line (dividers) are left out.
    std::vector<ImVec2> sweep(ImVec2 from, ImVec2 to, float step = 2.0f, float min_length = 0.0f) {
        // The pointer moves in step-pixel steps, a frame is drawn at each step, and the hovered
        // widgets are recorded. After that the pointer is parked off-screen and one more frame is
        // drawn, so no hover carries over to the next action.
        const auto hits = windows_test::sweep(ui, from, to, [this] { frame(); }, step);
        ui.move_mouse({-100, -100});
        frame();
        std::vector<ImVec2> out;
        // With min_length 20 the header sweep drops the narrow column dividers and leaves three
        // hits, one per header.
        for (const auto& hit : hits)
            if (hit.length() >= min_length) out.push_back(hit.centre());
        return out;
    }
    // After the click, the pointer leaves and one more frame is drawn, so the click's effects are
    // in the view state and the next sweep starts with nothing hovered.
    void click(ImVec2 at) {
        ui.click(at, drawer());
        ui.move_mouse({-100, -100});
        frame();
    }

    // Down the left edge: refresh, select all, the "Pod" header, then one
    // checkbox per shown pod.
    std::vector<ImVec2> left_column() { return sweep({16, 2}, {16, 598}); }
    // The first three hits are refresh, select all and the "Pod" header. With three hits or fewer
    // the result is empty, not an invalid iterator range.
    std::vector<ImVec2> pod_rows() {
        auto all = left_column();
        return all.size() > 3 ? std::vector<ImVec2>(all.begin() + 3, all.end()) : std::vector<ImVec2>{};
    }
    // The row of a pod by name, in the order the table shows them.
    ImVec2 row_of(const std::string& name) {
        // Rebuilds the table's order from the view's own filter and sort, then pairs the r-th row
        // hit with order[r]. A count mismatch is reported, and pairing stops at the shorter list.
        const auto& list = *view->pods_mut();
        const auto order = visible_pod_order(list, view->filter, view->sort_column, view->sort_ascending);
        const auto rows = pod_rows();
        EXPECT_EQ(rows.size(), order.size());
        for (std::size_t r = 0; r < order.size() && r < rows.size(); ++r)
            if (list[order[r]].name == name) return rows[r];
        ADD_FAILURE() << "no row for " << name;
        // The off-screen point means a click on an unknown name lands on no widget.
        return {-100, -100};
    }
    // Refresh, "Load logs", the since slider, "Load previous logs".
    std::vector<ImVec2> load_row() {
        const auto left = left_column();
        // The sweep runs across the width of the host window, at the height of the refresh button,
        // which is the first hit of the left column.
        return sweep({2, left.at(0).y}, {598, left.at(0).y});
    }
    void type_filter(const char* text) {
        const auto left = left_column();
        // The second widget row holds the select-all checkbox and the filter field. Clicking
        // row.at(1) focuses the field, and the queued characters take effect in the next frame.
        const auto row = sweep({2, left.at(1).y}, {598, left.at(1).y});  // select all, filter
        EXPECT_EQ(row.size(), 2u);
        click(row.at(1));
        ui.io().AddInputCharactersUTF8(text);
        frame();
    }
    // Reads the per-pod checked flags from the list. selection below reads the view's
    // selected_pods instead, and the tests check that the two agree.
    std::vector<std::string> checked() {
        std::vector<std::string> out;
        for (const auto& p : *view->pods_mut())
            if (p.selected) out.push_back(p.name);
        return out;
    }
    std::vector<std::string> selection() const {
        std::vector<std::string> out;
        if (view->selected_pods)
            for (const auto& p : *view->selected_pods) out.push_back(p.name);
        return out;
    }
};

TEST(PodListView, NamespacesSelectedLoadsPodsOfEverySelectedNamespace) {
    Fixture f;
    f.frame();
    // Before any namespace is selected, the view has no pod list at all.
    EXPECT_FALSE(f.view->pods);  // nothing selected yet: "No namespace selected"
    f.select_namespaces({NamespaceData::of("default"), NamespaceData::of("kube-system")});
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.view->pods_mut());
    EXPECT_EQ(f.view->pods_mut()->size(), 4u);
    EXPECT_EQ(f.pod_rows().size(), 4u);
    // Exactly one request goes out for each selected namespace.
    EXPECT_EQ(f.kube.requests_to("/api/v1/namespaces/default/pods").size(), 1u);
    EXPECT_EQ(f.kube.requests_to("/api/v1/namespaces/kube-system/pods").size(), 1u);
    EXPECT_EQ(f.view->title(), "Pods");
}

TEST(PodListView, HeaderClicksPickTheColumnThenFlipIt) {
    Fixture f;
    f.select_namespaces({NamespaceData::all()});
    ASSERT_TRUE(f.settle());
    const auto left = f.left_column();
    ASSERT_GE(left.size(), 3u);
    // The headers are swept at the height of the third left-column hit, the "Pod" header.
    auto headers = f.sweep({2, left[2].y}, {598, left[2].y}, 2.0f, 20.0f);
    ASSERT_EQ(headers.size(), 3u);  // Pod, Namespace, Age

    // A first click on a column picks it ascending, a second click on it flips it, and a click on
    // another column starts again ascending.
    f.click(headers[2]);
    EXPECT_EQ(f.view->sort_column, PodColumn::Age);
    EXPECT_TRUE(f.view->sort_ascending);
    f.click(headers[2]);
    EXPECT_EQ(f.view->sort_column, PodColumn::Age);
    EXPECT_FALSE(f.view->sort_ascending);
    f.click(headers[0]);
    EXPECT_EQ(f.view->sort_column, PodColumn::Pod);
    EXPECT_TRUE(f.view->sort_ascending);
    f.click(headers[1]);
    EXPECT_EQ(f.view->sort_column, PodColumn::Namespace);
}

TEST(PodListView, SelectAllFilterAndManualToggles) {
    Fixture f;
    f.select_namespaces({NamespaceData::all()});
    ASSERT_TRUE(f.settle());
    const auto left = f.left_column();
    f.click(left.at(1));  // select all
    EXPECT_TRUE(f.view->select_all);
    EXPECT_EQ(f.checked().size(), 4u);
    EXPECT_EQ(f.selection().size(), 4u);

    // Pods hidden by the filter lose their check.
    f.type_filter("api");
    // "api" matches without regard to case, so api-2 and API-gw keep their checks while web-1 and
    // db-0 lose theirs.
    EXPECT_EQ(f.checked(), (std::vector<std::string>{"api-2", "API-gw"}));
    EXPECT_EQ(f.selection(), (std::vector<std::string>{"api-2", "API-gw"}));

    // A hand toggle ends select-all and keeps the other checks.
    f.click(f.row_of("api-2"));
    EXPECT_FALSE(f.view->select_all);
    EXPECT_TRUE(f.view->manual_selection);
    EXPECT_EQ(f.checked(), std::vector<std::string>{"API-gw"});
    EXPECT_EQ(f.selection(), std::vector<std::string>{"API-gw"});

    // From now on a filter change re-checks nothing.
    f.view->filter = "";
    f.frame();
    EXPECT_EQ(f.checked(), std::vector<std::string>{"API-gw"});

    // Select all puts the list back under its control.
    f.click(f.left_column().at(1));
    EXPECT_FALSE(f.view->manual_selection);
    EXPECT_EQ(f.checked().size(), 4u);
}

TEST(PodListView, LoadButtonsPublishTheCheckedPodsThenClearTheSelection) {
    // Each button gets a fresh Fixture, so nothing from the first pass carries into the second.
    for (const bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "Load previous logs" : "Load logs");
        Fixture f;
        f.select_namespaces({NamespaceData::all()});
        ASSERT_TRUE(f.settle());
        f.click(f.row_of("web-1"));
        f.click(f.row_of("db-0"));
        ASSERT_EQ(f.selection(), (std::vector<std::string>{"web-1", "db-0"}));

        const auto row = f.load_row();
        ASSERT_EQ(row.size(), 4u);
        // Index 1 is "Load logs" and index 3 is "Load previous logs", as listed at load_row.
        f.click(row[previous ? 3 : 1]);
        const auto loads = f.loads();
        ASSERT_EQ(loads.size(), 1u);
        const LoadPodsData& d = *loads[0];
        ASSERT_EQ(d.pods.size(), 2u);
        EXPECT_EQ(d.pods[0].name, "web-1");
        EXPECT_EQ(d.pods[1].name, "db-0");
        EXPECT_EQ(d.pods[0].containers, std::vector<std::string>{"app"});
        // 1800 seconds, thirty minutes, is the since value nobody has touched.
        EXPECT_EQ(d.since_seconds, 1800);
        EXPECT_EQ(d.kube_context, "alpha");
        EXPECT_EQ(d.load_previous_logs, previous);
        EXPECT_FALSE(f.view->load_previous_logs);  // only in the frame of the click

        EXPECT_TRUE(f.checked().empty());
        EXPECT_FALSE(f.view->selected_pods);
        // The load group is disabled now.
        f.click(row[1]);
        f.click(row[3]);
        EXPECT_TRUE(f.loads().empty());
    }
}

TEST(PodListView, ContextChangeDropsTheSelectionOfTheOldContext) {
    Fixture f;
    f.select_namespaces({NamespaceData::all()});
    ASSERT_TRUE(f.settle());
    f.click(f.left_column().at(1));  // select all
    ASSERT_EQ(f.selection().size(), 4u);

    // Switching to beta and clearing the namespaces, as the selector does, must empty the
    // selection, select-all and every check; a load click then publishes nothing.
    f.ctx.set_kube_ctx("beta");
    f.ctx.selected_namespaces.reset();  // as the selector does
    f.frame();
    EXPECT_FALSE(f.view->selected_pods);
    EXPECT_FALSE(f.view->select_all);
    EXPECT_TRUE(f.checked().empty());
    f.click(f.load_row().at(1));
    EXPECT_TRUE(f.loads().empty());
}

TEST(PodListView, FailedRequestShowsTheErrorUntilRefresh) {
    LogCapture logs;
    Fixture f;
    // Only the default namespace's pod list answers with status 500.
    f.kube.set_reply("/api/v1/namespaces/default/pods", 500,
                     FakeKubeServer::status_json(500, "InternalError", "etcd down"));
    f.select_namespaces({NamespaceData::of("default")});
    ASSERT_TRUE(f.settle());
    // The extra frames show that the error is logged once, not once per frame.
    f.ui.frames(3, f.drawer());
    EXPECT_EQ(f.view->error, "Failed to load pods");
    EXPECT_EQ(logs.count("Failed to load pods: "), 1u);
    for (const auto& r : logs.records())
        if (r.message.starts_with("Failed to load pods")) {
            EXPECT_EQ(r.level, "ERROR");
            EXPECT_EQ(r.target, "pelnora::pod_list_view");
        }
    // The failure shows in the panel only, not as a toast.
    EXPECT_TRUE(f.ctx.toasts.items().empty());

    // A later successful request stays hidden behind the error...
    f.kube.clear_reply("/api/v1/namespaces/default/pods");
    // The reply is cleared and this request succeeds, yet the old error stays and no rows are
    // drawn.
    f.select_namespaces({NamespaceData::of("default")});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.view->error, "Failed to load pods");
    EXPECT_TRUE(f.pod_rows().empty());
    // ...until Refresh clears it.
    f.click(f.load_row().at(0));
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(f.view->error);
    // The default namespace holds web-1, api-2 and db-0.
    EXPECT_EQ(f.pod_rows().size(), 3u);
}

TEST(PodListView, SinceValueCanBeTyped) {
    struct Case {
        const char* text;
        std::int64_t seconds;
    };
    // "1d 2h 3m" is 86400 + 7200 + 180 = 93780, and "90m" is 5400. "garbage" is expected to give
    // 60. "45d" is expected as 2678400, which is 31 days, not 45 × 86400 = 3888000.
    const Case cases[] = {{"1d 2h 3m", 93780}, {"90m", 5400}, {"garbage", 60}, {"45d", 2678400}};
    Fixture f;
    f.select_namespaces({NamespaceData::all()});
    ASSERT_TRUE(f.settle());
    // The load group, the slider included, needs at least one checked pod.
    f.click(f.row_of("web-1"));  // enables the load group
    const ImVec2 slider = f.load_row().at(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        f.ui.move_mouse(slider);
        // Ctrl is held through a press and release on the slider to open its text entry, then let
        // go before the characters are typed.
        f.ui.io().KeyCtrl = true;
        f.frame();
        f.ui.mouse_down();
        f.frame();
        f.ui.mouse_up();
        f.frame();
        f.ui.io().KeyCtrl = false;
        f.frame();
        f.ui.io().AddInputCharactersUTF8(c.text);
        f.frame();
        // (300, 590) is near the bottom of the host, away from every widget; clicking there ends
        // the entry and keeps the typed value.
        f.click({300, 590});  // anywhere else ends the typing
        EXPECT_EQ(f.view->since_seconds, c.seconds);
    }
}

// The since value is drawn in the selection's white over the blue fill and
// its handle, and in the text colour beside them: readable on both.
TEST(PodListViewLook, SinceValueReadsOverTheFillAndBesideIt) {
    for (const PelnoraTheme theme : {PelnoraTheme::Light, PelnoraTheme::Dark}) {
        const char* name = theme == PelnoraTheme::Light ? "light" : "dark";
        SCOPED_TRACE(name);
        Fixture f(HeadlessImGui::Look::App, theme);
        f.select_namespaces({NamespaceData::all()});
        ASSERT_TRUE(f.settle());
        f.click(f.row_of("web-1"));  // enables the load group
        const ImVec2 slider = f.load_row().at(2);
        // Half way, with a long value: the fill ends under its middle.
        f.view->since_seconds = 1339140;  // 15d 11h 59m
        f.frame();
        const raster::Image img = raster::render_last_frame();
        img.save_if_asked(std::string("since_slider_") + name);

        // The fill: the longest run of the selection blue on the rows above the text.
        const Color32 blue = Color32::from_rgb(0, 71, 128);
        int fill_begin = 0, fill_end = 0, run_row = 0;
        // Scans the four pixel rows from slider.y - 9 to slider.y - 6, above the text. x runs one
        // past the last column, so a run that reaches the right edge still closes, and the longest
        // run is kept together with its row.
        for (int y = int(slider.y) - 9; y < int(slider.y) - 5; ++y)
            for (int x = 0, start = -1; x <= img.width; ++x) {
                const bool in = x < img.width && img.at(x, y) == blue;
                if (in && start < 0) start = x;
                if (!in && start >= 0) {
                    if (x - start > fill_end - fill_begin) fill_begin = start, fill_end = x, run_row = y;
                    start = -1;
                }
            }
        // A run over 50 pixels confirms that the fill was found at all.
        ASSERT_GT(fill_end - fill_begin, 50);
        // The slider's frame goes on past the fill in one colour.
        const Color32 frame = img.at(fill_end + 1, run_row);
        int frame_end = fill_end;
        while (frame_end < img.width && img.at(frame_end, run_row) == frame) ++frame_end;
        // The beside box starts half of GrabMinSize plus 2 pixels past the fill, so the pixels of
        // the handle are not counted as frame.
        const float handle = ImGui::GetStyle().GrabMinSize * 0.5f;

        // Rows slider.y - 5 to slider.y + 6 hold the text line; the over box is inset one pixel
        // from each end of the fill.
        const int y0 = int(slider.y) - 5, y1 = int(slider.y) + 6;
        const raster::PixelRect over{fill_begin + 1, y0, fill_end - 1, y1};
        const raster::PixelRect beside{fill_end + int(handle) + 2, y0, frame_end - 1, y1};
        EXPECT_EQ(raster::dominant(img, over), blue);
        EXPECT_EQ(raster::dominant(img, beside), frame);
        // The text must reach a contrast of at least 4.5 against its background on both sides.
        EXPECT_GE(raster::ink_contrast(img, over, blue), 4.5f);
        EXPECT_GE(raster::ink_contrast(img, beside, frame), 4.5f);
    }
}

// With the side panel at its default width the table scrolls sideways; the
// sort glyph of the last column is kept in the part of the cell in view.
TEST(PodListViewLook, SortGlyphOfTheLastColumnStaysInView) {
    Fixture f(HeadlessImGui::Look::App);
    f.host_width = 396;  // 400 less the panel's resize handle
    f.select_namespaces({NamespaceData::all()});
    ASSERT_TRUE(f.settle());
    const auto left = f.left_column();
    ASSERT_GE(left.size(), 3u);
    // The sweep stops 2 pixels short of the narrowed host width.
    const auto headers = f.sweep({2, left[2].y}, {f.host_width - 2, left[2].y}, 2.0f, 20.0f);
    ASSERT_EQ(headers.size(), 3u);
    f.click(headers[2]);
    ASSERT_EQ(f.view->sort_column, PodColumn::Age);
    raster::render_last_frame().save_if_asked("pod_list_sorted_by_age");

    // The test looks for this glyph, at 14 pixels, in the icon font family the test names.
    const ImFontGlyph* glyph = fonts::get(fonts::Family::Phosphor, 14.0f)->FindGlyphNoFallback(0xE03E);
    ASSERT_NE(glyph, nullptr);
    std::optional<ImVec4> quad, clip;
    const ImDrawData* dd = ImGui::GetDrawData();
    // Walks the draw data for the first vertex whose UV equals the glyph's top-left UV; every loop
    // stops once one is found.
    for (int l = 0; l < dd->CmdListsCount && !quad; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            for (unsigned i = 0; i < cmd.ElemCount && !quad; ++i) {
                // Indices resolve as VtxBuffer[VtxOffset + IdxBuffer[IdxOffset + i]].
                const ImDrawVert& v = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])];
                if (v.uv.x != glyph->U0 || v.uv.y != glyph->V0) continue;
                // The matched vertex is taken as the top-left corner, and the glyph's X and Y
                // extents give the rest of its quad; the clip rectangle comes from the same draw
                // command.
                quad = ImVec4(v.pos.x, v.pos.y, v.pos.x + glyph->X1 - glyph->X0, v.pos.y + glyph->Y1 - glyph->Y0);
                clip = cmd.ClipRect;
            }
    }
    ASSERT_TRUE(quad) << "the sort glyph is not drawn";
    // Both horizontal edges of the glyph must lie inside the clip rectangle, and its right edge
    // inside the host width.
    EXPECT_GE(quad->x, clip->x);
    EXPECT_LE(quad->z, clip->z);
    EXPECT_LE(quad->z, f.host_width);
}

// The first click of a double click moves the slider to the pointer; the
// entry then opens on the value from before that click.
TEST(PodListView, ADoubleClickOpensTheEntryOnTheOldValue) {
    Fixture f;
    f.select_namespaces({NamespaceData::all()});
    ASSERT_TRUE(f.settle());
    f.click(f.row_of("web-1"));  // enables the load group
    const ImVec2 slider = f.load_row().at(2);
    // 40 pixels from the slider's left end, the value under the pointer is far from 1800.
    f.ui.move_mouse({slider.x + 40, slider.y});  // far from 30m, near the left end
    f.frame();
    f.ui.mouse_down();
    f.frame();
    EXPECT_NE(f.view->since_seconds, 1800);  // the first press moved it
    f.ui.mouse_up();
    f.frame();
    f.ui.mouse_down();
    f.frame();
    f.ui.mouse_up();
    f.frame();
    // After the second click of the double click, the entry shows the value from before the first
    // press.
    EXPECT_EQ(f.view->since_seconds, 1800);
    f.click({300, 590});  // nothing typed: the entry closes on the old value
    EXPECT_EQ(f.view->since_seconds, 1800);
}

}  // namespace
