/*
 * Tests the facet pane two ways: its static helpers are checked on plain data, and whole frames
 * are drawn in a headless ImGui context. The helpers cover value filtering and sorting, the value
 * column width, the mapping from custom columns to header names, and the checked-value counters.
 * In the frame tests, the fixture puts per-column counts into a shared search service and feeds
 * column-config messages through the view's inbound channel. It then reads three things back: the
 * ImGui log text, ImGui's internal table records and the messages drained from the worker channel.
 * Clicks land at points computed from the table geometry, assuming rows 20 points tall.
 */
#include "views/facet_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/utf8.h"
#include "components/util.h"
#include "ui_support/headless.h"

namespace {

// Icon glyphs that the tests search for in the logged text: ASC marks an ascending sort, DESC a
// descending one, and CLEAR the clear button.
const std::string ASC = utf8::encode(U'\uE03E');
const std::string DESC = utf8::encode(U'\uE08E');
const std::string CLEAR = utf8::encode(U'\uE4F8');

using Values = std::map<std::string, std::uint32_t>;

// Keeps only the value strings so that row order can be compared directly.
std::vector<std::string> names(const std::vector<FacetValue>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.first);
    return out;
}

// Non-positive and NaN widths all map to 0; the other pairs pin the mapping for widths around and
// past one and two multiples of 65.
TEST(FacetViewHelpers, ValueColumnWidthIsTheWidthLessTheRemainderOf65) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float available, expected;
    } cases[] = {{50, 35}, {200, 135}, {65, 65}, {66, 1}, {130, 65}, {0, 0}, {-10, 0}, {nan, 0}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(FacetView::value_column_width(c.available), c.expected) << c.available;
}

// Sort column 0 is the value and column 1 is the count. Comparison is by byte, so lower-case
// "warn" sorts above upper-case "ERR_CONN" when descending.
TEST(FacetViewHelpers, VisibleValuesFilterWithoutCaseAndSortStably) {
    const Values values{{"error", 3}, {"ERR_CONN", 3}, {"warn", 1}, {"info", 5}};
    const struct {
        std::string filter;
        FacetSort sort;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {false, 0}, {"warn", "info", "error", "ERR_CONN"}},  // a new table: value, descending (bytes)
        {"", {true, 0}, {"ERR_CONN", "error", "info", "warn"}},
        {"err", {false, 0}, {"error", "ERR_CONN"}},
        {"ERR", {true, 0}, {"ERR_CONN", "error"}},
        // equal counts keep ascending value order in both directions
        {"", {true, 1}, {"warn", "ERR_CONN", "error", "info"}},
        {"", {false, 1}, {"info", "ERR_CONN", "error", "warn"}},
        {"zzz", {false, 0}, {}},
    };
    // With sort {true, 1}, "ERR_CONN" and "error" both have 3; "ERR_CONN" comes first because 'E'
    // is below 'e' in bytes.
    for (const auto& c : cases)
        EXPECT_EQ(names(FacetView::visible_values(values, c.filter, c.sort)), c.expected)
            << "filter '" << c.filter << "' asc " << c.sort.ascending << " col " << int(c.sort.column);
    // A default FacetSort still yields rows that carry their counts in the second member.
    const auto rows = FacetView::visible_values(values, "warn", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, 1u);

    // Values and filter are lower-cased beyond ASCII.
    const Values accented{{"ÉRREUR", 2}, {"erreur", 1}, {"warn", 1}};
    // "erreur" is left out even though it matches in ASCII, because é and e stay distinct after
    // lower-casing.
    EXPECT_EQ(names(FacetView::visible_values(accented, "érr", {true, 0})), std::vector<std::string>{"ÉRREUR"});
    EXPECT_EQ(names(FacetView::visible_values(accented, "ÉRR", {true, 0})), std::vector<std::string>{"ÉRREUR"});
}

// Builds one column entry; `facet` is tri-state, and only true makes the column a facet.
CustomColumnData column(std::string name, LogColumn ty, std::optional<bool> facet, bool visible = true) {
    CustomColumnData c;
    c.name = std::move(name);
    c.ty = std::move(ty);
    c.facet = facet;
    c.visible = visible;
    return c;
}

