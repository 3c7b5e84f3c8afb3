#include "app/app.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "base/storage.h"
#include "components/popups.h"
#include "components/style.h"
#include "components/util.h"
#include "kube/kube_client.h"
#include "platform/spinner.h"
#include "views/side_pane.h"

namespace {

constexpr const char* kConfigKey = "config";
constexpr std::chrono::seconds kConfigNoticeDuration{10};
// The side panel slides open or closed in this many seconds.
constexpr float kNavAnimationSeconds = 1.0f / 12.0f;

const platform::Shortcut kSidebarShortcut{SDLK_1};
const platform::Shortcut kOpenShortcut{SDLK_o};
const platform::Shortcut kCloseTabShortcut{SDLK_w};
const platform::Shortcut kZoomInShortcut{SDLK_PLUS};
const platform::Shortcut kZoomOutShortcut{SDLK_MINUS};

LogMainView make_log_main_view(AppCtx& ctx) {
    // Side tree: the namespace list (id 2) above the pod list (id 3).
    tiles::Tree<SidePane> side_tree = make_side_tree(ctx);
    tiles::Tree<LogPane> tree = LogMainView::initial_tree();
    Subscription sub = ctx.subscribe_updates();
    return LogMainView(std::move(side_tree), std::move(tree), std::move(sub), SettingsView(ctx.config), AboutView());
}

// A menu with the inner margin of the look, its entries at least this wide.
constexpr float kMenuMinWidth = 100.0f;
bool begin_menu(const char* label) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style::MENU_PADDING);
    // BeginMenu consumes the constraint also when the menu stays closed.
    ImGui::SetNextWindowSizeConstraints({kMenuMinWidth + 2.0f * style::MENU_PADDING.x, 0.0f}, {FLT_MAX, FLT_MAX});
    const bool open = ImGui::BeginMenu(label);
    ImGui::PopStyleVar();
    return open;
}

void menu_entry_keeps_menu_open(bool on) {
    if (on)
        ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    else
        ImGui::PopItemFlag();
}

// A fixed panel of the main window (the side panel, the central panel): no
// decoration, the panel background, `margin` on every side. End() it.
void begin_panel(const char* name, ImVec2 pos, ImVec2 size, float margin) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style::extras().panel_bg);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {margin, margin});
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(name, nullptr, flags);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

}  // namespace

AppConfig load_config(Storage* storage, std::optional<ConfigNotice>* notice) {
    if (!storage) return AppConfig::default_config();
    auto text = storage->get(kConfigKey);
    if (!text) return AppConfig::default_config();
    auto read = AppConfig::deserialize(*text);
    if (!read) {
        // Warn, not only debug: the next save overwrites the stored text, so
        // keep a copy of it and tell the user where it is.
        PLOG_WARN(log_target::APP, "Failed to read the stored settings, using the defaults: {}", read.error().message);
        ConfigNotice told;
        if (auto kept = storage->keep_rejected(kConfigKey, *text); !kept) {
            PLOG_ERROR(log_target::APP, "Failed to keep the rejected settings: {}", kept.error().message);
            told = {ToastKind::Error,
                    "Settings could not be read; defaults are used; the old text could not be kept: " +
                        kept.error().message};
        } else {
            const std::string path = storage->rejected_path(kConfigKey).string();
            PLOG_WARN(log_target::APP, "The rejected settings are kept in {}", path);
            told = {ToastKind::Warning,
                    "Settings could not be read; defaults are used; the old text is kept in " + path};
        }
        if (notice) *notice = std::move(told);
        return AppConfig::default_config();
    }
    AppConfig config = std::move(read.value());
    config.upgrade();
    return config;
}

std::unique_ptr<Zoret> Zoret::create(ImGuiIO& io, Deps deps) {
    std::optional<ConfigNotice> notice;
    AppConfig config = load_config(deps.storage, &notice);
    const PelnoraTheme theme = config.theme;
    if (!config.device_id) config.device_id = Uuid::new_v4();
    // Before the update check starts: its reply and every listing ask for a frame.
    if (deps.kube_svc) deps.kube_svc->set_repaint(deps.request_repaint);
    auto shared = std::make_shared<AppConfig>(std::move(config));
    auto app = std::unique_ptr<Zoret>(new Zoret(std::move(shared), deps));
    // The file named on the command line is read while the fonts are built
    // (half a second), not after.
    app->log_main_view.take_message(app->app_ctx);
    style::install(io, theme);
    // Shown from the first frame on, long enough to read the path.
    if (notice) app->app_ctx.toasts.add(notice->kind, std::move(notice->text), kConfigNoticeDuration, true);
    return app;
}

