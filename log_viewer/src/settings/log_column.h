#pragma once
// Table column kinds, the kinds of log source, and the display definition of
// one column with the built-in columns. Plain data: no GUI types.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// What a column shows. Equal when the kind is the same and, for Custom, the
// name too; the name of every other kind is empty and ignored.
struct LogColumn {
    enum class Kind : std::uint8_t { Line = 0, Matches = 1, Timestamp = 2, Actions = 3, Content = 4, Custom = 5 };

    Kind kind = Kind::Line;
    std::string name;  // the field name; Custom only

    LogColumn() = default;
    LogColumn(Kind k) : kind(k) {}  // NOLINT: a kind without payload converts freely

    static LogColumn line() { return LogColumn(Kind::Line); }
    static LogColumn matches() { return LogColumn(Kind::Matches); }
    static LogColumn timestamp() { return LogColumn(Kind::Timestamp); }
    static LogColumn actions() { return LogColumn(Kind::Actions); }
    static LogColumn content() { return LogColumn(Kind::Content); }
    static LogColumn custom(std::string field_name) {
        LogColumn c(Kind::Custom);
        c.name = std::move(field_name);
        return c;
    }

    bool is_custom() const { return kind == Kind::Custom; }
    // The variant's name as written in the settings ("Line", ..., "Custom").
    const char* kind_name() const;

    bool operator==(const LogColumn& o) const { return kind == o.kind && (kind != Kind::Custom || name == o.name); }
};

template <>
struct std::hash<LogColumn> {
    std::size_t operator()(const LogColumn& c) const noexcept {
        std::size_t h = static_cast<std::size_t>(c.kind);
        if (c.kind == LogColumn::Kind::Custom) h ^= std::hash<std::string>{}(c.name) + 0x9e3779b97f4a7c15ull + (h << 6);
        return h;
    }
};

// The kind of log source a column or a view belongs to.
enum class LogType : std::uint8_t { All = 0, K8s = 1, File = 2 };

const char* log_type_name(LogType t);

// Whether a column of type `column` is offered in a view of type `view`.
inline bool log_type_applies(LogType column, LogType view) { return column == LogType::All || column == view; }

// Table column sizing: the initial width is refined to the content by the
// table; `resizable` unset leaves the table's own setting.
struct ColumnWidth {
    float initial = 0.0f;
    float min = 0.0f;
    float max = std::numeric_limits<float>::infinity();
    bool clip = false;
    std::optional<bool> resizable;

    bool operator==(const ColumnWidth&) const = default;
};

struct ColumnDef {
    std::string name;
    LogColumn column;
    ColumnWidth width;
    bool visible = false;
    std::optional<bool> facet;
    bool is_default = false;
    LogType log_type = LogType::All;

    // Copies the arguments; facet is false (present).
    static ColumnDef create(std::string name, LogColumn column, ColumnWidth width, bool visible, bool is_default,
                            LogType log_type);

    static ColumnDef line(bool visible);
    static ColumnDef actions(bool visible);
    static ColumnDef matches(bool visible);
    static ColumnDef timestamp(bool visible);
    static ColumnDef pod();
    static ColumnDef container();
    static ColumnDef content(bool visible);

    bool operator==(const ColumnDef&) const = default;
};

// Columns of a new log view: Actions, Line, Matches (visible), Timestamp
// (hidden), Pod, Container (hidden facets), Content (given visibility).
std::vector<ColumnDef> default_columns(bool content_visible);

// The columns the main table of a log view leaves out: Actions only.
std::unordered_set<LogColumn> hidden_columns();

namespace constants {
using ::default_columns;
using ::hidden_columns;
}  // namespace constants
