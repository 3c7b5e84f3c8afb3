#include <gtest/gtest.h>

#include <unordered_set>

#include "harness.h"
#include "logs/log_data.h"
#include "support/line_changes.h"

using namespace pipeline_test;

namespace {

LogDataPtr line_with(std::string content, std::vector<std::shared_ptr<Search>> searches,
                     std::optional<std::int64_t> ts = std::nullopt) {
    auto line = LogData::make(ts, std::move(content), std::nullopt,
                              std::make_shared<const StreamFields>(StreamFields{"pod-a", "app"}));
    set_searches(*line, searches);
    return line;
}

std::vector<std::tuple<std::string, std::size_t, std::size_t>> spans(const SearchMatchList& list) {
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> out;
    for (const auto& m : *list) {
        auto s = m.search.lock();
        out.emplace_back(s ? s->name() : "<gone>", m.start, m.end);
    }
    return out;
}

}  // namespace

TEST(SearchRecord, IdentityIsTheIdAlone) {
    const Uuid id = Uuid::new_v4();
    Search a(regex("x"), id, "first", SEARCH_ICON, Color32::from_rgb(1, 1, 1));
    Search b(regex("y"), id, "second", U'*', Color32::from_rgb(2, 2, 2));
    Search c(regex("x"), Uuid::new_v4(), "first", SEARCH_ICON, Color32::from_rgb(1, 1, 1));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(std::hash<Search>{}(a), std::hash<Search>{}(b));

    auto pa = std::make_shared<Search>(regex("x"), id, "first", SEARCH_ICON, Color32{});
    auto pb = std::make_shared<Search>(regex("y"), id, "second", SEARCH_ICON, Color32{});
    std::unordered_set<std::shared_ptr<Search>, SearchPtrHash, SearchPtrEq> set{pa};
    EXPECT_TRUE(set.contains(pb));
}

TEST(SearchRecord, FromSavedGetsAFreshIdAndCopiesTheRest) {
    SavedSearch saved;
    saved.id = Uuid::new_v4();
    saved.name = "Errors";
    saved.query = regex("(?i)error");
    saved.color = Color32::from_rgb(200, 10, 10);
    saved.icon = U'!';
    auto s = Search::from_saved(saved);
    EXPECT_NE(s->id, saved.id);
    EXPECT_EQ(s->name(), "Errors");
    EXPECT_EQ(s->color(), saved.color);
    EXPECT_EQ(s->icon(), U'!');
    EXPECT_EQ(s->regex, saved.query);
    EXPECT_NE(Search::from_saved(saved)->id, s->id);
}

TEST(LineOrder, MissingTimestampsComeFirstAndEqualOnesAreEqual) {
    auto none1 = line_with("a", {});
    auto none2 = line_with("b", {});
    auto t5 = line_with("c", {}, 5);
    auto t5b = line_with("d", {}, 5);
    auto t9 = line_with("e", {}, 9);
    auto tneg = line_with("f", {}, -100);
    EXPECT_EQ(none1->partial_cmp(*none2), std::weak_ordering::equivalent);
    EXPECT_EQ(none1->partial_cmp(*tneg), std::weak_ordering::less);
    EXPECT_EQ(tneg->partial_cmp(*none1), std::weak_ordering::greater);
    EXPECT_EQ(t5->partial_cmp(*t5b), std::weak_ordering::equivalent);
    EXPECT_EQ(t5->partial_cmp(*t9), std::weak_ordering::less);
    EXPECT_NE(none1->id, none2->id);
}

TEST(SearchMatchRecord, OutlivesItsSearch) {
    auto s = make_search("b");
    auto line = line_with("abc", {s});
    auto list = line->extract_search_matches(std::nullopt, false);
    ASSERT_EQ(list->size(), 1u);
    s.reset();
    const SearchMatch& m = list->front();
    EXPECT_EQ(m.start, 1u);
    EXPECT_EQ(m.end, 2u);
    EXPECT_EQ(m.search.lock(), nullptr);
}

// Later spans win over earlier ones they overlap; the result is ordered by start.
TEST(SearchSpans, LaterSearchesWinAndSplitEarlierSpans) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> searches;  // name, pattern in list order
        std::string text;
        std::vector<std::tuple<std::string, std::size_t, std::size_t>> want;
    };
    const std::vector<Case> cases = {
        {"A then B", {{"A", "abcde"}, {"B", "defgh"}}, "abcdefgh", {{"A", 0, 3}, {"B", 3, 8}}},
        {"B then A", {{"B", "defgh"}, {"A", "abcde"}}, "abcdefgh", {{"A", 0, 5}, {"B", 5, 8}}},
        {"inner span splits outer", {{"A", "abcdefgh"}, {"B", "de"}}, "abcdefgh", {{"A", 0, 3}, {"B", 3, 5}, {"A", 5, 8}}},
        {"covered span disappears", {{"A", "cd"}, {"B", "bcde"}}, "abcdef", {{"B", 1, 5}}},
        {"several matches of one search", {{"A", "a"}}, "a-a-a", {{"A", 0, 1}, {"A", 2, 3}, {"A", 4, 5}}},
        {"no match", {{"A", "zzz"}}, "abc", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<Search>> searches;
        for (const auto& [name, pattern] : c.searches) searches.push_back(make_search(pattern, name));
        auto line = line_with(c.text, searches);
        EXPECT_EQ(spans(line->extract_search_matches(std::nullopt, false)), c.want) << c.what;
    }
}

