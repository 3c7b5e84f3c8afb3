/*
 * Draws the central area each frame and keeps the tree of log tabs. default_central_panel shows
 * the About and Settings windows, then either a centred placeholder or the tree, drawn through a
 * TabBehavior built for that frame. The behaviour only records closes asked for by a tab's close
 * button or its context menu, and the view carries them out once tree.ui has returned, so no tile
 * is removed while the tree is being walked. Afterwards the pending open-file dialog is polled and
 * at most one subscription message is handled. Each new tab gets a LogViewWrapper loaded with the
 * config's default saved searches, and add_log_pane inserts it under the root container.
 */
#include "views/log_main_view.h"

#include <imgui.h>

#include <algorithm>
#include <map>

#include "base/log.h"
#include "base/log_targets.h"
#include "components/fonts.h"
#include "components/style.h"
#include "platform/tiles_draw.h"
#include "components/util.h"
#include "platform/file_dialog.h"
#include "services/load_pods_data.h"
#include "views/log_view_wrapper.h"

namespace {

// Titles wider than kMaxTitleWidth are cut by TextFit. kTabPad pads each side of the title and
// comes again before the close glyph.
constexpr float kMaxTitleWidth = 200.0f;
constexpr float kTabPad = 8.0f;
constexpr char32_t kCloseGlyph = 0xE4F6;

// The behaviour the tab tree is drawn with; built anew every frame. Closes
// asked for while drawing are only recorded here and carried out after it.
class TabBehavior : public tiles::Behavior<LogPane> {
public:
    enum class MenuChoice { CloseAll, CloseOthers };

    // titles_ refers to the view's map, so each tab's fitted title outlives this behaviour, which
    // lasts only one frame.
    TabBehavior(AppCtx& ctx, std::map<tiles::TileId, util::TextFit>& titles) : app_ctx(ctx), titles_(titles) {}

    tiles::UiResponse pane_ui(tiles::TileId, LogPane& pane) override {
        if (pane.view) pane.view->show(app_ctx);
        return tiles::UiResponse::None;
    }
    std::string tab_title_for_pane(const LogPane& pane) override { return pane.view ? pane.view->title() : ""; }

