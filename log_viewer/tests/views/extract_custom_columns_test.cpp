#include "views/extract_custom_columns.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "components/drag_list.h"
#include "components/fonts.h"
#include "components/style.h"
#include "components/util.h"
#include "settings/custom_columns.h"
#include "ui_support/drawn_text.h"
#include "ui_support/headless.h"
#include "ui_support/windows_test_util.h"

namespace {

constexpr const char* kSample = "2024-05-01 12:00:00 INFO started";
constexpr const char* kRegex = R"((?<date>\S+) (?<time>\S+) (?<level>\w+))";

const CustomColumnData* find(const CustomColumnConfig& set, const std::string& name) {
    for (const CustomColumnData& c : set.column_data)
        if (c.ty == LogColumn::custom(name)) return &c;
    return nullptr;
}

std::vector<std::string> names(const CustomColumnConfig& set) {
    std::vector<std::string> out;
    for (const CustomColumnData& c : set.column_data) out.push_back(c.name);
    return out;
}

const std::vector<std::string> kDefaultNames = {"Actions", "Line", "Matches", "Timestamp", "Pod", "Container",
                                                "Content"};

std::vector<std::string> with_defaults(std::vector<std::string> extra) {
    std::vector<std::string> out = kDefaultNames;
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

class ExtractCustomColumnsTest : public ::testing::Test {
protected:
    ExtractCustomColumnsTest() : ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr) {}

    // A new set on kSample with `regex`, extracted as the first edit does.
    void new_set(const std::string& regex, const std::string& data = kSample) {
        view.open_new(data);
        view.config.regex = regex;
        view.recompile();
    }

    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const auto& t : ctx.toasts.items()) out.push_back(t.text);
        return out;
    }

    HeadlessImGui ui{ImVec2(1600, 1200)};
    AppCtx ctx;
    ExtractCustomColumnsView view{{"Pod", "Container"}};
};

TEST_F(ExtractCustomColumnsTest, ExtractsGroupColumnsAfterTheDefaults) {
    new_set(kRegex);
    const auto& cols = view.config.column_data;
    ASSERT_EQ(names(view.config), with_defaults({"date", "time", "level"}));
    // The defaults come with content hidden.
    EXPECT_EQ(cols[6].ty, LogColumn::content());
    EXPECT_FALSE(cols[6].visible);
    const char* samples[] = {"2024-05-01", "12:00:00", "INFO"};
    for (std::size_t i = 0; i < 3; ++i) {
        const CustomColumnData& c = cols[7 + i];
        EXPECT_EQ(c.ty, LogColumn::custom(c.name));
        EXPECT_EQ(c.sample, samples[i]);
        EXPECT_FALSE(c.visible);
        EXPECT_FALSE(c.is_default);
        EXPECT_FALSE(c.facet.has_value());
        EXPECT_EQ(c.log_type, LogType::All);
        EXPECT_FALSE(c.id.is_nil());
    }
    EXPECT_FALSE(view.reserved_used);

    // No match, or an expression that does not compile.
    view.test_data = "nothing here";
    view.extract_columns();
    EXPECT_EQ(names(view.config), kDefaultNames);
    view.config.regex = "(?<broken";
    view.recompile();
    EXPECT_EQ(view.compiled_regex, nullptr);
    EXPECT_EQ(names(view.config), kDefaultNames);  // kept as it was
}

TEST_F(ExtractCustomColumnsTest, ReservedGroupNamesInAnyCaseBlockApply) {
    struct Case {
        const char* regex;
        bool reserved;
    };
    const Case cases[] = {
        {R"((?<pod>\S+) (?<msg>.*))", true},
        {R"((?<POD>\S+) (?<msg>.*))", true},
        {R"((?<x>\S+) (?P<container>.*))", true},
        {R"((?<podx>\S+) (?<msg>.*))", false},
        // Any group of the expression counts, also one that did not match.
        {R"((?<msg>\S+)(?<Pod>XYZ)?)", true},
    };
    for (const Case& c : cases) {
        new_set(c.regex);
        view.config.name = "set";
        view.set_fallback(find(view.config, "msg") ? find(view.config, "msg")->id : view.config.column_data[0].id);
        EXPECT_EQ(view.reserved_used, c.reserved) << c.regex;
        EXPECT_EQ(view.can_apply(), !c.reserved) << c.regex;
    }
}

TEST_F(ExtractCustomColumnsTest, ChangedExpressionKeepsMatchingColumnsAndDropsTheRest) {
    new_set(kRegex);
    CustomColumnData& date = view.config.column_data[7];
    date.visible = true;
    date.facet = true;
    const Uuid date_id = date.id;
    view.config.column_data[9].visible = true;  // level

    view.config.regex = R"((?<date>\S+) (?<time>\S+) (?<level>DEBUG)?)";
    view.recompile();
    ASSERT_EQ(names(view.config), with_defaults({"date", "time"}));
    const CustomColumnData* kept = find(view.config, "date");
    EXPECT_EQ(kept->id, date_id);
    EXPECT_TRUE(kept->visible);
    EXPECT_EQ(kept->facet, std::optional<bool>(true));
    EXPECT_EQ(kept->sample, "2024-05-01");

    // Back again, level is a new column with fresh settings.
    view.config.regex = kRegex;
    view.recompile();
    EXPECT_FALSE(find(view.config, "level")->visible);
}

