#pragma once
// The side tile tree of the navigation panel: the namespace list above the
// pod list, and the behaviour it is drawn with. `SidePane` itself lives in
// log_main_view.h beside the tree that holds it.
#include "platform/tiles.h"
#include "views/app_view.h"
#include "views/log_main_view.h"

// The tile behaviour of the side tree; built afresh every frame by the nav
// panel.
class SidePaneBehavior : public tiles::Behavior<SidePane> {
public:
    explicit SidePaneBehavior(AppCtx& ctx) : app_ctx(ctx) {}

    // The pane's view inside a 4-point margin; asks for no tile action.
    tiles::UiResponse pane_ui(tiles::TileId tile, SidePane& pane) override;
    std::string tab_title_for_pane(const SidePane& pane) override;
    ImVec2 pane_padding(tiles::TileId) override { return {4.0f, 4.0f}; }
    ImU32 tab_bg_color(const tiles::Tiles<SidePane>& tiles, tiles::TileId tile, const tiles::TabState& state) override;
    ImU32 tab_bar_color() override;
    tiles::Stroke tab_outline_stroke(const tiles::Tiles<SidePane>&, tiles::TileId, const tiles::TabState&) override {
        return {};
    }

    AppCtx& app_ctx;
};

// The side tree at start: a NamespaceListView pane and a PodListView pane
// (subscribing in that order) in a vertical container whose namespace share
// is 0.5 (one third of the height); tree id "sidebar".
tiles::Tree<SidePane> make_side_tree(AppCtx& ctx);

// Draws the side tree into the current window's remaining region.
void show_side_tree(tiles::Tree<SidePane>& tree, AppCtx& ctx);
