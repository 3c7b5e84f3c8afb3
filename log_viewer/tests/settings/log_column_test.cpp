/*
 * Checks LogColumn value semantics and the default column table. Equality and hashing treat custom
 * names case-sensitively and keep built-in columns apart from custom columns of the same name. The
 * default list is checked for its order, visibility, facet and log-type flags, and the Content
 * column's width limits. ColumnDef::create and log_type_applies are checked to keep K8s-only
 * columns out of file views.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "settings/log_column.h"

namespace {

TEST(LogColumn, EqualityAndHash) {
    EXPECT_EQ(LogColumn::custom("Pod"), LogColumn::custom("Pod"));
    EXPECT_NE(LogColumn::custom("Pod"), LogColumn::custom("pod"));
    EXPECT_NE(LogColumn::line(), LogColumn::custom("Line"));
    EXPECT_NE(LogColumn::line(), LogColumn::content());
    std::hash<LogColumn> h;
    EXPECT_EQ(h(LogColumn::custom("Pod")), h(LogColumn::custom("Pod")));
    // Five entries, but the two custom Pod columns are equal, so four remain; Line and custom Line
    // stay distinct.
    std::unordered_set<LogColumn> set{LogColumn::custom("Pod"), LogColumn::custom("Pod"), LogColumn::custom("pod"),
                                      LogColumn::line(), LogColumn::custom("Line")};
    EXPECT_EQ(set.size(), 4u);
}

TEST(ColumnDef, DefaultColumns) {
    auto cols = default_columns(true);
    std::vector<std::string> names, visible, shown_by_main_table;
    auto hidden = hidden_columns();
    for (const auto& c : cols) {
        names.push_back(c.name);
        if (c.visible) visible.push_back(c.name);
        // A column reaches the main table only if it is visible and not in hidden_columns, which
        // is why Actions drops out even though it is visible.
        if (c.visible && !hidden.count(c.column)) shown_by_main_table.push_back(c.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Actions", "Line", "Matches", "Timestamp", "Pod", "Container",
                                               "Content"}));
    EXPECT_EQ(visible, (std::vector<std::string>{"Actions", "Line", "Matches", "Content"}));
    EXPECT_EQ(shown_by_main_table, (std::vector<std::string>{"Line", "Matches", "Content"}));
    EXPECT_EQ(hidden, (std::unordered_set<LogColumn>{LogColumn::actions()}));

    // Indices follow the order checked above: 3 Timestamp, 4 Pod, 5 Container, 6 Content.
    const auto& pod = cols[4];
    EXPECT_EQ(pod.column, LogColumn::custom("Pod"));
    EXPECT_EQ(pod.facet, std::optional<bool>(true));
    EXPECT_EQ(pod.log_type, LogType::K8s);
    EXPECT_EQ(cols[5].facet, std::optional<bool>(true));
    EXPECT_EQ(cols[3].log_type, LogType::K8s);
    EXPECT_EQ(cols[0].facet, std::optional<bool>(false));

    const auto& content = cols[6];
    // Content starts narrower (100) than its minimum (200), clips its text and has no upper bound.
    EXPECT_EQ(content.width.initial, 100.0f);
    EXPECT_EQ(content.width.min, 200.0f);
    EXPECT_TRUE(content.width.clip);
    EXPECT_TRUE(std::isinf(content.width.max));
    EXPECT_FALSE(content.width.resizable.has_value());
    // The flag passed to default_columns decides Content's visibility: true shows it, false hides
    // it.
    EXPECT_FALSE(default_columns(false)[6].visible);
}

TEST(ColumnDef, CreateSetsFacetFalseAndK8sColumnsAreNotOfferedInFileViews) {
    ColumnWidth w;
    w.initial = 70;
    auto c = ColumnDef::create("level", LogColumn::custom("level"), w, true, true, LogType::File);
    EXPECT_EQ(c.facet, std::optional<bool>(false));
    EXPECT_TRUE(c.is_default);
    EXPECT_EQ(c.width.initial, 70.0f);
    // Pod is tied to K8s, so it is refused for File views, while LogType::All applies to File as
    // well.
    EXPECT_FALSE(log_type_applies(ColumnDef::pod().log_type, LogType::File));
    EXPECT_TRUE(log_type_applies(ColumnDef::pod().log_type, LogType::K8s));
    EXPECT_TRUE(log_type_applies(LogType::All, LogType::File));
}

}  // namespace