TEST_F(ExtractCustomColumnsTest, RenameRewritesTheGroupAndKeepsTheColumn) {
    for (const char* regex : {kRegex, R"((?<date>\S+) (?<time>\S+) (?P<level>\w+))"}) {
        new_set(regex);
        view.config.column_data[9].visible = true;
        const Uuid id = view.config.column_data[9].id;
        ExtractReport report;
        ASSERT_TRUE(view.rename_column(ctx, 9, "lvl", report));
        EXPECT_TRUE(report.regex_changed);
        EXPECT_EQ(view.config.regex, R"((?<date>\S+) (?<time>\S+) (?<lvl>\w+))");
        view.recompile();  // what the window does with the report
        ASSERT_EQ(names(view.config), with_defaults({"date", "time", "lvl"}));
        const CustomColumnData& lvl = view.config.column_data[9];
        EXPECT_EQ(lvl.id, id);
        EXPECT_EQ(lvl.ty, LogColumn::custom("lvl"));
        EXPECT_TRUE(lvl.visible);
    }
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(ExtractCustomColumnsTest, RejectedRenamesToastAndChangeNothing) {
    struct Case {
        const char* name;
        const char* toast;
    };
    const Case cases[] = {
        {"DATE", "Column with name DATE already exists"},  // another column, other case
        {"Level", "Column with name Level already exists"},  // its own name, other case
        {"pod", "Column with name pod already exists"},      // the built-in Pod column
        {"lv-l", "Only alphanummeric values are valid."},
        {"l_v", "Only alphanummeric values are valid."},
        {"l\xC3\xA9v", "Only alphanummeric values are valid."},
    };
    for (const Case& c : cases) {
        new_set(kRegex);
        ctx.toasts.clear();
        const CustomColumnConfig before = view.config;
        ExtractReport report;
        EXPECT_FALSE(view.rename_column(ctx, 9, c.name, report)) << c.name;
        EXPECT_EQ(view.config, before) << c.name;
        EXPECT_FALSE(report.regex_changed);
        EXPECT_EQ(toast_texts(), std::vector<std::string>{c.toast});
    }
}

TEST_F(ExtractCustomColumnsTest, RenameWithAnInvalidOpenerLogsAWarning) {
    new_set(kRegex);
    view.config.column_data[9].name = "le(vel";  // a name read from a hand-edited settings file
    const CustomColumnConfig before = view.config;
    LogCapture logs;
    ExtractReport report;
    EXPECT_FALSE(view.rename_column(ctx, 9, "lvl", report));
    EXPECT_EQ(view.config, before);
    bool warned = false;
    for (const auto& r : logs.records())
        warned |= r.level == "WARN" && r.target == "pelnora::extract_custom_columns" &&
                  r.message.rfind("Invalid regex: ", 0) == 0;
    EXPECT_TRUE(warned);
}

TEST_F(ExtractCustomColumnsTest, FallbackIsExclusiveAndGatesApply) {
    new_set(kRegex);
    view.config.name = "My set";
    EXPECT_FALSE(view.can_apply());  // no fallback yet
    view.set_fallback(view.config.column_data[8].id);
    view.set_fallback(view.config.column_data[9].id);
    for (std::size_t i = 0; i < view.config.column_data.size(); ++i)
        EXPECT_EQ(view.config.column_data[i].is_default, i == 9) << i;
    EXPECT_TRUE(view.can_apply());
    view.set_fallback(view.config.column_data[9].id);  // the current one stays
    EXPECT_TRUE(view.config.column_data[9].is_default);
    view.config.name.clear();
    EXPECT_FALSE(view.can_apply());
}

TEST_F(ExtractCustomColumnsTest, ApplyStoresAndDeleteRemoves) {
    new_set(kRegex);
    view.config.name = "My set";
    view.set_fallback(view.config.column_data[9].id);
    ctx.config->custom_column_config.reset();

    ExtractReport report;
    view.apply(ctx, report);
    ASSERT_TRUE(ctx.config->custom_column_config);
    ASSERT_EQ(ctx.config->custom_column_config->size(), 1u);
    const auto& [key, stored] = *ctx.config->custom_column_config->begin();
    const auto parsed = Uuid::parse(key);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->to_string(), key);  // lower-case canonical form
    EXPECT_EQ(stored, view.config);
    EXPECT_EQ(report.apply, std::optional<CustomColumnConfig>(view.config));
    EXPECT_TRUE(report.close);
    EXPECT_FALSE(view.set_key);

    // A stored set replaces its entry.
    const std::string stored_key = key;
    CustomColumnConfig edited = stored;
    edited.name = "Renamed";
    view.open_stored(stored_key, edited);
    ExtractReport again;
    view.apply(ctx, again);
    ASSERT_EQ(ctx.config->custom_column_config->size(), 1u);
    EXPECT_EQ(ctx.config->custom_column_config->at(stored_key).name, "Renamed");

    ExtractReport del;
    view.delete_set(ctx, del);
    EXPECT_TRUE(del.close);
    EXPECT_FALSE(del.apply);
    EXPECT_TRUE(ctx.config->custom_column_config->empty());
    EXPECT_EQ(view.config.name, "Renamed");  // the editor keeps its set

    // Deleting with no map at all, or a missing entry, is no error.
    ctx.config->custom_column_config.reset();
    ExtractReport none;
    view.delete_set(ctx, none);
    EXPECT_TRUE(none.close);
    EXPECT_TRUE(ctx.config->custom_column_config && ctx.config->custom_column_config->empty());
}

