/*
 * Implements the message hub and the default tab tooltip. Subscribers are held in a map from id to
 * the sending end of an unbounded channel. publish offers the message to every sending end and
 * prunes subscribers whose receivers are gone. debug_string renders messages for log lines.
 */
#include "views/app_view.h"

#include <fmt/format.h>
#include <imgui.h>

#include "base/log.h"
#include "base/log_targets.h"
#include "services/load_pods_data.h"

namespace {

// Quoted like a debug string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // Iterating as unsigned char makes bytes from 0x80 up compare as large values, so they pass
    // through unchanged and UTF-8 sequences stay intact.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

struct DebugVisitor {
    std::string operator()(const AppMsg::KubeContextSelected& m) const {
        return "KubeContextSelected(" + quoted(m.name) + ")";
    }
    std::string operator()(const AppMsg::NamespacesSelected&) const { return "NamespacesSelected"; }
    std::string operator()(const AppMsg::LoadSelectedPods& m) const {
        return "LoadSelectedPods(" + (m.data ? m.data->debug_string() : std::string("None")) + ")";
    }
    std::string operator()(const AppMsg::Quit&) const { return "Quit"; }
    std::string operator()(const AppMsg::Open&) const { return "Open"; }
    std::string operator()(const AppMsg::OpenFile& m) const { return "OpenFile(" + quoted(m.path) + ")"; }
};

}  // namespace

std::string AppMsg::debug_string() const { return std::visit(DebugVisitor{}, value); }

AppCtx::AppCtx(std::shared_ptr<AppConfig> cfg, std::unique_ptr<KubeSvc> svc)
    : config(std::move(cfg)), kube_svc(std::move(svc)) {}

AppCtx::~AppCtx() = default;

Subscription AppCtx::subscribe_updates() {
    auto [tx, rx] = chan::make_unbounded<AppMsg>();
    // The id comes from the same counter as view numbers, so an id is never reused within a run
    // and insert_or_assign always adds a new entry.
    std::uint64_t id = take_id();
    subscribers.insert_or_assign(id, std::move(tx));
    return Subscription{std::move(rx), id};
}

void AppCtx::unsubscribe(std::uint64_t id) { subscribers.erase(id); }

// GCC 12 reports the value handed back by a failed send as maybe
// uninitialised (a false positive inside std::variant's move).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void AppCtx::publish(AppMsg msg) {
    // The count rises even with no subscribers, and the frame loop draws one extra frame per
    // message.
    ++published;
    // Dead subscribers are collected here and erased after the loop, because erasing from the map
    // while iterating it would invalidate the loop's iterator.
    std::vector<std::uint64_t> inactive;
    for (auto& [id, tx] : subscribers) {
        auto sent = tx.send_now(msg);
        if (!sent) {
            PLOG_DEBUG(log_target::APP_VIEW, "Failed to publish msg '{}': {}", msg.debug_string(),
                       "sending on a closed channel");
            inactive.push_back(id);
        }
    }
    if (!inactive.empty()) {
        for (auto id : inactive) subscribers.erase(id);
        PLOG_INFO(log_target::APP_VIEW, "Removed inactive subscribers: {}", inactive.size());
    }
}
#pragma GCC diagnostic pop

void AppView::show_details_tooltip() const {
    // The text is kept in a local so the pointers passed below stay valid; the explicit end
    // pointer draws exactly its bytes.
    const auto text = details();
    if (!text) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text->c_str(), text->c_str() + text->size());
    ImGui::EndTooltip();
}
