/*
 * Tests FindingsView: one chip per search showing its name and finding count, a findings window
 * per search that a chip click opens, and the rename, query, save, remove and row-action controls
 * inside that window. The fixture gives the view a guarded SearchSvc whose sender feeds a channel
 * the fixture keeps, so every message the view posts can be inspected. work() then applies those
 * messages the way the worker would. draw() puts the chip row and the view into one full-screen
 * host window and captures the drawn text through ImGui's clipboard log. chip_center() and
 * geometry() rebuild control positions from ImGui window state, so any layout change in the view
 * needs the same change in them.
 */
#include "views/findings_view.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "base/utf8.h"
#include "components/fonts.h"
#include "logs/harness.h"
#include "ui_support/headless.h"

namespace {

// Slot in KeysDown that the constructor maps ImGuiKey_Enter to; press_enter() sets it for one
// frame and clears it for the next, so ImGui sees a press and then a release.
constexpr int kEnter = 40;

// A query that fails to compile is reported as a test failure carrying the query text; the Search
// gets a fresh random id each time.
std::shared_ptr<Search> make_search(const std::string& query, const std::string& name, Color32 color) {
    auto re = compile_regex(query);
    EXPECT_TRUE(re.ok()) << query;
    return std::make_shared<Search>(*re, Uuid::new_v4(), name, SEARCH_ICON, color);
}

// Only the content is set, and content() is all the fake worker matches on.
LogDataPtr make_line(std::string content) {
    return LogData::make(std::nullopt, std::move(content), std::nullopt, nullptr);
}


// Drives a FindingsView in a full-screen host window, the chips at its top.
// The view's posts go to a channel this fixture drains; work() plays the
// worker for AddSearch and RemoveSearch over `lines`.
class FindingsViewTest : public ::testing::Test {
protected:
    // With these lines "error one" and "error three" match the errors regex and "warn two" matches
    // warns. The svc starts with errors before warns, and that list order is the chip order the
    // tests click by index.
    FindingsViewTest() : ui({1600, 800}, HeadlessImGui::Look::App) {
        ui.io().KeyMap[ImGuiKey_Enter] = kEnter;
        // The lambda captures nothing, so it converts to the plain function pointer ImGui stores;
        // ImGui passes ClipboardUserData back as the sink, which makes every logged text end up in
        // `logged`.
        ui.io().SetClipboardTextFn = [](void* sink, const char* t) { static_cast<std::string*>(sink)->append(t); };
        ui.io().ClipboardUserData = &logged;
        errors = make_search("error", "Errors", Color32::from_rgb(200, 10, 10));
        warns = make_search("warn", "Warnings", Color32::from_rgb(10, 200, 10));
        lines = {make_line("error one"), make_line("warn two"), make_line("error three")};
        // The sender goes into the SearchSvc; the receiver stays here so work() can drain whatever
        // the view posts.
        auto [tx, rx] = chan::make_channel<WorkerMsg>(WORKER_CHANNEL_CAPACITY);
        worker_rx = std::move(rx);
        svc = std::make_shared<Guarded<SearchSvc>>(std::in_place, std::vector<std::shared_ptr<Search>>{errors, warns},
                                                   tx);
        view.set_data(svc);
    }

