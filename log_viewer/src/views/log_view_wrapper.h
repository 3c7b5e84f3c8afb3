#pragma once
// The view a log tab holds: the tab's LogView beside its facet pane in an
// inner tiling tree (id "sidebar"), joined by the LogViewMsg channel.
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "platform/tiles.h"
#include "views/app_view.h"
#include "views/facet_view.h"
#include "views/log_view.h"

// A pane of the inner tree: the log view or the facet pane, shared with the wrapper.
struct ContentPane {
    std::shared_ptr<AppView> view;
};

class LogViewWrapper : public AppView {
public:
    // Takes the view number from the context's id counter, then the view's subscription.
    LogViewWrapper(AppCtx& ctx, LogType log_type);
    static std::unique_ptr<LogViewWrapper> create(AppCtx& ctx, LogType log_type) {
        return std::make_unique<LogViewWrapper>(ctx, log_type);
    }

    // Starts the tab's file stream; the title becomes the path's last component.
    void load_file_logs(const std::string& path, const std::vector<SavedSearch>& default_searches, AppCtx& ctx,
                        std::function<void()> repaint);
    // Starts the stream set of a pod request (the LogView keeps the request).
    void load_k8s_logs(const LoadPodsData& request, const std::vector<SavedSearch>& default_searches, AppCtx& ctx,
                       std::function<void()> repaint);

    void show(AppCtx& ctx) override;
    std::string title() const override { return log_view->title(); }
    std::optional<std::string> details() const override { return log_view->details(); }
    void show_details_tooltip() const override { log_view->show_details_tooltip(); }
    void on_close(AppCtx& ctx) override { log_view->on_close(ctx); }

    tiles::Tree<ContentPane> tree;
    std::shared_ptr<LogView> log_view;
    std::shared_ptr<FacetView> facet_view;
    tiles::TileId facet_tile{};
    SharedSearchSvc search_svc;

private:
    void take_search_svc();
};
