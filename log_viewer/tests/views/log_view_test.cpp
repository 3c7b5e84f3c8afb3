#include "views/log_view.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "base/log.h"
#include "base/stop_watch.h"
#include "components/drag_list.h"
#include "ui_support/headless.h"
#include "ui_support/lines.h"
#include "views/log_view_wrapper.h"

namespace {

// The key index the test maps ImGui's Enter to (the SDL scancode); the view
// keys come from the window's key events, as SDL key codes.
constexpr int kEnter = 40;
constexpr SDL_Keycode kPageUp = SDLK_PAGEUP, kPageDown = SDLK_PAGEDOWN, kDown = SDLK_DOWN, kUp = SDLK_UP, kF = SDLK_f;

// A log view over a stream set made by hand: the lists and the SearchSvc are
// real, the worker is this fixture, which reads what the view posts.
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

    void frame() {
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1600, 800});
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            view->show(ctx);
            ImGui::End();
        });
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
    // Every message the view posted to the worker so far.
    std::vector<WorkerMsg> posted() {
        std::vector<WorkerMsg> out;
        while (auto m = worker_rx.try_recv()) out.push_back(std::move(*m));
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

TEST(LogViewText, SearchQueryEscapesCaseInsensitiveTextAndKeepsRegexAsTyped) {
    struct Case {
        const char* text;
        SearchMode mode;
        const char* query;
    } cases[] = {
        {"a+b (c)", SearchMode::CaseInsensitive, "(?i)a\\+b \\(c\\)"},
        {"a.b", SearchMode::CaseInsensitive, "(?i)a\\.b"},
        {"c:\\temp", SearchMode::CaseInsensitive, "(?i)c:\\\\temp"},
        {"^x$|[y]{2}*?", SearchMode::CaseInsensitive, "(?i)\\^x\\$\\|\\[y\\]\\{2\\}\\*\\?"},
        {"a.b", SearchMode::Regex, "a.b"},
    };
    for (const Case& c : cases) EXPECT_EQ(LogView::search_query(c.text, c.mode), c.query) << c.text;
}

TEST(LogViewText, PodTitleDropsTheNextToLastPart) {
    auto req = [](std::vector<std::string> names) {
        LoadPodsData d;
        for (auto& n : names) d.pods.push_back(PodData{.name = n});
        return d;
    };
    EXPECT_EQ(LogView::pod_title(req({"web"})), "web");
    EXPECT_EQ(LogView::pod_title(req({"web-0"})), "web-0");
    EXPECT_EQ(LogView::pod_title(req({"a-b-c"})), "a (c)");
    EXPECT_EQ(LogView::pod_title(req({"web-api-5d8f7c9b4-x2kqp"})), "web-api (x2kqp)");
    EXPECT_EQ(LogView::pod_title(req({"web", "a-b-c", "x-y"})), "web / a (c) / x-y");
}

TEST(LogViewText, FileTitleIsTheLastComponentOrFile) {
    EXPECT_EQ(LogView::file_title("/var/log/app.log"), "app.log");
    EXPECT_EQ(LogView::file_title("app.log"), "app.log");
    EXPECT_EQ(LogView::file_title("/var/log/"), "File");
    EXPECT_EQ(LogView::file_title("/"), "File");
    EXPECT_EQ(LogView::file_title("/tmp/.."), "File");
    EXPECT_EQ(LogView::file_title("/tmp/bad\xff.log"), "File");
}

TEST(LogViewText, PodTooltipListsContextNamespacesPodsAndContainers) {
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr);
    auto w = LogViewWrapper::create(ctx, LogType::K8s);
    EXPECT_EQ(w->details(), std::nullopt);  // a pod view without a request
    LoadPodsData d;
    d.kube_context = "ctx";
    d.pods = {PodData{.name = "web-1", .namespace_ = "prod", .containers = {"app"}},
              PodData{.name = "web-2", .namespace_ = "prod", .containers = {"app"}},
              PodData{.name = "db-0", .namespace_ = "data", .containers = {"db"}}};
    w->log_view->load_pods = d;
    const std::string tip = *w->details();
    EXPECT_EQ(tip,
              "ctx\nprod\n\xE2\x98\xB0 web-1\n\xE2\x9B\xAD app\n\xE2\x98\xB0 web-2\n\xE2\x9B\xAD app\n"
              "data\n\xE2\x98\xB0 db-0\n\xE2\x9B\xAD db");

    auto f = LogViewWrapper::create(ctx, LogType::File);
    f->log_view->title_text = "app.log";
    EXPECT_EQ(f->details(), "app.log");
}