TEST_F(ExtractCustomColumnsTest, GeneratedExpressionPresetsTheColumns) {
    view.open_new("2024-05-01 12:00:00 INFO GET items done");
    view.generate();
    ASSERT_NE(view.compiled_regex, nullptr);
    EXPECT_EQ(view.compiled_regex->source(), view.config.regex);
    ASSERT_EQ(names(view.config), with_defaults({"Date", "Time", "Level", "HttpMethod", "String", "Message"}));
    EXPECT_FALSE(view.config.column_data[6].visible);  // Content
    for (const char* n : {"Level", "HttpMethod"}) {
        EXPECT_EQ(find(view.config, n)->facet, std::optional<bool>(true)) << n;
        EXPECT_TRUE(find(view.config, n)->visible) << n;
    }
    for (const char* n : {"Date", "Time", "String"}) {
        EXPECT_FALSE(find(view.config, n)->facet.has_value()) << n;
        EXPECT_FALSE(find(view.config, n)->visible) << n;
    }
    const CustomColumnData* msg = find(view.config, "Message");
    EXPECT_TRUE(msg->is_default && msg->visible);
    EXPECT_EQ(msg->sample, "done");

    // Text the generated expression does not match, or none: the defaults, content hidden.
    for (const char* data : {"a b c", ""}) {
        view.open_new(data);
        view.generate();
        EXPECT_EQ(names(view.config), kDefaultNames) << data;
        EXPECT_FALSE(view.config.column_data[6].visible) << data;
    }
    EXPECT_EQ(view.config.regex, R"(\s+(?<Message>.*))");
}

TEST_F(ExtractCustomColumnsTest, HighlightSectionsAndCache) {
    const std::string text = R"(x(?<a>\w+) (?P<b>.))";
    struct Case {
        const char* group;
        bool dark;
        std::vector<ImU32> colors;
    };
    const ImU32 grey_l = IM_COL32(160, 160, 160, 255), grey_d = IM_COL32(96, 96, 96, 255);
    const ImU32 blue_l = IM_COL32(0, 71, 128, 255), blue_d = IM_COL32(70, 141, 198, 255);
    const ImU32 black = IM_COL32(0, 0, 0, 255), white = IM_COL32(255, 255, 255, 255);
    const Case cases[] = {
        {"", false, {grey_l, black, grey_l, black}},
        {"b", false, {grey_l, black, grey_l, blue_l}},
        {"a", true, {grey_d, blue_d, grey_d, white}},
    };
    for (const Case& c : cases) {
        view.highlighted_group = c.group;
        const StyledText& job = view.styled_regex(text, c.dark, 300.0f);
        ASSERT_EQ(job.sections.size(), c.colors.size());
        const std::vector<std::pair<std::size_t, std::size_t>> spans = {{0, 1}, {1, 10}, {10, 11}, {11, 19}};
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(std::make_pair(job.sections[i].start, job.sections[i].end), spans[i]);
            EXPECT_EQ(job.sections[i].color, c.colors[i]) << c.group << " " << i;
        }
        EXPECT_EQ(&view.styled_regex(text, c.dark, 300.0f), &job);  // reused
    }
    EXPECT_EQ(view.layout_cache.size(), 3u);
}

TEST_F(ExtractCustomColumnsTest, OpeningDropsThePreviousSetsExpression) {
    CustomColumnConfig stored;
    stored.name = "Stored";
    stored.regex = kRegex;
    stored.version = 1;
    stored.column_data = init_column_data(true);
    stored.column_data[6].is_default = true;  // Content
    const std::function<void()> openings[] = {
        [&] { view.open_new(kSample); },
        [&] { view.open_stored("k1", stored); },
    };
    for (const auto& open : openings) {
        new_set(R"((?<pod>\S+) (?<msg>.*))");
        ASSERT_TRUE(view.reserved_used);
        open();
        EXPECT_FALSE(view.reserved_used);
        EXPECT_EQ(view.compiled_regex, nullptr);
        EXPECT_EQ(names(view.config), kDefaultNames);  // nothing extracted
    }
    EXPECT_TRUE(view.can_apply());  // the stored set
}