TEST(SearchSpans, EmptyMatchInsideASpanSplitsIt) {
    // "(?m)$" matches the empty string before the line feed (4) and at the end (7).
    auto a = make_search("cd\ne", "A");
    auto e = make_search("(?m)$", "E");
    auto line = line_with("abcd\nef", {a, e});
    EXPECT_EQ(spans(line->extract_search_matches(std::nullopt, false)),
              (std::vector<std::tuple<std::string, std::size_t, std::size_t>>{
                  {"A", 2, 4}, {"A", 4, 6}, {"E", 4, 4}, {"E", 7, 7}}));
    EXPECT_EQ(line->live_searches(), (std::vector<std::shared_ptr<Search>>{a, e}));
}

// Spans are computed when the line's searches or fields change, for the
// content and every field, and read back without running a search.
TEST(SearchSpans, ColumnChoiceAndChanges) {
    using Spans = std::vector<std::tuple<std::string, std::size_t, std::size_t>>;
    auto s = make_search("app");
    auto line = line_with("an app line", {s});
    set_field(*line, "Level", "app-level");

    // A column that is not a field: no view without fall back, the content's spans with it.
    EXPECT_EQ(line->extract_search_matches("Nope", false), std::nullopt);
    EXPECT_EQ(spans(line->extract_search_matches("Nope", true)), (Spans{{"s", 3, 6}}));
    // Field columns: spans in the field's text, set before the field was.
    EXPECT_EQ(spans(line->extract_search_matches("Container", false)), (Spans{{"s", 0, 3}}));
    EXPECT_EQ(spans(line->extract_search_matches("Level", false)), (Spans{{"s", 0, 3}}));
    EXPECT_EQ(spans(line->extract_search_matches("Pod", false)), Spans{});

    // A new value brings its own spans; a field that overrides Pod too.
    line->set_fields({{"Level", "no match"}, {"Pod", "app-pod-app"}});
    EXPECT_EQ(spans(line->extract_search_matches("Level", false)), Spans{});
    EXPECT_EQ(spans(line->extract_search_matches("Pod", false)), (Spans{{"s", 0, 3}, {"s", 8, 11}}));

    // An added search comes after the others and wins where they overlap.
    auto t = make_search("p line", "t");
    add_search(*line, t);
    EXPECT_EQ(spans(line->extract_search_matches(std::nullopt, false)), (Spans{{"s", 3, 5}, {"t", 5, 11}}));
    EXPECT_EQ(spans(line->extract_search_matches("Pod", false)), (Spans{{"s", 0, 3}, {"s", 8, 11}}));

    // Removing the later search gives the earlier one its span back.
    remove_search(*line, t->id);
    EXPECT_EQ(spans(line->extract_search_matches(std::nullopt, false)), (Spans{{"s", 3, 6}}));
    EXPECT_EQ(line->live_searches(), std::vector<std::shared_ptr<Search>>{s});
    remove_search(*line, s->id);
    EXPECT_FALSE(has_searches(*line));
    EXPECT_EQ(line->match_record_bytes(), 0u);
    EXPECT_EQ(spans(line->extract_search_matches(std::nullopt, false)), Spans{});
}

// One allocation per matching line, made to its size: for one search with one
// span, 16 bytes of header, the slot, the column and the span.
TEST(SearchSpans, RecordIsSizedToWhatItHolds) {
    auto s = make_search("x");
    auto line = line_with("axb", {s});
    EXPECT_LE(line->match_record_bytes(), 40u);
    auto no_span = make_search("zzz");
    auto other = line_with("axb", {no_span});  // matched the raw line only: no span
    EXPECT_LE(other->match_record_bytes(), 24u);
    // A second search adds its slot and spans only.
    const std::size_t one = line->match_record_bytes();
    add_search(*line, make_search("b"));
    EXPECT_LE(line->match_record_bytes(), one + 16u);
}

TEST(LineFields, PodContainerThenCustomInOrder) {
    auto line = line_with("x", {});
    set_field(*line, "b", "1");
    set_field(*line, "a", "2");
    set_field(*line, "b", "3");
    set_field(*line, "Pod", "override");
    std::vector<std::pair<std::string, std::string>> seen;
    line->fields().for_each([&](std::string_view k, std::string_view v) { seen.emplace_back(k, v); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"Pod", "override"}, {"Container", "app"}, {"b", "3"}, {"a", "2"}}));
    EXPECT_EQ(line->field("Nope"), std::nullopt);
    // A view may be nested with other reads of the same line on one thread.
    auto view = line->fields();
    EXPECT_EQ(*view.get("Container"), "app");
    EXPECT_NE(line->extract_search_matches("a", false), std::nullopt);
}

