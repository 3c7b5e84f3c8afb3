/*
 * Tests the saved searches popup body: its name filter that ignores case, and its table rows with
 * run, edit, default and delete buttons over the default config's "Errors" and "Warnings". The
 * fixture draws the body in a fixed host window each frame and collects the drawn text through
 * ImGui's clipboard logging. It works out button centres from the table's column positions instead
 * of sweeping. Checks read the config's saved_searches, the run request the body returns, the
 * collected text and the vertices of the host's draw list. A last test covers
 * add_to_saved_searches alone.
 */
#include "views/saved_searches_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "components/fonts.h"
#include "components/util.h"
#include "ui_support/headless.h"

namespace {

// Key index mapped to Enter in KeyMap; press_enter sets KeysDown at it.
constexpr int kEnter = 40;
// Exact vertex colour expected for the filled default glyph.
constexpr ImU32 kYellow = IM_COL32(226, 224, 102, 255);
// Glyphs of the four row buttons, in the order row() lays them out.
constexpr char32_t kRun = 0xE30C, kEdit = 0xE3AE, kDefault = 0xE46A, kDelete = 0xE4A8;


// An empty filter shows everything, and a filter longer than the name, "errors!", hides it.
// "ÄRGER" and "Ошибки" check that lower-casing goes beyond ASCII.
TEST(SavedSearchesFilter, LowerCasedNameContainsLowerCasedFilter) {
    struct Case {
        const char* name;
        const char* filter;
        bool shown;
    } cases[] = {
        {"Errors", "err", true},     {"Warnings", "err", false}, {"Errors", "ERR", true},
        {"Errors", "", true},        {"Errors", "rors", true},   {"ÄRGER", "är", true},
        {"Ошибки", "ОШ", true},      {"Errors", "errors!", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SavedSearchesView::matches_filter(c.name, c.filter), c.shown) << c.name << " / " << c.filter;
    // The invalid byte 0xFF passes through unchanged while the letters around it are lowered.
    EXPECT_EQ(util::to_lower("A\xFF" "B"), "a\xFF" "b");  // invalid bytes are kept
}

// The popup body in a plain window at the top left, over the default
// settings ("Errors" by default, "Warnings").
class SavedSearchesViewTest : public ::testing::Test {
protected:
    // The context has no kube service; the popup here reads only the config.
    SavedSearchesViewTest()
        : ui({1600, 800}, HeadlessImGui::Look::App), ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr) {
        ui.io().KeyMap[ImGuiKey_Enter] = kEnter;
        // The clipboard setter appends to `logged`, the sink given as ClipboardUserData, so the
        // logged text reaches the test instead of a real clipboard.
        ui.io().SetClipboardTextFn = [](void* sink, const char* t) { static_cast<std::string*>(sink)->append(t); };
        ui.io().ClipboardUserData = &logged;
    }

    std::vector<SavedSearch>& saved() { return ctx.config->saved_searches; }
    // Throws if the name is absent, so a wrong rename or deletion fails the test.
    SavedSearch& named(const std::string& name) {
        for (auto& s : saved())
            if (s.name == name) return s;
        throw std::runtime_error("no saved search " + name);
    }

    // Text is collected through the clipboard log: every top-level End()
    // (the host's, a tooltip's) ends logging and hands the text so far over.
    void draw() {
        // Cleared first, so text holds this frame's output only.
        logged.clear();
        ImGui::LogToClipboard();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({500, 300});
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        // The body returns a request only in the frame of the click; it is kept here until the
        // test resets it.
        if (auto run = SavedSearchesView::show(filter, ctx)) run_request = std::move(run);
        ImGui::End();
        // Finishes logging only if no End has finished it already.
        if (GImGui->LogEnabled) ImGui::LogFinish();
        text = logged;
    }
    void frame() {
        ui.frame([this] { draw(); });
    }
    void click(ImVec2 pos) { ui.click(pos, [this] { draw(); }); }
    // Enter is down for one frame and up for the next, so the input sees a press and then a
    // release.
    void press_enter() {
        ui.io().KeysDown[kEnter] = true;
        frame();
        ui.io().KeysDown[kEnter] = false;
        frame();
    }

    // Points of the last drawn row (make the filter leave one row).
    struct Row {
        ImVec2 run, edit, def, del, name_box;
    };
    Row row(bool is_default) {
        Row r;
        // Measured inside a frame right after draw, while table 0's RowPosY1 and RowPosY2 still
        // describe the last row drawn.
        ui.frame([&] {
            draw();
            ImGuiTable* t = GImGui->Tables.GetByIndex(0);
            const float y = (t->RowPosY1 + t->RowPosY2) / 2.0f;
            const float sp = ImGui::GetStyle().ItemSpacing.x;
            util::Icon def = util::icon(kDefault);
            // The default button's width depends on its font, which is the filled family when the
            // search is the default.
            if (is_default) def.font = fonts::get(fonts::Family::PhosphorFill, 14.0f);
            float x = t->Columns[1].WorkMinX;
            // Each centre is x plus half the button width, and x then moves on by the width plus
            // ItemSpacing.x. With width 20 and spacing 8, run sits at x0 + 10 and edit at x0 + 38.
            auto next = [&](const util::Icon& ic) {
                const float w = util::icon_button_width(ic);
                const ImVec2 p{x + w / 2.0f, y};
                x += w + sp;
                return p;
            };
            r.run = next(util::icon(kRun));
            r.edit = next(util::icon(kEdit));
            r.def = next(def);
            r.del = next(util::icon(kDelete));
            // Ten pixels inside the right edge of column 0, which lands in the name field.
            r.name_box = {t->Columns[0].WorkMaxX - 10.0f, y};
        });
        return r;
    }

    // Vertices of the host window drawn in `color` with the top-left UV of `glyph` in `font`.
    int glyph_vertices(ImFont* font, char32_t glyph, ImU32 color) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(glyph));
        // -1 tells a font without the glyph apart from a glyph that was simply not drawn.
        if (!g) return -1;
        int n = 0;
        for (const ImDrawVert& v : ImGui::FindWindowByName("host")->DrawList->VtxBuffer)
            if (v.uv.x == g->U0 && v.uv.y == g->V0 && (color == 0 || v.col == color)) ++n;
        return n;
    }

    HeadlessImGui ui;
    AppCtx ctx;
    std::string filter;
    std::optional<SavedSearch> run_request;
    std::string logged, text;
};

