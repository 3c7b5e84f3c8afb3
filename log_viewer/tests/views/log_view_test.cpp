#include "views/log_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "base/stop_watch.h"
#include "base/utf8.h"
#include "ui_support/drawn_text.h"
#include "ui_support/headless.h"
#include "ui_support/lines.h"
#include "ui_support/log_view_parts.h"
#include "ui_support/windows_test_util.h"
#include "views/log_view_wrapper.h"

namespace {

// The key index the test maps ImGui's Enter to (the SDL scancode); the view
// keys come from the window's key events, as SDL key codes.
constexpr int kEnter = 40;
constexpr SDL_Keycode kPageUp = SDLK_PAGEUP, kPageDown = SDLK_PAGEDOWN, kDown = SDLK_DOWN, kUp = SDLK_UP, kF = SDLK_f;
// Toolbar buttons, by their glyphs.
constexpr char32_t kSelectColumns = 0xE270, kClearLog = 0xEC54;

// A log view over a stream set made by hand: the lists and the SearchSvc are
// real, the worker is this fixture, which reads what the view posts. The
// test drives the view as a user does: pointer, clicks and keys, and reads
// what it drew and reports.
class LogViewTest : public ::testing::Test {
protected:
    LogViewTest() : ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = kEnter;
        wrapper = LogViewWrapper::create(ctx, LogType::File);
        view = wrapper->log_view.get();
    }

    void attach(std::vector<LogDataPtr> lines) {
        auto [tx, rx] = chan::make_channel<WorkerMsg>(WORKER_CHANNEL_CAPACITY);
        worker_rx = std::move(rx);
        auto [stop_tx, stop_rx] = StopWatchSender::create();
        stop_watch = std::move(stop_rx);
        logs = std::make_shared<Guarded<LogList>>(std::move(lines));
        filtered = std::make_shared<Guarded<LogList>>();
        svc = std::make_shared<Guarded<SearchSvc>>(std::in_place, std::vector<std::shared_ptr<Search>>{}, tx);
        view->set_stream(LogStreamData(std::move(stop_tx), std::make_shared<Guarded<bool>>(false), logs, filtered, svc));
    }

