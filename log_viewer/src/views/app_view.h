#pragma once
// The message hub and the interface of every view placed in a pane.
//
// Views never call each other: they publish an AppMsg through AppCtx, and
// every subscriber takes at most one message per frame from its own
// Subscription. Everything here runs on the UI thread; publish never blocks
// and never calls back into a view. Log target "pelnora::app_view".
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/promise.h"
#include "base/result.h"
#include "platform/toasts.h"
#include "platform/window_shell.h"
#include "services/kube_svc.h"
#include "settings/config.h"
#include "views/save_log_data_view.h"

struct LoadPodsData;  // services/load_pods_data.h

// A message between views. Build one from a variant struct, e.g.
// `AppMsg(AppMsg::OpenFile{path})`, and read it with `msg.get<AppMsg::Open>()`.
struct AppMsg {
    // The kube context chosen in the cluster selector.
    struct KubeContextSelected {
        std::string name;
    };
    // The selection itself travels in AppCtx::selected_namespaces.
    struct NamespacesSelected {};
    // Open a log tab for these pods. The payload is immutable, so the copy
    // each subscriber gets may share it; take `LoadPodsData d = *msg.data` to
    // own a changeable clone. Never null.
    struct LoadSelectedPods {
        std::shared_ptr<const LoadPodsData> data;
    };
    struct Quit {};
    struct Open {};
    struct OpenFile {
        std::string path;
    };

    using Value = std::variant<KubeContextSelected, NamespacesSelected, LoadSelectedPods, Quit, Open, OpenFile>;
    Value value;

    template <typename V>
        requires std::is_constructible_v<Value, V&&>
    AppMsg(V&& v) : value(std::forward<V>(v)) {}

    template <typename V>
    bool is() const { return std::holds_alternative<V>(value); }
    // The payload when the message is of that variant, else null.
    template <typename V>
    const V* get() const { return std::get_if<V>(&value); }

    // Debug form: `OpenFile("/tmp/a.log")`, `Quit`, `LoadSelectedPods(LoadPodsData { ... })`.
    std::string debug_string() const;
};

// The receiving end of one subscriber. Dropping it disconnects the channel;
// the hub notices at its next publish.
struct Subscription {
    chan::Receiver<AppMsg> receiver;
    std::uint64_t id = 0;

    // The oldest queued message, without waiting; nothing when the queue is
    // empty, also after the hub dropped the sending end.
    std::optional<AppMsg> poll() { return receiver.try_recv(); }
};

// The shared context handed to every view while it draws. Created once at
// start-up and owned by the application object.
class AppCtx {
public:
    // `kube_svc` may be null in tests that exercise only the hub.
    AppCtx(std::shared_ptr<AppConfig> config, std::unique_ptr<KubeSvc> kube_svc);
    ~AppCtx();
    AppCtx(const AppCtx&) = delete;
    AppCtx& operator=(const AppCtx&) = delete;

    // Takes the next id (the first of a run is 1) and a new unbounded channel.
    Subscription subscribe_updates();
    // Drops the subscriber's sending end; an unknown id does nothing. Messages
    // already queued stay pollable.
    void unsubscribe(std::uint64_t id);
    // Delivers a copy to every live subscriber; drops the ones whose
    // Subscription is gone.
    void publish(AppMsg msg);
    void set_kube_ctx(std::string name) { kube_ctx = std::move(name); }
    // Shared read access to the record's proxy settings; do not hold it
    // across anything that changes the record.
    const std::optional<ProxyConfig>& proxy_config_ref() const { return config->proxy_config; }
    // The next value of the id counter, for a view number (log tabs).
    std::uint64_t take_id() { return ++next_id; }

    std::unordered_map<std::uint64_t, chan::Sender<AppMsg>> subscribers;
    std::shared_ptr<AppConfig> config;
    std::unique_ptr<KubeSvc> kube_svc;
    Toasts toasts;
    std::optional<std::string> kube_ctx;
    std::optional<std::vector<NamespaceData>> selected_namespaces;
    std::uint64_t next_id = 0;
    // Asks the window for a new frame; callable from any thread (hand it to
    // background work whose result should show without input). Does nothing
    // when unset (tests).
    std::function<void()> request_repaint = [] {};
    // Messages published so far; the frame loop draws one more frame per
    // message, since each subscriber takes one per frame.
    std::uint64_t published = 0;

    // The key presses of this frame that no window shortcut took, from the
    // window's events: a press and release between two frames is here, and
    // two presses in one frame are two entries. Set by the frame loop.
    std::vector<platform::KeyPress> keys;
    // Asks for a frame after `delay` even without input (something on
    // screen is due to change then); the frame loop hands it to the window.
    void request_repaint_after(std::chrono::milliseconds delay) {
        if (!repaint_after || delay < *repaint_after) repaint_after = delay;
    }
    std::optional<std::chrono::milliseconds> repaint_after;

    // Writes the settings record to the storage now, off the UI thread; the
    // promise holds the outcome once the file is written. The application
    // sets it; without one there is nowhere to write.
    std::function<Promise<Result<void>>()> save_settings = [] {
        return Promise<Result<void>>::ready(make_error("the settings have no storage"));
    };
    // Save dialogs of the log tabs, started once their dialog returns.
    PendingSaves saves;
};

// A view placed in a pane of a tile tree. show draws into the current ImGui
// window (the pane's area); no part of the program calls update, messages
// reach views through their own Subscription.
class AppView {
public:
    virtual ~AppView() = default;
    virtual void show(AppCtx& ctx) = 0;
    // The pane's tab title.
    virtual std::string title() const = 0;
    // Extra detail shown as the tab's tooltip.
    virtual std::optional<std::string> details() const { return std::nullopt; }
    // Shows the tab's tooltip while the tab is hovered: by default details()
    // as one text, nothing without details. A view whose details are laid
    // out (sizes, colours, indents) draws them itself.
    virtual void show_details_tooltip() const;
    virtual void on_close(AppCtx& /*ctx*/) {}
    virtual void update(AppMsg /*msg*/) {}
};
