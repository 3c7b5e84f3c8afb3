#pragma once
// The central area of the window: the tiling tree of log tabs, the side tree
// of the navigation panel (drawn by the frame loop), and the states of the
// About and Settings windows. Log target "pelnora::log_main_view".
#include <memory>
#include <optional>

#include "about_view.h"
#include "app_view.h"
#include "platform/tiles.h"
#include "settings_view.h"

// A pane of the tree of log tabs; owns its view.
struct LogPane {
    std::unique_ptr<AppView> view;
};

// A pane of the side tree (namespace list above pod list); owns its view.
struct SidePane {
    std::unique_ptr<AppView> view;
};

class LogMainView {
public:
    LogMainView(tiles::Tree<SidePane> side_tree, tiles::Tree<LogPane> tree, Subscription subscription,
                SettingsView settings_view, AboutView about_view);

    // The tree of log tabs at start: tree id "logs", an empty tab container as root.
    static tiles::Tree<LogPane> initial_tree();

    // Draws the central area for one frame: the About and Settings windows,
    // then "No logs loaded" or the tab tree; closes a tab whose close button
    // was pressed, after drawing.
    void default_central_panel(AppCtx& ctx);

    // Inserts the view as a new tab, made active.
    void add_log_pane(std::unique_ptr<AppView> view);

    // Closes the deepest active tile (the active tab); its view's on_close
    // runs first. Then some remaining tile is made active.
    void close_active_log(AppCtx& ctx);

    tiles::Tree<SidePane> side_tree;
    tiles::Tree<LogPane> tree;
    Subscription subscription;
    SettingsView settings_view;
    AboutView about_view;
};