// A stored set has no test data box: a rename must not re-extract from
// whatever text the editor holds, which would drop the set's columns.
TEST_F(ExtractCustomColumnsTest, RenameInAStoredSetKeepsItsColumns) {
    new_set(kRegex);
    view.config.name = "Stored";
    CustomColumnConfig stored = view.config;
    // Saved in an order of its own, with settings on the group columns.
    std::rotate(stored.column_data.begin() + 7, stored.column_data.begin() + 9, stored.column_data.end());
    ASSERT_EQ(names(stored), with_defaults({"level", "date", "time"}));
    stored.column_data[7].is_default = true;
    stored.column_data[7].facet = true;
    stored.column_data[8].visible = true;
    stored.column_data[8].facet = false;
    for (const char* data : {"", "unrelated row"}) {
        ctx.config->custom_column_config.emplace();
        (*ctx.config->custom_column_config)["k1"] = stored;
        view.test_data = data;
        view.open_stored("k1", stored);
        ExtractReport report;
        ASSERT_TRUE(view.rename_column(ctx, 8, "day", report)) << data;
        ASSERT_TRUE(report.regex_changed);
        view.recompile();  // what the window does with the report

        CustomColumnConfig want = stored;
        want.regex = R"((?<day>\S+) (?<time>\S+) (?<level>\w+))";
        want.column_data[8].name = "day";
        want.column_data[8].ty = LogColumn::custom("day");
        EXPECT_EQ(view.config, want) << data;
        ASSERT_NE(view.compiled_regex, nullptr);
        EXPECT_EQ(view.compiled_regex->source(), want.regex);
        EXPECT_FALSE(view.reserved_used);

        ExtractReport applied;
        ASSERT_TRUE(view.can_apply());
        view.apply(ctx, applied);
        EXPECT_EQ(ctx.config->custom_column_config->at("k1"), want) << data;
        EXPECT_EQ(applied.apply, std::optional<CustomColumnConfig>(want));
    }

    // The new group names still decide whether the set uses a reserved name.
    CustomColumnConfig reserved = stored;
    reserved.regex = R"((?<date>\S+) (?<time>\S+) (?<level>\w+)(?<Pod>XYZ)?)";
    view.open_stored("k2", reserved);
    EXPECT_FALSE(view.reserved_used);  // opening compiles nothing
    ExtractReport report;
    ASSERT_TRUE(view.rename_column(ctx, 9, "clock", report));
    view.recompile();
    EXPECT_TRUE(view.reserved_used);
    EXPECT_FALSE(view.can_apply());
    EXPECT_EQ(view.config.column_data.size(), reserved.column_data.size());
}

// Only group columns take a new name. A built-in column (the kinds Line to
// Content, and the Pod and Container fields) keeps its kind and name, in a
// new set and in a stored one, and the stored text keeps it.
TEST_F(ExtractCustomColumnsTest, OnlyGroupColumnsAreRenamed) {
    struct Case {
        const char* column;
        bool renamed;
    };
    const Case cases[] = {{"Line", false},    {"Matches", false},   {"Timestamp", false}, {"Pod", false},
                          {"Container", false}, {"Content", false}, {"level", true}};
    for (const bool stored : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(stored ? "stored set, " : "new set, ") + c.column);
            new_set(kRegex);
            if (stored) {
                CustomColumnConfig set = view.config;
                set.name = "Stored";
                view.open_stored("k", set);
            }
            const auto it = std::find_if(view.config.column_data.begin(), view.config.column_data.end(),
                                         [&](const CustomColumnData& col) { return col.name == c.column; });
            ASSERT_NE(it, view.config.column_data.end());
            const std::size_t index = static_cast<std::size_t>(it - view.config.column_data.begin());
            const CustomColumnData before = *it;
            ExtractReport report;
            EXPECT_EQ(view.rename_column(ctx, index, "Body", report), c.renamed);
            const CustomColumnData& after = view.config.column_data[index];
            EXPECT_EQ(after.id, before.id);
            if (c.renamed) {
                EXPECT_EQ(after.ty, LogColumn::custom("Body"));
                EXPECT_EQ(after.name, "Body");
                EXPECT_NE(view.config.regex.find("(?<Body>"), std::string::npos);
            } else {
                EXPECT_EQ(after.ty, before.ty);
                EXPECT_EQ(after.name, before.name);
                EXPECT_EQ(view.config.regex, kRegex);
                EXPECT_FALSE(report.regex_changed);
            }
            EXPECT_TRUE(ctx.toasts.items().empty());
        }
    }
    // Stored after such an attempt, the content column is still Content.
    view.config.name = "Stored";
    view.set_fallback(view.config.column_data[9].id);
    ExtractReport report;
    view.apply(ctx, report);
    const std::string text = ctx.config->serialize().value();
    const std::size_t content = text.find("(ty:Content,");
    ASSERT_NE(content, std::string::npos) << text;
    EXPECT_EQ(text.compare(text.find("name:", content), 14, "name:\"Content\""), 0) << text;
}

// A stored set whose expression does not compile cannot be applied; the
// message quotes the user's text, not the "(?P<" form the engine was given.
TEST_F(ExtractCustomColumnsTest, AnExpressionThatDoesNotCompileBlocksApply) {
    new_set(kRegex);
    view.config.name = "set";
    view.set_fallback(view.config.column_data[9].id);
    ASSERT_TRUE(view.can_apply());
    view.config.regex = "(?<level>\\w+";
    view.recompile();
    EXPECT_FALSE(view.can_apply());
    ASSERT_TRUE(view.regex_error);
    EXPECT_EQ(*view.regex_error, "missing ): (?<level>\\w+");
    view.config.regex = kRegex;
    view.recompile();
    EXPECT_FALSE(view.regex_error);
    EXPECT_TRUE(view.can_apply());

    CustomColumnConfig stored = view.config;
    stored.regex = "(?<level>\\w+";
    view.open_stored("k", stored);
    EXPECT_FALSE(view.can_apply());  // known before any edit
    EXPECT_EQ(view.compiled_regex, nullptr);
}