    // Text is collected through the clipboard log: every top-level End()
    // ends logging and hands the text so far to the clipboard.
    void draw() {
        // `logged` is cleared first so each frame's text stands alone; logging has to start before
        // the host window begins, or the chips would not be captured.
        logged.clear();
        ImGui::LogToClipboard();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1600, 800});
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        view.show_search_list();
        ImGui::NewLine();
        FindingsReport report = view.show(columns, toasts);
        // A save request is kept across frames until a later one replaces it. The row action is
        // overwritten every frame, so it only ever reports the current frame's table.
        if (report.save) save_request = report.save;
        findings_request = report.row_action;
        ImGui::End();
        // The guard calls LogFinish only if logging is still on, so a log that has already ended
        // is not finished a second time.
        if (GImGui->LogEnabled) ImGui::LogFinish();
        text = logged;
    }
    void frame() {
        ui.frame([this] { draw(); });
    }
    // The draw callback lets the harness run the frames for the press and the release at `pos`.
    void click(ImVec2 pos, int button = 0) { ui.click(pos, [this] { draw(); }, button); }
    void press_enter() {
        ui.io().KeysDown[kEnter] = true;
        frame();
        ui.io().KeysDown[kEnter] = false;
        frame();
    }
    // Queued characters go to whichever widget has keyboard focus in the next frame, so a box has
    // to be clicked before typing.
    void type(const char* text) {
        ui.io().AddInputCharactersUTF8(text);
        frame();
    }

    // Plays the worker: AddSearch with the matching lines appended, RemoveSearch dropped.
    std::vector<std::string> work() {
        std::vector<std::string> kinds;
        // try_recv yields nothing once the queue is empty, so the loop drains without blocking.
        // The write lock is held for one message at a time.
        while (auto m = worker_rx.try_recv()) {
            auto s = svc->write();
            if (auto* add = std::get_if<WorkerMsg::AddSearch>(&m->msg)) {
                kinds.push_back("add");
                FindingList found;
                // Matches run over the fixture lines in order: for the "error" regex, found =
                // {lines[0], lines[2]}.
                for (const auto& l : lines)
                    if (add->search->regex->is_match(l->content())) found.push_back(l.get());
                s->add_search_with_findings(add->search, std::move(found));
            } else if (auto* rm = std::get_if<WorkerMsg::RemoveSearch>(&m->msg)) {
                kinds.push_back("remove");
                const Uuid id = rm->search->id;
                // The search is dropped from the list by id but from the findings map by its
                // pointer key, so a replacement that shares the id must be a different object to
                // keep its entry.
                std::erase_if(s->searches, [&](const auto& x) { return x->id == id; });
                s->findings.erase(rm->search);
            }
        }
        // Kinds come back in arrival order, e.g. {"remove", "add"} for a query change.
        return kinds;
    }
    void fill_findings() {
        // Sets the errors findings directly without going through the worker; warns keeps whatever
        // entry the svc was built with.
        auto s = svc->write();
        s->findings[errors] = {lines[0].get(), lines[2].get()};
    }

    // Centre of the k-th chip (searches with findings, in list order).
    ImVec2 chip_center(std::size_t k) {
        // Drawing in the same frame makes the host's cursor start current. Each chip is measured
        // as icon text + 2 points + "name: count" text in the proportional body font. Chips are
        // separated by ItemSpacing.x, and searches without a findings entry are skipped. For k =
        // 1, x moves past chip 0's width plus spacing and the middle of chip 1 is returned, at
        // half a text line below the row's top.
        ImVec2 out;
        ui.frame([&] {
            draw();
            ImGuiWindow* host = ImGui::FindWindowByName("host");
            ImFont* font = fonts::get(fonts::Family::Proportional, util::get_body_font_size());
            ImGui::PushFont(font);
            float x = host->DC.CursorStartPos.x;
            const float y = host->DC.CursorStartPos.y + ImGui::GetTextLineHeight() / 2.0f;
            auto s = svc->read();
            std::size_t i = 0;
            for (const auto& search : s->searches) {
                const auto* f = s->findings_of(search);
                if (!f) continue;
                const float w = ImGui::CalcTextSize(utf8::encode(search->icon()).c_str()).x + 2.0f +
                                ImGui::CalcTextSize((search->name() + ": " + std::to_string(f->size())).c_str()).x;
                if (i++ == k) {
                    out = {x + w / 2.0f, y};
                    break;
                }
                x += w + ImGui::GetStyle().ItemSpacing.x;
            }
            ImGui::PopFont();
        });
        return out;
    }

    struct Geometry {
        // All fields are screen points where a click lands on that control; row0 is the first
        // table row.
        ImVec2 name_box, query_box, save, remove, close, row0;
    };
    // Points of a findings window's controls.
    Geometry geometry(const Search& search) {
        Geometry g;
        ui.frame([&] {
            draw();
            // The window is looked up by the ImGuiID the view stored, not by its title, so renames
            // do not lose it.
            ImGuiWindow* w = ImGui::FindWindowByID(view.windows.at(search.id).id);
            ASSERT_TRUE(w);
            const ImGuiStyle& st = ImGui::GetStyle();
            const float fh = ImGui::GetFrameHeight(), sp = st.ItemSpacing.x;
            const ImVec2 start = w->DC.CursorStartPos;
            const float y = start.y + fh / 2.0f;
            // The name field is taken as 200 points wide after "Name:" and is clicked 190 points
            // in. The query field starts after the colour label, the colour square (one frame
            // height) and "Search:", and is clicked 290 points in.
            float x = start.x + ImGui::CalcTextSize("Name:").x + sp;
            g.name_box = {x + 190.0f, y};
            x += 200.0f + sp + ImGui::CalcTextSize("Color:").x + sp + fh + sp + ImGui::CalcTextSize("Search:").x + sp;
            g.query_box = {x + 290.0f, y};
            const float right = w->ContentRegionRect.Max.x;
            // The remove button sits at the right edge of the content region and the save button
            // sits left of it, one ItemSpacing.x apart.
            const float rw = util::icon_button_width(util::icon(char32_t(0xE4F8)));
            const float sw = util::icon_button_width(util::icon(char32_t(0xE310)));
            g.remove = {right - rw / 2.0f, y};
            g.save = {right - rw - sp - sw / 2.0f, y};
            const ImRect title = w->TitleBarRect();
            // The close button is taken as half a font size (plus one point) in from the title
            // bar's right end, at the bar's vertical middle.
            g.close = {title.Max.x - ImGui::GetFontSize() / 2.0f - 1.0f, (title.Min.y + title.Max.y) / 2.0f};
            // The table is the active window whose grandparent is this findings window and whose
            // name holds "##log_data_table". row0 lies half a row pitch below the header, and the
            // header is at least one text line tall.
            for (ImGuiWindow* c : GImGui->Windows)
                if (c->Active && c->ParentWindow && c->ParentWindow->ParentWindow == w &&
                    std::string(c->Name).find("##log_data_table") != std::string::npos) {
                    const float header = std::max(LogDataTable::header_height(), ImGui::GetTextLineHeight());
                    g.row0 = {c->Pos.x + st.CellPadding.x, c->Pos.y + header + 0.5f * LogDataTable::row_pitch()};
                }
        });
        return g;
    }
    bool window_shown(const Search& search) {
        // False when the view has no state for the search, or when ImGui's window with the stored
        // id did not run in the last frame; a closed window keeps its state but is inactive.
        auto it = view.windows.find(search.id);
        if (it == view.windows.end()) return false;
        ImGuiWindow* w = ImGui::FindWindowByID(it->second.id);
        return w && w->Active;
    }
    // Replaces the fake worker by the real one over these lines.
    void use_real_worker(const std::vector<std::string>& raw) {
        // The Tab gets the same two Search objects, so `errors` and `warns` still name the live
        // searches. It waits until every raw line has arrived and syncs before the view is
        // switched over to its svc.
        tab = std::make_unique<pipeline_test::Tab>(std::vector<std::shared_ptr<Search>>{errors, warns}, false);
        for (const auto& r : raw) tab->line("", "", r);
        ASSERT_TRUE(tab->wait_size(raw.size()));
        tab->sync();
        svc = tab->svc;
        view.set_data(svc);
    }

    HeadlessImGui ui;
    std::shared_ptr<Search> errors, warns;
    std::vector<LogDataPtr> lines;
    WorkerReceiver worker_rx;
    SharedSearchSvc svc;
    FindingsView view;
    std::shared_ptr<Search> save_request;
    std::optional<RowAction> findings_request;
    // The actions column comes first, so row0, taken at the left cell padding, lands on its "Show
    // in log" control.
    std::vector<ColumnDef> columns{ColumnDef::actions(true), ColumnDef::line(true), ColumnDef::content(true)};
    Toasts toasts;
    std::string logged, text;
    std::unique_ptr<pipeline_test::Tab> tab;
};

