// Every window, popup, menu and combo of the program, opened once in drawn
// frames of the application object with ImGui's asserts on: a style, id or
// disabled scope that outlives the ImGui scope it was opened in fails here
// (as the selection colour of the fallback combo did). Each entry that does
// not end the program is clicked.
#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app_frames.h"
#include "base/utf8.h"
#include "components/log_data_table.h"
#include "services/load_pods_data.h"
#include "support/fake_kube_server.h"
#include "support/https_server.h"
#include "support/kubeconfig_writer.h"
#include "ui_support/column_sets.h"
#include "ui_support/log_tabs.h"
#include "ui_support/log_view_parts.h"
#include "ui_support/windows_test_util.h"
#include "views/log_view_wrapper.h"

namespace {

using namespace testsupport;

// A widget found under the pointer, and a point on it.
struct Item {
    ImGuiID id = 0;
    ImVec2 at;
};

std::string glyph(char32_t c) { return utf8::encode(c); }


class EveryWidget : public app_test::AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        kube.add_token("tok", "alice");
        kube.set_namespaces({"default"});
        kube.add_pod({.name = "web-1", .namespace_ = "default", .containers = {"app"}});
        kube.set_log("default", "web-1", "app",
                     {.lines = {"2024-05-01T10:00:01.000000000Z ERROR request failed here",
                                "2024-05-01T10:00:02.000000000Z INFO all fine",
                                "2024-05-01T10:01:03.000000000Z WARN slow warn reply"},
                      .keep_open = true});
        write_kubeconfig(tmp.file("config"),
                         {{.name = "alpha", .server = kube.url(), .ca_pem = kube.ca_pem(), .token = "tok"},
                          {.name = "beta", .server = kube.url(), .ca_pem = kube.ca_pem(), .token = "tok"}});
        std::ofstream(tmp.file("app.log")) << "ERROR disk sda failed on write now\nINFO service started on port 80\n"
                                               "WARN warn low memory for cache\n";
        AppConfig stored = AppConfig::default_config();
        stored.custom_column_config.emplace();
        (*stored.custom_column_config)["k1"] = test_sets::levels();  // the chooser offers it
        storage_->set("config", stored.serialize().value());
        update_service = updates.url();
    }

    void frame() { (void)run(); }
    // Frames until `done` holds; the services work on their own threads.
    bool until(const std::function<bool()>& done, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    static ImGuiWindow* active_window(std::string_view part) { return log_view_parts::active_window(part); }
    static ImGuiWindow* top_popup() {
        auto& stack = GImGui->OpenPopupStack;
        return stack.Size > 0 ? stack.back().Window : nullptr;
    }

    // The widgets under a line from `a` to `b`, in order, each with the
    // first point where it reacted.
    std::vector<Item> sweep(ImVec2 a, ImVec2 b, float step = 3.0f) {
        std::vector<Item> out;
        for (const auto& hit : windows_test::sweep(ui, a, b, [this] { frame(); }, step)) out.push_back({hit.id, hit.first});
        return out;
    }
    static const Item* find(const std::vector<Item>& items, ImGuiID id) {
        for (const Item& i : items)
            if (i.id == id) return &i;
        return nullptr;
    }
    void click_at(ImVec2 p, int button = 0) {
        ui.move_mouse(p);
        frame();
        ui.mouse_down(button);
        frame();
        ui.mouse_up(button);
        frame();
        frame();
    }
    // A click on the empty end of the menu bar closes every popup.
    void close_popups() {
        click_at({ui.io().DisplaySize.x - 10, 4});
        ASSERT_EQ(GImGui->OpenPopupStack.Size, 0);
    }
    // The entries of the innermost open popup, top to bottom, along x = left + dx.
    std::vector<Item> popup_entries(float dx = 12.0f) {
        ImGuiWindow* p = top_popup();
        if (!p) return {};
        const ImVec2 pos = p->Pos, size = p->Size;
        return sweep({pos.x + dx, pos.y + 2}, {pos.x + dx, pos.y + size.y - 2}, 2.0f);
    }

    // A point on the widget `id` of `window`, found along a few vertical lines.
    std::optional<ImVec2> locate(ImGuiWindow* window, ImGuiID id, std::initializer_list<float> xs = {20, 0.5f, -30}) {
        const ImVec2 pos = window->Pos, size = window->Size;
        for (float x : xs) {
            const float at = x < 0 ? pos.x + size.x + x : x < 1 ? pos.x + size.x * x : pos.x + x;
            const auto items = sweep({at, pos.y + 2}, {at, pos.y + size.y - 2});
            if (const Item* it = find(items, id)) return it->at;
        }
        return std::nullopt;
    }
    // The widgets of a window's first row, left to right.
    std::vector<Item> first_row(ImGuiWindow* w) {
        const float y = w->Pos.y + w->TitleBarHeight() + ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() * 0.5f;
        return sweep({w->Pos.x + 2, y}, {w->Pos.x + w->Size.x - 2, y});
    }
    bool click_in(ImGuiWindow* window, const char* label, int button = 0) {
        const auto at = locate(window, ImHashStr(label, 0, window->ID));
        if (!at) return false;
        click_at(*at, button);
        return true;
    }
    // One frame in which the window `part` of its name is moved to the top
    // and made `size` large, so that all of it is on the screen.
    void place(std::string_view part, ImVec2 size) {
        platform::Frame f;
        ui.frame([&] {
            app->update(f);
            if (ImGuiWindow* w = active_window(part)) {
                ImGui::SetWindowPos(w, {w->Pos.x, 20});
                ImGui::SetWindowSize(w, size);
            }
        });
        frame();
    }

    // One frame in which the window `part` of its name scrolls to its end.
    void scroll_to_end(std::string_view part) {
        platform::Frame f;
        ui.frame([&] {
            app->update(f);
            if (ImGuiWindow* w = active_window(part)) ImGui::SetScrollY(w, w->ScrollMax.y);
        });
        frame();
    }

    // The tabs' views.
    std::vector<LogViewWrapper*> tabs() {
        std::vector<LogViewWrapper*> out;
        for (auto& [id, tile] : app->log_main_view.tree.tiles)
            if (LogPane* p = tile.pane())
                if (auto* w = dynamic_cast<LogViewWrapper*>(p->view.get())) out.push_back(w);
        return out;
    }
    LogView* shown_view() {
        ImGuiWindow* pane = log_pane();
        for (LogViewWrapper* w : tabs())
            if (pane && w->log_view) return w->log_view.get();
        return nullptr;
    }
    // The pane window the shown log view draws into.
    static ImGuiWindow* log_pane() { return log_view_parts::pane(); }
    // Toolbar widgets, left to right.
    std::vector<Item> toolbar() {
        ImGuiWindow* chips = log_view_parts::chips();
        if (!chips) return {};
        const float y = log_view_parts::toolbar_y();
        return sweep({chips->ParentWindow->Pos.x + 2, y}, {chips->Pos.x - 2, y});
    }
    static ImGuiID toolbar_button(char32_t c) { return log_view_parts::toolbar_button(log_pane(), c); }
    static ImGuiID toolbar_toggle(const char* hover) { return log_view_parts::toolbar_toggle(log_pane(), hover); }
    bool click_toolbar(ImGuiID id) {
        const auto items = toolbar();
        const Item* it = find(items, id);
        if (!it) return false;
        click_at(it->at);
        return true;
    }
    // The main table of the shown view, and the middle of row `row` of its
    // last column (a text cell), counted from its first visible row.
    static ImGuiWindow* table_window() { return log_view_parts::table_window(log_pane()); }
    static ImVec2 content_cell(int row) { return log_view_parts::cell(table_window(), row); }

    TempDir tmp;
    ScopedEnv kubeconfig{"KUBECONFIG", tmp.file("config")};
    ScopedEnv proxy1{"HTTPS_PROXY", std::nullopt};
    ScopedEnv proxy2{"https_proxy", std::nullopt};
    // No display: native dialogs cannot open and count as cancelled.
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    FakeKubeServer kube;
    HttpsServer updates{{.tls = false}, [](const HttpServerRequest&, ResponseWriter& w) {
                            w.send(200, R"({"current":"99.0.0","msg":"A new version"})");
                        }};
};