// An expression that compiles but matches none of the test data is told
// (Apply then has no fallback column to wait for); one that matches, one
// that does not compile and a fresh opening are not.
TEST_F(ExtractCustomColumnsTest, AnExpressionThatMatchesNothingIsTold) {
    new_set(kRegex);
    EXPECT_FALSE(view.no_match);
    new_set(R"((?<word>zzz))");
    EXPECT_TRUE(view.no_match);
    EXPECT_EQ(names(view.config), kDefaultNames);
    EXPECT_FALSE(view.can_apply());
    view.config.regex = "(";
    view.recompile();
    EXPECT_FALSE(view.no_match);  // the compile message says why instead
    // A generated expression on a line that ends after its last token.
    view.open_new("a b c");
    EXPECT_FALSE(view.no_match);
    view.generate();
    EXPECT_TRUE(view.no_match) << view.config.regex;
    view.test_data = "a b c d";
    view.recompile();
    EXPECT_FALSE(view.no_match);
    view.open_new("x");
    EXPECT_FALSE(view.no_match);
}

TEST(DragListMove, MovedElementEndsAtTheTarget) {
    struct Case {
        std::size_t from, to;
        const char* want;
    };
    const Case cases[] = {
        {0, 2, "bcad"}, {3, 1, "adbc"}, {1, 1, "abcd"}, {4, 0, "abcd"}, {0, 4, "abcd"},
    };
    for (const Case& c : cases) {
        std::vector<char> list = {'a', 'b', 'c', 'd'};
        drag_list::move(list, c.from, c.to);
        EXPECT_EQ(std::string(list.begin(), list.end()), c.want) << c.from << "->" << c.to;
    }
}

// ---- Drawn frames ----------------------------------------------------------

class ExtractWindowTest : public ExtractCustomColumnsTest {
protected:
    void draw() {
        if (auto set = view.show_window(ctx)) applied = std::move(set);
        if (tall && window()) {
            ImGui::SetWindowSize(view.window_name().c_str(), {800, 780});
            tall = false;
        }
    }
    std::function<void()> drawer() {
        return [this] { draw(); };
    }
    ImGuiWindow* window() { return ImGui::FindWindowByName(view.window_name().c_str()); }
    // Clicks into the multi-line box `label` (a child window of the editor).
    bool click_box(const char* label) {
        ImGuiWindow* box = nullptr;
        for (ImGuiWindow* c : window()->DC.ChildWindows)
            if (c->ChildId == id_of({label})) box = c;
        if (!box) return false;
        ui.click({box->Pos.x + 20, box->Pos.y + 10}, drawer());
        return true;
    }
    ImGuiID id_of(std::initializer_list<const char*> path) { return windows_test::item_id(view.window_name().c_str(), path); }
    // Centres of the widgets of the editor window, by id.
    std::map<ImGuiID, ImVec2> widgets() { return windows_test::scan(ui, view.window_name().c_str(), drawer(), 8.0f); }
    void type(const char* text) {
        ui.io().AddInputCharactersUTF8(text);
        ui.frame(drawer());
    }
    // Widgets of the row of the column at `index`: rows are keyed by the column's id.
    ImGuiID row_id(std::size_t index) {
        return ImHashStr(view.config.column_data[index].id.to_string().c_str(), 0, id_of({"custom_col_dnd"}));
    }
    ImGuiID name_box(std::size_t index) { return ImHashStr("##name", 0, row_id(index)); }
    ImGuiID handle(std::size_t index) { return ImHashStr(util::icon(0xEAE2).text.c_str(), 0, row_id(index)); }
    // Drags from one point to another in small steps and drops.
    void drag(ImVec2 from, ImVec2 to) {
        ui.move_mouse(from);
        ui.frame(drawer());
        ui.mouse_down();
        ui.frame(drawer());
        for (int i = 1; i <= 5; ++i) {
            ui.move_mouse({from.x, from.y + (to.y - from.y) * i / 5.0f});
            ui.frame(drawer());
        }
        ui.mouse_up();
        ui.frame(drawer());
        ui.frame(drawer());
    }

    // The middle of the first glyph of `word` where the last rendered frame
    // drew it in `w`.
    static std::optional<ImVec2> drawn_word(ImGuiWindow* w, const std::string& word) {
        for (const drawn_text::Line& line : drawn_text::lines(drawn_text::glyphs(w->DrawList))) {
            const auto& g = line.glyphs;
            for (std::size_t i = 0; i + word.size() <= g.size(); ++i) {
                std::size_t n = 0;
                while (n < word.size() && g[i + n].code_point == static_cast<ImWchar>(word[n])) ++n;
                if (n == word.size()) return ImVec2((g[i].pen.x + g[i].max.x) * 0.5f, (g[i].pen.y + g[i].max.y) * 0.5f);
            }
        }
        return std::nullopt;
    }

    bool tall = true;  // room for every row
    std::optional<CustomColumnConfig> applied;
};

