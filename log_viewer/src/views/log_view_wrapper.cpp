/*
 * Builds and drives the view a log tab holds. The constructor makes an unbounded LogViewMsg
 * channel, gives its sender to a new LogView and its receiver to a FacetView, and places both as
 * panes of an inner tiling tree. The load methods start the log view's stream and then hand that
 * stream's search service to the facet view, so the facet pane can appear only after a load. In
 * each frame, show first drains the facet view's messages. It then hides or reveals the facet tile
 * from the service's show_facets flag, and draws the tree through a behavior made for that frame.
 */
#include "views/log_view_wrapper.h"

#include "components/style.h"
#include "platform/tiles_draw.h"
#include "settings/log_column.h"
#include "views/detail_log_view.h"

namespace {

// Tiling behavior of the inner tree: each pane's view draws itself and names its tab, an active
// tab gets the selection blue and an inactive one colour 0, and no tab has an outline.
class ContentPaneBehavior : public tiles::Behavior<ContentPane> {
public:
    explicit ContentPaneBehavior(AppCtx& ctx) : app_ctx(ctx) {}

    tiles::UiResponse pane_ui(tiles::TileId, ContentPane& pane) override {
        // A pane without a view draws nothing, and its tab title is empty.
        if (pane.view) pane.view->show(app_ctx);
        return tiles::UiResponse::None;
    }
    std::string tab_title_for_pane(const ContentPane& pane) override { return pane.view ? pane.view->title() : ""; }
    ImVec2 pane_padding(tiles::TileId) override { return {4.0f, 4.0f}; }
    ImU32 tab_bar_color() override { return style::palette().inner_tab_bar; }
    ImU32 tab_bg_color(const tiles::Tiles<ContentPane>&, tiles::TileId, const tiles::TabState& state) override {
        return state.active ? style::SELECTION_BLUE : 0;
    }
    tiles::Stroke tab_outline_stroke(const tiles::Tiles<ContentPane>&, tiles::TileId,
                                     const tiles::TabState&) override {
        return {};
    }

    // A reference is safe to hold here because show builds the behavior anew for each frame and
    // drops it before returning.
    AppCtx& app_ctx;
};

// The log view and the facet pane side by side, the log view 2.5 times as wide.
tiles::Tree<ContentPane> make_tree(std::shared_ptr<LogView> view, std::shared_ptr<FacetView> facets,
                                   tiles::TileId& facet_tile) {
    tiles::Tiles<ContentPane> tiles;
    const tiles::TileId log_tile = tiles.insert_pane(ContentPane{std::move(view)});
    // facet_tile is written through the reference so the wrapper can later toggle that tile's
    // visibility.
    facet_tile = tiles.insert_pane(ContentPane{std::move(facets)});
    tiles::Container root = tiles::Container::horizontal({log_tile, facet_tile});
    root.set_share(log_tile, 2.5f);
    const tiles::TileId root_id = tiles.insert_container(std::move(root));
    return tiles::Tree<ContentPane>("sidebar", root_id, std::move(tiles));
}

std::shared_ptr<LogView> make_view(AppCtx& ctx, LogType type, chan::Sender<LogViewMsg> tx) {
    // The id is taken before the subscription, as the header states.
    const std::uint64_t number = ctx.take_id();
    Subscription sub = ctx.subscribe_updates();
    return std::make_shared<LogView>(type, std::move(tx), number, default_columns(true), hidden_columns(),
                                     std::move(sub), DetailLogView(type));
}

}  // namespace

// The tree starts empty under the same id and is replaced below, because make_tree needs both
// views to exist first.
LogViewWrapper::LogViewWrapper(AppCtx& ctx, LogType log_type) : tree("sidebar") {
    auto [tx, rx] = chan::make_unbounded<LogViewMsg>();
    log_view = make_view(ctx, log_type, std::move(tx));
    facet_view = std::make_shared<FacetView>(std::move(rx));
    tree = make_tree(log_view, facet_view, facet_tile);
}

void LogViewWrapper::take_search_svc() {
    // Without a stream the facet view gets a null service, and show then keeps the facet tile
    // hidden.
    search_svc = log_view->stream() ? log_view->stream()->search_svc : nullptr;
    facet_view->set_search(search_svc);
}

void LogViewWrapper::load_file_logs(const std::string& path, const std::vector<SavedSearch>& defaults, AppCtx& ctx,
                                    std::function<void()> repaint) {
    log_view->load_file_logs(ctx, path, defaults, std::move(repaint));
    take_search_svc();
}

void LogViewWrapper::load_k8s_logs(const LoadPodsData& request, const std::vector<SavedSearch>& defaults, AppCtx& ctx,
                                   std::function<void()> repaint) {
    log_view->load_k8s_logs(ctx, request, defaults, std::move(repaint));
    take_search_svc();
}

void LogViewWrapper::show(AppCtx& ctx) {
    // Messages the log view sent while drawing in the previous frame reach the facet pane before
    // either is drawn again.
    facet_view->take_messages();
    // Before any load search_svc is null, so the facet pane stays hidden.
    const bool shown = search_svc && search_svc->read()->show_facets;
    tree.set_visible(facet_tile, shown);
    ContentPaneBehavior behavior(ctx);
    tree.ui(behavior);
}
