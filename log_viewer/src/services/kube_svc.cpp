/*
 * Sits between the interface and the Kubernetes API and update service. It turns pod records into
 * PodData, formats PodData for debugging, and reads the Linux distribution name. Namespace
 * listing, pod listing and the update check run as tasks on a Runtime, and each returns a Promise
 * of a Result. Each task copies its arguments together with a stop token taken from shutdown_; the
 * destructor requests the stop before resetting the runtime, so pending requests end before the
 * runtime joins. Instances come from create(), which ignores SIGPIPE, initializes the HTTP layer
 * and aborts when no runtime can be made.
 */
#include "services/kube_svc.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "base/log_targets.h"
#include "base/runtime.h"
#include "kube/http.h"

#ifndef PELNORA_UPDATE_URL
#define PELNORA_UPDATE_URL "https://pelnora.app"
#endif

namespace {

// Timeout handed to get_kube_client for the namespace and pod listings.
constexpr auto LIST_TIMEOUT = std::chrono::seconds(10);
// The update service's reply is small; anything larger is refused.
constexpr std::size_t MAX_UPDATE_BODY = 1u << 20;

// For example, "a/b//" becomes "a/b", so joining with "/" in ws_url yields one slash.
std::string strip_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Wraps in double quotes and puts a backslash before each quote or backslash: a"b becomes "a\"b".
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Formats as ISO 8601 in UTC with a trailing Z. A time 3661 s past midnight prints its clock part
// as 01:01:01.
std::string format_utc(std::chrono::sys_seconds t) {
    using namespace std::chrono;
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    // The formatted text is 20 characters, well within the buffer.
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), (long long)hms.hours().count(), (long long)hms.minutes().count(),
                  (long long)hms.seconds().count());
    return buf;
}

}  // namespace

// A missing status, a missing phase and any unrecognized phase all end as Undefined. Failed maps
// to Terminated, not to a state of its own.
PodState pod_state_from_status(const std::optional<KubePodStatus>& status) {
    const std::string phase = status && status->phase ? *status->phase : "Unknown";
    if (phase == "Pending") return PodState::Pending;
    if (phase == "Running") return PodState::Running;
    if (phase == "Succeeded") return PodState::Succeeded;
    if (phase == "Failed") return PodState::Terminated;
    return PodState::Undefined;
}

// The fallback covers values outside the enum.
std::string_view to_string(PodState state) {
    switch (state) {
        case PodState::Undefined: return "Undefined";
        case PodState::Pending: return "Pending";
        case PodState::Running: return "Running";
        case PodState::Terminated: return "Terminated";
        case PodState::Succeeded: return "Succeeded";
    }
    return "Undefined";
}

std::ostream& operator<<(std::ostream& os, PodState state) { return os << to_string(state); }

// Init containers come first, then the regular ones; selected keeps its default.
PodData PodData::from_pod(const KubePod& pod) {
    PodData d;
    d.created_at = pod.creation_timestamp;
    d.name = pod.name;
    d.namespace_ = pod.namespace_;
    d.containers = pod.init_containers;
    d.containers.insert(d.containers.end(), pod.containers.begin(), pod.containers.end());
    d.state = pod_state_from_status(pod.status);
    return d;
}

// Produces, for example: PodData { created_at: None, name: "p", namespace: "ns", selected: false,
// containers: ["a", "b"], state: Running }.
std::string PodData::debug_string() const {
    std::string out = "PodData { created_at: ";
    out += created_at ? "Some(" + format_utc(*created_at) + ")" : std::string("None");
    out += ", name: " + quoted(name);
    out += ", namespace: " + quoted(namespace_);
    out += std::string(", selected: ") + (selected ? "true" : "false");
    out += ", containers: [";
    for (std::size_t i = 0; i < containers.size(); ++i) out += (i ? ", " : "") + quoted(containers[i]);
    out += "], state: " + std::string(to_string(state)) + " }";
    return out;
}

std::ostream& operator<<(std::ostream& os, const PodData& pod) { return os << pod.debug_string(); }

// Reads KEY=value lines and strips one matching pair of single or double quotes, so PRETTY_NAME="X
// Y" yields X Y. Lines without '=' are skipped, and a later line with the same key overwrites an
// earlier one. PRETTY_NAME wins over NAME. An unreadable or missing file gives "Unknown Linux".
std::string distribution_name(const std::string& os_release_path) {
    std::ifstream in(os_release_path);
    std::string line, pretty, name;
    while (in && std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "PRETTY_NAME") pretty = value;
        else if (key == "NAME") name = value;
    }
    if (!pretty.empty()) return pretty;
    if (!name.empty()) return name;
    return "Unknown Linux";
}

// ---- KubeSvc ----------------------------------------------------------------

std::unique_ptr<KubeSvc> KubeSvc::create() {
    // A peer that hangs up must fail a write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Runs on every create() call, before any request can be made.
    http::global_init();
    auto rt = Runtime::create();
    if (!rt) {
        PLOG_ERROR(log_target::KUBE_SVC, "Could not create runtime: {}", rt.error().message);
        std::fprintf(stderr, "Could not create runtime: %s\n", rt.error().message.c_str());
        // The service cannot work without a runtime, so the error goes to both the log and stderr
        // before aborting.
        std::abort();
    }
    return std::unique_ptr<KubeSvc>(new KubeSvc(std::move(*rt)));
}

KubeSvc::KubeSvc(std::unique_ptr<Runtime> runtime)
    : runtime_(std::move(runtime)), update_base_(strip_trailing_slashes(PELNORA_UPDATE_URL)) {}

KubeSvc::~KubeSvc() {
    // Requests without a timeout of their own end now, so the runtime joins.
    shutdown_.request_stop();
    // The order matters: the stop comes first so that resetting the runtime does not wait on
    // requests that have no timeout.
    runtime_.reset();
}

