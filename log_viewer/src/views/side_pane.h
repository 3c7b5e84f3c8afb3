#pragma once
// The side tile tree of the navigation panel: the namespace list above the
// pod list.
#include <memory>

#include "platform/tiles.h"
#include "views/app_view.h"

// A pane of the side tree; owns its view.
struct SidePane {
    std::unique_ptr<AppView> view;
};

// The side tree at start: a NamespaceListView pane and a PodListView pane
// (subscribing in that order) in a vertical container whose namespace share
// is 0.5 (one third of the height); tree id "sidebar".
tiles::Tree<SidePane> make_side_tree(AppCtx& ctx);

// Draws the side tree into the current window's remaining region; each pane
// shows its view inside a 4-point margin.
void show_side_tree(tiles::Tree<SidePane>& tree, AppCtx& ctx);