TEST_F(ExtractWindowTest, OpensCentredAndFocusesTheName) {
    view.open_new(kSample);
    ui.frame(drawer());
    EXPECT_FALSE(view.request_focus);
    ui.frame(drawer());
    ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w->Name).substr(0, 24), "Configure custom columns");
    EXPECT_GE(w->Size.x, 800.0f);
    EXPECT_FLOAT_EQ(w->Pos.x, (1600.0f - 800.0f) / 2.0f);
    EXPECT_EQ(ImGui::GetActiveID(), id_of({"##custom_colset_name"}));
    type("Web");
    EXPECT_EQ(view.config.name, "Web");
}

TEST_F(ExtractWindowTest, TypedTestDataIsExtracted) {
    view.open_new("");
    view.config.regex = R"((?<level>[A-Z]+))";
    ui.frames(2, drawer());
    ASSERT_TRUE(click_box("##test_data"));
    type("x WARN y");
    const CustomColumnData* level = find(view.config, "level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->sample, "WARN");
}

TEST_F(ExtractWindowTest, ButtonsAndNameBoxes) {
    new_set(kRegex);
    view.config.name = "Set";
    const auto items = widgets();
    const ImGuiID apply = id_of({"Apply"});
    // Apply is disabled without a fallback column.
    const auto disabled_apply = items.find(apply);
    ASSERT_NE(disabled_apply, items.end());
    ui.click(disabled_apply->second, drawer());
    EXPECT_FALSE(applied);
    EXPECT_TRUE(view.open);
    EXPECT_FALSE(ctx.config->custom_column_config);

    // Copy to clipboard.
    const auto copy = items.find(id_of({util::icon(0xE1CA).text.c_str()}));
    ASSERT_NE(copy, items.end());
    ui.click(copy->second, drawer());
    EXPECT_STREQ(ImGui::GetClipboardText(), kRegex);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Regex copied to clipboard"});

    // A name box: a rejected edit toasts and the box shows the old name again;
    // while it has the focus, its group is highlighted.
    const ImGuiID box_id = name_box(9);
    const auto box = items.find(box_id);
    ASSERT_NE(box, items.end());
    ui.click(box->second, drawer());
    EXPECT_EQ(view.highlighted_group, "level");
    ctx.toasts.clear();
    type("-");
    ui.frame(drawer());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Only alphanummeric values are valid."});
    ImGuiInputTextState* state = ImGui::GetInputTextState(box_id);
    ASSERT_NE(state, nullptr);
    std::string shown(static_cast<std::size_t>(state->CurLenA), '\0');
    ImTextStrToUtf8(shown.data(), static_cast<int>(shown.size()) + 1, state->TextW.Data, state->TextW.Data + state->CurLenW);
    EXPECT_EQ(shown, "level");
    // An accepted edit renames the column and its group.
    type("x");
    const std::string renamed = view.config.column_data[9].name;
    EXPECT_NE(renamed, "level");
    EXPECT_NE(view.config.regex.find("(?<" + renamed + ">"), std::string::npos) << view.config.regex;
    EXPECT_EQ(view.config.column_data[9].ty, LogColumn::custom(renamed));
    ui.move_mouse({1, 1});
    ui.click({1, 1}, drawer());  // focus leaves the box
    EXPECT_EQ(view.highlighted_group, "");

    // With a fallback, Apply stores the set, hands it over and closes.
    view.set_fallback(view.config.column_data[9].id);
    const auto items2 = widgets();
    const auto ap = items2.find(apply);
    ASSERT_NE(ap, items2.end());
    ui.click(ap->second, drawer());
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->name, "Set");
    EXPECT_FALSE(view.open);
    ASSERT_TRUE(ctx.config->custom_column_config);
    EXPECT_EQ(ctx.config->custom_column_config->size(), 1u);
}

// A set written by hand: the expression typed, the fallback picked in the
// combo (whose selection colour is scoped inside it), then applied.
TEST_F(ExtractWindowTest, AHandWrittenSetTakesItsFallbackFromTheComboAndApplies) {
    view.open_new(kSample);
    ui.frames(2, drawer());
    type("Hand");  // the name box has the focus
    ASSERT_TRUE(click_box("##regex"));
    type(kRegex);
    ASSERT_EQ(names(view.config), with_defaults({"date", "time", "level"}));
    EXPECT_FALSE(view.can_apply());  // no fallback yet

    const auto items = widgets();
    const auto combo = items.find(id_of({"##fallback"}));
    ASSERT_NE(combo, items.end());
    ui.click(combo->second, drawer());
    ASSERT_GT(GImGui->OpenPopupStack.Size, 0);
    ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    // Its entries, top to bottom: the group columns.
    std::vector<std::pair<ImGuiID, ImVec2>> entries;
    for (float y = popup->Pos.y + 2; y < popup->Pos.y + popup->Size.y; y += 2) {
        ui.move_mouse({popup->Pos.x + 12, y});
        ui.frame(drawer());
        const ImGuiID id = GImGui->HoveredId;
        if (id && (entries.empty() || entries.back().first != id)) entries.emplace_back(id, ImVec2(popup->Pos.x + 12, y));
    }
    // Every column of kind Custom: the Pod and Container fields, then the groups.
    ASSERT_EQ(entries.size(), 5u);
    ui.click(entries[4].second, drawer());
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    for (const CustomColumnData& c : view.config.column_data) EXPECT_EQ(c.is_default, c.name == "level") << c.name;

    const auto items2 = widgets();
    const auto apply = items2.find(id_of({"Apply"}));
    ASSERT_NE(apply, items2.end());
    ui.click(apply->second, drawer());
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->name, "Hand");
    EXPECT_EQ(applied->regex, kRegex);
    EXPECT_TRUE(find(*applied, "level")->is_default);
    EXPECT_FALSE(view.open);
    ASSERT_TRUE(ctx.config->custom_column_config);
    EXPECT_EQ(ctx.config->custom_column_config->begin()->second, *applied);
}

