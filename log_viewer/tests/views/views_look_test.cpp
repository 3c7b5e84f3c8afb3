// The look of the analysis views as drawn, in both themes, measured on the
// pixels of rendered frames: findings chips readable in every state, facet
// checkboxes on one left edge, a stored set's long expression drawn whole,
// the column-set editor's messages readable.
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/utf8.h"
#include "components/fonts.h"
#include "components/style.h"
#include "components/util.h"
#include "logs/harness.h"
#include "settings/color_util.h"
#include "settings/custom_columns.h"
#include "settings/regex_helper.h"
#include "ui_support/drawn_text.h"
#include "ui_support/headless.h"
#include "ui_support/host_window.h"
#include "ui_support/raster.h"
#include "views/extract_custom_columns.h"
#include "views/facet_view.h"
#include "views/findings_view.h"

namespace {

// Takes red from the low byte, green from the next and blue from the third, as ImGui's default
// IM_COL32 packing lays them out; the alpha byte is dropped, so a translucent colour compares as
// if it were opaque.
Color32 color32(ImU32 u) { return Color32::from_rgb(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF); }
// Goes through ImGui's own float-to-U32 packing so that style colours and packed colours convert
// along the same path.
Color32 color32(const ImVec4& c) { return color32(ImGui::ColorConvertFloat4ToU32(c)); }

const char* theme_name(PelnoraTheme t) { return t == PelnoraTheme::Light ? "light" : "dark"; }
constexpr PelnoraTheme kThemes[] = {PelnoraTheme::Light, PelnoraTheme::Dark};

raster::PixelRect pixels(ImVec2 min, ImVec2 max) { return raster::PixelRect::around(min, max); }


// Every state of a chip: its label at least 4.5:1 against the chip's own
// fill (measured right of the search's marker, whose colour is the user's);
// with the style's selection fill and with the selection blue the toolbar
// gives its chips.
TEST(ViewsLook, FindingsChipLabelsAreReadableInEveryState) {
    // Four runs: each theme once with the style's selection fill and once with the selection blue.
    for (const auto& [theme, blue] : {std::pair{PelnoraTheme::Light, false}, std::pair{PelnoraTheme::Dark, false},
                                      std::pair{PelnoraTheme::Light, true}, std::pair{PelnoraTheme::Dark, true}}) {
        SCOPED_TRACE(std::string(theme_name(theme)) + (blue ? ", selection blue" : ""));
        HeadlessImGui ui({600, 200}, HeadlessImGui::Look::App, theme);
        auto search = pipeline_test::make_search("error", "Errors");
        auto [tx, rx] = chan::make_channel<WorkerMsg>(16);
        auto svc = std::make_shared<Guarded<SearchSvc>>(std::in_place, std::vector<std::shared_ptr<Search>>{search}, tx);
        const LogDataPtr line = LogData::make(std::nullopt, "error one", std::nullopt, nullptr);
        // The finding is a raw pointer into `line`, which owns the log data and must outlive every
        // frame drawn below.
        svc->write()->findings[search] = {line.get()};
        FindingsView view;
        view.set_data(svc);
        ImRect chip, label;
        const auto draw = [&] {
            host_window::on_panel([&] {
                std::optional<style::SelectionColor> selection;
                // The guard lives until the panel lambda returns, so it spans the whole search
                // list when `blue` is set.
                if (blue) selection.emplace();
                ImGui::SetCursorScreenPos({20, 20});
                view.show_search_list();
                // Relies on the chip being the last item that show_search_list submits.
                chip = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
                ImFont* font = util::live_font(fonts::get(fonts::Family::Proportional, util::get_body_font_size()));
                if (font) ImGui::PushFont(font);
                // The marker is measured in the proportional body font, plus a 2-point gap. For
                // example, a 12-point marker puts the label's left edge at chip.Min.x + 12 + 2 + 3
                // = chip.Min.x + 17.
                const float marker = ImGui::CalcTextSize(utf8::encode(search->icon()).c_str()).x + 2.0f;
                if (font) ImGui::PopFont();
                // A few points past the marker, so none of its edge is measured.
                label = {{chip.Min.x + marker + 3.0f, chip.Min.y}, chip.Max};
            });
        };
        // Inside the 600×200 window but well clear of the chip drawn at (20, 20), so it hovers
        // nothing.
        const ImVec2 away{590, 190};
        ui.move_mouse(away);
        // Fills `chip` and `label` before any state is checked, because `check` moves the mouse
        // onto the chip's centre.
        ui.frames(2, draw);
        const ImVec4* c = ImGui::GetStyle().Colors;
        struct State {
            const char* name;
            bool over, down;
            Color32 fill;
        };
        // Unhovered and unselected, the chip's fill is expected to be the panel background itself.
        const State plain{"plain", false, false, color32(style::extras().panel_bg)};
        const State hovered{"hovered", true, false, color32(c[ImGuiCol_HeaderHovered])};
        const State pressed{"pressed", true, true, color32(c[ImGuiCol_HeaderActive])};
        // The toolbar's selection blue replaces the style's Header fill only when `blue` is set.
        const State selected{"selected", false, false, blue ? color32(style::SELECTION_BLUE) : color32(c[ImGuiCol_Header])};
        // Over a selected chip the hovered fill is expected to win over the selection fill.
        const State both{"selected and hovered", true, false, color32(c[ImGuiCol_HeaderHovered])};
        auto check = [&](const State& s) {
            SCOPED_TRACE(s.name);
            ui.move_mouse(s.over ? chip.GetCenter() : away);
            // The button stays down through the later checks until mouse_up, so `pressed` must be
            // the last state checked before the release.
            if (s.down) ui.mouse_down();
            ui.frames(2, draw);
            const raster::Image img = raster::render_last_frame();
            img.save_if_asked(std::string("chip_") + theme_name(theme) + (blue ? "_blue_" : "_") + s.name);
            const raster::PixelRect r = pixels(label.Min, label.Max);
            // The dominant colour must be the state's fill; the contrast check is only meaningful
            // against the right background.
            const Color32 fill = raster::dominant(img, r);
            EXPECT_EQ(fill, s.fill);
            // 4.5:1 is the WCAG AA minimum for normal-size text.
            EXPECT_GE(raster::ink_contrast(img, r, fill), 4.5f);
        };
        check(plain);
        check(hovered);
        check(pressed);
        // The mouse is still on the chip's centre from the `pressed` check, so the release lands
        // on the chip.
        ui.mouse_up();  // the release selects the chip
        ui.frames(2, draw);
        // An ASSERT ends the whole test here, so any remaining theme runs are skipped.
        ASSERT_EQ(view.selected, search->id);
        // `both` before `selected`: the hover check needs the mouse still on the chip, and
        // `selected` then moves it away.
        check(both);
        check(selected);
    }
}

// Facet values of different lengths: every checkbox on the value column's
// left edge, each label after its box.
TEST(ViewsLook, FacetCheckboxesShareOneLeftEdge) {
    for (const PelnoraTheme theme : kThemes) {
        SCOPED_TRACE(theme_name(theme));
        HeadlessImGui ui({400, 300}, HeadlessImGui::Look::App, theme);
        auto [tx, rx] = chan::make_channel<WorkerMsg>(16);
        auto svc = std::make_shared<Guarded<SearchSvc>>(std::in_place, std::vector<std::shared_ptr<Search>>{}, tx);
        // Three values of very different lengths, so a box placed after its label would land at
        // three different x positions.
        svc->write()->facets.write()->columns["level"] = {{"a", 1}, {"a much longer value", 2}, {"mid", 3}};
        auto [vtx, vrx] = chan::make_unbounded<LogViewMsg>();
        FacetView view(std::move(vrx));
        view.set_search(svc);
        AppCtx ctx(std::make_shared<AppConfig>(), nullptr);
        ImGuiTable* table = nullptr;
        const auto draw = [&] {
            host_window::on_panel([&] { view.show(ctx); });
            // Scans ImGui's table pool for tables that were active this frame; if several are, the
            // last one in the pool is kept. The pointer is only valid while `ui` is alive.
            for (int n = 0; n < GImGui->Tables.GetMapSize(); ++n)
                if (ImGuiTable* t = GImGui->Tables.TryGetMapData(n); t && t->LastFrameActive == GImGui->FrameCount)
                    table = t;
        };
        // Parks the mouse in the corner so no row is drawn with a hover fill.
        ui.move_mouse({395, 295});
        ui.frames(3, draw);
        ASSERT_NE(table, nullptr);
        const raster::Image img = raster::render_last_frame();
        img.save_if_asked(std::string("facets_") + theme_name(theme));
        const Color32 behind = color32(style::extras().panel_bg);
        // The left edge of the value column, which every box should share.
        const int cell = int(table->Columns[0].MinX);
        std::vector<int> box_left, label_left;
        for (int row = 0; row < 3; ++row) {
            // Assumes 20-pixel rows below a 20-pixel header and samples each row's middle. For
            // example, row 0 is sampled at OuterRect.Min.y + 30 and row 2 at + 70.
            const int y = int(table->OuterRect.Min.y + 20.0f * float(row + 1) + 10.0f);
            // The box's outline is the first drawn pixel of the row; the
            // label's first ink follows the box's far edge.
            int x = cell - 2;
            while (x < cell + 100 && img.at(x, y) == behind) ++x;
            // If nothing differs from the background within 100 pixels, `x` stops at cell + 100
            // and the later checks fail.
            box_left.push_back(x);
            // Takes the box's width to be the frame height, the side of a checkbox square.
            const int box_right = x + int(ImGui::GetFrameHeight());
            int ink = box_right + 1;
            // Searches a 13-pixel-high band so that thin glyphs are still found. The loop's ++ink
            // runs once more after a hit, so `ink` ends one column past the first ink; with no
            // ink, it stops at box_right + 60.
            for (bool found = false; ink < box_right + 60 && !found; ++ink)
                for (int dy = -6; dy <= 6 && !found; ++dy) found = img.at(ink, y + dy) != behind;
            label_left.push_back(ink);
        }
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            EXPECT_NEAR(box_left[row], cell, 1);
            EXPECT_EQ(box_left[row], box_left[0]);
            // Together with the next line, this puts the label 1 to 11 pixels after the box's far
            // edge, counting the one-column overshoot.
            EXPECT_GT(label_left[row], box_left[row] + int(ImGui::GetFrameHeight()));
            EXPECT_LT(label_left[row], box_left[row] + int(ImGui::GetFrameHeight()) + 12);
        }
    }
}

