#include "views/log_view.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "base/log.h"
#include "base/log_targets.h"
#include "base/utf8.h"
#include "components/style.h"
#include "components/util.h"
#include "platform/spinner.h"
#include "services/log_stream.h"
#include "settings/custom_columns.h"
#include "views/saved_searches_view.h"
#include "views/timeline_view.h"

namespace {

// A first press of `key` in this frame: a held key's repeats do not count,
// so an Escape held after closing a popup does not close "Log Details" too.
bool pressed(const std::vector<platform::KeyPress>& keys, SDL_Keycode key) {
    return std::any_of(keys.begin(), keys.end(), [&](const platform::KeyPress& k) { return k.key == key && !k.repeat; });
}

}  // namespace

LogView::LogView(LogType type, chan::Sender<LogViewMsg> tx, std::uint64_t number, std::vector<ColumnDef> cols,
                 std::unordered_set<LogColumn> hidden, Subscription sub, DetailLogView detail_view)
    : detail_(std::move(detail_view)),
      sender_(std::move(tx)),
      columns_(std::move(cols)),
      column_editor_({"Pod", "Container"}),
      subscription_(std::move(sub)),
      hidden_columns_(std::move(hidden)),
      view_number_(number),
      log_type_(type) {}

LogView::~LogView() = default;

