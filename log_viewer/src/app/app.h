#pragma once
// The application object the window shell drives: built once by the creator
// when the window has its drawing context, then asked for a frame
// (update) and a save. Log target "pelnora::app".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_shell.h"
#include "views/app_view.h"
#include "views/log_main_view.h"
#include "views/update_notifier.h"

class Storage;

class Zoret : public platform::App {
public:
    // What the creator takes from outside; tests fill it themselves.
    struct Deps {
        Storage* storage = nullptr;             // the shell's storage; may be absent
        std::unique_ptr<KubeSvc> kube_svc;      // the service, built before the update check starts
        bool sidebar_available = false;         // the kubeconfig could be read
        std::vector<std::string> args;          // command line without the program name
        // Asks the window for a frame; any thread (work that finishes off the UI thread).
        std::function<void()> request_repaint = [] {};
    };

    // The creator: settings, service and hub, update check, trees and views,
    // the command-line file (its tab opened at once), then fonts and styles.
    static std::unique_ptr<Zoret> create(ImGuiIO& io, Deps deps);
    // The creator as the shell calls it: reads the kubeconfig and builds the
    // service itself.
    static std::unique_ptr<Zoret> create_for_shell(platform::CreationContext& cc, std::vector<std::string> args);
    ~Zoret() override;

    // One frame: quit message, update notice, dropped files, shortcuts, menu
    // bar, the side panel "nav", the central panel, toasts.
    void update(platform::Frame& frame) override;
    // Stores the settings text under "config"; a failure keeps the old value.
    void save(Storage& storage) override;
    bool prepare_frame(ImGuiIO& io) override;
    float zoom() const override;

    // Declared so that the views go first at the end of the run and the
    // context with its service and runtime last.
    AppCtx app_ctx;
    Subscription subscription;
    UpdateNotifier update_notifier;
    LogMainView log_main_view;
    bool sidebar_open = true;
    const bool sidebar_available;

    // The nav panel: width the user dragged it to (300 to 600) and how far
    // it is open (0 closed, 1 open) while it slides.
    float nav_width = 400.0f;
    float nav_openness = 1.0f;

    static constexpr float kNavMinWidth = 300.0f;
    static constexpr float kNavMaxWidth = 600.0f;

private:
    Zoret(std::shared_ptr<AppConfig> config, Deps& deps);
    // Stores the settings text under "config" and writes the storage on its
    // writer thread; the promise holds the outcome.
    Promise<Result<void>> save_now();
    void menu_bar(platform::Frame& frame);
    void theme_entries();
    void nav_panel(platform::Frame& frame, float top);
    void central_panel(float top);
    void open_about();

    Storage* storage_ = nullptr;
    // The program's own run: its end leaves the tabs' lines to the process.
    bool program_ = false;
    // Frames still owed to queued messages (see AppCtx::published).
    std::uint64_t seen_published_ = 0;
    std::uint64_t message_frames_ = 0;
};

// What start-up tells the user about the stored settings.
struct ConfigNotice {
    ToastKind kind = ToastKind::Warning;
    std::string text;
};

// The settings record from the storage's "config" value, brought to the
// current version; the default record when there is none or it cannot be
// read. A rejected text is kept beside the storage file (older kept copies
// move on, none is overwritten), and `notice` gets what the user is told.
AppConfig load_config(Storage* storage, std::optional<ConfigNotice>* notice = nullptr);