TEST(LineFields, ContentPartsAreRangesOtherTextsAreCopies) {
    auto line = line_with("level=WARN user=bob", {});
    const std::string_view content = line->content();
    const auto inside = [&](std::string_view v) {
        return !v.empty() && v.data() >= content.data() && v.data() + v.size() <= content.data() + content.size();
    };
    {
        std::string outside = "from-elsewhere";
        line->set_fields({{"level", content.substr(6, 4)}, {"user", content.substr(16)}, {"note", outside},
                          {"empty", content.substr(content.size())}});
        outside.assign("overwritten-----");  // the line kept its own copy
    }
    auto check = [&](std::string_view name, std::string_view want, bool in_content) {
        auto view = line->fields();
        auto v = view.get(name);
        ASSERT_TRUE(v) << name;
        EXPECT_EQ(*v, want) << name;
        EXPECT_EQ(inside(*v), in_content) << name;
    };
    check("level", "WARN", true);
    check("user", "bob", true);
    check("note", "from-elsewhere", false);
    EXPECT_EQ(line->field("empty"), "");
    // Replacing switches between a range and a copy either way; order stays.
    set_field(*line, "level", "own");
    set_field(*line, "note", content.substr(0, 5));
    set_field(*line, "user", "x");
    set_field(*line, "user", "yy");
    check("level", "own", false);
    check("note", "level", true);
    check("user", "yy", false);
    EXPECT_EQ(line->fields().names(),
              (std::vector<std::string>{"Pod", "Container", "level", "user", "note", "empty"}));
}

// Values are stored packed (distances and lengths); ranges that start before
// the previous one ends (nested groups), lie far into a long line, or are
// long themselves come back exactly, also with searches and copies beside them.
TEST(LineFields, PackedRangesKeepEveryPlaceAndLength) {
    std::string text(300000, 'x');
    text.replace(0, 9, "outer=abc");
    text.replace(200, 5, "deep!");
    text.replace(70000, 4, "late");
    auto line = line_with(text, {});
    const std::string_view c = line->content();
    struct Case {
        const char* name;
        std::size_t at, length;
    };
    const std::vector<Case> cases{{"outer", 0, 9},       {"inner", 6, 3},  {"deep", 200, 5},   {"late", 70000, 4},
                                  {"long", 100, 200000}, {"back", 1, 1},   {"empty", 299999, 0}, {"end", 299990, 10}};
    std::vector<std::pair<std::string_view, std::string_view>> values;
    for (const auto& k : cases) values.emplace_back(k.name, c.substr(k.at, k.length));
    values.emplace_back("copy", "elsewhere");
    line->set_fields(values);
    add_search(*line, std::make_shared<Search>(nullptr, Uuid::new_v4(), "s", SEARCH_ICON, Color32{}));
    auto check = [&] {
        auto view = line->fields();
        for (const auto& k : cases) {
            auto v = view.get(k.name);
            ASSERT_TRUE(v) << k.name;
            EXPECT_EQ(v->data(), c.data() + k.at) << k.name;
            EXPECT_EQ(v->size(), k.length) << k.name;
        }
        EXPECT_EQ(view.get("copy"), "elsewhere");
    };
    check();
    set_field(*line, "extra", c.substr(5, 2));  // a new name re-packs the rest
    check();
    EXPECT_EQ(line->field("extra"), "=a");
    EXPECT_EQ(line->fields().size(), 2 + cases.size() + 2);
}

TEST(LineFields, StreamTextsOutliveTheStreamAndStayApart) {
    // Lines keep their pod and container after every stream handle is gone,
    // a stream made again with the same texts at a reused address included.
    std::vector<LogDataPtr> lines;
    for (int round = 0; round < 3; ++round) {
        for (const auto& [pod, container] : std::vector<std::pair<std::string, std::string>>{
                 {"pod-a", "app"}, {"pod-b", "app"}, {"pod-a", "sidecar"}, {"", ""}}) {
            auto stream = std::make_shared<const StreamFields>(StreamFields{pod, container});
            lines.push_back(LogData::make(std::nullopt, "x", std::nullopt, stream));
            lines.push_back(LogData::make(std::nullopt, "y", std::nullopt, stream));
        }
    }
    lines.push_back(LogData::make(std::nullopt, "z", std::nullopt, nullptr));
    const std::vector<std::pair<std::string, std::string>> want{
        {"pod-a", "app"}, {"pod-b", "app"}, {"pod-a", "sidecar"}, {"", ""}};
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        EXPECT_EQ(lines[k]->field("Pod"), want[k / 2 % 4].first) << k;
        EXPECT_EQ(lines[k]->field("Container"), want[k / 2 % 4].second) << k;
    }
    EXPECT_EQ(lines.back()->field("Pod"), "");
}