// The result maps each custom key to its display name; the non-facet, unset and built-in entries
// all drop out.
TEST(FacetViewHelpers, ColumnNamesComeFromCustomFacetColumnsOnly) {
    CustomColumnConfig set;
    set.column_data = {
        column("Level", LogColumn::custom("level"), true),
        column("Hidden facet", LogColumn::custom("hidden"), true, false),  // visibility plays no part
        column("Not a facet", LogColumn::custom("pod"), false),
        column("Unset", LogColumn::custom("unset"), std::nullopt),
        column("Time", LogColumn::timestamp(), true),  // built-in kinds add nothing
        column("Text", LogColumn::content(), true),
        column("Line", LogColumn::line(), true),
        column("First", LogColumn::custom("dup"), true),
        column("Second", LogColumn::custom("dup"), true),  // the later one wins
    };
    const std::unordered_map<std::string, std::string> expected{
        {"level", "Level"}, {"hidden", "Hidden facet"}, {"dup", "Second"}};
    EXPECT_EQ(FacetView::facet_column_names(set), expected);
}

// `total` counts checked values across all columns and `counts` counts them per column: here a, b
// and c for level plus web for Pod gives 4.
TEST(FacetViewHelpers, TogglingAndClearingKeepTheCountersInStep) {
    FacetFilters f;
    for (const char* v : {"a", "b", "c", "d"}) FacetView::toggle_value(f, "level", v, true);
    FacetView::toggle_value(f, "level", "d", false);
    FacetView::toggle_value(f, "Pod", "web", true);
    EXPECT_EQ(f.total, 4);
    EXPECT_EQ(f.counts.at("level"), 3);
    EXPECT_FALSE(f.filters.at("level").at("d"));  // an unchecked value stays with false

    // Storing a state a value already has moves no counter (no 16-bit wrap).
    FacetView::toggle_value(f, "level", "a", true);
    // Unchecking a value that was never stored leaves both counters where they were.
    FacetView::toggle_value(f, "level", "never", false);
    EXPECT_EQ(f.total, 4);
    EXPECT_EQ(f.counts.at("level"), 3);

    // Subtracts the column's 3 from the total (4 to 1) and removes the column from both maps.
    FacetView::clear_column(f, "level");
    EXPECT_EQ(f.total, 1);  // exactly the three checked ones
    EXPECT_FALSE(f.counts.contains("level"));
    EXPECT_FALSE(f.filters.contains("level"));
    EXPECT_TRUE(FacetView::has_active_filters(f, "Pod"));
    EXPECT_TRUE(FacetView::is_checked(f, "Pod", "web"));
    EXPECT_FALSE(FacetView::is_checked(f, "Pod", "db"));
    EXPECT_FALSE(FacetView::is_checked(f, "level", "a"));

    FacetView::clear_column(f, "unknown");  // nothing to clear
    EXPECT_EQ(f.total, 1);
}

// keep_columns removes every column not in the list and subtracts that column's checked count from
// the total. It returns true only when it removed something.
TEST(FacetViewHelpers, KeepingTheFacetColumnsDropsTheOthersSelections) {
    FacetFilters f;
    FacetView::toggle_value(f, "level", "ERROR", true);
    FacetView::toggle_value(f, "level", "WARN", true);
    FacetView::toggle_value(f, "Pod", "web", true);
    FacetView::toggle_value(f, "Pod", "db", false);
    FacetView::toggle_value(f, "gone", "x", false);  // only unchecked values
    // All three columns are kept, so nothing changes and the call returns false.
    EXPECT_FALSE(FacetView::keep_columns(f, {"level", "Pod", "gone"}));
    EXPECT_EQ(f.total, 3);
    // Dropping level (2 checked) and gone (0 checked) brings the total from 3 down to 1.
    EXPECT_TRUE(FacetView::keep_columns(f, {"Pod"}));
    EXPECT_EQ(f.total, 1);
    EXPECT_EQ(f.filters.size(), 1u);
    EXPECT_TRUE(f.filters.contains("Pod"));
    EXPECT_FALSE(f.counts.contains("level"));
    EXPECT_TRUE(FacetView::keep_columns(f, {}));
    EXPECT_EQ(f.total, 0);
    EXPECT_TRUE(f.filters.empty());
    EXPECT_TRUE(f.counts.empty());
}