// The editor of a stored set whose generated expression is far wider than
// its box.
struct StoredEditor {
    explicit StoredEditor(PelnoraTheme theme) : ui({1600, 1000}, HeadlessImGui::Look::App, theme) {
        // The set's expression is generated from one sample line so that it comes out long. The
        // generator's result is dereferenced below even if this expectation fails.
        auto g = generate_regex({"2024-05-01 12:00:00 INFO GET items done"});
        EXPECT_TRUE(g);
        CustomColumnConfig set;
        set.name = "Generated";
        set.regex = g->regex;
        set.version = 1;
        set.column_data = init_column_data(true);
        // Opens the set as already stored under the key "k1", not as a new one.
        view.open_stored("k1", set);
    }
    void draw() {
        // Pinned on every frame, so measurements never depend on where an earlier frame left the
        // window.
        ImGui::SetNextWindowPos({100, 50}, ImGuiCond_Always);
        (void)view.show_window(ctx);
    }
    // Null until the view has drawn its window at least once.
    ImGuiWindow* window() const { return ImGui::FindWindowByName(view.window_name().c_str()); }
    ImGuiWindow* text_child() const {
        ImGuiWindow* w = window();
        if (!w) return nullptr;
        for (ImGuiWindow* c : w->DC.ChildWindows)
            if (std::string_view(c->Name).find("##regex_text") != std::string_view::npos) return c;
        return nullptr;
    }