TEST_F(FindingsViewTest, WithoutSearchSvcNothingIsDrawnOrCreated) {
    // A null svc must neither draw chips nor create window states.
    view.set_data(nullptr);
    frame();
    EXPECT_TRUE(view.windows.empty());
    EXPECT_EQ(text.find("Errors"), std::string::npos) << text;
}

// Each search gets a window state as soon as it is drawn, with buffers copied from the Search and
// open false. The id is the hash of window_id_text, which keeps the window independent of its
// title.
TEST_F(FindingsViewTest, ChipsShowNameAndCountAndEveryEntryGetsAClosedWindowState) {
    fill_findings();
    frame();
    // Count 2 for Errors, 0 for the empty list of Warnings, in list order.
    const auto a = text.find("Errors: 2"), b = text.find("Warnings: 0");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_NE(text.find(utf8::encode(SEARCH_ICON)), std::string::npos);
    ASSERT_EQ(view.windows.size(), 2u);
    const WndState& st = view.windows.at(errors->id);
    EXPECT_EQ(st.name, "Errors");
    EXPECT_EQ(st.query, "error");
    EXPECT_EQ(st.applied_query, "error");
    EXPECT_EQ(st.color, Color32::from_rgb(200, 10, 10));
    EXPECT_FALSE(st.open);
    EXPECT_EQ(st.id, ImHashStr(FindingsView::window_id_text(errors->id).c_str()));
    EXPECT_NE(view.windows.at(warns->id).id, st.id);
    EXPECT_FALSE(window_shown(*errors));
}