// A facet view drawn in a window at the top left, with a search service
// whose worker channel the test drains itself.
class FacetViewFrames : public ::testing::Test {
protected:
    // The worker channel is bounded by `capacity`. The service starts with no searches and owns
    // the sending end, while the test keeps the receiving end to inspect what was posted.
    explicit FacetViewFrames(std::size_t capacity = 16) : view(make_view()) {
        auto [tx, rx] = chan::make_channel<WorkerMsg>(capacity);
        worker = std::move(rx);
        svc = std::make_shared<Guarded<SearchSvc>>(std::in_place, std::vector<std::shared_ptr<Search>>{},
                                                   std::move(tx));
    }

    // Called from the member initializer of `view`. It assigns `to_view`, which must therefore be
    // declared before `view` so that it is already constructed.
    FacetView make_view() {
        auto [tx, rx] = chan::make_unbounded<LogViewMsg>();
        to_view = std::move(tx);
        return FacetView(std::move(rx));
    }

    // Takes the service's write lock and then the facets lock inside it, replacing the whole value
    // map for `key`.
    void set_column(const std::string& key, Values values) {
        auto s = svc->write();
        s->facets.write()->columns[key] = std::move(values);
    }

    // Pins the host window at the origin with the current `width`, so that the computed click
    // points match the layout.
    void draw() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({width, 800});
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        view.take_messages();  // as the tab does, every frame
        if (!log) {
            view.show(*ctx);
        } else {
            // While logging, every drawn text goes to ImGui's log buffer; `text` holds only the
            // latest frame's output.
            ImGui::LogToBuffer();
            view.show(*ctx);
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        }
        ImGui::End();
    }
    void frame() { ui.frame([this] { draw(); }); }
    void frames(int n) { ui.frames(n, [this] { draw(); }); }
    void click(ImVec2 pos) { ui.click(pos, [this] { draw(); }); }

    // The facet tables drawn in the last frame, top to bottom.
    std::vector<ImGuiTable*> tables() const {
        std::vector<ImGuiTable*> out;
        // Scans ImGui's table pool and keeps only tables touched in the current frame, because
        // tables from earlier frames stay in the pool.
        for (int n = 0; n < GImGui->Tables.GetMapSize(); ++n)
            if (ImGuiTable* t = GImGui->Tables.TryGetMapData(n); t && t->LastFrameActive == GImGui->FrameCount)
                out.push_back(t);
        std::sort(out.begin(), out.end(),
                  [](const ImGuiTable* a, const ImGuiTable* b) { return a->OuterRect.Min.y < b->OuterRect.Min.y; });
        return out;
    }
    ImGuiTable* table(std::size_t k) const {
        auto all = tables();
        if (k >= all.size()) {
            ADD_FAILURE() << "no table " << k;
            return nullptr;
        }
        return all[k];
    }
    // A point on the checkbox of body row `row` (at the value column's left
    // edge); the header row is row -1.
    ImVec2 value_cell(std::size_t k, int row) const {
        const ImGuiTable* t = table(k);
        if (!t) return {};
        // Adds 20 per row to step past the header, then 10 more to reach the middle of the row.
        return {t->Columns[0].MinX + 8.0f, t->OuterRect.Min.y + 20.0f * float(row + 1) + 10.0f};
    }
    // A point on the first item of a header cell.
    ImVec2 header_start(std::size_t k, int column) const {
        const ImGuiTable* t = table(k);
        if (!t) return {};
        // The header row is the first 20 points, so 10 points down is its middle.
        return {t->Columns[column].MinX + 6.0f, t->OuterRect.Min.y + 10.0f};
    }

    // The filter copies posted to the worker so far.
    std::vector<FacetFilters> posted() {
        std::vector<FacetFilters> out;
        // Drains without blocking and ignores messages of any other kind.
        while (auto msg = worker.try_recv())
            if (auto* f = std::get_if<WorkerMsg::ApplyFacetFilters>(&msg->msg)) out.push_back(*f->filters);
        return out;
    }

    // Returns npos when the text is absent, so npos checks test absence and comparisons test
    // drawing order.
    std::size_t pos(const std::string& needle) const { return text.find(needle); }

    HeadlessImGui ui{{1600, 800}, HeadlessImGui::Look::App};
    std::unique_ptr<AppCtx> ctx = std::make_unique<AppCtx>(std::make_shared<AppConfig>(), nullptr);
    chan::Sender<LogViewMsg> to_view;
    FacetView view;
    WorkerReceiver worker;
    SharedSearchSvc svc;
    float width = 400;
    // Logging lays out every row (the clipper does not clip while logging).
    bool log = true;
    std::string text;
};