// The name of a built-in column is text, not a field: drawn where the
// boxes are, it takes no click, no focus and no edit (the group columns
// keep their boxes). A broken expression shows why under the box and keeps
// Apply disabled.
TEST_F(ExtractWindowTest, BuiltInNamesAreReadOnlyAndABrokenExpressionSaysWhy) {
    new_set(kRegex);
    view.config.name = "Set";
    view.set_fallback(view.config.column_data[9].id);
    auto items = widgets();
    ASSERT_EQ(items.count(name_box(9)), 1u);  // level: a group column
    for (std::size_t built_in : {1u, 3u, 4u, 5u, 6u}) EXPECT_EQ(items.count(name_box(built_in)), 0u) << built_in;
    // The box of "level" is as wide as the slot of "Content" two rows above.
    const ImVec2 level = items.at(name_box(9));
    ui.frame(drawer());
    const std::optional<ImVec2> content_text = drawn_word(window(), "Content");
    ASSERT_TRUE(content_text) << "the name Content is drawn";
    EXPECT_NEAR(content_text->x, level.x - 100.0f, 12.0f) << "in the slot of the name boxes";
    ui.click(*content_text, drawer());
    EXPECT_EQ(ImGui::GetActiveID(), 0u);
    type("Body");
    ui.frame(drawer());
    EXPECT_EQ(view.config.name, "Set");  // no other field took the typing either
    EXPECT_EQ(view.config.column_data[6].name, "Content");
    EXPECT_EQ(view.config.column_data[6].ty, LogColumn::content());
    EXPECT_TRUE(ctx.toasts.items().empty());

    ASSERT_TRUE(click_box("##regex"));
    type("(");
    ui.frame(drawer());
    ASSERT_TRUE(view.regex_error);
    std::string shown;
    ui.frame([&] {
        ImGui::Begin("probe");
        ImGui::LogToBuffer();
        ExtractReport report;
        view.show(ctx, report);
        shown = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    EXPECT_NE(shown.find("The regex does not compile: "), std::string::npos) << shown;
    items = widgets();
    const auto apply = items.find(id_of({"Apply"}));
    ASSERT_NE(apply, items.end());
    ui.click(apply->second, drawer());
    EXPECT_FALSE(applied);
    EXPECT_TRUE(view.open);
}

TEST_F(ExtractWindowTest, StoredSetHasDeleteAndNoTestData) {
    CustomColumnConfig set;
    set.name = "Stored";
    set.regex = kRegex;
    set.version = 1;
    set.column_data = init_column_data(true);
    ctx.config->custom_column_config.emplace();
    (*ctx.config->custom_column_config)["k1"] = set;
    view.open_stored("k1", set);
    const auto items = widgets();
    EXPECT_EQ(items.count(id_of({"##test_data"})), 0u);
    // Generating is for new sets only.
    const auto gen = items.find(id_of({util::icon(0xE6B6).text.c_str()}));
    ASSERT_NE(gen, items.end());
    ui.click(gen->second, drawer());
    EXPECT_EQ(view.config.regex, kRegex);
    const auto del = items.find(id_of({"Delete"}));
    ASSERT_NE(del, items.end());
    ui.click(del->second, drawer());
    EXPECT_FALSE(view.open);
    EXPECT_FALSE(applied);
    EXPECT_TRUE(ctx.config->custom_column_config->empty());
}

TEST_F(ExtractWindowTest, GenerateButtonRunsTheGenerator) {
    view.open_new("2024-05-01 12:00:00 INFO GET items done");
    const auto items = widgets();
    const auto gen = items.find(id_of({util::icon(0xE6B6).text.c_str()}));
    ASSERT_NE(gen, items.end());
    ui.click(gen->second, drawer());
    ASSERT_NE(find(view.config, "Message"), nullptr);
    EXPECT_TRUE(find(view.config, "Message")->is_default);
}

TEST_F(ExtractWindowTest, DraggingARowMovesTheColumn) {
    new_set(kRegex);
    const auto items = widgets();
    const auto from = items.find(handle(9)), to = items.find(handle(7));
    ASSERT_NE(from, items.end());
    ASSERT_NE(to, items.end());
    drag(from->second, to->second);
    EXPECT_EQ(names(view.config), with_defaults({"level", "date", "time"}));
}

// A rename re-extracts the columns in group order while the name box is
// still active: the box, its buffer and the highlighting stay with their
// column, wherever it moves.
TEST_F(ExtractWindowTest, NameBoxFollowsItsColumnWhenTheListReorders) {
    new_set(kRegex);
    const Uuid date_id = view.config.column_data[7].id;
    auto items = widgets();
    const auto from = items.find(handle(9)), to = items.find(handle(7));
    ASSERT_NE(from, items.end());
    ASSERT_NE(to, items.end());
    drag(from->second, to->second);
    ASSERT_EQ(names(view.config), with_defaults({"level", "date", "time"}));

    items = widgets();
    const auto box = items.find(name_box(8));
    ASSERT_NE(box, items.end());
    ui.click(box->second, drawer());
    type("x");  // date -> datex, which moves back to the place of its group
    ASSERT_EQ(names(view.config), with_defaults({"datex", "time", "level"}));
    type("y");
    ui.frame(drawer());
    EXPECT_EQ(names(view.config), with_defaults({"datexy", "time", "level"}));
    EXPECT_EQ(view.config.regex, R"((?<datexy>\S+) (?<time>\S+) (?<level>\w+))");
    EXPECT_EQ(view.config.column_data[7].id, date_id);
    EXPECT_EQ(view.highlighted_group, "datexy");
}

TEST_F(ExtractWindowTest, ResizingTheWindowAddsNoLayoutEntries) {
    new_set(kRegex);
    tall = false;
    ui.frames(2, drawer());
    const std::size_t entries = view.layout_cache.size();
    EXPECT_EQ(entries, 1u);
    for (float w = 820.0f; w <= 1200.0f; w += 20.0f) {
        ui.frame([&] {
            draw();
            ImGui::SetWindowSize(view.window_name().c_str(), {w, 600.0f});
        });
    }
    ASSERT_GT(window()->Size.x, 1100.0f);  // the resize took effect
    EXPECT_EQ(view.layout_cache.size(), entries);
}

// The coloured overlay sits where the box itself would draw its glyphs: the
// first and the last glyph of a two-line expression, relative to the box.
void expect_overlay_on_glyphs(HeadlessImGui& ui, ExtractCustomColumnsView& view, AppCtx& ctx) {
    const std::string text = "x (?<a>\\w+)\n  y(?<b>.) z";
    view.open_new("");
    view.config.regex = text;
    std::string reference = text;
    ImGuiWindow* ref_child = nullptr;
    auto both = [&] {
        view.show_window(ctx);
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("reference", nullptr, ImGuiWindowFlags_NoDecoration);
        ImFont* mono = fonts::get(fonts::TextStyle::Monospace);
        if (mono) ImGui::PushFont(mono);
        ImGuiWindow* host = ImGui::GetCurrentWindow();
        const ImGuiID id = ImGui::GetID("##ref");
        ImGui::InputTextMultiline("##ref", &reference[0], reference.size() + 1, ImVec2(500, 80));
        for (ImGuiWindow* c : host->DC.ChildWindows)
            if (c->ChildId == id) ref_child = c;
        if (mono) ImGui::PopFont();
        ImGui::End();
    };
    ui.frames(3, both);
    ASSERT_NE(ref_child, nullptr);
    ImGuiWindow* editor = ImGui::FindWindowByName(view.window_name().c_str());
    ASSERT_NE(editor, nullptr);
    ImGuiWindow* box = nullptr;
    for (ImGuiWindow* c : editor->DC.ChildWindows)
        if (c->ChildId == windows_test::item_id(view.window_name().c_str(), {"##regex"})) box = c;
    ASSERT_NE(box, nullptr);

    struct Extent {
        ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
    };
    auto glyphs = [](ImGuiWindow* w, auto is_text) {
        Extent e;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
            if (!is_text(v.col)) continue;
            const ImVec2 p(v.pos.x - w->Pos.x, v.pos.y - w->Pos.y);
            e.min = ImMin(e.min, p);
            e.max = ImMax(e.max, p);
        }
        return e;
    };
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    const Extent want = glyphs(ref_child, [&](ImU32 c) { return c == text_col; });
    // The overlay's glyphs: groups and the text between them (none is chosen).
    const style::Palette& palette = style::palette();
    const Extent got = glyphs(box, [&](ImU32 c) { return c == palette.regex_group || c == palette.regex_text; });
    ASSERT_LT(want.min.x, 1000.0f);
    EXPECT_NEAR(got.min.x, want.min.x, 0.5f);
    EXPECT_NEAR(got.min.y, want.min.y, 0.5f);
    EXPECT_NEAR(got.max.x, want.max.x, 1.0f);
    EXPECT_NEAR(got.max.y, want.max.y, 0.5f);
}

TEST_F(ExtractWindowTest, OverlayMatchesTheBoxGlyphs) { expect_overlay_on_glyphs(ui, view, ctx); }

// The same with the program's fonts (the monospace face, FreeType).
TEST(ExtractAppLook, OverlayMatchesTheBoxGlyphs) {
    HeadlessImGui ui({1600, 1200}, HeadlessImGui::Look::App, PelnoraTheme::Light);
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr);
    ExtractCustomColumnsView view({"Pod", "Container"});
    expect_overlay_on_glyphs(ui, view, ctx);
}

}  // namespace
