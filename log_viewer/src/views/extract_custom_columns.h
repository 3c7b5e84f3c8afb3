#pragma once
// The custom column set editor of a log view: name a set, write or generate
// its expression, try it on test data, arrange its columns, and store it in
// (or delete it from) AppConfig custom_column_config. UI thread only.
// Log target "pelnora::extract_custom_columns".
//
// The body reports what the user did through ExtractReport; show_window is
// the log view's window around it and acts on the report.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <imgui.h>

#include "settings/config.h"
#include "settings/log_column.h"
#include "settings/regex_helper.h"
#include "views/app_view.h"

// What the editor body saw in one frame.
struct ExtractReport {
    bool test_data_changed = false, regex_changed = false, generate = false, close = false;
    std::optional<CustomColumnConfig> apply;
};

// The coloured sections of the expression box, in byte ranges of `text`.
struct StyledText {
    struct Section {
        std::size_t start = 0, end = 0;
        ImU32 color = 0;
    };
    std::string text;
    std::vector<Section> sections;  // cover the text, left to right
};

class ExtractCustomColumnsView {
public:
    // `reserved_columns`: names a set may not use for its groups.
    explicit ExtractCustomColumnsView(std::vector<std::string> reserved_columns);

    // Opens on a new set: empty name and expression, version 1, the default
    // columns (content visible), no key, `test_data`, focus on the name.
    // Both openings drop the previous set's compiled expression and
    // reserved_used, and compile nothing.
    void open_new(std::string test_data);
    // Opens on a stored set (already upgraded by the caller) and its key; the
    // test data stays, no focus.
    void open_stored(std::string key, CustomColumnConfig set);

    // Rebuilds the columns from the groups of compiled_regex that take part
    // in the first match on test_data; sets reserved_used. Columns of groups
    // that still match keep their settings. Nothing without compiled_regex.
    void extract_columns();
    // Compiles config.regex into compiled_regex (absent when it does not
    // compile) and extracts the columns. A stored set (set_key present) keeps
    // its columns: only reserved_used follows the new group names.
    void recompile();

    // The editor body; fills `report`.
    void show(AppCtx& ctx, ExtractReport& report);
    // The "Configure custom columns" window around the body while `open`,
    // then clears request_focus and acts on the report: generation,
    // recompiling, closing. Returns the set to apply to the view, if any.
    std::optional<CustomColumnConfig> show_window(AppCtx& ctx);
    // Runs the generator on test_data and applies a success; a failure
    // changes nothing.
    void generate();
    // Takes a generated expression and presets the columns from it.
    void apply_generated(GeneratedRegex g);

    // The user's actions, also reachable without drawing.
    // Renames the column at `index` to `new_name` and the group in the
    // expression with it; false (with a toast or a log line) when rejected.
    // Only group columns are renamed: a built-in one (Line ... Content, and
    // the Pod and Container fields) keeps its kind and name.
    bool rename_column(AppCtx& ctx, std::size_t index, const std::string& new_name, ExtractReport& report);
    // Makes the column with `id` the only fallback column.
    void set_fallback(const Uuid& id);
    // Whether "Apply" is enabled: a name, a fallback column, no reserved
    // group, an expression that compiles.
    bool can_apply() const;
    // "Apply": stores a copy under set_key (a new UUID for a new set) and
    // reports the set to apply and the close.
    void apply(AppCtx& ctx, ExtractReport& report);
    // "Delete": removes set_key from the settings and reports the close.
    void delete_set(AppCtx& ctx, ExtractReport& report);

    // The ImGui window name: the title, and an id of its own per editor.
    const std::string& window_name() const { return window_name_; }
    // The styled text of the expression (cached in layout_cache); the
    // sections do not depend on a width, so callers pass a constant one.
    const StyledText& styled_regex(const std::string& text, bool dark, float wrap_width);

    std::string test_data;
    CustomColumnConfig config;
    std::vector<std::string> reserved_columns;
    std::string highlighted_group;
    std::optional<std::string> set_key;
    std::unordered_set<LogColumn> hidden_columns;
    std::unordered_map<std::string, StyledText> layout_cache;
    RegexPtr compiled_regex;
    // Why config.regex does not compile, as the user wrote it; none while it
    // compiles. Apply waits for an expression that compiles.
    std::optional<std::string> regex_error;
    // The last extraction found no match of the expression in test_data (so
    // the list holds only the default columns); told under the expression.
    bool no_match = false;
    bool open = false;
    bool reserved_used = false;
    bool request_focus = false;

private:
    void show_regex_box(AppCtx& ctx, ExtractReport& report, float width);
    // A stored set's expression, which is not edited: wrapped, whole.
    void show_regex_text(float width);
    // The messages under the expression: it does not compile, does not
    // match the test data, uses a reserved name.
    void show_regex_messages();
    void show_columns(AppCtx& ctx, ExtractReport& report);
    void forget_previous_set();
    // Whether the column comes from a group of the expression (its name may change).
    bool is_group_column(const CustomColumnData& col) const;
    // reserved_used from the group names of compiled_regex (present).
    void update_reserved_used();

    std::string window_name_;
    std::optional<ImVec2> window_pos_;  // the first placement, computed once
    // The column whose name box shows a rejected edit, to be reset.
    std::optional<Uuid> name_reset_;
};