TEST_F(FindingsViewTest, AChipClickOpensOnlyItsWindowAndAnEmptySearchShowsNoData) {
    fill_findings();
    frame();
    // Index 1 is warns, because chips follow the svc's list order.
    click(chip_center(1));  // Warnings: 0
    EXPECT_EQ(view.selected, warns->id);
    EXPECT_TRUE(view.windows.at(warns->id).open);
    EXPECT_FALSE(view.windows.at(errors->id).open);
    frame();
    EXPECT_TRUE(window_shown(*warns));
    EXPECT_FALSE(window_shown(*errors));

    // "No data" in the empty search's window.
    EXPECT_NE(text.find("No data"), std::string::npos) << text;

    // Selecting another chip closes the window that was open before.
    click(chip_center(0));  // Errors: closes the Warnings window
    EXPECT_EQ(view.selected, errors->id);
    frame();
    EXPECT_TRUE(window_shown(*errors));
    EXPECT_FALSE(window_shown(*warns));
}

// Clicking an already selected chip is no new selection, so windows opened by hand stay open.
// Closing through the title bar clears the selection, and the chip can then open the window again.
TEST_F(FindingsViewTest, SameChipAgainChangesNothingAndAfterCloseTheChipReopens) {
    fill_findings();
    frame();
    const ImVec2 chip = chip_center(0);
    click(chip);
    ASSERT_TRUE(view.windows.at(errors->id).open);
    // Another window opened by hand stays open: the same chip is no new selection.
    view.windows.at(warns->id).open = true;
    click(chip);
    EXPECT_TRUE(view.windows.at(warns->id).open);
    EXPECT_EQ(view.selected, errors->id);
    view.windows.at(warns->id).open = false;

    const Geometry g = geometry(*errors);
    click(g.close);
    EXPECT_FALSE(view.windows.at(errors->id).open);
    EXPECT_TRUE(view.selected.is_nil());
    frame();
    EXPECT_FALSE(window_shown(*errors));

    click(chip);
    EXPECT_TRUE(view.windows.at(errors->id).open);
    frame();
    EXPECT_TRUE(window_shown(*errors));
}

TEST_F(FindingsViewTest, MiddleClickRemovesTheSearchAndKeepsItsWindowState) {
    fill_findings();
    frame();
    // Button 2 is the middle button; the view posts a RemoveSearch, which the fake worker applies.
    click(chip_center(0), 2);
    EXPECT_EQ(work(), std::vector<std::string>{"remove"});
    {
        auto s = svc->read();
        EXPECT_EQ(s->searches.size(), 1u);
        EXPECT_EQ(s->findings_of(errors), nullptr);
    }
    frame();
    // The window state outlives the removed search, while the selection is cleared.
    EXPECT_EQ(view.windows.count(errors->id), 1u);
    EXPECT_TRUE(view.selected.is_nil());
}