std::unique_ptr<Zoret> Zoret::create_for_shell(platform::CreationContext& cc, std::vector<std::string> args) {
    Deps deps;
    deps.storage = cc.storage;
    deps.kube_svc = KubeSvc::create();
    deps.sidebar_available = read_kubeconfig_contexts().ok();
    deps.args = std::move(args);
    deps.request_repaint = [r = cc.repainter] { r.request_repaint(); };
    auto app = create(cc.io, std::move(deps));
    app->program_ = true;
    return app;
}

Zoret::~Zoret() {
    // At the end of the program the tabs' lines (up to millions of records,
    // 70 ms a million to free one by one) are left to the process's end;
    // the service's runtime, stopped and joined after this, still ends every
    // task that reads them.
    static tiles::Tree<LogPane>* left_to_exit = nullptr;
    if (program_) left_to_exit = new tiles::Tree<LogPane>(std::move(log_main_view.tree));
    (void)left_to_exit;
}

Zoret::Zoret(std::shared_ptr<AppConfig> config, Deps& deps)
    : app_ctx(std::move(config), std::move(deps.kube_svc)),
      subscription(app_ctx.subscribe_updates()),
      // The notifier starts its request now: it gets the window's repaint
      // itself, not the context's, which is set only below.
      update_notifier(UpdateNotifier::create(app_ctx.config, *app_ctx.kube_svc, deps.request_repaint)),
      log_main_view(make_log_main_view(app_ctx)),
      sidebar_available(deps.sidebar_available),
      storage_(deps.storage) {
    app_ctx.request_repaint = deps.request_repaint;
    app_ctx.save_settings = [this] { return save_now(); };
    if (!deps.args.empty()) app_ctx.publish(AppMsg::OpenFile{deps.args.front()});
}

bool Zoret::prepare_frame(ImGuiIO& io) { return style::apply_pending(io); }

float Zoret::zoom() const { return style::zoom(); }

void Zoret::save(Storage& storage) {
    auto text = app_ctx.config->serialize();
    if (!text) {
        PLOG_ERROR(log_target::APP, "Failed to serialize settings: {}", text.error().message);
        return;
    }
    storage.set(kConfigKey, std::move(text.value()));
}

Promise<Result<void>> Zoret::save_now() {
    if (!storage_) return Promise<Result<void>>::ready(make_error("no data directory to store the settings in"));
    auto text = app_ctx.config->serialize();
    if (!text) return Promise<Result<void>>::ready(make_error(text.error().message));
    storage_->set(kConfigKey, std::move(text.value()));
    return storage_->flush_async(app_ctx.request_repaint);
}

void Zoret::open_about() {
    log_main_view.about_view.open(*app_ctx.kube_svc, *app_ctx.config, app_ctx.request_repaint);
}

void Zoret::update(platform::Frame& frame) {
    // Quit closes the window; other messages are not for us.
    if (auto msg = subscription.poll(); msg && msg->is<AppMsg::Quit>()) frame.close();

    // The update notice, when its conditions hold.
    update_notifier.show();

    // Dropped files, in drop order; items without a usable path are ignored.
    for (const auto& path : frame.dropped_files)
        if (path) app_ctx.publish(AppMsg::OpenFile{*path});

    // Shortcuts, in this order.
    //    Every press counts, also two of one key within a frame.
    while (frame.consume_shortcut(kSidebarShortcut)) sidebar_open = !sidebar_open;
    while (frame.consume_shortcut(kOpenShortcut)) app_ctx.publish(AppMsg::Open{});
    while (frame.consume_shortcut(kCloseTabShortcut)) log_main_view.close_active_log(app_ctx);
    while (frame.consume_any({SDLK_PLUS, SDLK_EQUALS, SDLK_KP_PLUS}, true)) style::zoom_in();
    while (frame.consume_any({SDLK_MINUS, SDLK_KP_MINUS}, false)) style::zoom_out();
    // Escape closes the innermost open popup and does nothing else.
    popups::close_on_escape(frame.keys);
    // The rest are the views' keys (the log views' navigation).
    app_ctx.keys = frame.keys;

    // Menu bar.
    menu_bar(frame);
    const float top = ImGui::GetFrameHeight();

    // The navigation side panel, only when the kubeconfig was readable.
    if (sidebar_available) nav_panel(frame, top);

    // Central panel.
    central_panel(top);

    // Toasts last, over everything.
    app_ctx.toasts.show();
    if (app_ctx.toasts.animating()) frame.request_repaint_after(std::chrono::milliseconds(50));
    // A spinner on screen turns at its own rate.
    if (auto after = spinner::next_frame_after()) frame.request_repaint_after(*after);
    // A view's change due later (a row highlight that ends).
    if (auto after = std::exchange(app_ctx.repaint_after, std::nullopt)) frame.request_repaint_after(*after);

    // Subscribers take one message per frame: keep drawing until each
    // message published so far had its frame, even without input.
    message_frames_ += app_ctx.published - seen_published_;
    seen_published_ = app_ctx.published;
    if (message_frames_ > 0) {
        --message_frames_;
        frame.request_repaint_after(std::chrono::milliseconds(0));
    }
}