Runtime& KubeSvc::runtime() { return *runtime_; }

void KubeSvc::spawn_task(std::function<void()> task) { runtime_->spawn(std::move(task)); }

Promise<Result<std::vector<NamespaceData>>> KubeSvc::get_namespaces(const std::string& context,
                                                                    const std::optional<ProxyConfig>& proxy_config) {
    PLOG_INFO(log_target::KUBE_SVC, "Loading namespaces in context '{}'", context);
    // The token is taken on the calling thread and copied into the task.
    auto stop = shutdown_token();
    return spawn_async<Result<std::vector<NamespaceData>>>(
        [context, proxy_config, stop]() -> Result<std::vector<NamespaceData>> {
            auto client = get_kube_client(context, proxy_config, LIST_TIMEOUT);
            if (!client) return client.error();
            auto list = (*client)->list_namespaces(stop);
            if (list) {
                std::vector<NamespaceData> out;
                // One slot more for the all-namespaces entry, which always comes first on success.
                out.reserve(list->size() + 1);
                out.push_back(NamespaceData::all());
                for (const auto& ns : *list) out.push_back(NamespaceData::of(ns.name));
                return out;
            }
            PLOG_INFO(log_target::KUBE_SVC, "Loading namespaces failed: {}", list.error().message);
            // On 403 only, the code falls back to the namespace set for this same context in the
            // kubeconfig, returning just that entry without the all-namespaces entry. If the
            // kubeconfig cannot be read, has no such context, or the context has no namespace, the
            // listing's original error is returned.
            if (list.error().status == 403) {
                // Users who may not list namespaces still work in their context's own.
                auto contexts = read_kubeconfig_contexts();
                if (contexts) {
                    for (const auto& c : *contexts) {
                        if (c.name != context) continue;
                        if (c.namespace_) return std::vector<NamespaceData>{NamespaceData::of(*c.namespace_)};
                        break;
                    }
                }
            }
            return list.error();
        });
}

Promise<Result<std::vector<PodData>>> KubeSvc::get_pods(const std::string& context,
                                                        const std::vector<NamespaceData>& namespaces,
                                                        const std::optional<ProxyConfig>& proxy_config) {
    std::string joined;
    // Used only for the log line.
    for (std::size_t i = 0; i < namespaces.size(); ++i) joined += (i ? ", " : "") + namespaces[i].namespace_;
    PLOG_INFO(log_target::KUBE_SVC, "Loading pods for namespaces '{}' in context '{}'", joined, context);
    auto stop = shutdown_token();
    return spawn_async<Result<std::vector<PodData>>>(
        [context, namespaces, proxy_config, stop]() -> Result<std::vector<PodData>> {
            auto client = get_kube_client(context, proxy_config, LIST_TIMEOUT);
            if (!client) return client.error();
            std::vector<PodData> out;
            // Namespaces are listed one after another on a single client. The first failure
            // discards the pods gathered so far. An empty namespace list still creates the client
            // and returns an empty vector.
            for (const auto& ns : namespaces) {
                auto pods = (*client)->list_pods(ns.namespace_, stop);
                if (!pods) return pods.error();
                for (const auto& p : *pods) out.push_back(PodData::from_pod(p));
            }
            return out;
        });
}

// Joins the base and the path with "/"; a path with its own leading slash would give two.
std::string KubeSvc::ws_url(std::string_view path) const { return update_base_ + "/" + std::string(path); }

// Affects only later calls: get_version copies the URL and the CA into each task when it is
// called.
void KubeSvc::set_update_service(std::string base_url, std::optional<std::string> ca_pem) {
    update_base_ = strip_trailing_slashes(std::move(base_url));
    update_ca_pem_ = std::move(ca_pem);
}

Promise<Result<UpdateCheckResponse>> KubeSvc::get_version(std::optional<Uuid> device_id,
                                                          std::function<void()> on_success) {
    auto stop = shutdown_token();
    std::string url = ws_url("api/update");
    auto ca = update_ca_pem_;
    return spawn_async<Result<UpdateCheckResponse>>(
        [device_id, stop, url, ca]() -> Result<UpdateCheckResponse> {
            // Without a device id, the nil UUID's text is sent.
            UpdateCheckRequest body{device_id.value_or(Uuid::nil()).to_string(), PELNORA_VERSION, distribution_name()};
            http::HttpRequest req;
            req.method = "POST";
            req.url = url;
            req.headers.push_back("Content-Type: application/json");
            req.headers.push_back("Accept: application/json");
            req.body = body.to_json();
            http::TlsOptions tls;
            tls.ca_pem = ca;
            http::TransportOptions transport;
            transport.proxy_url.reset();  // the HTTP library's standard proxy variables
            transport.max_body = MAX_UPDATE_BODY;
            auto resp = http::perform(req, tls, transport, stop);
            if (!resp) {
                // When the reply body exceeds MAX_UPDATE_BODY, the transport error is recognized
                // by its "too large" text and reported as a decode failure, keeping the status.
                if (resp.error().message.find("too large") != std::string::npos)
                    return Error("cannot decode struct UpdateCheckResponse: " + resp.error().message, resp.error().status);
                return resp.error();
            }
            // The status is not examined: the body alone decides.
            auto decoded = UpdateCheckResponse::from_json(resp->body);
            if (!decoded) return decoded.error();
            return decoded;
        },
        // Once the reply is in the promise: the frame it asks for finds it.
        [on_success = std::move(on_success)](const Result<UpdateCheckResponse>& reply) {
            // Runs only for a successful reply, and only when a callback was given.
            if (reply.ok() && on_success) on_success();
        });
}