TEST_F(LogViewTest, WithoutAStreamShowsTheHintAndTheKeysStillWork) {
    frame();
    EXPECT_FALSE(view->stream.has_value());
    ui.move_mouse({800, 400});
    frame();
    press(kPageDown);  // no lines: nothing to scroll to, no wrap
    EXPECT_TRUE(view->stick_to_bottom);
}

TEST_F(LogViewTest, ShowsTheLinesAndRecordsTheVisibleRows) {
    attach(numbered_lines(1000));
    frame();
    frame();
    // Sticking to the bottom: the last row is drawn.
    EXPECT_EQ(view->last_row, 999u);
    EXPECT_GT(view->last_row, view->first_row);
    EXPECT_TRUE(view->table.highlight_matches);
}

TEST_F(LogViewTest, ScrollKeysMoveByPagesAndRowsOnlyWithThePointerInside) {
    attach(numbered_lines(100));
    ui.move_mouse({800, 400});
    frame();
    struct Case {
        int key;
        std::size_t first, last;
        std::optional<std::size_t> target;
    } cases[] = {
        {kPageUp, 40, 60, 20},  {kPageUp, 5, 30, 0},      {kPageUp, 0, 0, std::nullopt},
        {kPageDown, 40, 60, 60}, {kPageDown, 80, 99, std::nullopt},
        {kDown, 40, 60, 41},    {kDown, 80, 99, std::nullopt},
        {kUp, 40, 60, 39},      {kUp, 0, 20, std::nullopt},
    };
    for (const Case& c : cases) {
        view->stick_to_bottom = true;
        view->first_row = c.first;
        view->last_row = c.last;
        // Just the key handling: the drawn table would overwrite the rows.
        press_all({{c.key, KMOD_NONE}});
        SCOPED_TRACE(testing::Message() << "key " << c.key << " rows " << c.first << ".." << c.last);
        if (c.target) {
            ASSERT_TRUE(view->table.scroll_to_row.has_value());
            EXPECT_EQ(view->table.scroll_to_row->row, *c.target);
            EXPECT_FALSE(view->table.scroll_to_row->highlight);
            EXPECT_FALSE(view->stick_to_bottom);
        } else {
            EXPECT_FALSE(view->table.scroll_to_row.has_value());
            EXPECT_TRUE(view->stick_to_bottom);
        }
        frame();  // release
    }

    // Outside the view nothing moves.
    ui.move_mouse({-100, -100});
    frame();
    view->first_row = 40;
    view->last_row = 60;
    view->stick_to_bottom = true;
    press(kPageUp);
    EXPECT_TRUE(view->stick_to_bottom);
}

