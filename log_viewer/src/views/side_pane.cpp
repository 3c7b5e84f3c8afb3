#include "views/side_pane.h"

#include <cmath>
#include <memory>

#include "components/style.h"
#include "views/namespace_list_view.h"
#include "views/pod_list_view.h"

namespace {

float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float to_gamma(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

}  // namespace

tiles::UiResponse SidePaneBehavior::pane_ui(tiles::TileId, SidePane& pane) {
    if (pane.view) pane.view->show(app_ctx);
    return tiles::UiResponse::None;
}

std::string SidePaneBehavior::tab_title_for_pane(const SidePane& pane) { return pane.view ? pane.view->title() : ""; }

ImU32 SidePaneBehavior::tab_bg_color(const tiles::Tiles<SidePane>&, tiles::TileId, const tiles::TabState& state) {
    return state.active ? style::SELECTION_BLUE : IM_COL32(0, 0, 0, 0);
}

ImU32 SidePaneBehavior::tab_bar_color() {
    if (style::theme_preference() == PelnoraTheme::Dark) return ImGui::GetColorU32(ImGuiCol_FrameBg);
    // The panel fill darkened by 0.8 in linear light.
    ImVec4 c = style::extras().panel_bg;
    c.x = to_gamma(to_linear(c.x) * 0.8f);
    c.y = to_gamma(to_linear(c.y) * 0.8f);
    c.z = to_gamma(to_linear(c.z) * 0.8f);
    return ImGui::ColorConvertFloat4ToU32(c);
}

tiles::Tree<SidePane> make_side_tree(AppCtx& ctx) {
    tiles::Tiles<SidePane> tiles;
    const tiles::TileId namespaces = tiles.insert_pane(SidePane{std::make_unique<NamespaceListView>(ctx)});
    const tiles::TileId pods = tiles.insert_pane(SidePane{std::make_unique<PodListView>(ctx)});
    const tiles::TileId root = tiles.insert_vertical_tile({namespaces, pods});
    tiles.get_container(root)->set_share(namespaces, 0.5f);
    return tiles::Tree<SidePane>("sidebar", root, std::move(tiles));
}

void show_side_tree(tiles::Tree<SidePane>& tree, AppCtx& ctx) {
    SidePaneBehavior behavior(ctx);
    tree.ui(behavior);
}