    tiles::TabResponse tab_ui(const tiles::Tiles<LogPane>& tiles, ImGuiID id, tiles::TileId tile,
                              const tiles::TabState& state) override {
        ImFont* font = fonts::get(fonts::TextStyle::Button);
        if (font) ImGui::PushFont(font);
        util::TextFit& fit = titles_[tile];
        const std::string& title = fit.fit(tab_title_for_tile(tiles, tile), kMaxTitleWidth);
        const ImVec2 text = fit.size();
        // The close button is a square whose side is the text height divided by 1.3. For example,
        // a title 13 high gives c = 10, close_area = 8 + 10 + spacing, and width = text.x + 16 +
        // close_area.
        const float c = text.y / 1.3f;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float close_area = kTabPad + c + spacing;
        const float width = text.x + 2 * kTabPad + close_area;
        // The button takes the computed width and all of the height that is available.
        tiles::TabResponse r = tiles::tab_button(id, {width, ImGui::GetContentRegionAvail().y});

        const LogPane* pane = tiles.get_pane(tile);
        if (r.hovered && pane && pane->view) pane->view->show_details_tooltip();
        // The tile's number is pushed so that each tab's "tab_menu" popup gets its own id. The
        // popup attaches to the tab button just drawn, and it is registered before the early
        // return, so it also works on dragged or clipped tabs.
        ImGui::PushID(static_cast<int>(tile.value));
        if (ImGui::BeginPopupContextItem("tab_menu")) {
            if (ImGui::MenuItem("Close all")) menu = {MenuChoice::CloseAll, tile};
            if (ImGui::MenuItem("Close others")) menu = {MenuChoice::CloseOthers, tile};
            ImGui::EndPopup();
        }
        ImGui::PopID();

        // A dragged tab or one outside the clip rectangle gets no drawing and no close button. The
        // font pushed above must still be popped here.
        if (state.is_being_dragged || !ImGui::IsRectVisible(r.rect.Min, r.rect.Max)) {
            if (font) ImGui::PopFont();
            return r;
        }
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 fg = state.active ? style::TEXT_ON_SELECTION : style::palette().tab_text;
        if (state.active)
            dl->AddRectFilled({r.rect.Min.x + 0.5f, r.rect.Min.y + 0.5f}, {r.rect.Max.x - 0.5f, r.rect.Max.y - 0.5f},
                              style::SELECTION_BLUE);

        const float mid_y = (r.rect.Min.y + r.rect.Max.y) * 0.5f;
        // cx is the centre of the close square: kTabPad plus half of c in from the tab's right
        // edge.
        const float cx = r.rect.Max.x - kTabPad - c * 0.5f;
        const ImRect close_rect({cx - c * 0.5f, mid_y - c * 0.5f}, {cx + c * 0.5f, mid_y + c * 0.5f});
        // The close area is sensed on every drawn tab, even where its glyph is not shown.
        const tiles::ButtonState close = tiles::sense_button(tiles::combine_id(id, "close_button"), close_rect);

        const float text_right = r.rect.Max.x - close_area;
        // The title is centred in the space to the left of close_area, not in the whole tab.
        const float tx = r.rect.Min.x + (text_right - r.rect.Min.x - text.x) * 0.5f;
        dl->AddText({tx, mid_y - text.y * 0.5f}, fg, title.c_str(), title.c_str() + title.size());

        if (close.hovered)
            dl->AddRectFilled({close_rect.Min.x - 4, close_rect.Min.y - 4}, {close_rect.Max.x + 4, close_rect.Max.y + 4},
                              ImGui::GetColorU32(ImGuiCol_ButtonActive), 4.0f);
        // The close glyph is drawn only while it is hovered or on the active tab.
        if (close.hovered || state.active) {
            const util::Icon ic = util::icon(kCloseGlyph);
            // An icon without a font of its own falls back to the current font and its size.
            ImFont* gf = ic.font ? ic.font : ImGui::GetFont();
            const float size = ic.font ? ic.font->FontSize : ImGui::GetFontSize();
            const ImVec2 gs = gf->CalcTextSizeA(size, FLT_MAX, 0.0f, ic.text.c_str());
            dl->AddText(gf, size, {cx - gs.x * 0.5f, mid_y - gs.y * 0.5f}, fg, ic.text.c_str());
        }
        // Only the tile is recorded. If several are clicked in one frame, the last one wins, and
        // default_central_panel closes it after drawing.
        if (close.clicked) {
            PLOG_INFO(log_target::LOG_PANE_BEHAVIOR, "Close tab: {:?}", tile);
            close_tile = tile;
        }
        if (font) ImGui::PopFont();
        return r;
    }

    tiles::SimplificationOptions simplification_options() override {
        tiles::SimplificationOptions o;
        // Every pane must stay inside a tab container, so each pane keeps a tab with its close
        // button.
        o.all_panes_must_have_tabs = true;
        return o;
    }
    ImVec2 pane_padding(tiles::TileId) override { return {2.0f, 2.0f}; }
    ImU32 tab_bar_color() override { return ImGui::GetColorU32(ImGuiCol_FrameBg); }
    ImU32 tab_bg_color(const tiles::Tiles<LogPane>&, tiles::TileId, const tiles::TabState& state) override {
        // 0 is a fully transparent colour, so inactive tabs show the tab bar's colour.
        return state.active ? style::SELECTION_BLUE : 0;
    }
    tiles::Stroke tab_outline_stroke(const tiles::Tiles<LogPane>&, tiles::TileId, const tiles::TabState&) override {
        return {};
    }
    // Premultiplied (35, 71, 99, 128); ImGui blends straight alpha.
    ImU32 drag_preview_color() override { return style::from_premultiplied(35, 71, 99, 128); }

    // Both close_tile and menu are written during tree.ui and read by default_central_panel
    // afterwards. A later request replaces an earlier one.
    std::optional<tiles::TileId> close_tile;
    struct Menu {
        MenuChoice choice;
        tiles::TileId tile;
    };
    std::optional<Menu> menu;
    AppCtx& app_ctx;

private:
    std::map<tiles::TileId, util::TextFit>& titles_;
};

}  // namespace

