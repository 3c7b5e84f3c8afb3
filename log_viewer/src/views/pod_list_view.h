#pragma once
// The lower half of the navigation side panel: the pods of the namespaces
// checked in the namespace list, filtered, sorted and checked, and the load
// row that publishes AppMsg::LoadSelectedPods. UI thread only; the pod
// request runs on the service's runtime and is polled as a promise.
// Log target "pelnora::pod_list_view".
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/promise.h"
#include "base/result.h"
#include "services/kube_svc.h"
#include "services/load_pods_data.h"
#include "views/app_view.h"

// The sort column of the pod table.
enum class PodColumn : std::uint8_t { Pod = 0, Age = 1, Namespace = 2 };

// The since slider's range and step, in seconds.
inline constexpr std::int64_t SINCE_MIN_SECONDS = 60;
inline constexpr std::int64_t SINCE_MAX_SECONDS = 2678400;  // 31 days
inline constexpr std::int64_t SINCE_STEP_SECONDS = 60;

// Days, hours within the day and minutes within the hour, e.g. "1d 1h 1m";
// seconds are never shown, so anything below one minute (and a negative
// duration) gives the empty text.
std::string format_duration(std::chrono::seconds duration);

// The groups of the since pattern that took part in a match, by name.
using SinceCaptures = std::map<std::string, std::string, std::less<>>;

// One group's value: its text without the unit letter, as a signed 32-bit
// decimal; 0 when the group is absent or the number does not parse.
std::int32_t parse_duration_part(const SinceCaptures& captures, std::string_view group, char unit);

// The since slider's text parser: "1d 2h 3m", "2h", "90m" in seconds;
// parts that do not parse count as 0. None only when the pattern finds no
// match at all.
std::optional<double> parse_duration(std::string_view text);

// The rows of the pod table: indices of the pods whose name contains
// `filter` (both lower-cased), in list order, then stably sorted by
// `column` when more than one is left.
std::vector<std::size_t> visible_pod_order(const std::vector<PodData>& pods, std::string_view filter,
                                           PodColumn column, bool ascending);

// A typed or dragged slider value made valid: clamped to the range, then
// rounded to the step.
std::int64_t clamp_since_seconds(double seconds);

class PodListView : public AppView {
public:
    using PodsPromise = Promise<Result<std::vector<PodData>>>;

    // Takes the view's subscription from `ctx`.
    explicit PodListView(AppCtx& ctx);

    void show(AppCtx& ctx) override;
    std::string title() const override { return "Pods"; }
    void on_close(AppCtx& ctx) override { ctx.unsubscribe(subscription.id); }

    // Starts the pod request for the current context and selected
    // namespaces; nothing without either. Leaves error, selected_pods and the
    // check states alone.
    void load_pods(AppCtx& ctx);
    // The list of the finished, successful request; null while absent,
    // pending or failed.
    std::vector<PodData>* pods_mut();
    // One header cell of the pod table: a click on the sorted column flips
    // the direction, on another column sorts by it ascending.
    static void column_header(bool& sort_ascending, PodColumn& sort_column, PodColumn column, const char* label);

    std::optional<PodsPromise> pods;
    std::optional<std::vector<PodData>> selected_pods;
    std::string filter;
    Subscription subscription;
    std::optional<std::string> error;
    std::int64_t since_seconds = 1800;
    bool sort_ascending = true;
    PodColumn sort_column = PodColumn::Pod;
    bool select_all = false;
    bool manual_selection = false;
    bool load_previous_logs = false;

private:
    void load_row(AppCtx& ctx);
    void since_slider(bool enabled);
    // Draws the table; true when a pod was toggled by hand.
    bool pod_table(std::vector<PodData>& list, bool& changed);
    // Unchecks everything, so pods of one context are never loaded against
    // another.
    void clear_selection();

    // The since slider's own text entry (ImGui's slider cannot parse "1d 2h").
    bool since_editing_ = false;
    bool since_focus_ = false;
    std::string since_text_;
    // The value before the slider's last press: the first click of a double
    // click moves the value to the pointer, and the entry opens on this one.
    std::optional<std::int64_t> since_before_press_;
    // The kube context the view last saw, to notice a change.
    std::optional<std::string> seen_context_;
};
