/*
 * Exercises the namespace list view headlessly against a fake Kubernetes API server that the
 * kubeconfig written by the fixture points at. The fixture owns the server, the environment
 * overrides, the UI and the context, and it builds the view only in make_view, so each test sets
 * config or server state first. Widgets are found by sweeping the pointer along a line and then
 * clicked at the centres it returns. Outcomes are read from the spy's messages, the context's
 * fields, the toasts and the fake server's request log. A last test checks how the side tree lays
 * out the namespace list above the pod list.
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
#include "support/fake_kube_server.h"
#include "support/kubeconfig_writer.h"
#include "platform/tiles_draw.h"
#include "ui_support/drawn_text.h"
#include "ui_support/headless.h"
#include "ui_support/host_window.h"
#include "ui_support/raster.h"
#include "ui_support/windows_test_util.h"
#include "views/app_view.h"
#include "views/namespace_list_view.h"
#include "views/side_pane.h"

namespace {

using namespace testsupport;

// A cluster behind the fake API server, named by two contexts of a fresh
// kubeconfig, and a context with a real service and a spy subscription
// taken after the view's own.
struct Fixture {
    TempDir dir;
    FakeKubeServer kube;
    // Members are built in declaration order, so dir exists before this reads its path, and the
    // constructor later writes the file that this variable names.
    ScopedEnv kubeconfig{"KUBECONFIG", dir.file("config")};
    // Both spellings of the proxy variable are unset for the fixture's lifetime, so neither can
    // send the view's HTTPS requests anywhere but the fake server.
    ScopedEnv proxy1{"HTTPS_PROXY", std::nullopt};
    ScopedEnv proxy2{"https_proxy", std::nullopt};
    HeadlessImGui ui{{1600, 800}};
    AppCtx ctx{std::make_shared<AppConfig>(AppConfig::default_config()), KubeSvc::create()};
    std::unique_ptr<NamespaceListView> view;
    std::optional<Subscription> spy;

    // Token "tok" is accepted as one user, and the four namespaces include one with a capital
    // letter. Every context gets the same server, CA and token. An empty list writes a kubeconfig
    // with no contexts.
    explicit Fixture(std::vector<std::string> contexts = {"alpha", "beta"},
                     std::optional<std::string> context_namespace = std::nullopt) {
        kube.add_token("tok", "alice");
        kube.set_namespaces({"default", "kube-system", "Kube-Public", "web"});
        std::vector<KubeContextSpec> specs;
        for (const auto& name : contexts)
            specs.push_back({.name = name, .server = kube.url(), .namespace_ = context_namespace,
                             .ca_pem = kube.ca_pem(), .token = "tok"});
        write_kubeconfig(dir.file("config"), specs);
    }

    // The view is built before the spy subscribes, so the spy's id comes after the view's.
    void make_view() {
        view = std::make_unique<NamespaceListView>(ctx);
        spy = ctx.subscribe_updates();
    }

    void draw() {
        host_window::in_host({400, 600}, [this] { view->show(ctx); });
    }
    std::function<void()> drawer() {
        return [this] { draw(); };
    }
    void frame() { ui.frame(drawer()); }

    // Frames until the namespace request has its answer.
    bool settle() {
        // Passes host_window::settle a predicate that holds only once a namespace request exists
        // and has finished.
        return host_window::settle(ui, drawer(), [this] { return view->namespaces && view->namespaces->is_ready(); });
    }

    std::vector<std::string> published() {
        std::vector<std::string> out;
        while (auto m = spy->poll()) out.push_back(m->debug_string());
        return out;
    }

    // The widgets the pointer meets along a line, in the order met, each
    // with the centre of the stretch where it reacted.
    std::vector<ImVec2> sweep(ImVec2 from, ImVec2 to, float step = 2.0f) {
        // After the sweep, the pointer is parked off-screen and one more frame is drawn, so no
        // hover state carries into the next step.
        const auto hits = windows_test::sweep(ui, from, to, [this] { frame(); }, step);
        ui.move_mouse({-100, -100});
        frame();
        std::vector<ImVec2> out;
        for (const auto& hit : hits) out.push_back(hit.centre());
        return out;
    }
    void click(ImVec2 at) {
        // Like sweep, a click parks the pointer away and draws a frame before returning.
        ui.click(at, drawer());
        ui.move_mouse({-100, -100});
        frame();
    }

    // The widgets down the left edge: combo, refresh, then one checkbox per row.
    std::vector<ImVec2> left_column() { return sweep({16, 2}, {16, 598}); }
    std::vector<ImVec2> rows() {
        // The first two hits are the context combo and refresh; with fewer than three hits there
        // are no rows, and the result is empty.
        auto all = left_column();
        return all.size() > 2 ? std::vector<ImVec2>(all.begin() + 2, all.end()) : std::vector<ImVec2>{};
    }
    std::vector<std::string> checked() const {
        std::vector<std::string> out;
        // Reads the current namespace result, so it needs a finished, successful request.
        for (const auto& e : view->namespaces->poll()->value())
            if (e.selected) out.push_back(e.name);
        return out;
    }
    std::vector<std::string> ctx_selection() const {
        std::vector<std::string> out;
        // An unset selection gives an empty list.
        if (ctx.selected_namespaces)
            for (const auto& e : *ctx.selected_namespaces) out.push_back(e.name);
        return out;
    }
};

// The first frame only reads the contexts; the second picks the first one, publishes it and starts
// the namespace request. The five entries are All plus the four namespaces.
TEST(NamespaceListView, FirstFrameReadsContextsSecondPicksTheFirstAndLoadsIt) {
    Fixture f;
    f.make_view();
    f.frame();
    ASSERT_TRUE(f.view->contexts && f.view->contexts->ok());
    EXPECT_EQ(f.view->contexts->value(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_FALSE(f.view->selected_context);
    EXPECT_TRUE(f.published().empty());

    f.frame();
    EXPECT_EQ(f.view->selected_context, "alpha");
    EXPECT_EQ(f.ctx.kube_ctx, "alpha");
    EXPECT_EQ(f.published(), std::vector<std::string>{"KubeContextSelected(\"alpha\")"});
    EXPECT_FALSE(f.ctx.config->context);  // the first pick is not saved

    ASSERT_TRUE(f.settle());
    const auto& list = f.view->namespaces->poll()->value();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[0].is_all);
    EXPECT_EQ(f.rows().size(), 5u);  // every row drawn while the filter is empty
    // Exactly one listing request is made for the automatic pick.
    EXPECT_EQ(f.kube.requests_to("/api/v1/namespaces").size(), 1u);
}

// A context saved in the config wins over the kubeconfig's first one, even though no such context
// exists there.
TEST(NamespaceListView, SavedContextIsPickedEvenWhenNotInTheKubeconfig) {
    LogCapture logs;
    Fixture f;
    f.ctx.config->context = "gone";
    f.make_view();
    f.ui.frames(2, f.drawer());
    EXPECT_EQ(f.view->selected_context, "gone");
    EXPECT_EQ(f.ctx.kube_ctx, "gone");
    EXPECT_EQ(f.published(), std::vector<std::string>{"KubeContextSelected(\"gone\")"});

    // Its request fails: one log line, one toast, then an empty table.
    ASSERT_TRUE(f.settle());
    // Extra frames give the failure time to be reported; the counts of one below show it is
    // reported once, not once per frame.
    f.ui.frames(3, f.drawer());
    EXPECT_EQ(logs.count("Failed to load namespaces: "), 1u);
    for (const auto& r : logs.records())
        if (r.message.starts_with("Failed to load namespaces")) {
            EXPECT_EQ(r.level, "ERROR");
            EXPECT_EQ(r.target, "pelnora::namespace_list_view");
        }
    ASSERT_EQ(f.ctx.toasts.items().size(), 1u);
    EXPECT_EQ(f.ctx.toasts.items()[0].text, "Failed to load namespaces");
    EXPECT_EQ(f.ctx.toasts.items()[0].kind, ToastKind::Error);
    EXPECT_EQ(f.ctx.toasts.items()[0].duration, Toasts::default_duration);
    // The failed load is stored as a successful, empty list, so the table has nothing to show.
    EXPECT_TRUE(f.view->namespaces->poll()->ok());
    EXPECT_TRUE(f.view->namespaces->poll()->value().empty());
}

TEST(NamespaceListView, NoContextToPickPublishesNothingAndDisablesRefresh) {
    struct Case {
        const char* name;
        bool missing_file;
        std::size_t toasts;
    };
    // An unreadable kubeconfig raises an error toast, while a readable one with no contexts raises
    // none.
    for (const Case c : {Case{"unreadable kubeconfig", true, 1}, Case{"no contexts", false, 0}}) {
        SCOPED_TRACE(c.name);
        Fixture f(std::vector<std::string>{});
        std::optional<ScopedEnv> missing;
        // Points KUBECONFIG at a missing file for this case only; the optional is destroyed before
        // the fixture, so the overrides are undone in reverse order.
        if (c.missing_file) missing.emplace("KUBECONFIG", f.dir.file("absent"));
        f.make_view();
        f.frame();
        if (c.missing_file) {
            ASSERT_FALSE(f.view->contexts->ok());
            EXPECT_TRUE(f.view->contexts->error().message.starts_with("Error: "));
        }
        f.ui.frames(2, f.drawer());
        ASSERT_EQ(f.ctx.toasts.items().size(), c.toasts);
        if (c.toasts) {
            const auto& t = f.ctx.toasts.items()[0];
            EXPECT_TRUE(t.text.starts_with("Error: "));
            EXPECT_EQ(t.kind, ToastKind::Error);
            EXPECT_EQ(t.duration, std::chrono::milliseconds(10000));
            EXPECT_TRUE(t.closable);
        }
        // By now the contexts result reads as ok, and no context is selected.
        EXPECT_TRUE(f.view->contexts->ok());
        EXPECT_EQ(f.view->selected_context, "");
        EXPECT_FALSE(f.ctx.kube_ctx);
        EXPECT_TRUE(f.published().empty());
        // Refresh is drawn disabled: clicking it starts nothing.
        const auto widgets = f.left_column();
        ASSERT_GE(widgets.size(), 2u);
        f.click(widgets[1]);
        EXPECT_FALSE(f.view->namespaces);
    }
}

TEST(NamespaceListView, PickingAnotherContextClearsTheSelectionAndSavesIt) {
    Fixture f;
    f.make_view();
    ASSERT_TRUE(f.settle());
    f.published();
    f.ctx.selected_namespaces = std::vector<NamespaceData>{NamespaceData::of("default")};

    // Opens the combo, takes the last active popup window, and sweeps down its left side, where
    // the two contexts appear in kubeconfig order.
    auto pick = [&](std::size_t index) {
        const auto widgets = f.left_column();
        ASSERT_FALSE(widgets.empty());
        f.click(widgets[0]);  // opens the drop-down
        ImGuiWindow* popup = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
        ASSERT_TRUE(popup);
        const ImVec2 at = popup->Pos;
        const auto entries = f.sweep({at.x + 12, at.y + 1}, {at.x + 12, at.y + popup->Size.y - 1});
        ASSERT_EQ(entries.size(), 2u);
        f.click(entries[index]);
    };

    // Picking the context already selected publishes nothing, keeps the selection and saves
    // nothing.
    pick(0);  // the current one
    EXPECT_TRUE(f.published().empty());
    EXPECT_TRUE(f.ctx.selected_namespaces);
    EXPECT_FALSE(f.ctx.config->context);

    pick(1);
    EXPECT_EQ(f.view->selected_context, "beta");
    EXPECT_EQ(f.ctx.kube_ctx, "beta");
    EXPECT_FALSE(f.ctx.selected_namespaces);
    EXPECT_EQ(f.ctx.config->context, "beta");
    EXPECT_EQ(f.published(), std::vector<std::string>{"KubeContextSelected(\"beta\")"});
    ASSERT_TRUE(f.settle());
    // The second listing request comes from the switch to "beta".
    EXPECT_EQ(f.kube.requests_to("/api/v1/namespaces").size(), 2u);
}

// The rows follow the server's order after All, as set by the fixture.
TEST(NamespaceListView, AllAndNamedNamespacesExcludeEachOther) {
    Fixture f;
    f.make_view();
    ASSERT_TRUE(f.settle());
    f.published();
    auto rows = f.rows();
    ASSERT_EQ(rows.size(), 5u);  // All, default, kube-system, Kube-Public, web

    f.click(rows[1]);
    f.click(rows[2]);
    EXPECT_EQ(f.checked(), (std::vector<std::string>{"default", "kube-system"}));
    EXPECT_EQ(f.ctx_selection(), (std::vector<std::string>{"default", "kube-system"}));
    EXPECT_EQ(f.published(), (std::vector<std::string>{"NamespacesSelected", "NamespacesSelected"}));

    // Checking All drops the named namespaces from both the view and the context.
    f.click(rows[0]);
    EXPECT_EQ(f.checked(), std::vector<std::string>{"All"});
    EXPECT_EQ(f.ctx_selection(), std::vector<std::string>{"All"});
    ASSERT_TRUE(f.ctx.selected_namespaces);
    EXPECT_TRUE((*f.ctx.selected_namespaces)[0].is_all);

    f.click(rows[1]);
    EXPECT_EQ(f.checked(), std::vector<std::string>{"default"});

    // Unchecking the last row: no selection, still published.
    f.published();
    // Unchecking the only checked row leaves no selection at all rather than an empty one.
    f.click(rows[1]);
    EXPECT_TRUE(f.checked().empty());
    EXPECT_FALSE(f.ctx.selected_namespaces);
    EXPECT_FALSE(f.view->selected_namespaces);
    EXPECT_EQ(f.published(), std::vector<std::string>{"NamespacesSelected"});
}

TEST(NamespaceListView, FilterHidesRowsButKeepsTheirChecks) {
    Fixture f;
    f.make_view();
    ASSERT_TRUE(f.settle());
    f.click(f.rows()[1]);  // default
    ASSERT_EQ(f.ctx_selection(), std::vector<std::string>{"default"});

    const auto toolbar = f.left_column();
    ASSERT_GE(toolbar.size(), 2u);
    // A horizontal sweep at refresh's height meets refresh and then the filter box; clicking the
    // box focuses it so the typed characters land there.
    const auto row = f.sweep({4, toolbar[1].y}, {396, toolbar[1].y});
    ASSERT_EQ(row.size(), 2u);  // refresh, filter
    f.click(row[1]);
    f.ui.io().AddInputCharactersUTF8("kube");
    f.frame();
    EXPECT_EQ(f.view->filter, "kube");

    const auto rows = f.rows();
    ASSERT_EQ(rows.size(), 2u);  // kube-system, Kube-Public; no All, no default
    // Checking kube-system adds to the hidden "default" instead of replacing it.
    f.click(rows[0]);
    EXPECT_EQ(f.checked(), (std::vector<std::string>{"default", "kube-system"}));
    EXPECT_EQ(f.ctx_selection(), (std::vector<std::string>{"default", "kube-system"}));
}

TEST(NamespaceListView, ForbiddenListingShowsTheContextsOwnNamespace) {
    // A single context whose own namespace is team-a, with the listing endpoint forbidden, so the
    // view falls back to that namespace without a toast.
    Fixture f({"alpha"}, "team-a");
    f.kube.forbid("/api/v1/namespaces");
    f.make_view();
    ASSERT_TRUE(f.settle());
    const auto& list = f.view->namespaces->poll()->value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], NamespaceData::of("team-a"));
    EXPECT_EQ(f.rows().size(), 1u);
    EXPECT_TRUE(f.ctx.toasts.items().empty());
}

// Closing the view removes its subscription from the context.
TEST(NamespaceListView, TitleAndUnsubscribe) {
    Fixture f;
    f.make_view();
    EXPECT_EQ(f.view->title(), "Context");
    const auto id = f.view->subscription.id;
    EXPECT_TRUE(f.ctx.subscribers.count(id));
    f.view->on_close(f.ctx);
    EXPECT_FALSE(f.ctx.subscribers.count(id));
}

TEST(SideTree, NamespaceListAbovePodListInOneThirdOfTheHeight) {
    TempDir dir;
    ScopedEnv kubeconfig{"KUBECONFIG", dir.file("absent")};
    HeadlessImGui ui{{1600, 800}};
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr);
    // The application subscribes first; the tree then takes ids 2 and 3, so the next id handed out
    // is 4.
    Subscription app = ctx.subscribe_updates();  // the application's own, id 1
    tiles::Tree<SidePane> tree = make_side_tree(ctx);
    EXPECT_EQ(tree.id(), "sidebar");
    EXPECT_TRUE(ctx.subscribers.count(2) && ctx.subscribers.count(3));
    EXPECT_EQ(ctx.subscribe_updates().id, 4u);

    ASSERT_TRUE(tree.root);
    const tiles::Container* root = tree.tiles.get_container(*tree.root);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->kind, tiles::ContainerKind::Vertical);
    ASSERT_EQ(root->children.size(), 2u);
    const auto top = root->children[0], bottom = root->children[1];
    // Returns a drawer for whichever tree it is given, in a fixed 400 by 604 window, so both
    // layouts are drawn the same way.
    auto nav = [&](tiles::Tree<SidePane>& shown) {
        return [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 604});
            ImGui::Begin("nav", nullptr, ImGuiWindowFlags_NoDecoration);
            show_side_tree(shown, ctx);
            ImGui::End();
        };
    };
    ui.frames(2, nav(tree));
    const auto a = tree.tile_rect(top), b = tree.tile_rect(bottom);
    ASSERT_TRUE(a && b);
    EXPECT_LT(a->Max.y, b->Min.y);
    // The bottom tile is twice as tall as the top, so the namespace list gets one third of the
    // height.
    EXPECT_NEAR(b->GetHeight() / a->GetHeight(), 2.0f, 0.01f);
    ASSERT_EQ(ctx.toasts.items().size(), 1u);  // the unreadable kubeconfig

    // Put in one tab container, the panes' tabs carry their views' titles,
    // the active one on the selection blue, the other on the bar alone.
    tree.tiles.get_container(*tree.root)->children.clear();
    // The vertical container is emptied first, so each pane then belongs only to the new tab tile
    // that becomes the root.
    tree.root = tree.tiles.insert_tab_tile({top, bottom});
    ui.frames(2, nav(tree));
    const auto lines = drawn_text::lines(drawn_text::glyphs());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "ContextPods");  // the bar, the first line from the top; spaces are not drawn
    const auto active = tree.tab_rect(top), other = tree.tab_rect(bottom);
    ASSERT_TRUE(active && other);
    const raster::Image shot = raster::render_last_frame();
    // Samples the pixel 2 in from a tab's top-left corner, clear of its edge and text.
    auto corner = [&](const ImRect& r) { return shot.at(int(r.Min.x) + 2, int(r.Min.y) + 2); };
    EXPECT_EQ(corner(*active), Color32::from_rgb(0, 71, 128));
    EXPECT_NE(corner(*other), Color32::from_rgb(0, 71, 128));
    // A pixel 4 to the right of the inactive tab lies on the bar itself, so an equal colour means
    // the tab draws no fill of its own.
    EXPECT_EQ(corner(*other), shot.at(int(other->Max.x) + 4, int(other->Min.y) + 2));  // the bar's own fill
}

}  // namespace