// A press and its release between two frames, or two presses in one frame,
// are each counted: every press moves on from where the one before left the
// table.
TEST_F(LogViewTest, EveryPressOfAFrameCounts) {
    attach(numbered_lines(1000));
    ui.move_mouse({800, 400});
    frame();
    struct Case {
        const char* name;
        std::vector<platform::KeyPress> keys;
        std::size_t target;
    } cases[] = {
        {"two Page Downs move two pages", {{kPageDown, KMOD_NONE}, {kPageDown, KMOD_NONE}}, 80},
        {"two Page Ups", {{kPageUp, KMOD_NONE}, {kPageUp, KMOD_NONE}}, 0},
        {"three Arrow Downs", {{kDown, KMOD_NONE}, {kDown, KMOD_NONE}, {kDown, KMOD_NONE}}, 43},
        {"down, down, up", {{kDown, KMOD_NONE}, {kDown, KMOD_NONE}, {kUp, KMOD_NONE}}, 41},
        {"a page down and back up", {{kPageDown, KMOD_NONE}, {kPageUp, KMOD_NONE}}, 40},
        {"a held arrow repeats", {{kDown, KMOD_NONE}, {kDown, KMOD_NONE, true}, {kDown, KMOD_NONE, true}}, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->first_row = 40;
        view->last_row = 60;
        press_all(c.keys);
        ASSERT_TRUE(view->table.scroll_to_row.has_value());
        EXPECT_EQ(view->table.scroll_to_row->row, c.target);
        frame();
    }
    // Drawn: two Page Downs from the top show the third page.
    view->table.scroll_to_row.reset();
    view->bookmark_request = RowAction::show_in_log((*logs->read())[0]->id);
    frame();
    frame();
    ASSERT_EQ(view->first_row, 0u);
    const std::size_t page = view->last_row - view->first_row;
    press_all({{kPageDown, KMOD_NONE}, {kPageDown, KMOD_NONE}});
    frame();
    EXPECT_EQ(view->first_row, 2 * page);
}

TEST_F(LogViewTest, PageKeysCountTheFilteredListWhileFiltersAreOn) {
    attach(numbered_lines(100));
    *filtered->write() = numbered_lines(10);
    svc->write()->filters_active = true;
    ui.move_mouse({800, 400});
    frame();
    view->first_row = 0;
    view->last_row = 9;  // the whole filtered list is in view
    view->stick_to_bottom = true;
    press_all({{kPageDown, KMOD_NONE}});
    EXPECT_TRUE(view->stick_to_bottom);
    EXPECT_EQ(view->last_row, 9u);
}

TEST_F(LogViewTest, CommandFFocusesTheSearchBoxAndEnterSubmitsTheEscapedQuery) {
    attach(numbered_lines(5));
    ui.move_mouse({800, 400});
    frame();
    view->search_text = "left over";
    press(kF, true);
    frame();
    for (char c : std::string("a+b (c)")) ui.io().AddInputCharacter(static_cast<unsigned>(c));
    frame();
    EXPECT_EQ(view->search_text, "a+b (c)");  // emptied on focus, then typed
    press_imgui(kEnter);
    const auto msgs = posted();
    ASSERT_EQ(msgs.size(), 1u);
    const auto* add = std::get_if<WorkerMsg::AddSearch>(&msgs[0].msg);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->search->regex->source(), "(?i)a\\+b \\(c\\)");
    EXPECT_EQ(add->search->name(), "a+b (c)");
    EXPECT_EQ(view->search_text, "");
}

TEST_F(LogViewTest, SubmissionSendsNothingForAnEmptyBoxAndKeepsABadRegex) {
    attach({});
    EXPECT_FALSE(view->submit_search());
    EXPECT_TRUE(posted().empty());

    LogCapture logs_seen;
    view->search_mode = SearchMode::Regex;
    view->search_text = "a(";
    EXPECT_FALSE(view->submit_search());
    EXPECT_EQ(view->search_text, "a(");
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(logs_seen.contains("Failed to search: "));
}

