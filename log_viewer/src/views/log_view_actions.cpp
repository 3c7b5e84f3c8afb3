// What a log view does with the requests of its toolbar and of the tools it hosts.
#include <algorithm>
#include <set>

#include "base/log.h"
#include "base/log_targets.h"
#include "views/log_view.h"

bool LogView::submit_search() {
    if (search_text_.empty() || !stream_ || !stream_->search_svc) return false;
    const std::string query = search_query(search_text_, search_mode_);
    // The service posts with a send that never waits, so the lock cannot hold up the worker.
    Result<void> r = stream_->search_svc->read()->search(std::nullopt, search_text_, query, std::nullopt);
    if (!r) {
        PLOG_ERROR(log_target::LOG_VIEW, "Failed to search: {}", r.error().message);
        return false;
    }
    search_text_.clear();
    return true;
}

void LogView::clear_log_data() {
    clear_pending_ = false;
    if (!stream_) return;
    LogList dropped, dropped_filtered;
    {
        // Findings refer to the lines without owning them: they go in the same
        // step as the list (lines, then SearchSvc, then facets: the lock
        // order). The worker's passes hold these locks in short steps; when
        // one is busy, the clear waits for the next frame instead of the UI.
        auto logs = stream_->logs->try_write();
        if (!logs.owns_lock()) {
            clear_pending_ = true;
            return;
        }
        if (stream_->search_svc) {
            auto svc = stream_->search_svc->try_write();
            if (!svc.owns_lock()) {
                clear_pending_ = true;
                return;
            }
            svc->facets.write()->clear();
            for (auto& [search, lines] : svc->findings) lines.clear();
            svc->timeline.clear();
        }
        // The worker adds to the filtered list under the list of all lines:
        // cleared under it too, so no batch lands between the two.
        if (stream_->filtered_logs) {
            auto filtered = stream_->filtered_logs->try_write();
            if (!filtered.owns_lock()) {
                clear_pending_ = true;
                return;
            }
            dropped_filtered.swap(*filtered);
        }
        dropped.swap(*logs);
    }
    // The lines are freed here, without a lock the worker needs.
}

void LogView::run_saved_search(const SavedSearch& saved) {
    if (!stream_ || !stream_->search_svc) return;
    Result<void> r = stream_->search_svc->read()->add_search(Search::from_saved(saved));
    if (!r) PLOG_ERROR(log_target::LOG_VIEW, "Failed to add search: {}", r.error().message);
}

void LogView::apply_custom_column_action(CustomColumnAction action) {
    if (auto* apply = std::get_if<CustomColumnAction::Apply>(&action.value)) {
        apply_column_config(apply->set);
        return;
    }
    auto& edit = std::get<CustomColumnAction::Edit>(action.value);
    column_editor_.open_stored(std::move(edit.key), prepare_for_edit(std::move(edit.set)));
}

void LogView::apply_column_config(const CustomColumnConfig& set) {
    if (!stream_ || !stream_->search_svc) return;
    const SharedSearchSvc shared = stream_->search_svc;

    // Compiled before any lock: the worker needs the service while it runs.
    Result<RegexPtr> regex = compile_regex(set.regex);
    if (!regex) {
        // A stored set may hold a broken expression: the view keeps its columns.
        PLOG_ERROR(log_target::LOG_VIEW, "Failed to extract column data: {}", regex.error().message);
        return;
    }

    std::vector<ColumnDef> next;
    std::set<std::string> facet_names;
    for (const CustomColumnData& c : set.column_data) {
        ColumnDef def;
        switch (c.ty.kind) {
            case LogColumn::Kind::Line: def = ColumnDef::line(c.visible); break;
            case LogColumn::Kind::Matches: def = ColumnDef::matches(c.visible); break;
            case LogColumn::Kind::Timestamp: def = ColumnDef::timestamp(c.visible); break;
            case LogColumn::Kind::Actions: def = ColumnDef::actions(c.visible); break;
            case LogColumn::Kind::Content: def = ColumnDef::content(c.visible); break;
            case LogColumn::Kind::Custom: {
                ColumnWidth w;
                w.initial = 80.0f;
                def = ColumnDef::create(c.name, LogColumn::custom(c.ty.name), w, c.visible, c.is_default, c.log_type);
                if (c.facet.value_or(false) && log_type_applies(c.log_type, log_type_)) facet_names.insert(c.ty.name);
                break;
            }
        }
        if (log_type_applies(def.log_type, log_type_)) next.push_back(std::move(def));
    }
    columns_ = std::move(next);

    if (auto sent = sender_.send_now(LogViewMsg{LogViewMsg::ColumnConfigChanged{set, facet_names}}); !sent)
        PLOG_WARN(log_target::LOG_VIEW, "Could not update column config: {}", send_error_text(*sent.error));
    if (column_choice_) column_choice_ = columns_;
    table_.reset_widths = true;

    if (Result<void> r = shared->read()->post(WorkerMsg::UpdateColumns{*regex, std::move(facet_names)}); !r)
        PLOG_ERROR(log_target::LOG_VIEW, "Failed to extract column data: {}", r.error().message);
}