    HeadlessImGui ui;
    AppCtx ctx{std::make_shared<AppConfig>(AppConfig::default_config()), nullptr};
    ExtractCustomColumnsView view{{"Pod", "Container"}};
};

// Drops only ASCII spaces, since a space draws no glyph and so never appears in the drawn text.
std::string without_blanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

TEST(ViewsLook, AStoredSetsLongExpressionIsDrawnWholeAndNotEdited) {
    for (const PelnoraTheme theme : kThemes) {
        SCOPED_TRACE(theme_name(theme));
        StoredEditor ed(theme);
        const std::string regex = ed.view.config.regex;
        // Longer than 150 characters, so the expression cannot fit on one row of the box.
        ASSERT_GT(regex.size(), 150u) << regex;
        // Outside the window, which starts at (100, 50), so nothing is hovered.
        ed.ui.move_mouse({5, 5});
        ed.ui.frames(3, [&] { ed.draw(); });
        ImGuiWindow* child = ed.text_child();
        ASSERT_NE(child, nullptr);
        // Every character drawn, row after row, all of it inside the
        // editor's visible area.
        std::vector<drawn_text::Line> rows = drawn_text::lines(drawn_text::glyphs(child->DrawList));
        // Orders rows top to bottom by their first glyph. This assumes every row has at least one
        // glyph.
        std::sort(rows.begin(), rows.end(), [](const drawn_text::Line& a, const drawn_text::Line& b) {
            return a.glyphs.front().pen.y < b.glyphs.front().pen.y;
        });
        std::string shown;
        const ImRect visible = child->InnerClipRect;
        for (const drawn_text::Line& row : rows) {
            shown += row.text;
            for (const drawn_text::Glyph& g : row.glyphs) {
                EXPECT_TRUE(visible.Contains(ImRect(g.pen, g.max))) << "cut: " << char(g.code_point);
                // Each glyph must be inside both the child's clip and the whole editor's clip, so
                // nothing is hidden by either one.
                EXPECT_TRUE(ed.window()->InnerClipRect.Contains(ImRect(g.pen, g.max)));
            }
        }
        EXPECT_GT(rows.size(), 1u);  // wrapped
        // The rows joined together must equal the expression without blanks: wrapping may neither
        // drop nor repeat a character.
        EXPECT_EQ(shown, without_blanks(regex));
        const raster::Image img = raster::render_last_frame();
        img.save_if_asked(std::string("stored_expression_") + theme_name(theme));
        // The group texts read on the window (the text between groups is drawn dimmed on purpose).
        const Color32 bg = color32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
        const drawn_text::Glyph& first = rows.front().glyphs.front();  // "(" of the first group
        // Contrast is computed from the glyph's own vertex colour against the window background,
        // not from rendered pixels.
        EXPECT_GE(color_util::contrast(color32(first.color), bg), 4.5f);

        // A click on it starts no edit, and typing changes nothing.
        ed.ui.click(child->Rect().GetCenter(), [&] { ed.draw(); });
        // An active ID of zero means the click made no widget active, so no text edit began.
        EXPECT_EQ(ImGui::GetActiveID(), 0u);
        ed.ui.io().AddInputCharactersUTF8("xyz");
        ed.ui.frames(2, [&] { ed.draw(); });
        // The typed "xyz" must leave the stored expression unchanged.
        EXPECT_EQ(ed.view.config.regex, regex);
    }
}