void Zoret::theme_entries() {
    style::SelectionColor blue;
    AppConfig& config = *app_ctx.config;
    bool clicked = false;
    if (util::selectable("Dark", config.theme == PelnoraTheme::Dark)) {
        config.theme = PelnoraTheme::Dark;
        clicked = true;
    }
    if (util::selectable("Light", config.theme == PelnoraTheme::Light)) {
        config.theme = PelnoraTheme::Light;
        clicked = true;
    }
    if (clicked) style::set_theme_preference(config.theme);
}

void Zoret::menu_bar(platform::Frame& /*frame*/) {
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, style::extras().panel_bg);
    const bool open = ImGui::BeginMainMenuBar();
    ImGui::PopStyleColor();
    if (!open) return;

    if (begin_menu("File")) {
        if (ImGui::MenuItem("Open file", kOpenShortcut.label().c_str())) app_ctx.publish(AppMsg::Open{});
        if (ImGui::MenuItem("Close active tab", kCloseTabShortcut.label().c_str()))
            log_main_view.close_active_log(app_ctx);
        if (ImGui::MenuItem("Exit")) app_ctx.publish(AppMsg::Quit{});
        ImGui::EndMenu();
    }
    if (begin_menu("View")) {
        if (sidebar_available && ImGui::MenuItem("Sidebar", kSidebarShortcut.label().c_str()))
            sidebar_open = !sidebar_open;
        menu_entry_keeps_menu_open(true);
        if (ImGui::MenuItem("Zoom in", kZoomInShortcut.label().c_str())) style::zoom_in();
        if (ImGui::MenuItem("Zoom out", kZoomOutShortcut.label().c_str())) style::zoom_out();
        menu_entry_keeps_menu_open(false);
        if (begin_menu("Theme")) {
            theme_entries();
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    if (begin_menu("Help")) {
        if (ImGui::MenuItem("About")) open_about();
        if (ImGui::MenuItem("Settings")) log_main_view.settings_view.open();
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void Zoret::nav_panel(platform::Frame& frame, float top) {
    const ImGuiIO& io = ImGui::GetIO();
    const float target = sidebar_open ? 1.0f : 0.0f;
    if (nav_openness != target) {
        const float step = io.DeltaTime / kNavAnimationSeconds;
        nav_openness = target > nav_openness ? std::min(target, nav_openness + step)
                                             : std::max(target, nav_openness - step);
        frame.request_repaint_after(std::chrono::milliseconds(16));
    }
    if (nav_openness <= 0.0f) return;

    const float width = nav_width * nav_openness;
    const float height = io.DisplaySize.y - top;
    begin_panel("nav", {0, top}, {width, height}, 0.0f);
    if (nav_openness >= 1.0f) {
        // The tree's own area, leaving the resize handle at the right edge.
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        constexpr float handle = 4.0f;
        ImGui::BeginChild("nav_tree", {width - handle, height}, false, ImGuiWindowFlags_NoScrollbar);
        show_side_tree(log_main_view.side_tree, app_ctx);
        ImGui::EndChild();
        const float edge = origin.x + width - 0.5f;
        ImGui::GetWindowDrawList()->AddLine({edge, origin.y}, {edge, origin.y + height},
                                            ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::SetCursorScreenPos({origin.x + width - handle, origin.y});
        ImGui::InvisibleButton("nav_resize", {handle, height});
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsItemActive())
            nav_width = std::clamp(nav_width + io.MouseDelta.x, kNavMinWidth, kNavMaxWidth);
    }
    ImGui::End();
}

void Zoret::central_panel(float top) {
    const ImGuiIO& io = ImGui::GetIO();
    const float left = sidebar_available ? nav_width * nav_openness : 0.0f;
    begin_panel("central", {left, top},
                {std::max(0.0f, io.DisplaySize.x - left), std::max(0.0f, io.DisplaySize.y - top)}, 2.0f);
    log_main_view.default_central_panel(app_ctx);
    ImGui::End();
}
