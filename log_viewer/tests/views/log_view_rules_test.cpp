// The log view's rules that need no frame: the search query, the tab titles,
// the column chooser's rows and moves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/drag_list.h"
#include "views/log_view.h"

namespace {

// Case-insensitive mode escapes every regex metacharacter, backslash included, and adds the inline
// (?i) flag in front; Regex mode hands the text on unchanged.
TEST(LogViewText, SearchQueryEscapesCaseInsensitiveTextAndKeepsRegexAsTyped) {
    struct Case {
        const char* text;
        SearchMode mode;
        const char* query;
    } cases[] = {
        {"a+b (c)", SearchMode::CaseInsensitive, "(?i)a\\+b \\(c\\)"},
        {"a.b", SearchMode::CaseInsensitive, "(?i)a\\.b"},
        {"c:\\temp", SearchMode::CaseInsensitive, "(?i)c:\\\\temp"},
        {"^x$|[y]{2}*?", SearchMode::CaseInsensitive, "(?i)\\^x\\$\\|\\[y\\]\\{2\\}\\*\\?"},
        {"a.b", SearchMode::Regex, "a.b"},
    };
    // The input text is streamed into the failure message, so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(LogView::search_query(c.text, c.mode), c.query) << c.text;
}

TEST(LogViewText, PodTitleDropsTheNextToLastPart) {
    // Builds a request whose pods carry only a name, which is all pod_title reads here.
    auto req = [](std::vector<std::string> names) {
        LoadPodsData d;
        for (auto& n : names) d.pods.push_back(PodData{.name = n});
        return d;
    };
    EXPECT_EQ(LogView::pod_title(req({"web"})), "web");
    EXPECT_EQ(LogView::pod_title(req({"web-0"})), "web-0");
    // Names split on hyphens: with three or more parts the next-to-last is dropped and the last
    // goes in parentheses, so "web-api-5d8f7c9b4-x2kqp" keeps "web-api" and "(x2kqp)"; one or two
    // parts stay whole.
    EXPECT_EQ(LogView::pod_title(req({"a-b-c"})), "a (c)");
    EXPECT_EQ(LogView::pod_title(req({"web-api-5d8f7c9b4-x2kqp"})), "web-api (x2kqp)");
    // Each pod is titled on its own and the titles are joined with " / ".
    EXPECT_EQ(LogView::pod_title(req({"web", "a-b-c", "x-y"})), "web / a (c) / x-y");
}

TEST(LogViewText, FileTitleIsTheLastComponentOrFile) {
    EXPECT_EQ(LogView::file_title("/var/log/app.log"), "app.log");
    EXPECT_EQ(LogView::file_title("app.log"), "app.log");
    // A trailing separator, the root, a ".." last component or bytes that are not valid UTF-8 all
    // give the fallback "File".
    EXPECT_EQ(LogView::file_title("/var/log/"), "File");
    EXPECT_EQ(LogView::file_title("/"), "File");
    EXPECT_EQ(LogView::file_title("/tmp/.."), "File");
    EXPECT_EQ(LogView::file_title("/tmp/bad\xff.log"), "File");
}

TEST(LogViewChooser, ListsNeitherHiddenColumnsNorColumnsOfTheOtherSourceType) {
    const auto cols = default_columns(true);
    auto names = [&](LogType t) {
        std::vector<std::string> out;
        // chooser_rows returns indices into cols, which are mapped back to names here.
        for (std::size_t i : LogView::chooser_rows(cols, hidden_columns(), t)) out.push_back(cols[i].name);
        return out;
    };
    for (const auto& n : names(LogType::K8s)) EXPECT_NE(n, "Actions");
    // Of the default columns only "Actions" is left out of a pod view's chooser.
    EXPECT_EQ(names(LogType::K8s).size(), cols.size() - 1);
    EXPECT_EQ(names(LogType::File), (std::vector<std::string>{"Line", "Matches", "Content"}));
}

TEST(LogViewChooser, DraggingContentAboveLineReordersTheColumns) {
    auto cols = default_columns(true);
    auto index_of = [&](const char* name) {
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (cols[i].name == name) return i;
        // cols.size() marks a name that is not found.
        return cols.size();
    };
    const std::size_t line = index_of("Line"), content = index_of("Content");
    // Moving Content to Line's index puts it there and shifts Line down by one; the list keeps its
    // length.
    drag_list::move(cols, content, line);
    EXPECT_EQ(cols[line].name, "Content");
    EXPECT_EQ(cols[line + 1].name, "Line");
    EXPECT_EQ(cols.size(), default_columns(true).size());
    drag_list::move(cols, 99, 0);  // out of range: nothing moves
    EXPECT_EQ(cols[line].name, "Content");
}

}  // namespace