TEST_F(FacetViewFrames, WithoutASearchServiceOnlyTheHeadingIsShown) {
    EXPECT_EQ(view.title(), "Facets");
    set_column("level", {{"error", 1}});  // counts exist, but the view has no service
    frame();
    frame();
    // Nothing beyond the heading is drawn, and no per-column sort or filter state is created
    // without a service.
    EXPECT_EQ(text, "Facets\n--------------------------------\n");  // the heading and the separator
    EXPECT_TRUE(tables().empty());
    EXPECT_TRUE(view.sort_states.empty());
    EXPECT_TRUE(view.filter_texts.empty());

    view.set_search(svc);
    frame();
    EXPECT_EQ(tables().size(), 1u);
    view.set_search(nullptr);
    frame();
    EXPECT_TRUE(tables().empty());
}

TEST_F(FacetViewFrames, HeadersShowKeysInKeyOrderUntilAColumnSetNamesThem) {
    view.set_search(svc);
    set_column("level", {{"error", 1}});
    set_column("Pod", {{"web-1", 2}});
    frame();
    frame();
    ASSERT_EQ(tables().size(), 2u);
    // Tables are drawn in key order, and 'P' sorts before 'l'.
    EXPECT_LT(pos("Pod"), pos("level")) << text;  // byte order: upper case first
    EXPECT_NE(pos("web-1"), std::string::npos);
    EXPECT_NE(pos("2"), std::string::npos);

    CustomColumnConfig set;
    CustomColumnData level;
    level.name = "Severity";
    level.ty = LogColumn::custom("level");
    level.facet = true;
    set.column_data = {level};
    (void)to_view.send(LogViewMsg{LogViewMsg::ColumnConfigChanged{set}});
    frame();
    frame();
    EXPECT_NE(pos("Severity"), std::string::npos) << text;
    EXPECT_EQ(pos("level"), std::string::npos) << text;
    EXPECT_NE(pos("Pod"), std::string::npos) << text;  // no name: still the key

    set.column_data.clear();  // a new set replaces the names whole
    (void)to_view.send(LogViewMsg{LogViewMsg::ColumnConfigChanged{set}});
    frame();
    frame();
    EXPECT_NE(pos("level"), std::string::npos) << text;
}

TEST_F(FacetViewFrames, HeaderClicksCycleTheSortAndMoveTheIcon) {
    view.set_search(svc);
    set_column("level", {{"alpha", 2}, {"bravo", 1}, {"charlie", 2}, {"delta", 3}});
    frame();
    frame();
    // The first draw of a table creates its state: descending by value, with an empty filter.
    EXPECT_EQ(view.sort_states.at("level"), (FacetSort{false, 0}));
    EXPECT_EQ(view.filter_texts.at("level"), "");
    // value descending; the icon sits in the value header, none on "Count"
    EXPECT_EQ(pos(ASC), std::string::npos);
    EXPECT_LT(pos("level"), pos(DESC));
    EXPECT_LT(pos(DESC), pos("Count"));
    // Descending by value, so "delta" and "charlie" come before "bravo" and "alpha".
    EXPECT_LT(pos("delta"), pos("charlie"));
    EXPECT_LT(pos("bravo"), pos("alpha"));

    const struct {
        int column;
        FacetSort expected;
        std::vector<std::string> order;
    } steps[] = {
        {1, {true, 1}, {"bravo", "alpha", "charlie", "delta"}},
        {1, {false, 1}, {"delta", "alpha", "charlie", "bravo"}},
        {0, {true, 0}, {"alpha", "bravo", "charlie", "delta"}},
    };
    for (const auto& s : steps) {
        click(header_start(0, s.column));
        frame();
        EXPECT_EQ(view.sort_states.at("level"), s.expected) << "after a click on column " << s.column;
        const std::string& icon = s.expected.ascending ? ASC : DESC;
        const std::string& other = s.expected.ascending ? DESC : ASC;
        EXPECT_EQ(pos(other), std::string::npos) << text;
        // the icon follows the header of the sorted column
        EXPECT_EQ(pos(icon) > pos("Count"), s.expected.column == 1) << text;
        for (std::size_t i = 1; i < s.order.size(); ++i)
            EXPECT_LT(pos(s.order[i - 1]), pos(s.order[i])) << s.order[i - 1] << " first\n" << text;
    }
    EXPECT_TRUE(posted().empty());  // sorting is the view's own business
}