    // Each view in a window of its own, as each tab has its pane: the table
    // keeps its place in its window.
    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1600, 800});
        ImGui::Begin(("host##" + std::to_string(view->view_number())).c_str(), nullptr, ImGuiWindowFlags_NoDecoration);
        view->show(ctx);
        ImGui::End();
    }
    void frame() {
        ui.frame([&] { draw(); });
    }
    // Presses of one frame, as the frame loop hands them to the views.
    void press_all(std::vector<platform::KeyPress> keys) {
        ctx.keys = std::move(keys);
        frame();
        ctx.keys.clear();
    }
    void press(SDL_Keycode key, bool ctrl = false) {
        press_all({{key, static_cast<std::uint16_t>(ctrl ? KMOD_LCTRL : KMOD_NONE)}});
        frame();
    }
    // ImGui's own key (the search box's Enter).
    void press_imgui(int key) {
        ui.io().KeysDown[key] = true;
        frame();
        ui.io().KeysDown[key] = false;
        frame();
    }
    void type(const std::string& text) {
        for (char c : text) ui.io().AddInputCharacter(static_cast<unsigned>(c));
        frame();
    }
    // Press and release; the frame of the release is the last one drawn.
    void click(ImVec2 at) {
        ui.click(at, [&] { draw(); });
    }
    // Every message the view posted to the worker so far.
    std::vector<WorkerMsg> posted() {
        std::vector<WorkerMsg> out;
        while (auto m = worker_rx.try_recv()) out.push_back(std::move(*m));
        return out;
    }

    // The rows the table showed in the last frame.
    std::size_t first_row() const { return view->table().first_visible_row.value_or(0); }
    std::size_t last_row() const { return view->table().last_visible_row; }
    // The pointer over the table, where the view takes its keys.
    void point_inside() { ui.move_mouse({800, 400}); }
    // Row `first` at the top, by arrow keys pressed in one frame (the table
    // stops following the end).
    void go_to(std::size_t first) {
        point_inside();
        frame();
        const std::size_t now = first_row();
        if (now != first)
            press_all(std::vector<platform::KeyPress>(now > first ? now - first : first - now,
                                                      {now > first ? kUp : kDown, KMOD_NONE}));
        frame();
        ASSERT_EQ(first_row(), first);
    }

    // The toolbar's widgets, found by moving the pointer along its row; the
    // pointer ends outside the view.
    struct Widget {
        ImVec2 first, last;
        ImVec2 centre() const { return {(first.x + last.x) / 2, (first.y + last.y) / 2}; }
    };
    std::map<ImGuiID, Widget> toolbar() {
        frame();
        ImGuiWindow* chips = log_view_parts::chips();
        std::map<ImGuiID, Widget> out;
        if (!chips) return out;
        const float y = log_view_parts::toolbar_y();
        for (const auto& hit : windows_test::sweep(ui, {chips->ParentWindow->Pos.x + 2, y}, {chips->Pos.x - 2, y},
                                                   [&] { frame(); }))
            out.try_emplace(hit.id, Widget{hit.first, hit.last});
        ui.move_mouse({-1000, -1000});
        frame();
        return out;
    }
    // The window the view draws into, after a frame.
    ImGuiWindow* pane() {
        if (!log_view_parts::pane()) frame();
        return log_view_parts::pane();
    }
    ImGuiID toggle(const char* hover) { return log_view_parts::toolbar_toggle(pane(), hover); }
    ImGuiID button(char32_t glyph) { return log_view_parts::toolbar_button(pane(), glyph); }
    ImGuiID search_box() { return log_view_parts::search_box(pane(), view->view_number()); }
    void click_toolbar(ImGuiID id) {
        const auto items = toolbar();
        const auto it = items.find(id);
        ASSERT_NE(it, items.end()) << "not on the toolbar";
        click(it->second.centre());
    }
    // The text drawn in the search box (spaces are not drawn): what was
    // typed, or the grey hint "Search" while it is empty.
    std::string search_box_text() {
        const auto items = toolbar();
        const auto it = items.find(search_box());
        if (it == items.end()) return "<no box>";
        std::string out;
        for (const drawn_text::Glyph& g : drawn_text::glyphs(log_view_parts::pane()->DrawList))
            if (g.pen.x >= it->second.first.x - 8 && g.pen.x <= it->second.last.x && std::abs(g.pen.y - it->second.first.y) < 12)
                utf8::append(out, g.code_point);
        return out;
    }

    // The main table, and a point on row `row` (from the first visible one):
    // its line number, or its content.
    ImGuiWindow* table() const { return log_view_parts::table_window(log_view_parts::pane()); }
    ImVec2 line_number(int row) const { return log_view_parts::cell(table(), row, 0, true); }
    ImVec2 content(int row) const { return log_view_parts::cell(table(), row); }

    // The "Bookmarks" window's table, opened with the toolbar toggle, and
    // its row `row`: "Show in log", or its content (a selection).
    ImGuiWindow* bookmarks_table() const {
        return log_view_parts::table_window(log_view_parts::active_window("###bookmarks_"));
    }
    void open_bookmarks() {
        if (!log_view_parts::active_window("###bookmarks_")) click_toolbar(toggle("Bookmarks"));
        frame();
        ASSERT_NE(bookmarks_table(), nullptr);
    }
    void show_bookmark_in_log(int row) { click(log_view_parts::cell(bookmarks_table(), row, 0, true)); }
    void select_bookmark(int row) { click(log_view_parts::cell(bookmarks_table(), row)); }

    // The column names the open chooser lists, top to bottom.
    std::vector<std::string> chooser_names() const {
        std::vector<std::string> out;
        if (GImGui->OpenPopupStack.Size == 0) return out;
        for (const drawn_text::Line& line : drawn_text::lines(drawn_text::glyphs(GImGui->OpenPopupStack.back().Window->DrawList))) {
            // A row: the drag handle's icon, then the name.
            std::string name;
            for (std::size_t i = 1; i < line.glyphs.size(); ++i) utf8::append(name, line.glyphs[i].code_point);
            if (!name.empty()) out.push_back(name);
        }
        return out;
    }

    HeadlessImGui ui;
    AppCtx ctx;
    std::unique_ptr<LogViewWrapper> wrapper;
    LogView* view = nullptr;
    WorkerReceiver worker_rx;
    StopWatchReceiver stop_watch;
    SharedLogList logs, filtered;
    SharedSearchSvc svc;
};

}  // namespace