TEST_F(SavedSearchesViewTest, FilterErrShowsErrorsAndHidesWarnings) {
    frame();
    EXPECT_NE(text.find("Errors"), std::string::npos) << text;
    EXPECT_NE(text.find("Warnings"), std::string::npos) << text;
    for (const char* f : {"err", "ERR"}) {
        filter = f;
        frame();
        EXPECT_NE(text.find("Errors"), std::string::npos) << f << ": " << text;
        EXPECT_EQ(text.find("Warnings"), std::string::npos) << f << ": " << text;
    }
    // Drawing the popup leaves the caller's filter text as it was.
    EXPECT_EQ(filter, "ERR");  // the popup keeps the caller's text

    // The rows drawn follow the full lower-casing, not an ASCII one.
    named("Warnings").name = "ÄRGER";
    filter = "är";
    frame();
    EXPECT_NE(text.find("ÄRGER"), std::string::npos) << text;
    EXPECT_EQ(text.find("Errors"), std::string::npos) << text;
}

TEST_F(SavedSearchesViewTest, EditShowsTheEditorAndEnterOrSaveLeavesIt) {
    filter = "warn";
    frame();
    const Row r = row(false);
    ui.move_mouse(r.edit);
    frame();
    // The hover text is read after two frames of hovering.
    frame();
    EXPECT_NE(text.find("Edit"), std::string::npos) << text;

    click(r.edit);
    ASSERT_TRUE(named("Warnings").editing);
    frame();
    EXPECT_NE(text.find("Save"), std::string::npos) << text;  // hover text of the same button

    // Typing goes straight into the record; Enter leaves edit mode.
    click(r.name_box);
    ui.io().AddInputCharactersUTF8("Z");
    frame();
    // The rename takes effect at once, so the record is already found by its new name.
    EXPECT_EQ(named("WarningsZ").name, "WarningsZ");
    EXPECT_TRUE(named("WarningsZ").editing);
    press_enter();
    EXPECT_FALSE(named("WarningsZ").editing);

    // "Save" leaves it too.
    click(r.edit);
    ASSERT_TRUE(named("WarningsZ").editing);
    click(r.edit);
    EXPECT_FALSE(named("WarningsZ").editing);
}