TEST_F(EveryWidget, OpensEveryWindowPopupMenuAndComboOnce) {
    start(true, {tmp.file("app.log")});
    ASSERT_TRUE(until([&] { return active_window("New version available") && tabs().size() == 1 &&
                                   row_count(*tabs()[0]->log_view) == 3; }));

    // The menu bar: every entry but Exit.
    ASSERT_TRUE(open_menu("File"));
    ASSERT_TRUE(menu_entry("Open file"));  // no display: no dialog
    ASSERT_TRUE(open_menu("View"));
    ASSERT_TRUE(menu_entry("Zoom in"));
    ASSERT_TRUE(menu_entry("Zoom out"));  // the zoom entries keep the menu open
    ASSERT_TRUE(menu_entry("Sidebar"));
    ASSERT_TRUE(until([&] { return app->nav_openness == 0.0f; }));
    ASSERT_TRUE(open_menu("View"));
    ASSERT_TRUE(menu_entry("Sidebar"));
    ASSERT_TRUE(until([&] { return app->nav_openness == 1.0f; }));
    for (const char* theme : {"Dark", "Light"}) {
        ASSERT_TRUE(open_menu("View"));
        ASSERT_TRUE(menu_entry("Theme", false));
        ASSERT_TRUE(menu_entry(theme));
        frame();
    }
    ASSERT_TRUE(open_menu("Help"));
    ASSERT_TRUE(menu_entry("About"));
    ASSERT_TRUE(until([&] { return active_window("About") != nullptr; }));
    ASSERT_TRUE(open_menu("Help"));
    ASSERT_TRUE(menu_entry("Settings"));
    auto draw = [&] {
        platform::Frame f;
        app->update(f);
    };
    ASSERT_TRUE(windows_test::click(ui, "Settings", {"Save"}, draw));
    ASSERT_TRUE(open_menu("Help"));
    ASSERT_TRUE(menu_entry("Settings"));
    ASSERT_TRUE(windows_test::click(ui, "Settings", {"Close"}, draw));
    ASSERT_TRUE(windows_test::click(ui, "About", {"#CLOSE"}, draw));
    ASSERT_TRUE(windows_test::click(ui, "New version available", {"Remind me later"}, draw));
    EXPECT_FALSE(active_window("New version available"));

    // The side panel's context combo: each entry in turn.
    ImGuiWindow* nav = active_window("nav");
    ASSERT_NE(nav, nullptr);
    for (const char* context : {"beta", "alpha"}) {
        SCOPED_TRACE(context);
        const auto top = sweep({nav->Pos.x + 60, nav->Pos.y + 2}, {nav->Pos.x + 60, nav->Pos.y + 40}, 2.0f);
        ASSERT_FALSE(top.empty());
        click_at(top.front().at);  // the combo comes first
        ImGuiWindow* combo = top_popup();
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(std::string_view(combo->Name).substr(0, 8), "##Combo_");
        const auto entries = popup_entries();
        ASSERT_EQ(entries.size(), 2u);
        click_at(entries[std::string_view(context) == "beta" ? 1 : 0].at);
        frame();
        EXPECT_EQ(app->app_ctx.kube_ctx, std::optional<std::string>(context));
    }

    // The file tab.
    LogView* file_view = tabs()[0]->log_view.get();
    ASSERT_TRUE(until([&] { return log_pane() != nullptr; }));

    // The column chooser: a column ticked off and on, then the stored set
    // applied and opened for editing from its submenu.
    const ImGuiID chooser = toolbar_button(0xE270);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(click_toolbar(chooser));
        ImGuiWindow* popup = top_popup();
        ASSERT_NE(popup, nullptr);
        const float y = popup->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() * 0.5f;
        const auto boxes = sweep({popup->Pos.x + 2, y}, {popup->Pos.x + 60, y});  // the first row
        ASSERT_GE(boxes.size(), 2u);
        click_at(boxes[1].at);  // the first row's checkbox: applies at once
        close_popups();
    }
    EXPECT_TRUE(file_view->columns()[0].visible);  // ticked twice
    for (const char* action : {"Apply column set", "Edit"}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(click_toolbar(chooser));
        const auto rows = popup_entries();
        ASSERT_FALSE(rows.empty());
        ui.move_mouse(rows.back().at);  // "Custom columns" opens its submenu
        ASSERT_TRUE(until([&] { return GImGui->OpenPopupStack.Size == 2; }, 5));
        ImGuiWindow* sub = top_popup();
        const auto buttons = sweep({sub->Pos.x + 4, sub->Pos.y + sub->Size.y * 0.5f},
                                   {sub->Pos.x + sub->Size.x - 4, sub->Pos.y + sub->Size.y * 0.5f});
        ASSERT_EQ(buttons.size(), 2u);  // the edit icon, then the set's name
        click_at(buttons[std::string_view(action) == "Edit" ? 0 : 1].at);
        frame();
    }
    ASSERT_TRUE(file_view->column_editor().open);
    EXPECT_EQ(file_view->column_editor().set_key, std::optional<std::string>("k1"));
    EXPECT_EQ(file_view->columns().back().name, "msg");  // the set was applied

    // The editor on the stored set: its drag list, its combo, Apply.
    const ExtractCustomColumnsView& editor = file_view->column_editor();
    place("###custom_columns_", {800, 770});
    ImGuiWindow* ed = active_window("###custom_columns_");
    ASSERT_NE(ed, nullptr);
    const ImGuiID list_id = ImHashStr("custom_col_dnd", 0, ed->ID);
    auto handle_of = [&](std::size_t i) {
        const ImGuiID row = ImHashStr(editor.config.column_data[i].id.to_string().c_str(), 0, list_id);
        return ImHashStr(glyph(0xEAE2).c_str(), 0, row);
    };
    const std::string first_name = editor.config.column_data[1].name;
    const auto from = locate(ed, handle_of(1), {14}), to = locate(ed, handle_of(3), {14});
    ASSERT_TRUE(from && to);
    ui.move_mouse(*from);
    frame();
    ui.mouse_down();
    frame();
    for (int i = 1; i <= 5; ++i) {
        ui.move_mouse({from->x, from->y + (to->y - from->y) * float(i) / 5.0f});
        frame();
    }
    ui.mouse_up();
    frame();
    frame();
    EXPECT_EQ(editor.config.column_data[3].name, first_name);
    ASSERT_TRUE(click_in(ed, "##fallback"));
    const auto fallbacks = popup_entries();
    ASSERT_FALSE(fallbacks.empty());
    click_at(fallbacks.back().at);  // msg
    ASSERT_TRUE(click_in(ed, "Apply"));
    EXPECT_FALSE(editor.open);

    // The facet pane, once the worker counted the set's facet column: a
    // value ticked, then its column cleared.
    // (every line counted again: the worker recounts after each applied set)
    ASSERT_TRUE(until([&] {
        auto svc = file_view->stream()->search_svc->read();
        auto counts = svc->facets.read();
        const auto it = counts->columns.find("level");
        std::uint32_t lines = 0;
        if (it != counts->columns.end())
            for (const auto& [value, n] : it->second) lines += n;
        return lines == 3;
    }));
    ASSERT_TRUE(click_toolbar(toolbar_toggle("Facet view")));
    ASSERT_TRUE(until([&] { return active_window("##facets") != nullptr; }, 5));
    ImGuiWindow* facets = active_window("##facets");
    FacetView& facet_view = *tabs()[0]->facet_view;
    const float value_x = facets->Pos.x + 12.0f;  // on the value column's boxes, at its left edge
    const auto cells = sweep({value_x, facets->Pos.y + 2}, {value_x, facets->Pos.y + 120});
    ASSERT_GE(cells.size(), 2u);  // the header's sort button, then the values' checkboxes
    click_at(cells[1].at);
    EXPECT_EQ(facet_view.facet_filters.total, 1);
    ASSERT_TRUE(until([&] { return file_view->stream()->search_svc->read()->filters_active; }));
    const auto header = sweep({facets->Pos.x + 2, cells[0].at.y}, {facets->Pos.x + 40, cells[0].at.y});
    ASSERT_FALSE(header.empty());
    click_at(header.front().at);  // "Clear active filters"
    EXPECT_EQ(facet_view.facet_filters.total, 0);
    ASSERT_TRUE(until([&] { return !file_view->stream()->search_svc->read()->filters_active; }));

    // The saved-searches popup: a row's Search, Edit (twice: edit, save) and
    // default toggle (twice); then the last row's delete.
    const ImGuiID saved_searches = toolbar_button(0xE30C);
    const std::size_t saved_before = app->app_ctx.config->saved_searches.size();
    for (int button : {0, 1, 1, 2, 2, 3}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(click_toolbar(saved_searches));
        ImGuiWindow* popup = top_popup();
        ASSERT_NE(popup, nullptr);
        // The filter box, then the rows by their delete buttons at the right edge.
        auto deletes = popup_entries(popup->Size.x - 16);
        ASSERT_EQ(deletes.size(), app->app_ctx.config->saved_searches.size() + 1);
        deletes.erase(deletes.begin());
        const float y = (button == 3 ? deletes.back() : deletes.front()).at.y;
        // Search, Edit, default, delete at the row's end (an edited row's name box before them).
        const auto row = sweep({popup->Pos.x + popup->Size.x * 0.5f, y}, {popup->Pos.x + popup->Size.x - 4, y});
        ASSERT_GE(row.size(), 4u);
        click_at(row[row.size() - 4 + static_cast<std::size_t>(button)].at);
        if (button == 1 && app->app_ctx.config->saved_searches.front().editing) {
            // Editing shows a colour button: its picker is a popup too.
            const auto edit = sweep({popup->Pos.x + 4, y}, {popup->Pos.x + popup->Size.x * 0.5f, y});
            ASSERT_FALSE(edit.empty());
            click_at(edit.front().at);
            EXPECT_GE(GImGui->OpenPopupStack.Size, 2);
        }
        close_popups();
    }
    EXPECT_EQ(app->app_ctx.config->saved_searches.size(), saved_before - 1);
    EXPECT_FALSE(app->app_ctx.config->saved_searches.front().editing);

    // A chip opens its findings window; there the colour picker and "Add to
    // saved searches".
    ASSERT_TRUE(until([&] { return file_view->stream()->search_svc->read()->searches.size() == 2; }));
    ImGuiWindow* chips = active_window("findings_chips");
    const auto chip_row = sweep({chips->Pos.x + 2, chips->Pos.y + ImGui::GetFrameHeight() * 0.5f},
                                {chips->Pos.x + chips->Size.x - 2, chips->Pos.y + ImGui::GetFrameHeight() * 0.5f});
    ASSERT_EQ(chip_row.size(), 2u);
    click_at(chip_row[0].at);
    ASSERT_TRUE(until([&] { return active_window("###findings_") != nullptr; }, 5));
    ImGuiWindow* findings = active_window("###findings_");
    const ImGuiID color_button = ImHashStr("##ColorButton", 0, ImHashStr("##color", 0, findings->ID));
    const ImGuiID add_to_saved = ImHashStr(glyph(0xE310).c_str(), 0, findings->ID);
    auto top = first_row(findings);
    ASSERT_TRUE(find(top, color_button) && find(top, add_to_saved));
    click_at(find(top, color_button)->at);
    EXPECT_NE(top_popup(), nullptr);  // the colour picker
    close_popups();
    click_at(find(top, add_to_saved)->at);
    EXPECT_EQ(app->app_ctx.config->saved_searches.size(), saved_before);

    // The row context menu: the editor on a new set tried on that row; the
    // generated expression, every entry of the fallback combo, Apply.
    click_at(content_cell(0), 1);
    ASSERT_NE(top_popup(), nullptr);
    const auto menu = popup_entries();
    ASSERT_EQ(menu.size(), 1u);  // "Configure custom columns"
    click_at(menu[0].at);
    ASSERT_TRUE(editor.open);
    EXPECT_FALSE(editor.set_key);
    EXPECT_EQ(editor.test_data, "ERROR disk sda failed on write now");
    ed = active_window("###custom_columns_");
    ASSERT_NE(ed, nullptr);
    const auto generate = locate(ed, ImHashStr(glyph(0xE6B6).c_str(), 0, ed->ID), {-30});
    ASSERT_TRUE(generate);
    click_at(*generate);
    ASSERT_TRUE(editor.compiled_regex);
    ASSERT_TRUE(click_in(ed, "##fallback"));
    const std::size_t entries = popup_entries().size();
    ASSERT_GT(entries, 2u);  // Pod and Container, then the generated groups
    close_popups();
    for (std::size_t k = 0; k < entries; ++k) {
        ASSERT_TRUE(click_in(ed, "##fallback"));
        const auto list = popup_entries();
        ASSERT_EQ(list.size(), entries);
        click_at(list[k].at);
        EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    }
    ASSERT_TRUE(click_in(ed, "##custom_colset_name"));
    for (char c : std::string("Generated")) ui.io().AddInputCharacter(static_cast<unsigned>(c));
    frame();
    EXPECT_EQ(editor.config.name, "Generated");
    scroll_to_end("###custom_columns_");
    ASSERT_TRUE(click_in(ed, "Apply"));
    EXPECT_FALSE(editor.open);
    EXPECT_EQ(app->app_ctx.config->custom_column_config->size(), 2u);

    // A bookmark, the "Bookmarks" window and its "Show in log".
    const float row0 = content_cell(0).y;
    const auto number = sweep({table_window()->Pos.x + 1, row0}, {table_window()->Pos.x + 40, row0}, 1.0f);
    ASSERT_FALSE(number.empty());
    click_at(number.front().at);  // the line number: a bookmark toggle
    EXPECT_EQ(file_view->bookmarks().lines.size(), 1u);
    ASSERT_TRUE(click_toolbar(toolbar_toggle("Bookmarks")));
    ASSERT_TRUE(until([&] { return active_window("###bookmarks_") != nullptr; }, 5));
    ImGuiWindow* marks = active_window("###bookmarks_");
    ImGuiWindow* marks_table = log_view_parts::table_window(marks);
    ASSERT_NE(marks_table, nullptr);
    const float mark_y = marks_table->Pos.y + std::max(LogDataTable::header_height(), ImGui::GetTextLineHeight()) +
                         LogDataTable::row_pitch() * 0.5f;
    const auto mark_row = sweep({marks_table->Pos.x + 2, mark_y}, {marks_table->Pos.x + 60, mark_y});
    ASSERT_FALSE(mark_row.empty());
    click_at(mark_row.front().at);  // "Show in log"
    ASSERT_TRUE(until([&] { return file_view->table().highlight_start.has_value(); }, 5));
    ASSERT_TRUE(click_toolbar(toolbar_toggle("Bookmarks")));

    // The "Log Details" window of a clicked row, closed by Escape.
    click_at(content_cell(1));
    ASSERT_TRUE(until([&] { return active_window("###log_details_") != nullptr; }, 5));
    platform::Frame escape;
    escape.keys.push_back({SDLK_ESCAPE, KMOD_NONE});
    run(std::move(escape));
    frame();
    EXPECT_FALSE(active_window("###log_details_"));

    // A pod tab: its timeline, its save button (no display: no dialog) and
    // its details options.
    auto request = std::make_shared<LoadPodsData>();
    request->pods = {PodData{.name = "web-1", .namespace_ = "default", .containers = {"app"}}};
    request->since_seconds = 1800;
    request->kube_context = "alpha";
    app->app_ctx.publish(AppMsg::LoadSelectedPods{request});
    ASSERT_TRUE(until([&] {
        return tabs().size() == 2 && row_count(*tabs()[1]->log_view) == 3 && log_pane() &&
               tabs()[1]->log_view->stream();
    }));
    LogView* pod_view = nullptr;
    for (LogViewWrapper* w : tabs())
        if (w->log_view->log_type() == LogType::K8s) pod_view = w->log_view.get();
    ASSERT_NE(pod_view, nullptr);
    const float table_top = table_window()->Pos.y;
    ASSERT_TRUE(click_toolbar(toolbar_toggle("Toggle timeline")));
    EXPECT_GT(table_window()->Pos.y, table_top + 20);  // the timeline strip between the toolbar and the table
    ASSERT_TRUE(click_toolbar(toolbar_button(0xE248)));  // "Save log to disk"
    EXPECT_FALSE(app->app_ctx.saves.has(pod_view->view_number()));
    ImGuiWindow* table = table_window();
    ASSERT_NE(table, nullptr);
    // Over the timeline strip, between the toolbar and the table: its pointer label.
    ImGuiWindow* pane = log_pane();
    ui.move_mouse({pane->Pos.x + pane->Size.x * 0.5f, (active_window("findings_chips")->Pos.y + table->Pos.y) * 0.5f + 20});
    frame();
    frame();
    click_at(content_cell(0));
    ASSERT_TRUE(until([&] { return active_window("###log_details_") != nullptr; }, 5));
    ImGuiWindow* details = active_window("###log_details_");
    const auto options = first_row(details);
    ASSERT_EQ(options.size(), 3u);  // "Show pod", "Show container", "Show timestamp"
    for (const Item& box : options) click_at(box.at);
    EXPECT_TRUE(pod_view->detail().show_pod && pod_view->detail().show_container && pod_view->detail().show_timestamp);
    ASSERT_TRUE(click_toolbar(toolbar_button(0xEC54)));  // "Clear log data"
    EXPECT_EQ(row_count(*pod_view), 0u);

    // The tab menu: "Close others", then with a second tab again "Close all".
    auto tab_menu = [&](const char* entry) {
        ImGuiWindow* central = active_window("central");
        const float y = central->Pos.y + 12;
        const auto tab_row = sweep({central->Pos.x + 4, y}, {central->Pos.x + 600, y});
        ASSERT_FALSE(tab_row.empty());
        click_at(tab_row.front().at, 1);
        ASSERT_NE(top_popup(), nullptr);
        ASSERT_TRUE(menu_entry(entry));
    };
    tab_menu("Close others");
    EXPECT_EQ(tabs().size(), 1u);
    app->app_ctx.publish(AppMsg::OpenFile{tmp.file("app.log")});
    ASSERT_TRUE(until([&] { return tabs().size() == 2; }));
    tab_menu("Close all");
    EXPECT_TRUE(tabs().empty());
    ASSERT_TRUE(open_menu("File"));
    ASSERT_TRUE(menu_entry("Close active tab"));  // with no tab left: nothing
    EXPECT_TRUE(tabs().empty());
}

