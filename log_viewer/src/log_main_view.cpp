/*
 * Draws the window's central area each frame and keeps the tree of log tabs in shape.
 * default_central_panel builds a TabBehavior and lets the tree draw with it. Only after that does
 * it remove a tab whose close button was pressed, through close_tile, which also runs the view's
 * on_close. add_log_pane puts a new pane under the root container, or makes a new tab root when
 * there is none. close_active_log closes the last active tile and then activates the last
 * remaining one.
 */
#include "log_main_view.h"

#include <imgui.h>

#include "base/log.h"
#include "fonts.h"

namespace {

// The behaviour the tab tree is drawn with; built anew every frame. A close
// asked for by a tab's button is only recorded here and carried out after
// the drawing.
class TabBehavior : public tiles::Behavior<LogPane> {
public:
    explicit TabBehavior(AppCtx& ctx) : app_ctx(ctx) {}

    tiles::UiResponse pane_ui(tiles::TileId, LogPane& pane) override {
        if (pane.view) pane.view->show(app_ctx);
        return tiles::UiResponse::None;
    }
    std::string tab_title_for_pane(const LogPane& pane) override { return pane.view ? pane.view->title() : ""; }
    std::optional<std::string> tab_hover_text(const tiles::Tiles<LogPane>& tiles, tiles::TileId tile) override {
        const LogPane* p = tiles.get_pane(tile);
        return p && p->view ? p->view->details() : std::nullopt;
    }
    // Only tiles that hold a pane get a close button.
    bool is_tab_closable(const tiles::Tiles<LogPane>& tiles, tiles::TileId tile) override {
        return tiles.get_pane(tile) != nullptr;
    }
    bool on_tab_close(tiles::Tiles<LogPane>&, tiles::TileId tile) override {
        PLOG_INFO("pelnora::log_pane_behavior", "Close tab: {}", tiles::to_string(tile));
        close_tile = tile;
        // If two close buttons fire in one frame, the later tile overwrites the earlier, so only
        // one tab closes per frame.
        return false;
    }
    ImVec2 pane_padding(tiles::TileId) override { return {2.0f, 2.0f}; }
    ImU32 tab_bar_color() override { return ImGui::GetColorU32(ImGuiCol_FrameBg); }
    ImU32 tab_bg_color(const tiles::Tiles<LogPane>&, tiles::TileId, const tiles::TabState& state) override {
        // A zero colour has alpha 0, so inactive tabs paint no background over the bar.
        return state.active ? style_blue() : 0;
    }
    tiles::Stroke tab_outline_stroke(const tiles::Tiles<LogPane>&, tiles::TileId, const tiles::TabState&) override {
        return {};
    }
    ImU32 drag_preview_color() override { return IM_COL32(35, 71, 99, 128); }
    tiles::SimplificationOptions simplification_options() override {
        tiles::SimplificationOptions o;
        o.all_panes_must_have_tabs = true;
        return o;
    }

    std::optional<tiles::TileId> close_tile;
    AppCtx& app_ctx;

private:
    static ImU32 style_blue() { return IM_COL32(0, 71, 128, 255); }
};

// The tile is removed first, and then on_close runs on the detached view; an id no longer in the
// tree does nothing.
void close_tile(tiles::Tree<LogPane>& tree, tiles::TileId id, AppCtx& ctx) {
    auto tile = tree.tiles.remove(id);
    if (!tile) return;
    if (LogPane* pane = tile->pane(); pane && pane->view) pane->view->on_close(ctx);
}

}  // namespace

LogMainView::LogMainView(tiles::Tree<SidePane> side, tiles::Tree<LogPane> logs, Subscription sub,
                         SettingsView settings, AboutView about)
    : side_tree(std::move(side)),
      tree(std::move(logs)),
      subscription(std::move(sub)),
      settings_view(std::move(settings)),
      about_view(std::move(about)) {}

tiles::Tree<LogPane> LogMainView::initial_tree() {
    tiles::Tiles<LogPane> tiles;
    tiles::TileId root = tiles.insert_tab_tile({});
    return tiles::Tree<LogPane>("logs", root, std::move(tiles));
}

void LogMainView::default_central_panel(AppCtx& ctx) {
    about_view.show();
    settings_view.show(ctx.toasts);

    TabBehavior behavior(ctx);
    if (tree.tiles.empty()) {
        const char* text = "No logs loaded";
        ImGui::PushFont(fonts::get(fonts::TextStyle::Heading));
        const ImVec2 size = ImGui::CalcTextSize(text);
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const ImVec2 at = ImGui::GetCursorPos();
        // Centres the heading in the free region: with avail 800x600, text 200x30 and cursor
        // (8,8), the text lands at (308,293).
        ImGui::SetCursorPos({at.x + (avail.x - size.x) * 0.5f, at.y + (avail.y - size.y) * 0.5f});
        ImGui::TextUnformatted(text);
        ImGui::PopFont();
    } else {
        tree.ui(behavior);
    }
    // Removal waits until tree.ui has returned, so the tree is not changed while it is being
    // drawn.
    if (behavior.close_tile) close_tile(tree, *behavior.close_tile, ctx);

    // One message per frame. Opening tabs for Open, OpenFile and
    // LoadSelectedPods comes with the log views; other messages are not ours.
    (void)subscription.poll();
}

void LogMainView::add_log_pane(std::unique_ptr<AppView> view) {
    tiles::TileId id = tree.tiles.insert_pane(LogPane{std::move(view)});
    // A root that is not a container leaves the new pane inserted but attached to nothing; the
    // case is only logged.
    if (tree.root && tree.tiles.contains(*tree.root)) {
        if (tiles::Container* c = tree.tiles.get_container(*tree.root))
            c->add_child(id);
        else
            PLOG_WARN("pelnora::log_main_view", "Expected root tile to be a container");
        return;
    }
    // When there is no root, or the root id is gone, a new tab tile holding the pane becomes the
    // root.
    tree.root = tree.tiles.insert_tab_tile({id});
}

void LogMainView::close_active_log(AppCtx& ctx) {
    if (!tree.is_root_visible()) return;
    const auto active = tree.active_tiles();
    if (active.empty()) return;
    // The last entry of active_tiles is closed; afterwards the last id in the tiles becomes
    // active, whichever tile that is.
    close_tile(tree, active.back(), ctx);
    if (!tree.tiles.empty()) tree.make_active(tree.tiles.ids().back());
}
