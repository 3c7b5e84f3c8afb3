#pragma once
// The central area of the window: the tiling tree of log tabs, the side tree
// of the navigation panel (drawn by the frame loop), and the states of the
// About and Settings windows. Log target "pelnora::log_main_view".
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/util.h"
#include "platform/tiles.h"
#include "views/about_view.h"
#include "views/app_view.h"
#include "views/settings_view.h"
#include "views/side_pane.h"

class LogViewWrapper;
namespace platform {
class FileDialog;
}

// A pane of the tree of log tabs; owns its view.
struct LogPane {
    std::unique_ptr<AppView> view;
};

class LogMainView {
public:
    LogMainView(tiles::Tree<SidePane> side_tree, tiles::Tree<LogPane> tree, Subscription subscription,
                SettingsView settings_view, AboutView about_view);
    ~LogMainView();
    LogMainView(LogMainView&&) noexcept;
    LogMainView& operator=(LogMainView&&) noexcept;

    // The tree of log tabs at start: tree id "logs", an empty tab container as root.
    static tiles::Tree<LogPane> initial_tree();

    // Draws the central area for one frame: the About and Settings windows,
    // then "No logs loaded" or the tab tree; carries out the closes asked for
    // while drawing; then takes at most one message to open a tab.
    void default_central_panel(AppCtx& ctx);

    // Takes one message to open a tab now, before any frame: the program
    // opens the file it was started with while the fonts are still being built.
    void take_message(AppCtx& ctx);

    // Inserts the view as a new tab, made active.
    void add_log_pane(std::unique_ptr<AppView> view);

    // Closes the deepest active tile (the active tab); its view's on_close
    // runs first. Then some remaining tile is made active.
    void close_active_log(AppCtx& ctx);

    // The tab menu's entries: every pane closes (each after its on_close), or
    // every pane but `keep`'s.
    void close_all(AppCtx& ctx);
    void close_others(AppCtx& ctx, tiles::TileId keep);

    // The saved searches marked default, in stored order.
    static std::vector<SavedSearch> default_searches(const AppConfig& config);

    tiles::Tree<SidePane> side_tree;
    tiles::Tree<LogPane> tree;
    Subscription subscription;
    SettingsView settings_view;
    AboutView about_view;

    // An open-file dialog in flight, with the tab it opens.
    struct PendingOpen {
        std::unique_ptr<LogViewWrapper> wrapper;
        std::vector<SavedSearch> default_searches;
        std::unique_ptr<platform::FileDialog> dialog;
    };
    std::unique_ptr<PendingOpen> pending_open;

private:
    // Each tab's title as cut to its width, kept while the tab lives.
    std::map<tiles::TileId, util::TextFit> tab_titles_;

    void handle_message(AppCtx& ctx, const AppMsg& msg);
    void poll_open_dialog(AppCtx& ctx);
    // Removes the tile with everything inside it; each pane's on_close runs first.
    void close_tile(tiles::TileId id, AppCtx& ctx);
};