TEST_F(SavedSearchesViewTest, DefaultGlyphIsFilledYellowAndAClickMakesItPlain) {
    filter = "err";
    ASSERT_TRUE(named("Errors").is_default);
    frame();
    ImFont* fill = fonts::get(fonts::Family::PhosphorFill, 14.0f);
    ImFont* plain = fonts::get(fonts::Family::Phosphor, 14.0f);
    ASSERT_TRUE(fill && plain);
    EXPECT_GT(glyph_vertices(fill, kDefault, kYellow), 0);
    // While the search is the default, the plain icon font draws no default glyph.
    EXPECT_EQ(glyph_vertices(plain, kDefault, 0), 0);

    // row(true) is used because the filled glyph sets the button's width.
    click(row(true).def);
    EXPECT_FALSE(named("Errors").is_default);
    frame();
    EXPECT_EQ(glyph_vertices(fill, kDefault, 0), 0);
    EXPECT_GT(glyph_vertices(plain, kDefault, 0), 0);

    click(row(false).def);
    EXPECT_TRUE(named("Errors").is_default);
}

TEST_F(SavedSearchesViewTest, DeleteRemovesTheRecordInTheClickFrameAndSearchHandsOverACopy) {
    filter = "warn";
    frame();
    const Row r = row(false);
    const Uuid warn_id = named("Warnings").id;

    click(r.run);
    ASSERT_TRUE(run_request);
    EXPECT_EQ(run_request->id, warn_id);
    EXPECT_EQ(run_request->name, "Warnings");
    // Running hands over a copy, and the list keeps both records.
    EXPECT_EQ(saved().size(), 2u);

    run_request.reset();
    // Pressing and releasing in separate frames shows that removal happens in the release frame
    // itself.
    ui.move_mouse(r.del);
    frame();
    ui.mouse_down();
    frame();
    ui.mouse_up();
    frame();  // the click lands in this frame
    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(saved()[0].name, "Errors");
    EXPECT_FALSE(run_request);
    frame();
    // By the next frame the deleted row is no longer drawn.
    EXPECT_EQ(text.find("Warnings"), std::string::npos) << text;
}

TEST(AddToSavedSearches, TwiceGivesTwoRecordsWithTheSameNameAndDifferentIds) {
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr);
    auto re = compile_regex("(?i)timeout");
    ASSERT_TRUE(re.ok());
    Search search(*re, Uuid::new_v4(), "Timeouts", SEARCH_ICON, Color32::from_rgba(1, 2, 3, 200));
    add_to_saved_searches(ctx, search);
    add_to_saved_searches(ctx, search);
    const auto& saved = ctx.config->saved_searches;
    // The default config already holds two saved searches, so two adds leave four, at indices 2
    // and 3.
    ASSERT_EQ(saved.size(), 4u);
    const SavedSearch& a = saved[2];
    const SavedSearch& b = saved[3];
    // Each add gets a new id, different from the other add's and from the search's own.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.id, search.id);
    for (const SavedSearch* s : {&a, &b}) {
        EXPECT_EQ(s->name, "Timeouts");
        EXPECT_EQ(s->query_source(), "(?i)timeout");
        EXPECT_EQ(s->color, Color32::from_rgba(1, 2, 3, 200));
        EXPECT_EQ(s->icon, SEARCH_ICON);
        EXPECT_FALSE(s->is_default);
        EXPECT_FALSE(s->editing);
    }
    // Each add raises one toast; the first is an info toast shown for 3500 ms.
    ASSERT_EQ(ctx.toasts.items().size(), 2u);
    EXPECT_EQ(ctx.toasts.items()[0].kind, ToastKind::Info);
    EXPECT_EQ(ctx.toasts.items()[0].text, "Added to saved searches");
    EXPECT_EQ(ctx.toasts.items()[0].duration, std::chrono::milliseconds(3500));
}

}  // namespace