// Escape closes the innermost open popup of every kind (menu, submenu,
// combo, chooser, context menu, colour picker), and does nothing else: the
// window it was opened from stays, and with "Log Details" open the first
// Escape closes the popup over it, the second the details.
TEST_F(EveryWidget, EscapeClosesTheInnermostPopupOfEachKind) {
    start(true, {tmp.file("app.log")});
    ASSERT_TRUE(until([&] { return tabs().size() == 1 && row_count(*tabs()[0]->log_view) == 3 &&
                                   log_pane() != nullptr; }));
    auto open = [] { return GImGui->OpenPopupStack.Size; };
    auto escape = [&] {
        platform::Frame f;
        f.keys.push_back({SDLK_ESCAPE, KMOD_NONE});
        run(std::move(f));
        frame();
        frame();
    };
    // The pointer into the innermost popup, off its entries' left ends.
    auto into_top_popup = [&] {
        ImGuiWindow* p = top_popup();
        ASSERT_NE(p, nullptr);
        ui.move_mouse({p->Pos.x + p->Size.x - 6, p->Pos.y + p->Size.y * 0.5f});
        frame();
        frame();
    };

    {
        SCOPED_TRACE("a menu of the menu bar");
        ASSERT_TRUE(open_menu("File"));
        escape();
        EXPECT_EQ(open(), 0);
    }
    {
        SCOPED_TRACE("a submenu, then its menu");
        ASSERT_TRUE(open_menu("View"));
        ASSERT_TRUE(menu_entry("Theme", false));
        ASSERT_TRUE(until([&] { return open() == 2; }, 5));
        into_top_popup();
        ASSERT_EQ(open(), 2);
        escape();
        EXPECT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
    }
    {
        SCOPED_TRACE("the side panel's context combo");
        ImGuiWindow* nav = active_window("nav");
        ASSERT_NE(nav, nullptr);
        const auto top = sweep({nav->Pos.x + 60, nav->Pos.y + 2}, {nav->Pos.x + 60, nav->Pos.y + 40}, 2.0f);
        ASSERT_FALSE(top.empty());
        const auto context = app->app_ctx.kube_ctx;
        click_at(top.front().at);
        ASSERT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
        EXPECT_EQ(app->app_ctx.kube_ctx, context);
    }
    const ImGuiID chooser = toolbar_button(0xE270);
    {
        SCOPED_TRACE("the column chooser");
        ASSERT_TRUE(click_toolbar(chooser));
        ASSERT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
    }
    {
        SCOPED_TRACE("the chooser's submenu, then the chooser");
        ASSERT_TRUE(click_toolbar(chooser));
        const auto rows = popup_entries();
        ASSERT_FALSE(rows.empty());
        ui.move_mouse(rows.back().at);  // "Custom columns"
        ASSERT_TRUE(until([&] { return open() == 2; }, 5));
        into_top_popup();
        escape();
        EXPECT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
    }
    {
        SCOPED_TRACE("the saved-searches popup");
        ASSERT_TRUE(click_toolbar(toolbar_button(0xE30C)));
        ASSERT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
    }
    LogView* view = tabs()[0]->log_view.get();
    {
        SCOPED_TRACE("the row context menu");
        click_at(content_cell(0), 1);
        ASSERT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
        EXPECT_FALSE(view->column_editor().open);
    }
    {
        SCOPED_TRACE("the editor's fallback combo");
        click_at(content_cell(0), 1);
        const auto menu = popup_entries();
        ASSERT_EQ(menu.size(), 1u);
        click_at(menu[0].at);  // "Configure custom columns"
        ASSERT_TRUE(view->column_editor().open);
        ImGuiWindow* ed = active_window("###custom_columns_");
        ASSERT_NE(ed, nullptr);
        ASSERT_TRUE(click_in(ed, "##fallback"));
        ASSERT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
        EXPECT_TRUE(view->column_editor().open);  // the window it was in stays
        const auto close = locate(ed, ImHashStr("#CLOSE", 0, ed->ID), {-8, -12, -16});  // the title bar's button
        ASSERT_TRUE(close);
        click_at(*close);
        EXPECT_FALSE(view->column_editor().open);
    }
    {
        SCOPED_TRACE("the findings window's colour picker");
        ImGuiWindow* chips = active_window("findings_chips");
        ASSERT_NE(chips, nullptr);
        const float y = chips->Pos.y + ImGui::GetFrameHeight() * 0.5f;
        const auto chip_row = sweep({chips->Pos.x + 2, y}, {chips->Pos.x + chips->Size.x - 2, y});
        ASSERT_FALSE(chip_row.empty());
        click_at(chip_row[0].at);
        ASSERT_TRUE(until([&] { return active_window("###findings_") != nullptr; }, 5));
        ImGuiWindow* findings = active_window("###findings_");
        const ImGuiID color_button = ImHashStr("##ColorButton", 0, ImHashStr("##color", 0, findings->ID));
        const auto row = first_row(findings);
        ASSERT_TRUE(find(row, color_button));
        click_at(find(row, color_button)->at);
        ASSERT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
        EXPECT_NE(active_window("###findings_"), nullptr);
    }
    {
        SCOPED_TRACE("the tab menu");
        ImGuiWindow* central = active_window("central");
        const float y = central->Pos.y + 12;
        const auto tab_row = sweep({central->Pos.x + 4, y}, {central->Pos.x + 600, y});
        ASSERT_FALSE(tab_row.empty());
        click_at(tab_row.front().at, 1);
        ASSERT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
        EXPECT_EQ(tabs().size(), 1u);
    }
    {
        SCOPED_TRACE("a popup over Log Details: one Escape, one thing");
        click_at(content_cell(1));
        ASSERT_TRUE(until([&] { return active_window("###log_details_") != nullptr; }, 5));
        ASSERT_TRUE(click_toolbar(chooser));
        ASSERT_EQ(open(), 1);
        escape();
        EXPECT_EQ(open(), 0);
        EXPECT_NE(active_window("###log_details_"), nullptr);
        escape();
        EXPECT_EQ(active_window("###log_details_"), nullptr);
    }
}

}  // namespace