TEST_F(FindingsViewTest, RemovalOnAClosedChannelIsLoggedAndChangesNothing) {
    fill_findings();
    frame();
    // A fresh receiver drops the old one, so the view's next send fails.
    worker_rx = WorkerReceiver();  // the worker has ended
    LogCapture logs;
    click(chip_center(0), 2);
    EXPECT_TRUE(logs.contains("Failed to remove active search: "));
    const auto recs = logs.records();
    const auto it = std::find_if(recs.begin(), recs.end(), [](const LogCapture::Record& r) {
        return r.message.find("Failed to remove active search") != std::string::npos;
    });
    ASSERT_NE(it, recs.end());
    EXPECT_EQ(it->level, "WARN");
    EXPECT_EQ(it->target, "pelnora::findings_view");
    // A failed post leaves the svc untouched, with both searches still listed.
    EXPECT_EQ(svc->read()->searches.size(), 2u);
}

TEST_F(FindingsViewTest, RenameAppliesOnEnterOnlyAndTheTitleFollows) {
    fill_findings();
    frame();
    click(chip_center(0));
    const Geometry g = geometry(*errors);

    click(g.name_box);
    type("X");
    // Clicking elsewhere takes focus without Enter: the edit stays in the buffer only.
    click({100, 700});  // focus moves away without Enter
    EXPECT_EQ(errors->name(), "Errors");
    EXPECT_EQ(view.windows.at(errors->id).name, "ErrorsX");  // the buffer keeps the typing

    click(g.name_box);
    type("Y");
    press_enter();
    EXPECT_EQ(errors->name(), "ErrorsXY");
    frame();
    // The title, the chip and the box.
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    };
    // Three hits: the window title, the chip and the name box.
    EXPECT_EQ(count("ErrorsXY"), 3u) << text;
    EXPECT_NE(text.find("ErrorsXY: 2"), std::string::npos) << text;
    EXPECT_TRUE(work().empty());  // a rename posts nothing
}

TEST_F(FindingsViewTest, ANameHoldingImGuiMarkupKeepsTheWindowId) {
    // The name holds "###", "##" and a format specifier.
    errors->look.write()->name = "a###b##c%s";
    fill_findings();
    frame();
    click(chip_center(0));
    frame();
    EXPECT_TRUE(window_shown(*errors));
    // The title shows the whole name: each '#' that another follows gets a
    // zero-width space, so ImGui's "##" rule cuts nothing.
    const std::string zw = "\xE2\x80\x8B";
    const std::string shown = "a#" + zw + "#" + zw + "#b#" + zw + "#c%s";
    // Every '#' that is followed by another '#' gets a zero-width space after it, so "###" becomes
    // "#", zw, "#", zw, "#".
    EXPECT_EQ(FindingsView::window_title("a###b##c%s", errors->id), shown + "###findings_" + errors->id.to_string());
    EXPECT_NE(text.find(shown), std::string::npos) << text;
    // A name ending in '#' is not cut by the id's "###" after it.
    EXPECT_EQ(FindingsView::window_title("C#", errors->id), "C#" + zw + "###findings_" + errors->id.to_string());
    const ImGuiID id = view.windows.at(errors->id).id;
    // Even a name with its own "###" keeps the window found under the same id.
    errors->look.write()->name = "other###x";
    frame();
    ImGuiWindow* w = ImGui::FindWindowByID(id);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->Active);
}

TEST_F(FindingsViewTest, NewQueryKeepsIdentityAndWindowAndUnchangedQueryDoesNothing) {
    fill_findings();
    frame();
    click(chip_center(0));
    const Geometry g = geometry(*errors);

    click(g.query_box);
    // Enter on a query equal to applied_query posts nothing.
    press_enter();  // unchanged
    EXPECT_TRUE(work().empty());

    view.windows.at(errors->id).query = "warn";  // as if typed while inactive
    click(g.query_box);
    press_enter();
    EXPECT_EQ(view.windows.at(errors->id).applied_query, "warn");
    // A query change is posted as a remove followed by an add of a new Search with the same id,
    // name and colour, so the chip moves to the end of the list.
    EXPECT_EQ(work(), (std::vector<std::string>{"remove", "add"}));
    {
        auto s = svc->read();
        ASSERT_EQ(s->searches.size(), 2u);
        const auto& replaced = s->searches.back();  // moved to the end of the chips
        EXPECT_EQ(replaced->id, errors->id);
        EXPECT_NE(replaced, errors);
        EXPECT_EQ(replaced->name(), "Errors");
        EXPECT_EQ(replaced->color(), Color32::from_rgb(200, 10, 10));
        EXPECT_EQ(replaced->regex->source(), "warn");
        ASSERT_NE(s->findings_of(replaced), nullptr);
        // "warn" matches only "warn two" among the fixture lines.
        EXPECT_EQ(s->findings_of(replaced)->size(), 1u);
    }
    frame();
    EXPECT_EQ(view.windows.size(), 2u);
    EXPECT_TRUE(view.windows.at(errors->id).open);
    EXPECT_EQ(view.selected, errors->id);
    EXPECT_TRUE(window_shown(*errors));
}