LogMainView::LogMainView(tiles::Tree<SidePane> side, tiles::Tree<LogPane> logs, Subscription sub,
                         SettingsView settings, AboutView about)
    : side_tree(std::move(side)),
      tree(std::move(logs)),
      subscription(std::move(sub)),
      settings_view(std::move(settings)),
      about_view(std::move(about)) {}

LogMainView::~LogMainView() = default;
LogMainView::LogMainView(LogMainView&&) noexcept = default;
LogMainView& LogMainView::operator=(LogMainView&&) noexcept = default;

tiles::Tree<LogPane> LogMainView::initial_tree() {
    tiles::Tiles<LogPane> tiles;
    tiles::TileId root = tiles.insert_tab_tile({});
    return tiles::Tree<LogPane>("logs", root, std::move(tiles));
}

std::vector<SavedSearch> LogMainView::default_searches(const AppConfig& config) {
    std::vector<SavedSearch> out;
    for (const SavedSearch& s : config.saved_searches)
        if (s.is_default) out.push_back(s);
    return out;
}

void LogMainView::close_tile(tiles::TileId id, AppCtx& ctx) {
    // An id that is already gone closes nothing.
    if (!tree.tiles.contains(id)) return;
    // A container takes every pane inside it along.
    for (LogPane& pane : tree.remove_recursively(id))
        if (pane.view) pane.view->on_close(ctx);
}

void LogMainView::close_all(AppCtx& ctx) {
    // ids() is taken once, before any removal. Containers are removed too, but only tiles that are
    // panes with a view get on_close.
    for (tiles::TileId id : tree.tiles.ids()) {
        auto tile = tree.tiles.remove(id);
        if (!tile) continue;
        if (LogPane* pane = tile->pane(); pane && pane->view) pane->view->on_close(ctx);
    }
}

void LogMainView::close_others(AppCtx& ctx, tiles::TileId keep) {
    // Only panes are removed here. Each pane is first detached from its parent container, so no
    // container keeps a child that no longer exists.
    for (tiles::TileId id : tree.tiles.ids()) {
        if (id == keep) continue;
        const auto* tile = tree.tiles.get(id);
        if (!tile || !tile->is_pane()) continue;  // containers left empty are pruned by the layout
        if (auto parent = tree.tiles.parent_of(id))
            if (auto* c = tree.tiles.get_container(*parent)) c->remove_child(id);
        auto removed = tree.tiles.remove(id);
        if (LogPane* pane = removed ? removed->pane() : nullptr; pane && pane->view) pane->view->on_close(ctx);
    }
}

void LogMainView::default_central_panel(AppCtx& ctx) {
    about_view.show();
    settings_view.show(ctx.toasts, ctx.save_settings);

    // The behaviour is rebuilt every frame and holds only this frame's requests.
    TabBehavior behavior(ctx, tab_titles_);
    if (tree.tiles.empty()) {
        const char* text = "No logs loaded";
        ImFont* heading = fonts::get(fonts::TextStyle::Heading);
        if (heading) ImGui::PushFont(heading);
        const ImVec2 size = ImGui::CalcTextSize(text);
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const ImVec2 at = ImGui::GetCursorPos();
        ImGui::SetCursorPos({at.x + (avail.x - size.x) * 0.5f, at.y + (avail.y - size.y) * 0.5f});
        ImGui::TextUnformatted(text);
        if (heading) ImGui::PopFont();
    } else {
        tree.ui(behavior);
    }
    // This pruning runs before this frame's closes, so the titles of tabs closed now are dropped
    // on the next frame.
    std::erase_if(tab_titles_, [&](const auto& entry) { return !tree.tiles.contains(entry.first); });
    // After drawing: the close button, then the tab menu.
    if (behavior.close_tile) close_tile(*behavior.close_tile, ctx);
    // A close-button click and a menu choice in the same frame are both carried out, the close
    // first. close_all or close_others then acts on the tiles that remain.
    if (behavior.menu) {
        if (behavior.menu->choice == TabBehavior::MenuChoice::CloseAll)
            close_all(ctx);
        else
            close_others(ctx, behavior.menu->tile);
    }

    // Order after the tabs: the open dialog, then saves, then one message. A file chosen in the
    // dialog is therefore added before any message handled this frame.
    poll_open_dialog(ctx);
    ctx.saves.poll();
    take_message(ctx);
}