TEST_F(FacetViewFrames, TheFilterTextNarrowsTheRowsIgnoringCase) {
    view.set_search(svc);
    set_column("level", {{"error", 3}, {"ERR_CONN", 1}, {"warn", 2}});
    frame();
    // Changing the stored filter text between frames works the same as typing it.
    view.filter_texts["level"] = "err";
    frame();
    frame();
    EXPECT_NE(pos("error"), std::string::npos) << text;
    EXPECT_NE(pos("ERR_CONN"), std::string::npos) << text;
    EXPECT_EQ(pos("warn"), std::string::npos) << text;
}

TEST_F(FacetViewFrames, CheckingAValueShowsTheClearButtonAndUncheckingHidesIt) {
    view.set_search(svc);
    set_column("level", {{"error", 3}, {"warn", 2}});
    frame();
    frame();
    EXPECT_EQ(pos(CLEAR), std::string::npos);

    // Each click posts a single ApplyFacetFilters carrying a copy of the view's whole filter
    // state.
    click(value_cell(0, 0));  // "warn": values start descending
    auto sent = posted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], view.facet_filters);
    EXPECT_EQ(sent[0].total, 1);
    EXPECT_EQ(sent[0].counts.at("level"), 1);
    EXPECT_TRUE(sent[0].filters.at("level").at("warn"));
    frame();
    EXPECT_NE(pos(CLEAR), std::string::npos) << text;
    // The clear button is drawn before the column's header name.
    EXPECT_LT(pos(CLEAR), pos("level"));

    click(value_cell(0, 0));
    sent = posted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].total, 0);
    EXPECT_EQ(sent[0].counts.at("level"), 0);  // the column stays, with 0
    EXPECT_FALSE(sent[0].filters.at("level").at("warn"));
    frame();
    EXPECT_EQ(pos(CLEAR), std::string::npos) << text;
}

TEST_F(FacetViewFrames, ClearActiveFiltersDropsExactlyTheColumnsCheckedValues) {
    view.set_search(svc);
    set_column("level", {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}});
    set_column("pod", {{"web", 4}});
    // These are set directly on the view and post nothing. Total 5 is a, b and c plus web plus x.
    for (const char* v : {"a", "b", "c", "d"}) FacetView::toggle_value(view.facet_filters, "level", v, true);
    FacetView::toggle_value(view.facet_filters, "level", "d", false);
    FacetView::toggle_value(view.facet_filters, "pod", "web", true);
    FacetView::toggle_value(view.facet_filters, "gone", "x", true);  // a column no longer counted
    ASSERT_EQ(view.facet_filters.total, 5);
    frame();
    frame();

    // Table 0 is "level", because it sorts before "pod".
    click(header_start(0, 0));  // the clear button comes first in the header
    const auto sent = posted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], view.facet_filters);
    // Only level's 3 checked values are subtracted; "gone" stays even though the service has no
    // counts for it.
    EXPECT_EQ(view.facet_filters.total, 2);
    EXPECT_FALSE(view.facet_filters.filters.contains("level"));
    EXPECT_FALSE(view.facet_filters.counts.contains("level"));
    EXPECT_TRUE(view.facet_filters.filters.contains("gone"));
    EXPECT_EQ(view.sort_states.at("level"), (FacetSort{false, 0}));  // the click did not reach the sort button
    frame();
    // Exactly one clear glyph remains.
    EXPECT_EQ(text.find(CLEAR), text.rfind(CLEAR)) << "only the pod table still has a clear button";
    EXPECT_LT(pos("level"), pos(CLEAR)) << text;
}