TEST_F(FindingsViewTest, InvalidQueryToastsAtEveryEnterAndLeavesTheSearch) {
    fill_findings();
    frame();
    click(chip_center(0));
    const Geometry g = geometry(*errors);
    // The buffer is set directly so it differs from applied_query without any typing.
    view.windows.at(errors->id).query = "(unclosed";
    LogCapture logs;
    click(g.query_box);
    press_enter();
    EXPECT_TRUE(work().empty());
    EXPECT_EQ(logs.count("Failed to add: "), 1u);
    const auto recs = logs.records();
    const auto it = std::find_if(recs.begin(), recs.end(),
                                 [](const auto& r) { return r.message.find("Failed to add: ") != std::string::npos; });
    ASSERT_NE(it, recs.end());
    EXPECT_EQ(it->level, "ERROR");
    EXPECT_EQ(it->target, "pelnora::findings_view");
    EXPECT_EQ(svc->read()->searches.front(), errors);
    EXPECT_EQ(svc->read()->searches.front()->regex->source(), "error");  // the old query runs on
    ASSERT_EQ(toasts.items().size(), 1u);
    EXPECT_EQ(toasts.items()[0].kind, ToastKind::Error);
    EXPECT_EQ(toasts.items()[0].duration, std::chrono::seconds(10));
    // The toast is an error shown for 10 seconds and carries the compiler's message followed by
    // the query.
    EXPECT_EQ(toasts.items()[0].text, "The search does not compile: missing ): (unclosed");
    // The text was not applied: Enter again on it tells it again.
    click(g.query_box);
    press_enter();
    // applied_query is not updated on failure, so each Enter compiles again, logs again and toasts
    // again.
    EXPECT_EQ(logs.count("Failed to add: "), 2u);
    EXPECT_EQ(toasts.items().size(), 2u);
    EXPECT_TRUE(work().empty());
}

TEST_F(FindingsViewTest, ButtonsRemoveAndAskToSaveAndTheTableReportsRowActionsOfThisFrame) {
    fill_findings();
    frame();
    click(chip_center(0));
    const Geometry g = geometry(*errors);

    click(g.save);
    // Save only reports the search to the caller; nothing is posted to the worker.
    EXPECT_EQ(save_request, errors);
    EXPECT_TRUE(work().empty());

    click(g.row0);  // "Show in log" of the first finding
    ASSERT_TRUE(findings_request);
    EXPECT_EQ(*findings_request, RowAction::show_in_log(lines[0]->id));
    // The row action is not sticky: a frame without a table click reports none.
    frame();  // nothing clicked in this frame's table
    EXPECT_FALSE(findings_request);

    click(g.remove);
    EXPECT_EQ(work(), std::vector<std::string>{"remove"});
}

// The real worker: the remove and the re-add travel in this order, so the
// replacement with the same id ends up live with the new query's matches.
TEST_F(FindingsViewTest, QueryChangeThroughTheRealWorker) {
    // Feeds the same three lines through the real pipeline, so the new query "two" should leave
    // exactly one finding.
    use_real_worker({"error one", "warn two", "error three"});
    frame();
    click(chip_center(0));
    const Geometry g = geometry(*errors);
    view.windows.at(errors->id).query = "two";
    click(g.query_box);
    press_enter();
    // Waits until the worker has handled the remove and the add before the svc is read.
    tab->sync();
    {
        auto s = svc->read();
        ASSERT_EQ(s->searches.size(), 2u);
        EXPECT_EQ(s->searches.back()->id, errors->id);
        const auto* found = s->findings_of(errors);
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ(found->at(0)->content(), "warn two");
    }
    frame();
    EXPECT_TRUE(window_shown(*errors));
    EXPECT_NE(text.find("Errors: 1"), std::string::npos) << text;
}

}  // namespace