TEST_F(LogViewTest, ClickedLineNumberTogglesABookmarkAndClearingKeepsIt) {
    auto lines = numbered_lines(3);
    attach(lines);
    view->table.clicked_line = lines[1];
    frame();  // the view takes the click after drawing the table
    EXPECT_TRUE(view->bookmarks.is_bookmarked(lines[1]->id));
    EXPECT_EQ(view->table.clicked_line, nullptr);

    {
        auto s = svc->write();
        auto search = std::make_shared<Search>(nullptr, Uuid::new_v4(), "s", SEARCH_ICON, Color32{});
        s->findings[search] = {lines[0].get()};
        s->timeline.minutes.insert(1);
        s->facets.write()->columns["Pod"]["a"] = 1;
    }
    *filtered->write() = {lines[0]};
    view->clear_log_data();
    EXPECT_TRUE(logs->read()->empty());
    EXPECT_TRUE(filtered->read()->empty());
    {
        auto s = svc->read();
        ASSERT_EQ(s->findings.size(), 1u);  // the entry stays, its lines go
        EXPECT_TRUE(s->findings.begin()->second.empty());
        EXPECT_TRUE(s->timeline.minutes.empty());
        EXPECT_TRUE(s->facets.read()->columns.empty());
    }
    EXPECT_TRUE(view->bookmarks.is_bookmarked(lines[1]->id));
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
        {
            auto busy = (busy_filtered ? filtered : logs)->read();
            view->clear_log_data();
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
    frame();
    view->table.selected_row = 7;
    frame();
    EXPECT_EQ(view->detail.selected_row, std::optional<std::size_t>(7));
    EXPECT_TRUE(view->detail.open);
    EXPECT_EQ(view->detail.line_count, DetailLogView::LINE_STEP);
    ASSERT_TRUE(view->detail.text.has_value());
    EXPECT_EQ(view->detail.text->rfind("line 7", 0), 0u);
    EXPECT_FALSE(view->table.selected_row.has_value());  // taken: a click selects once
}

TEST_F(LogViewTest, LineRequestsScrollSelectOrWarnWhenTheLineIsHidden) {
    auto lines = numbered_lines(50);
    attach(lines);
    frame();
    view->bookmark_request = RowAction::show_in_log(lines[12]->id);
    frame();
    ASSERT_TRUE(view->table.scroll_to_row.has_value());
    EXPECT_EQ(view->table.scroll_to_row->row, 12u);
    EXPECT_TRUE(view->table.scroll_to_row->highlight);
    EXPECT_FALSE(view->stick_to_bottom);
    EXPECT_FALSE(view->bookmark_request.has_value());  // consumed

    view->bookmark_request = RowAction::select(lines[3]->id);
    frame();
    EXPECT_EQ(view->detail.selected_row, std::optional<std::size_t>(3));

    // Facet filters hide the line: a warning toast for 10 seconds, nothing moves.
    *filtered->write() = {lines[0]};
    svc->write()->filters_active = true;
    view->bookmark_request = RowAction::show_in_log(lines[20]->id);
    frame();
    EXPECT_FALSE(view->table.scroll_to_row.has_value());
    ASSERT_EQ(ctx.toasts.items().size(), 1u);
    EXPECT_EQ(ctx.toasts.items()[0].kind, ToastKind::Warning);
    EXPECT_EQ(ctx.toasts.items()[0].duration, std::chrono::seconds(10));
    EXPECT_EQ(ctx.toasts.items()[0].text,
              "The line cannot be selected. Make sure the log is not filtered and then try again.");
}

// An idle window draws no frame by itself: the view asks for the one in
// which the row highlight of "Show in log" ends (6 seconds on).
TEST_F(LogViewTest, AHighlightAsksForTheFrameThatEndsIt) {
    auto lines = numbered_lines(300);
    attach(lines);
    frame();
    EXPECT_FALSE(ctx.repaint_after);
    view->bookmark_request = RowAction::show_in_log(lines[12]->id);
    frame();
    ASSERT_TRUE(view->table.highlight_start);
    ASSERT_TRUE(ctx.repaint_after);
    EXPECT_GT(*ctx.repaint_after, std::chrono::milliseconds(5500));
    EXPECT_LE(*ctx.repaint_after, std::chrono::milliseconds(6000));
    ctx.repaint_after.reset();
    view->table.highlight_start = LogDataTable::Clock::now() - std::chrono::seconds(7);
    frame();  // ended: nothing more to ask for
    EXPECT_FALSE(view->table.highlight_start);
    EXPECT_FALSE(ctx.repaint_after);
}

TEST_F(LogViewTest, TurningScrollToBottomBackOnJumpsToTheEnd) {
    auto lines = numbered_lines(1000);
    attach(lines);
    frame();
    view->bookmark_request = RowAction::show_in_log(lines[0]->id);  // scrolls to the top, stops following
    frame();
    frame();
    EXPECT_EQ(view->first_row, 0u);
    EXPECT_FALSE(view->stick_to_bottom);
    view->stick_to_bottom = true;  // the toolbar toggle
    frame();
    frame();
    EXPECT_EQ(view->last_row, 999u);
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
    view->column_choice = view->columns;
    view->apply_column_config(level_set());

    std::vector<std::string> names;
    for (const auto& c : view->columns) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Line", "Level", "Msg", "Content"}));
    EXPECT_EQ(view->columns[1].column, LogColumn::custom("level"));
    EXPECT_EQ(view->columns[1].width.initial, 80.0f);
    EXPECT_FALSE(view->columns[2].visible);
    ASSERT_TRUE(view->column_choice.has_value());
    EXPECT_EQ(*view->column_choice, view->columns);
    EXPECT_TRUE(view->table.reset_widths);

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
    const auto before = view->columns;
    LogCapture seen;
    CustomColumnConfig bad = level_set();
    bad.regex = "(";
    view->apply_column_config(bad);
    EXPECT_EQ(view->columns, before);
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

TEST(LogViewChooser, ListsNeitherHiddenColumnsNorColumnsOfTheOtherSourceType) {
    const auto cols = default_columns(true);
    auto names = [&](LogType t) {
        std::vector<std::string> out;
        for (std::size_t i : LogView::chooser_rows(cols, hidden_columns(), t)) out.push_back(cols[i].name);
        return out;
    };
    for (const auto& n : names(LogType::K8s)) EXPECT_NE(n, "Actions");
    EXPECT_EQ(names(LogType::K8s).size(), cols.size() - 1);
    EXPECT_EQ(names(LogType::File), (std::vector<std::string>{"Line", "Matches", "Content"}));
}

TEST(LogViewChooser, DraggingContentAboveLineReordersTheColumns) {
    auto cols = default_columns(true);
    auto index_of = [&](const char* name) {
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (cols[i].name == name) return i;
        return cols.size();
    };
    const std::size_t line = index_of("Line"), content = index_of("Content");
    drag_list::move(cols, content, line);
    EXPECT_EQ(cols[line].name, "Content");
    EXPECT_EQ(cols[line + 1].name, "Line");
    EXPECT_EQ(cols.size(), default_columns(true).size());
    drag_list::move(cols, 99, 0);  // out of range: nothing moves
    EXPECT_EQ(cols[line].name, "Content");
}

TEST_F(LogViewTest, TickingAColumnInTheChooserAppliesAtOnce) {
    // A pod view, so Timestamp is listed.
    wrapper = LogViewWrapper::create(ctx, LogType::K8s);
    view = wrapper->log_view.get();
    attach(numbered_lines(3));
    ToolbarRequests req;
    auto draw = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("chooser", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        view->show_column_chooser(ctx, req);
        ImGui::End();
    };
    ui.frame(draw);
    ASSERT_TRUE(view->column_choice.has_value());
    std::size_t ts = 0;
    while (view->columns[ts].column != LogColumn::timestamp()) ++ts;
    ASSERT_FALSE(view->columns[ts].visible);
    // The checkbox of that row: rows are in list order, one per listed column.
    const auto rows = LogView::chooser_rows(view->columns, view->hidden_columns, LogType::K8s);
    const auto pos = static_cast<std::size_t>(std::find(rows.begin(), rows.end(), ts) - rows.begin());
    const ImGuiStyle& st = ImGui::GetStyle();
    const float row_h = ImGui::GetFrameHeight() + st.ItemSpacing.y;
    const float x = st.WindowPadding.x + ImGui::CalcTextSize("X").x + st.FramePadding.x * 2 + st.ItemSpacing.x +
                    ImGui::GetFrameHeight() * 0.5f;
    const float y = st.WindowPadding.y + row_h * static_cast<float>(pos) + ImGui::GetFrameHeight() * 0.5f;
    ui.click({x, y}, draw);
    EXPECT_TRUE(view->columns[ts].visible);
    EXPECT_FALSE(view->column_choice.has_value());  // moved back into the columns
    EXPECT_TRUE(view->table.reset_widths);
}

TEST_F(LogViewTest, OnCloseLogsAndLeavesTheHub) {
    const auto id = view->subscription.id;
    ASSERT_EQ(ctx.subscribers.count(id), 1u);
    LogCapture seen;
    wrapper->on_close(ctx);
    EXPECT_EQ(seen.count("Closing log view"), 1u);
    EXPECT_EQ(ctx.subscribers.count(id), 0u);
}

}  // namespace