// The messages under the expression: the compile message and the one of an
// expression that matches none of the test data, both readable in both
// themes.
TEST(ViewsLook, TheEditorsMessagesAreReadable) {
    for (const PelnoraTheme theme : kThemes) {
        SCOPED_TRACE(theme_name(theme));
        HeadlessImGui ui({1600, 1000}, HeadlessImGui::Look::App, theme);
        AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_config()), nullptr);
        ExtractCustomColumnsView view({"Pod", "Container"});
        const auto draw = [&] {
            ImGui::SetNextWindowPos({100, 50}, ImGuiCond_Always);
            ImGui::SetNextWindowSize({800, 900}, ImGuiCond_Always);
            (void)view.show_window(ctx);
        };
        struct Case {
            const char* regex;
            const char* message;
        };
        // An unclosed group fails to compile; the second expression compiles, but "x" does not
        // occur in the test data "INFO started". The messages are written without spaces because
        // drawn lines contain no blanks.
        for (const Case& k : {Case{"(?<level>", "Theregexdoesnotcompile:"},
                              Case{"(?<level>x)", "Theregexdoesnotmatchthetestdata."}}) {
            SCOPED_TRACE(k.message);
            // Reopening for each case resets the editor with the same test data before the
            // expression is replaced.
            view.open_new("INFO started");
            view.config.regex = k.regex;
            // The expression is assigned directly, so the message appears only after an explicit
            // recompile.
            view.recompile();
            ui.frames(3, draw);
            const raster::Image img = raster::render_last_frame();
            img.save_if_asked(std::string("editor_message_") + theme_name(theme));
            const auto lines = drawn_text::lines(drawn_text::glyphs(ImGui::FindWindowByName(view.window_name().c_str())->DrawList));
            const drawn_text::Line* found = nullptr;
            for (const auto& l : lines)
                if (l.text.rfind(k.message, 0) == 0) found = &l;
            ASSERT_NE(found, nullptr);
            const raster::PixelRect r = pixels(found->glyphs.front().pen, found->glyphs.back().max);
            const Color32 bg = raster::dominant(img, r);
            // The message must sit on the plain window background, with no tinted box behind it.
            EXPECT_EQ(bg, color32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]));
            EXPECT_GE(raster::ink_contrast(img, r, bg), 4.5f);
        }
    }
}

}  // namespace