// The one state a test cannot wait for: a row highlight ends six seconds on.
struct LogViewTestPeer {
    static void age_highlight(LogView& view, std::chrono::seconds by) {
        if (view.table_.highlight_start) *view.table_.highlight_start -= by;
    }
};

namespace {

TEST(LogViewText, PodTooltipListsContextNamespacesPodsAndContainers) {
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr);
    auto w = LogViewWrapper::create(ctx, LogType::K8s);
    EXPECT_EQ(w->details(), std::nullopt);  // a pod view without a request
    LoadPodsData d;
    d.kube_context = "ctx";
    d.pods = {PodData{.name = "web-1", .namespace_ = "prod", .containers = {"app"}},
              PodData{.name = "web-2", .namespace_ = "prod", .containers = {"app"}},
              PodData{.name = "db-0", .namespace_ = "data", .containers = {"db"}}};
    LogCapture seen;
    w->load_k8s_logs(d, {}, ctx, [] {});  // without a cluster service the request is kept, no stream starts
    EXPECT_TRUE(seen.contains("Failed to start log stream: "));
    const std::string tip = *w->details();
    EXPECT_EQ(tip,
              "ctx\nprod\n\xE2\x98\xB0 web-1\n\xE2\x9B\xAD app\n\xE2\x98\xB0 web-2\n\xE2\x9B\xAD app\n"
              "data\n\xE2\x98\xB0 db-0\n\xE2\x9B\xAD db");

    auto f = LogViewWrapper::create(ctx, LogType::File);
    f->load_file_logs("/var/log/app.log", {}, ctx, [] {});
    EXPECT_EQ(f->details(), "app.log");
}

TEST_F(LogViewTest, WithoutAStreamShowsTheHintAndTheKeysStillWork) {
    frame();
    EXPECT_FALSE(view->stream().has_value());
    point_inside();
    frame();
    press(kPageDown);  // no lines: nothing to scroll to, no wrap
    EXPECT_TRUE(view->follows_end());
}

TEST_F(LogViewTest, ShowsTheLinesAndRecordsTheVisibleRows) {
    attach(numbered_lines(1000));
    frame();
    frame();
    // Sticking to the bottom: the last row is drawn.
    EXPECT_EQ(last_row(), 999u);
    EXPECT_GT(last_row(), first_row());
    EXPECT_TRUE(view->table().highlight_matches);
}

