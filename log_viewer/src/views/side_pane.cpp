/*
 * Builds and draws the navigation panel's side tile tree. make_side_tree inserts a namespace-list
 * pane and a pod-list pane into one vertical container. show_side_tree creates a SidePaneBehavior
 * for each frame, and that behaviour hands every pane's view the shared AppCtx and supplies tab
 * titles and colours.
 */
#include "views/side_pane.h"

#include <memory>

#include "components/style.h"
#include "platform/tiles_draw.h"
#include "views/namespace_list_view.h"
#include "views/pod_list_view.h"

namespace {

// The tile behaviour of the side tree; built afresh every frame by the nav
// panel.
class SidePaneBehavior : public tiles::Behavior<SidePane> {
public:
    // Holds a reference only, which is enough because the behaviour lives just for one tree.ui
    // call.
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

tiles::UiResponse SidePaneBehavior::pane_ui(tiles::TileId, SidePane& pane) {
    // A pane without a view draws nothing, and its tab title is empty too.
    if (pane.view) pane.view->show(app_ctx);
    return tiles::UiResponse::None;
}

std::string SidePaneBehavior::tab_title_for_pane(const SidePane& pane) { return pane.view ? pane.view->title() : ""; }

ImU32 SidePaneBehavior::tab_bg_color(const tiles::Tiles<SidePane>&, tiles::TileId, const tiles::TabState& state) {
    // Only the active tab gets the selection blue; inactive tabs are fully transparent, so the bar
    // colour shows through.
    return state.active ? style::SELECTION_BLUE : IM_COL32(0, 0, 0, 0);
}

ImU32 SidePaneBehavior::tab_bar_color() { return style::palette().side_tab_bar; }

}  // namespace

tiles::Tree<SidePane> make_side_tree(AppCtx& ctx) {
    tiles::Tiles<SidePane> tiles;
    // Created in this order, so the namespace list is constructed, and subscribes, before the pod
    // list.
    const tiles::TileId namespaces = tiles.insert_pane(SidePane{std::make_unique<NamespaceListView>(ctx)});
    const tiles::TileId pods = tiles.insert_pane(SidePane{std::make_unique<PodListView>(ctx)});
    const tiles::TileId root = tiles.insert_vertical_tile({namespaces, pods});
    // Only the namespaces pane's share is set; the pods keep the container's share for them.
    tiles.get_container(root)->set_share(namespaces, 0.5f);
    return tiles::Tree<SidePane>("sidebar", root, std::move(tiles));
}

void show_side_tree(tiles::Tree<SidePane>& tree, AppCtx& ctx) {
    SidePaneBehavior behavior(ctx);
    tree.ui(behavior);
}