std::string LogView::search_query(std::string_view text, SearchMode mode) {
    if (mode == SearchMode::Regex) return std::string(text);
    // Escaping each character in turn, backslash first, equals escaping every
    // occurrence of any of them once.
    static constexpr std::string_view kMeta = "\\+*?^$()[]{}|.";
    std::string out = "(?i)";
    for (char c : text) {
        if (kMeta.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string LogView::pod_title(const LoadPodsData& request) {
    std::string out;
    for (std::size_t p = 0; p < request.pods.size(); ++p) {
        const std::string& name = request.pods[p].name;
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true) {
            const std::size_t dash = name.find('-', start);
            parts.push_back(name.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
            if (dash == std::string::npos) break;
            start = dash + 1;
        }
        if (p > 0) out += " / ";
        if (parts.size() < 3) {
            out += name;
            continue;
        }
        for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
            if (i > 0) out += '-';
            out += parts[i];
        }
        out += " (" + parts.back() + ")";
    }
    return out;
}

std::string LogView::file_title(const std::string& path) {
    std::filesystem::path p(path);
    // A trailing separator, "." or ".." names no final component.
    const std::string name = p.filename().string();
    if (name.empty() || name == "." || name == ".." || !utf8::valid(name)) return "File";
    return name;
}

CustomColumnConfig LogView::prepare_for_edit(CustomColumnConfig set) {
    if (set.version != 0) return set;
    const bool has_ts = std::any_of(set.column_data.begin(), set.column_data.end(), [](const CustomColumnData& c) {
        return c.ty.kind == LogColumn::Kind::Timestamp;
    });
    if (has_ts) return set;
    // Timestamp, pod, container at position 3; a shorter list takes them,
    // in the same order, at its end.
    const std::size_t at = std::min<std::size_t>(3, set.column_data.size());
    const CustomColumnData added[] = {from_column_def(ColumnDef::timestamp(false)), from_column_def(ColumnDef::pod()),
                                      from_column_def(ColumnDef::container())};
    set.column_data.insert(set.column_data.begin() + static_cast<std::ptrdiff_t>(at), std::begin(added),
                           std::end(added));
    set.version = 1;
    return set;
}

void LogView::set_stream(LogStreamData data) {
    stream_.reset();  // the older set stops before the new one is kept
    stream_.emplace(std::move(data));
    stream_errors_shown_ = 0;
    findings_.set_data(stream_->search_svc);
}

void LogView::load_k8s_logs(AppCtx& ctx, const LoadPodsData& request, const std::vector<SavedSearch>& defaults,
                            std::function<void()> repaint) {
    load_pods_ = request.clone();
    title_text_ = pod_title(request);
    if (!ctx.kube_svc) {
        PLOG_ERROR(log_target::LOG_VIEW, "Failed to start log stream: {}", "no cluster service");
        return;
    }
    set_stream(start_k8s_stream_set(*ctx.kube_svc, request, ctx.proxy_config_ref(), defaults, std::move(repaint)));
}

void LogView::load_file_logs(AppCtx& ctx, const std::string& path, const std::vector<SavedSearch>& defaults,
                             std::function<void()> repaint) {
    title_text_ = file_title(path);
    if (!ctx.kube_svc) {
        PLOG_ERROR(log_target::LOG_VIEW, "Failed to start log stream: {}", "no cluster service");
        return;
    }
    set_stream(start_file_stream_set(*ctx.kube_svc, path, defaults, std::move(repaint)));
}

std::optional<std::vector<util::TextLine>> LogView::details_lines() const {
    const float body = util::get_body_font_size();
    if (log_type_ != LogType::K8s) return std::vector<util::TextLine>{{title_text_, body}};
    if (!load_pods_) return std::nullopt;
    static const std::string pod_marker = utf8::encode(U'\u2630') + " ";
    static const std::string container_marker = utf8::encode(U'\u26ED') + " ";
    std::vector<util::TextLine> lines{{load_pods_->kube_context, 14.0f, style::MUTED_TEXT}};
    std::string prev_ns;
    for (const PodData& pod : load_pods_->pods) {
        if (pod.namespace_ != prev_ns) lines.push_back({pod.namespace_, body});
        prev_ns = pod.namespace_;
        lines.push_back({pod_marker + pod.name, body, 0, 0.5f * body});
        for (const std::string& container : pod.containers)
            lines.push_back({container_marker + container, body, 0, 1.5f * body});
    }
    return lines;
}

std::optional<std::string> LogView::details() const {
    const auto lines = details_lines();
    if (!lines) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < lines->size(); ++i) out += (i ? "\n" : "") + (*lines)[i].text;
    return out;
}

void LogView::show_details_tooltip() const {
    if (log_type_ != LogType::K8s) return AppView::show_details_tooltip();
    const auto lines = details_lines();
    if (!lines) return;
    ImGui::BeginTooltip();
    util::text_lines(*lines);
    ImGui::EndTooltip();
}

void LogView::on_close(AppCtx& ctx) {
    PLOG_INFO(log_target::LOG_VIEW, "Closing log view");
    ctx.unsubscribe(subscription_.id);
}

void LogView::show(AppCtx& ctx) {
    // The "Bookmarks" window.
    BookmarksReport marks = bookmarks_.show_window(bookmarks_open_, columns_);
    if (marks.toggle) bookmarks_.toogle_bookmark(std::move(marks.toggle));
    if (marks.row_action) bookmark_request_ = marks.row_action;
    // This frame's line request: the bookmarks' first, else the findings'.
    line_request_ = std::exchange(bookmark_request_, std::nullopt);
    if (!line_request_) line_request_ = findings_request_;
    show_internal(ctx);
}

std::optional<std::string> LogView::poll_stream_status(AppCtx& ctx) {
    if (!stream_ || !stream_->status) return std::nullopt;
    auto status = stream_->status->read();
    for (; stream_errors_shown_ < status->errors.size(); ++stream_errors_shown_)
        ctx.toasts.error(status->errors[stream_errors_shown_]);
    if (!status->all_failed()) return std::nullopt;
    return "No lines: " + status->last_error;
}

void LogView::keyboard_navigation(AppCtx& ctx, std::optional<ScrollRequest>& scroll) {
    if (!util::ui_contains_pointer()) return;
    // Rows of the list the table shows, so the keys agree with what is drawn.
    std::size_t count = 0;
    if (stream_) {
        bool filtered = false;
        if (stream_->search_svc) filtered = stream_->search_svc->read()->filters_active;
        const SharedLogList& list = filtered ? stream_->filtered_logs : stream_->logs;
        if (list) count = list->read()->size();
    }
    // Every press counts, in order: each one moves on from where the one
    // before it put the table (a target row is the new top, the page keeps
    // its height), so two Page Downs in one frame move two pages.
    std::size_t first = first_row_, last = last_row_;
    auto target = [&](std::size_t row) {
        const std::size_t page = last - first;
        first = row;
        last = count > 0 ? std::min(row + page, count - 1) : row;
        scroll = ScrollRequest{row, false};
        stick_to_bottom_ = false;
    };
    for (const platform::KeyPress& k : ctx.keys) {
        // More rows below the last visible one; false on an empty list.
        const bool more_below = count > last + 1;
        switch (k.key) {
            case SDLK_f:
                if ((k.mods & KMOD_CTRL) && !k.repeat) focus_search_ = true;
                break;
            case SDLK_PAGEDOWN:
                if (more_below) target(last);
                break;
            case SDLK_PAGEUP:
                if (last > first) target(first > last - first ? first - (last - first) : 0);
                break;
            case SDLK_DOWN:
                if (more_below) target(first + 1);
                break;
            case SDLK_UP:
                if (first > 0) target(first - 1);
                break;
            default: break;
        }
    }
}

void LogView::show_internal(AppCtx& ctx) {
    // The custom-column editor window and what it asked for.
    if (std::optional<CustomColumnConfig> set = column_editor_.show_window(ctx)) apply_column_config(*set);

    // Wheel over the view: the user reads, the table stops following.
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseWheel != 0.0f && util::ui_contains_pointer()) stick_to_bottom_ = false;

    // Messages of the hub are not for this view.
    (void)subscription_.poll();

    // The findings windows apply their own changes.
    FindingsReport found = findings_.show(columns_, ctx.toasts);
    findings_request_ = found.row_action;
    if (found.save) add_to_saved_searches(ctx, *found.save);

    // Keys.
    std::optional<ScrollRequest> scroll;
    keyboard_navigation(ctx, scroll);

    // Nothing streams yet.
    if (!stream_) {
        ImGui::TextUnformatted("Please select a pod");
        return;
    }

    const std::optional<std::string> no_lines = poll_stream_status(ctx);
    ToolbarRequests requests;
    {
        // The shown list, read-locked until the content is drawn.
        bool filtered = false;
        if (stream_->search_svc) filtered = stream_->search_svc->read()->filters_active;
        const SharedLogList list = filtered ? stream_->filtered_logs : stream_->logs;
        auto lines = list->read();
        const std::span<const LogDataPtr> rows(lines->data(), lines->size());

        // "Log Details" (geometry, Escape and its body).
        detail_.show_window(rows, pressed(ctx.keys, SDLK_ESCAPE));

        // Show in log: the user goes to a line, the table stops following.
        if (line_request_ && line_request_->kind == RowAction::Kind::ShowInLog) stick_to_bottom_ = false;

        show_toolbar(ctx, requests);

        // The content.
        if (rows.empty()) {
            ImGui::BeginChild("log_view_empty", {0, 0}, false, ImGuiWindowFlags_NoScrollbar);
            if (no_lines) {
                ImGui::PushTextWrapPos(0.0f);
                ImGui::TextUnformatted(no_lines->c_str());
                ImGui::PopTextWrapPos();
            } else {
                spinner::show_centered();
            }
            ImGui::EndChild();
        } else {
            // The timeline strip, under the SearchSvc read lock.
            std::optional<util::DateTime> clicked_time;
            if (show_timeline_ && stream_->search_svc) {
                ImGui::BeginGroup();
                ImGui::Dummy({0.0f, 4.0f});
                clicked_time = timeline_view::show(*stream_->search_svc->read());
                ImGui::EndGroup();
            } else {
                ImGui::Separator();
            }

            // A clicked minute wins over a line request this frame.
            std::optional<std::size_t> select;
            if (clicked_time) {
                const util::DateTime minute = util::timestamp_without_seconds(*clicked_time);
                const auto it = std::find_if(rows.begin(), rows.end(), [&](const LogDataPtr& l) {
                    if (!l) return false;
                    const std::optional<util::DateTime> dt = l->datetime();
                    return dt && util::timestamp_without_seconds(*dt) == minute;
                });
                if (it == rows.end()) {
                    scroll.reset();
                } else {
                    scroll = ScrollRequest{static_cast<std::size_t>(it - rows.begin()), false};
                    stick_to_bottom_ = false;
                }
            } else if (line_request_) {
                // A found row scrolls or selects; a missing one warns.
                const auto it = std::find_if(rows.begin(), rows.end(),
                                             [&](const LogDataPtr& l) { return l && l->id == line_request_->id; });
                const bool show_in_log = line_request_->kind == RowAction::Kind::ShowInLog;
                if (it == rows.end()) {
                    ctx.toasts.add(ToastKind::Warning,
                                   "The line cannot be selected. Make sure the log is not filtered and then try again.",
                                   std::chrono::seconds(10));
                    if (show_in_log) scroll.reset();
                } else {
                    const auto row = static_cast<std::size_t>(it - rows.begin());
                    if (show_in_log)
                        scroll = ScrollRequest{row, true};
                    else
                        select = row;
                }
            }

            // Following the end.
            if (stick_to_bottom_ && !table_.stick_to_bottom) table_.scroll_to_end = true;
            table_.stick_to_bottom = stick_to_bottom_;

            ImGui::PushID("log_view_content");
            table_.show_bookmarks = true;
            table_.scroll_to_row = scroll;
            table_.show(rows, columns_, &hidden_columns_, &bookmarks_.ids);
            ImGui::PopID();
            if (LogDataPtr clicked = std::exchange(table_.clicked_line, nullptr)) bookmarks_.toogle_bookmark(clicked);
            // "Configure custom columns" of a row: the editor on a new set, tried on the row.
            if (std::optional<ContextMenuAction> menu = std::exchange(table_.context_menu_action, std::nullopt))
                if (menu->line) column_editor_.open_new(std::string(menu->line->content()));

            // What the table reported.
            first_row_ = table_.first_visible_row.value_or(0);
            last_row_ = table_.last_visible_row;
            table_.highlight_matches = true;
            if (auto ends = table_.highlight_ends_in()) ctx.request_repaint_after(*ends);
            if (auto row = std::exchange(table_.selected_row, std::nullopt)) select = row;
            if (select) detail_.select_row(*select, rows);
        }
    }

    // The list lock is released: the toolbar's requests.
    if (requests.clear || clear_pending_) clear_log_data();
    // A clear that found the lists busy needs a frame of its own soon, input or not.
    if (clear_pending_) ctx.request_repaint_after(std::chrono::milliseconds(16));
    if (requests.column_action) apply_custom_column_action(std::move(*requests.column_action));
    if (requests.run_search) run_saved_search(*requests.run_search);
}
