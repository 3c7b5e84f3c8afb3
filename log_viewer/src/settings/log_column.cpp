/*
 * Names the column kinds and log types as the settings text writes them. Builds the built-in
 * column definitions, with their widths, visibility and facet flags, that make up a new column
 * set.
 */
#include "settings/log_column.h"

const char* LogColumn::kind_name() const {
    switch (kind) {
        case Kind::Line: return "Line";
        case Kind::Matches: return "Matches";
        case Kind::Timestamp: return "Timestamp";
        case Kind::Actions: return "Actions";
        case Kind::Content: return "Content";
        case Kind::Custom: return "Custom";
    }
    // Reached only for a value outside the enum; it falls back to the first name rather than
    // returning null.
    return "Line";
}

const char* log_type_name(LogType t) {
    switch (t) {
        case LogType::All: return "All";
        case LogType::K8s: return "K8s";
        case LogType::File: return "File";
    }
    return "All";
}

namespace {
ColumnWidth auto_width(float initial, float min = 0.0f, bool clip = false) {
    ColumnWidth w;
    w.initial = initial;
    w.min = min;
    w.clip = clip;
    return w;
}

// Built-in columns are never marked is_default. By contrast, create() takes that flag from its
// caller but always clears facet.
ColumnDef builtin(const char* name, LogColumn column, ColumnWidth width, bool visible, bool facet, LogType type) {
    ColumnDef d;
    d.name = name;
    d.column = std::move(column);
    d.width = width;
    d.visible = visible;
    d.facet = facet;
    d.is_default = false;
    d.log_type = type;
    return d;
}
}  // namespace

ColumnDef ColumnDef::create(std::string name, LogColumn column, ColumnWidth width, bool visible, bool is_default,
                            LogType log_type) {
    ColumnDef d;
    d.name = std::move(name);
    d.column = std::move(column);
    d.width = width;
    d.visible = visible;
    d.facet = false;
    d.is_default = is_default;
    d.log_type = log_type;
    return d;
}

ColumnDef ColumnDef::line(bool v) { return builtin("Line", LogColumn::line(), auto_width(20), v, false, LogType::All); }
ColumnDef ColumnDef::actions(bool v) {
    return builtin("Actions", LogColumn::actions(), auto_width(45), v, false, LogType::All);
}
ColumnDef ColumnDef::matches(bool v) {
    return builtin("Matches", LogColumn::matches(), auto_width(50), v, false, LogType::All);
}
ColumnDef ColumnDef::timestamp(bool v) {
    return builtin("Timestamp", LogColumn::timestamp(), auto_width(80), v, false, LogType::K8s);
}
// Timestamp, Pod and Container apply to K8s logs only. Pod and Container start hidden and are the
// only facets here.
ColumnDef ColumnDef::pod() { return builtin("Pod", LogColumn::custom("Pod"), auto_width(50), false, true, LogType::K8s); }
ColumnDef ColumnDef::container() {
    return builtin("Container", LogColumn::custom("Container"), auto_width(50), false, true, LogType::K8s);
}
ColumnDef ColumnDef::content(bool v) {
    // Content is the one clipped column, with a minimum width of 200 above its initial 100.
    return builtin("Content", LogColumn::content(), auto_width(100, 200, true), v, false, LogType::All);
}

std::vector<ColumnDef> default_columns(bool content_visible) {
    // Only Content's visibility is up to the caller; Timestamp, Pod and Container start hidden and
    // the rest are shown, in this column order.
    return {ColumnDef::actions(true), ColumnDef::line(true),  ColumnDef::matches(true),
            ColumnDef::timestamp(false), ColumnDef::pod(),     ColumnDef::container(),
            ColumnDef::content(content_visible)};
}

std::unordered_set<LogColumn> hidden_columns() { return {LogColumn::actions()}; }