// Page and arrow keys move the table by pages and rows from where it stands
// and stop it following the end; where there is nowhere to go (the top, the
// end, a list in view whole) nothing moves, and a table that follows the
// end goes on following it. Only with the pointer over the view.
TEST_F(LogViewTest, ScrollKeysMoveByPagesAndRowsOnlyWithThePointerInside) {
    using Target = std::function<std::optional<std::size_t>(std::size_t first, std::size_t last)>;
    const Target page_up = [](std::size_t f, std::size_t l) -> std::optional<std::size_t> {
        return f > l - f ? f - (l - f) : 0;
    };
    const Target page_down = [](std::size_t, std::size_t l) -> std::optional<std::size_t> { return l; };
    const Target down = [](std::size_t f, std::size_t) -> std::optional<std::size_t> { return f + 1; };
    const Target up = [](std::size_t f, std::size_t) -> std::optional<std::size_t> { return f - 1; };
    const Target none = [](std::size_t, std::size_t) -> std::optional<std::size_t> { return std::nullopt; };
    struct Case {
        const char* name;
        std::size_t lines;
        std::optional<std::size_t> top;  // put there by the keys first; none: following the end
        SDL_Keycode key;
        Target target;                   // the row asked for, from the rows in view
    } cases[] = {
        {"page up from the end", 100, std::nullopt, kPageUp, page_up},
        {"page up from row 40", 100, 40, kPageUp, page_up},
        {"page up from row 5 reaches the top", 100, 5, kPageUp, page_up},
        {"page up in a list of one line", 1, std::nullopt, kPageUp, none},
        {"page down from row 40", 100, 40, kPageDown, page_down},
        {"page down at the end", 100, std::nullopt, kPageDown, none},
        {"page down in a list in view", 20, std::nullopt, kPageDown, none},
        {"down from row 40", 100, 40, kDown, down},
        {"down at the end", 100, std::nullopt, kDown, none},
        {"up from row 40", 100, 40, kUp, up},
        {"up from the end", 100, std::nullopt, kUp, up},
        {"up at the top of a list in view", 20, std::nullopt, kUp, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wrapper = LogViewWrapper::create(ctx, LogType::File);
        view = wrapper->log_view.get();
        attach(numbered_lines(c.lines));
        point_inside();
        frame();
        frame();
        if (c.top) {
            ASSERT_NO_FATAL_FAILURE(go_to(*c.top));
        }
        const std::size_t first = first_row(), last = last_row();
        press_all({{c.key, KMOD_NONE}});
        if (const auto want = c.target(first, last)) {
            ASSERT_TRUE(view->table().scroll_to_row.has_value());
            EXPECT_EQ(view->table().scroll_to_row->row, *want);
            EXPECT_FALSE(view->table().scroll_to_row->highlight);
            EXPECT_FALSE(view->follows_end());
        } else {
            EXPECT_FALSE(view->table().scroll_to_row.has_value());
            EXPECT_TRUE(view->follows_end());
        }
        frame();  // release
    }

    // Outside the view nothing moves.
    wrapper = LogViewWrapper::create(ctx, LogType::File);
    view = wrapper->log_view.get();
    attach(numbered_lines(100));
    ui.move_mouse({-100, -100});
    frame();
    frame();
    press_all({{kPageUp, KMOD_NONE}});
    EXPECT_FALSE(view->table().scroll_to_row.has_value());
    EXPECT_TRUE(view->follows_end());
}

// A press and its release between two frames, or two presses in one frame,
// are each counted: every press moves on from where the one before left the
// table.
TEST_F(LogViewTest, EveryPressOfAFrameCounts) {
    attach(numbered_lines(1000));
    point_inside();
    frame();
    const platform::KeyPress page_down{kPageDown, KMOD_NONE}, page_up{kPageUp, KMOD_NONE}, down{kDown, KMOD_NONE},
        up{kUp, KMOD_NONE}, held_down{kDown, KMOD_NONE, true};
    // From row 40, with `page` rows from the first to the last in view.
    struct Case {
        const char* name;
        std::vector<platform::KeyPress> keys;
        std::function<std::size_t(std::size_t page)> target;
    } cases[] = {
        {"two Page Downs move two pages", {page_down, page_down}, [](std::size_t p) { return 40 + 2 * p; }},
        {"two Page Ups", {page_up, page_up},
         [](std::size_t p) {
             auto back = [p](std::size_t f) { return f > p ? f - p : 0; };
             return back(back(40));
         }},
        {"three Arrow Downs", {down, down, down}, [](std::size_t) { return std::size_t{43}; }},
        {"down, down, up", {down, down, up}, [](std::size_t) { return std::size_t{41}; }},
        {"a page down and back up", {page_down, page_up}, [](std::size_t) { return std::size_t{40}; }},
        {"a held arrow repeats", {down, held_down, held_down}, [](std::size_t) { return std::size_t{43}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(go_to(40));
        const std::size_t page = last_row() - first_row();
        press_all(c.keys);
        ASSERT_TRUE(view->table().scroll_to_row.has_value());
        EXPECT_EQ(view->table().scroll_to_row->row, c.target(page));
        frame();
    }
    // Drawn: two Page Downs from the top show the third page.
    ASSERT_NO_FATAL_FAILURE(go_to(0));
    const std::size_t page = last_row() - first_row();
    press_all({page_down, page_down});
    frame();
    EXPECT_EQ(first_row(), 2 * page);
}

TEST_F(LogViewTest, PageKeysCountTheFilteredListWhileFiltersAreOn) {
    attach(numbered_lines(100));
    *filtered->write() = numbered_lines(10);
    svc->write()->filters_active = true;
    point_inside();
    frame();
    frame();
    ASSERT_EQ(first_row(), 0u);
    ASSERT_EQ(last_row(), 9u);  // the whole filtered list is in view
    ASSERT_TRUE(view->follows_end());
    press_all({{kPageDown, KMOD_NONE}});
    EXPECT_TRUE(view->follows_end());
    EXPECT_EQ(last_row(), 9u);
}

TEST_F(LogViewTest, CommandFFocusesTheSearchBoxAndEnterSubmitsTheEscapedQuery) {
    attach(numbered_lines(5));
    const auto items = toolbar();
    ASSERT_TRUE(items.contains(search_box()));
    const ImVec2 box = items.at(search_box()).centre();
    // Text typed earlier and left in the box (a click below the lines ends the edit).
    click(box);
    type("left over");
    click(content(20));
    EXPECT_EQ(search_box_text(), "leftover");
    EXPECT_TRUE(posted().empty());

    point_inside();
    press(kF, true);
    frame();
    type("a+b (c)");
    EXPECT_EQ(search_box_text(), "a+b(c)");  // emptied on focus, then typed
    press_imgui(kEnter);
    const auto msgs = posted();
    ASSERT_EQ(msgs.size(), 1u);
    const auto* add = std::get_if<WorkerMsg::AddSearch>(&msgs[0].msg);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->search->regex->source(), "(?i)a\\+b \\(c\\)");
    EXPECT_EQ(add->search->name(), "a+b (c)");
    EXPECT_EQ(search_box_text(), "Search");  // empty again: its hint
}

TEST_F(LogViewTest, SubmissionSendsNothingForAnEmptyBoxAndKeepsABadRegex) {
    attach({});
    const auto items = toolbar();
    ASSERT_TRUE(items.contains(search_box()));
    const ImVec2 box = items.at(search_box()).centre();
    click(box);
    press_imgui(kEnter);
    EXPECT_TRUE(posted().empty());

    LogCapture logs_seen;
    click_toolbar(toggle("Regex search"));
    click(box);
    type("a(");
    press_imgui(kEnter);
    EXPECT_EQ(search_box_text(), "a(");
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(logs_seen.contains("Failed to search: "));
}

TEST_F(LogViewTest, ClickedLineNumberTogglesABookmarkAndClearingKeepsIt) {
    auto lines = numbered_lines(3);
    attach(lines);
    frame();
    click(line_number(1));  // the view takes the click after drawing the table
    EXPECT_TRUE(view->bookmarks().is_bookmarked(lines[1]->id));
    frame();
    EXPECT_TRUE(view->bookmarks().is_bookmarked(lines[1]->id));  // taken once, not again
    EXPECT_EQ(view->bookmarks().lines.size(), 1u);

    {
        auto s = svc->write();
        auto search = std::make_shared<Search>(nullptr, Uuid::new_v4(), "s", SEARCH_ICON, Color32{});
        s->findings[search] = {lines[0].get()};
        s->timeline.minutes.insert(1);
        s->facets.write()->columns["Pod"]["a"] = 1;
    }
    *filtered->write() = {lines[0]};
    click_toolbar(button(kClearLog));
    EXPECT_TRUE(logs->read()->empty());
    EXPECT_TRUE(filtered->read()->empty());
    {
        auto s = svc->read();
        ASSERT_EQ(s->findings.size(), 1u);  // the entry stays, its lines go
        EXPECT_TRUE(s->findings.begin()->second.empty());
        EXPECT_TRUE(s->timeline.minutes.empty());
        EXPECT_TRUE(s->facets.read()->columns.empty());
    }
    EXPECT_TRUE(view->bookmarks().is_bookmarked(lines[1]->id));
}

// The worker's passes hold the lists' locks in short steps: a clear that
// finds either busy happens whole in a later frame, which it asks for, and the
// UI does not wait. (The worker adds to both lists in one step: clearing one
// without the other would lose a batch from the filtered list.)
TEST_F(LogViewTest, ClearingWhileAListIsBusyHappensInALaterFrame) {
    for (const bool busy_filtered : {false, true}) {
        SCOPED_TRACE(busy_filtered ? "filtered list busy" : "list of all lines busy");
        auto lines = numbered_lines(3);
        attach(lines);
        *filtered->write() = {lines[0]};
        const auto items = toolbar();
        ASSERT_TRUE(items.contains(button(kClearLog)));
        const ImVec2 clear = items.at(button(kClearLog)).centre();
        {
            auto busy = (busy_filtered ? filtered : logs)->read();
            click(clear);
            ctx.repaint_after.reset();
            frame();
            EXPECT_TRUE(ctx.repaint_after.has_value());
        }
        // Nothing is cleared until both are free.
        EXPECT_EQ(logs->read()->size(), 3u);
        EXPECT_EQ(filtered->read()->size(), 1u);
        ctx.repaint_after.reset();
        frame();
        EXPECT_TRUE(logs->read()->empty());
        EXPECT_TRUE(filtered->read()->empty());
        EXPECT_FALSE(ctx.repaint_after.has_value());
    }
}

TEST_F(LogViewTest, ARowClickOpensTheDetailsOnThatRow) {
    auto lines = numbered_lines(300);
    attach(lines);
    ASSERT_NO_FATAL_FAILURE(go_to(0));
    click(content(7));
    EXPECT_EQ(view->detail().selected_row, std::optional<std::size_t>(7));
    EXPECT_TRUE(view->detail().open);
    EXPECT_EQ(view->detail().line_count, DetailLogView::LINE_STEP);
    ASSERT_TRUE(view->detail().text.has_value());
    EXPECT_EQ(view->detail().text->rfind("line 7", 0), 0u);
    EXPECT_FALSE(view->table().selected_row.has_value());  // taken: a click selects once
}

// A bookmark's "Show in log" and a click on its row: the line is scrolled to
// and highlighted, or selected; a line the filters hide warns instead.
TEST_F(LogViewTest, LineRequestsScrollSelectOrWarnWhenTheLineIsHidden) {
    auto lines = numbered_lines(50);
    attach(lines);
    ASSERT_NO_FATAL_FAILURE(go_to(0));
    for (int row : {3, 12, 20}) click(line_number(row));  // bookmarks, in this order
    ASSERT_EQ(view->bookmarks().lines.size(), 3u);
    click_toolbar(toggle("Scroll to bottom"));  // following the end again
    ASSERT_TRUE(view->follows_end());
    ASSERT_NO_FATAL_FAILURE(open_bookmarks());

    show_bookmark_in_log(1);  // line 12
    ASSERT_TRUE(view->table().scroll_to_row.has_value());
    EXPECT_EQ(view->table().scroll_to_row->row, 12u);
    EXPECT_TRUE(view->table().scroll_to_row->highlight);
    EXPECT_FALSE(view->follows_end());
    frame();
    EXPECT_FALSE(view->table().scroll_to_row.has_value());  // consumed: asked for once

    // Facet filters hide the line: a warning toast for 10 seconds, nothing moves.
    *filtered->write() = {lines[0]};
    svc->write()->filters_active = true;
    show_bookmark_in_log(2);  // line 20
    EXPECT_FALSE(view->table().scroll_to_row.has_value());
    ASSERT_EQ(ctx.toasts.items().size(), 1u);
    EXPECT_EQ(ctx.toasts.items()[0].kind, ToastKind::Warning);
    EXPECT_EQ(ctx.toasts.items()[0].duration, std::chrono::seconds(10));
    EXPECT_EQ(ctx.toasts.items()[0].text,
              "The line cannot be selected. Make sure the log is not filtered and then try again.");

    svc->write()->filters_active = false;
    select_bookmark(0);  // line 3
    EXPECT_EQ(view->detail().selected_row, std::optional<std::size_t>(3));
    EXPECT_EQ(ctx.toasts.items().size(), 1u);
}

// An idle window draws no frame by itself: the view asks for the one in
// which the row highlight of "Show in log" ends (6 seconds on).
TEST_F(LogViewTest, AHighlightAsksForTheFrameThatEndsIt) {
    auto lines = numbered_lines(300);
    attach(lines);
    ASSERT_NO_FATAL_FAILURE(go_to(0));
    click(line_number(12));
    ASSERT_NO_FATAL_FAILURE(open_bookmarks());
    ctx.repaint_after.reset();
    frame();
    EXPECT_FALSE(ctx.repaint_after);
    show_bookmark_in_log(0);
    ASSERT_TRUE(view->table().highlight_start);
    ASSERT_TRUE(ctx.repaint_after);
    EXPECT_GT(*ctx.repaint_after, std::chrono::milliseconds(5500));
    EXPECT_LE(*ctx.repaint_after, std::chrono::milliseconds(6000));
    ctx.repaint_after.reset();
    LogViewTestPeer::age_highlight(*view, std::chrono::seconds(7));
    frame();  // ended: nothing more to ask for
    EXPECT_FALSE(view->table().highlight_start);
    EXPECT_FALSE(ctx.repaint_after);
}

TEST_F(LogViewTest, TurningScrollToBottomBackOnJumpsToTheEnd) {
    attach(numbered_lines(1000));
    frame();
    ASSERT_NO_FATAL_FAILURE(go_to(0));  // the keys scroll to the top, the table stops following
    frame();
    EXPECT_EQ(first_row(), 0u);
    EXPECT_FALSE(view->follows_end());
    click_toolbar(toggle("Scroll to bottom"));
    frame();
    frame();
    EXPECT_EQ(last_row(), 999u);
}

CustomColumnConfig level_set() {
    CustomColumnConfig set;
    set.name = "levels";
    set.regex = "(?<level>[A-Z]+) (?<msg>.*)";
    set.version = 1;
    auto col = [](std::string name, LogColumn ty, bool visible, std::optional<bool> facet, LogType t) {
        CustomColumnData c;
        c.name = std::move(name);
        c.ty = std::move(ty);
        c.visible = visible;
        c.facet = facet;
        c.log_type = t;
        return c;
    };
    set.column_data = {col("Line", LogColumn::line(), true, std::nullopt, LogType::All),
                       col("Timestamp", LogColumn::timestamp(), true, true, LogType::K8s),
                       col("Level", LogColumn::custom("level"), true, true, LogType::All),
                       col("Pod only", LogColumn::custom("podx"), true, true, LogType::K8s),
                       col("Msg", LogColumn::custom("msg"), false, false, LogType::All),
                       col("Content", LogColumn::content(), true, std::nullopt, LogType::All)};
    return set;
}

TEST_F(LogViewTest, ApplyingAColumnSetToAFileViewDropsPodColumnsAndTellsWorkerAndFacets) {
    attach(numbered_lines(3));
    click_toolbar(button(kSelectColumns));  // the chooser open: it works on a copy of the columns
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    view->apply_column_config(level_set());

    std::vector<std::string> names;
    for (const auto& c : view->columns()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Line", "Level", "Msg", "Content"}));
    EXPECT_EQ(view->columns()[1].column, LogColumn::custom("level"));
    EXPECT_EQ(view->columns()[1].width.initial, 80.0f);
    EXPECT_FALSE(view->columns()[2].visible);
    EXPECT_TRUE(view->table().reset_widths);
    frame();
    frame();  // the menu grows to its new rows
    EXPECT_EQ(chooser_names(), names);  // the open chooser's copy took the new columns

    const auto msgs = posted();
    ASSERT_EQ(msgs.size(), 1u);
    const auto* upd = std::get_if<WorkerMsg::UpdateColumns>(&msgs[0].msg);
    ASSERT_NE(upd, nullptr);
    EXPECT_EQ(upd->facet_columns, (std::set<std::string>{"level"}));  // built-in and pod-only facets add nothing
    ASSERT_NE(upd->regex, nullptr);
    EXPECT_EQ(upd->regex->source(), level_set().regex);

    auto facet_msg = wrapper->facet_view->receiver.try_recv();
    ASSERT_TRUE(facet_msg.has_value());
    EXPECT_EQ(std::get<LogViewMsg::ColumnConfigChanged>(facet_msg->value).config, level_set());
}

TEST_F(LogViewTest, AColumnSetThatDoesNotCompileKeepsTheColumns) {
    attach({});
    const auto before = view->columns();
    LogCapture seen;
    CustomColumnConfig bad = level_set();
    bad.regex = "(";
    view->apply_column_config(bad);
    EXPECT_EQ(view->columns(), before);
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(seen.contains("Failed to extract column data: "));
}

TEST(LogViewEdit, AVersionZeroSetGainsTimestampPodAndContainerAtPositionThree) {
    CustomColumnConfig set = level_set();
    set.version = 0;
    set.column_data.erase(set.column_data.begin() + 1);  // no timestamp column
    const CustomColumnConfig out = LogView::prepare_for_edit(set);
    EXPECT_EQ(out.version, 1);
    ASSERT_EQ(out.column_data.size(), set.column_data.size() + 3);
    EXPECT_EQ(out.column_data[3].ty, LogColumn::timestamp());
    EXPECT_FALSE(out.column_data[3].visible);
    EXPECT_EQ(out.column_data[4].name, "Pod");
    EXPECT_EQ(out.column_data[5].name, "Container");

    CustomColumnConfig with_ts = level_set();
    with_ts.version = 0;
    EXPECT_EQ(LogView::prepare_for_edit(with_ts), with_ts);  // keeps version 0

    // Fewer than three columns: the three go to the end, in the same order.
    for (std::size_t keep : {0u, 1u, 2u}) {
        SCOPED_TRACE(keep);
        CustomColumnConfig short_set = level_set();
        short_set.version = 0;
        short_set.column_data.resize(keep);  // Line, then Timestamp is cut off
        if (keep == 2) short_set.column_data[1] = short_set.column_data[0];
        const CustomColumnConfig up = LogView::prepare_for_edit(short_set);
        ASSERT_EQ(up.column_data.size(), keep + 3);
        EXPECT_EQ(up.column_data[keep].ty, LogColumn::timestamp());
        EXPECT_EQ(up.column_data[keep + 1].name, "Pod");
        EXPECT_EQ(up.column_data[keep + 2].name, "Container");
    }
}

// A tick in the chooser applies at once, and the next tick works on the
// columns as they now are. The table forgets the widths of the set of
// columns it then shows: a column widened by hand is back to its width.
TEST_F(LogViewTest, TickingAColumnInTheChooserAppliesAtOnce) {
    // A pod view, so Timestamp is listed.
    wrapper = LogViewWrapper::create(ctx, LogType::K8s);
    view = wrapper->log_view.get();
    attach(numbered_lines(3));
    frame();
    // Matches widened by dragging its right border in the header.
    auto matches_width = [&] { return log_view_parts::rows_of(table())->Columns[1].WidthGiven; };
    const float initial = matches_width();
    const ImGuiTableColumn& matches = log_view_parts::rows_of(table())->Columns[1];
    const ImVec2 border{matches.MaxX, table()->Pos.y + LogDataTable::header_height() * 0.5f};
    ui.move_mouse(border);
    frame();
    ui.mouse_down();
    frame();
    for (int i = 1; i <= 4; ++i) {
        ui.move_mouse({border.x + 20.0f * float(i), border.y});
        frame();
    }
    ui.mouse_up();
    frame();
    frame();
    const float widened = matches_width();
    ASSERT_GT(widened, initial + 40);

    std::size_t ts = 0;
    while (view->columns()[ts].column != LogColumn::timestamp()) ++ts;
    ASSERT_FALSE(view->columns()[ts].visible);
    // The checkbox of that row: rows are in list order, one per listed column.
    const auto rows = LogView::chooser_rows(view->columns(), hidden_columns(), LogType::K8s);
    const auto pos = static_cast<std::size_t>(std::find(rows.begin(), rows.end(), ts) - rows.begin());
    click_toolbar(button(kSelectColumns));
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    ImGuiWindow* chooser = GImGui->OpenPopupStack.back().Window;
    const ImGuiStyle& st = ImGui::GetStyle();
    const float row_h = ImGui::GetFrameHeight() + st.ItemSpacing.y;
    const float x = chooser->Pos.x + st.WindowPadding.x + ImGui::CalcTextSize("X").x + st.FramePadding.x * 2 +
                    st.ItemSpacing.x + ImGui::GetFrameHeight() * 0.5f;
    const float y = chooser->Pos.y + st.WindowPadding.y + row_h * static_cast<float>(pos) + ImGui::GetFrameHeight() * 0.5f;
    click({x, y});
    EXPECT_TRUE(view->columns()[ts].visible);
    click({x, y});  // on the columns as they now are
    EXPECT_FALSE(view->columns()[ts].visible);
    ui.move_mouse({-1000, -1000});
    frame();
    EXPECT_LT(matches_width(), widened - 40);  // the set shown before, with its widths forgotten
}

TEST_F(LogViewTest, OnCloseLogsAndLeavesTheHub) {
    const auto id = view->view_number() + 1;  // the subscription is taken right after the number
    ASSERT_EQ(ctx.subscribers.count(id), 1u);
    LogCapture seen;
    wrapper->on_close(ctx);
    EXPECT_EQ(seen.count("Closing log view"), 1u);
    EXPECT_EQ(ctx.subscribers.count(id), 0u);
}

}  // namespace