void LogMainView::take_message(AppCtx& ctx) {
    if (auto msg = subscription.poll()) handle_message(ctx, *msg);
}

void LogMainView::handle_message(AppCtx& ctx, const AppMsg& msg) {
    if (const auto* load = msg.get<AppMsg::LoadSelectedPods>()) {
        // A pod load that carries no data is ignored.
        if (!load->data) return;
        auto defaults = default_searches(*ctx.config);
        auto wrapper = LogViewWrapper::create(ctx, LogType::K8s);
        wrapper->load_k8s_logs(*load->data, defaults, ctx, ctx.request_repaint);
        add_log_pane(std::move(wrapper));
    } else if (msg.is<AppMsg::Open>()) {
        if (pending_open) return;  // one dialog at a time
        // The wrapper and the default searches are prepared now, so the file is loaded with the
        // searches that were in the config when Open arrived.
        auto pending = std::make_unique<PendingOpen>();
        pending->wrapper = LogViewWrapper::create(ctx, LogType::File);
        pending->default_searches = default_searches(*ctx.config);
        pending->dialog = platform::FileDialog::open_file();
        // No dialog (GTK cannot run) counts as a cancel: the wrapper is dropped.
        if (pending->dialog) pending_open = std::move(pending);
    } else if (const auto* open = msg.get<AppMsg::OpenFile>()) {
        auto wrapper = LogViewWrapper::create(ctx, LogType::File);
        auto defaults = default_searches(*ctx.config);
        PLOG_INFO(log_target::LOG_MAIN_VIEW, "Loading log from path: {}", open->path);
        wrapper->load_file_logs(open->path, defaults, ctx, ctx.request_repaint);
        add_log_pane(std::move(wrapper));
    }
}

// Nothing happens while the dialog is Pending. Any other state ends it, and pending_open is
// cleared first, so a later Open is accepted again. Only Chosen loads the path; otherwise the
// wrapper is dropped.
void LogMainView::poll_open_dialog(AppCtx& ctx) {
    if (!pending_open) return;
    const auto state = pending_open->dialog->state();
    if (state == platform::FileDialog::State::Pending) return;
    std::unique_ptr<PendingOpen> done = std::move(pending_open);
    if (state != platform::FileDialog::State::Chosen) return;
    done->wrapper->load_file_logs(done->dialog->path(), done->default_searches, ctx, ctx.request_repaint);
    add_log_pane(std::move(done->wrapper));
}

void LogMainView::add_log_pane(std::unique_ptr<AppView> view) {
    // The pane is inserted before its parent is known. If the root is not a container, only a
    // warning is logged and the pane is not placed under it.
    tiles::TileId id = tree.tiles.insert_pane(LogPane{std::move(view)});
    if (tree.root && tree.tiles.contains(*tree.root)) {
        if (tiles::Container* c = tree.tiles.get_container(*tree.root)) {
            c->add_child(id);
            // The new pane becomes the visible tab only when the root is a tab container.
            if (c->is_tabs()) c->active = id;
        } else {
            PLOG_WARN(log_target::LOG_MAIN_VIEW, "Expected root tile to be a container");
        }
        return;
    }
    // Without a usable root, a new tab container holding just this pane becomes the root.
    tree.root = tree.tiles.insert_tab_tile({id});
}

void LogMainView::close_active_log(AppCtx& ctx) {
    // Nothing is closed when the root is hidden or no tile is active.
    if (!tree.is_root_visible()) return;
    const auto active = tree.active_tiles();
    if (active.empty()) return;
    close_tile(active.back(), ctx);
    // After the close, the tile whose id comes last in ids() order becomes active, whatever it is.
    if (!tree.tiles.empty()) tree.make_active(tree.tiles.ids().back());
}