TEST_F(FacetViewFrames, ValuesAreShownAndSelectedWhole) {
    view.set_search(svc);
    // Texts that ImGui would take for ids, hidden label parts or formats.
    set_column("msg", {{"%s%n%d", 1}, {"a##b", 2}, {"a###x", 3}, {"b###x", 4}});
    frames(2);
    for (const char* v : {"a##b", "%s%n%d", "a###x", "b###x"})
        EXPECT_NE(pos(v), std::string::npos) << v << "\n" << text;

    // At index 3, 'b' is above '#', so "a##b" sorts above "a###x".
    EXPECT_LT(pos("b###x"), pos("a##b"));  // descending bytes: b###x, a##b, a###x, %s%n%d
    EXPECT_LT(pos("a##b"), pos("a###x"));
    click(value_cell(0, 0));
    click(value_cell(0, 1));
    const auto& msg = view.facet_filters.filters.at("msg");
    EXPECT_TRUE(msg.at("b###x"));
    EXPECT_TRUE(msg.at("a##b"));
    // Clicking "b###x" did not check "a###x", although they share the "###x" ending.
    EXPECT_FALSE(msg.contains("a###x"));
    EXPECT_FALSE(msg.contains("%s%n%d"));
    EXPECT_EQ(view.facet_filters.total, 2);
}

TEST_F(FacetViewFrames, TheValueColumnFollowsThePaneWidth) {
    view.set_search(svc);
    set_column("level", {{"error", 1}});
    log = false;
    // Logging is turned off so that the table gets its normal layout widths.
    for (float w : {400.0f, 600.0f, 300.0f}) {
        width = w;
        frames(3);
        const ImGuiTable* t = table(0);
        ASSERT_TRUE(t);
        const float available = t->OuterRect.GetWidth();
        // The count column keeps 65 points at every pane width.
        EXPECT_FLOAT_EQ(t->Columns[1].WidthGiven, 65.0f) << w;
        EXPECT_FLOAT_EQ(t->Columns[0].WidthGiven, FacetView::value_column_width(available)) << w;
        // The table's outer width is narrower than the host window.
        EXPECT_LT(available, w);
    }
}

// Zero-padded names make byte order match numeric order; every count is 7.
Values numbered(int n) {
    Values values;
    for (int i = 0; i < n; ++i) values[fmt::format("v{:04}", i)] = 7;
    return values;
}

TEST_F(FacetViewFrames, ALongTableScrollsWithinFourHundredPointsAndLaysOutOnlyVisibleRows) {
    view.set_search(svc);
    set_column("big", numbered(100));
    set_column("small", {{"x", 1}, {"y", 1}});
    frames(2);
    ASSERT_EQ(tables().size(), 2u);
    // 100 rows would need far more space, so the table is capped at 400 points.
    EXPECT_FLOAT_EQ(table(0)->OuterRect.GetHeight(), 400.0f);
    EXPECT_FLOAT_EQ(table(1)->OuterRect.GetHeight(), 60.0f);  // header and two rows of 20
    // The gap between tables is 15 points plus the style's item spacing.
    EXPECT_FLOAT_EQ(table(1)->OuterRect.Min.y - table(0)->OuterRect.Max.y, 15.0f + ImGui::GetStyle().ItemSpacing.y);
    // The counts stay in view beside the scroll bar.
    EXPECT_LE(table(0)->Columns[1].MaxX, table(0)->InnerWindow->InnerRect.Max.x + 0.5f);

    // Logging lays out every row, so compare what gets drawn without it.
    log = false;
    // Returns the vertex count of the big table's draw list, as a measure of how much was drawn.
    auto drawn = [&](int rows) {
        set_column("big", numbered(rows));
        frames(2);
        return table(0)->InnerWindow->DrawList->VtxBuffer.Size;
    };
    // Doubling the rows adds no vertices, so only visible rows produce geometry.
    EXPECT_EQ(drawn(1000), drawn(2000));
}

// A worker channel that is already full: selecting still posts at once.
class FacetViewFullChannel : public FacetViewFrames {
protected:
    // With capacity 1, a single Stop leaves the channel full before any click.
    FacetViewFullChannel() : FacetViewFrames(1) {
        (void)svc->read()->sender.send_now(WorkerMsg::Stop{});
    }
};

TEST_F(FacetViewFullChannel, ASelectionNeverWaitsForChannelSpace) {
    view.set_search(svc);
    set_column("level", {{"error", 1}});
    frame();
    frame();
    click(value_cell(0, 0));
    EXPECT_EQ(view.facet_filters.total, 1);
    // posted() ignores the Stop message, so the one message counted is the selection.
    EXPECT_EQ(posted().size(), 1u);
    // try_write succeeds only if the click left no guard on the service held.
    EXPECT_TRUE(svc->try_write().owns_lock()) << "no lock is left behind";
}

}  // namespace
