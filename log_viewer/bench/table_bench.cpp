// Frames of the log table over 10 million lines, headless (no GL backend):
// ImGui's work and ours per frame, scrolled to the top, the middle and the
// end, with two searches highlighted. The cost must not depend on the
// position nor on the number of lines.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "components/fonts.h"
#include "components/log_data_table.h"
#include "settings/log_column.h"
#include "settings/regex_helper.h"
#include "support/line_changes.h"

namespace {

constexpr std::size_t LINES = 10'000'000;
constexpr std::size_t DISTINCT = 4096;  // rows repeat these lines; only visible rows are read

// Setup happens once: an ImGui context, two searches, the distinct lines with their matches, and
// ten million rows. frame() then runs one whole ImGui frame with the table in a window that fills
// the display.
struct TableFixture {
    ImGuiContext* ctx = nullptr;
    std::vector<std::shared_ptr<Search>> searches;
    std::vector<LogDataPtr> rows;
    std::vector<ColumnDef> columns = default_columns(true);
    std::unordered_set<LogColumn> hidden = hidden_columns();
    std::unordered_set<Uuid> bookmarks;

    TableFixture() {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1600, 900};
        io.DeltaTime = 1.0f / 60.0f;
        fonts::build(io);
        // Fetching the atlas pixels builds the font atlas, which ImGui needs before NewFrame;
        // without a renderer the pixels go unused.
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ImGui::StyleColorsDark();

        // Each line's matching searches are stored on it here with set_searches, once per distinct
        // line.
        for (auto [query, color] : {std::pair{"error", Color32::from_rgb(200, 40, 40)},
                                    std::pair{"user=\\w+", Color32::from_rgb(240, 220, 90)}}) {
            searches.push_back(std::make_shared<Search>(*compile_regex(query), Uuid::new_v4(), query,
                                                        SEARCH_ICON, color));
        }
        for (auto& c : columns)
            if (c.column == LogColumn::timestamp()) c.visible = true;
        std::vector<LogDataPtr> pool;
        const std::int64_t t0 = 1'714'557'600'000'000'000;
        for (std::size_t i = 0; i < DISTINCT; ++i) {
            // Lines with i divisible by 3 (0, 3, 6, …) carry the "error user=bob" text, so "error"
            // matches a third of them, while "user=\w+" matches every line.
            std::string content = "2024-05-01 worker-" + std::to_string(i % 17) + " request " + std::to_string(i) +
                                  (i % 3 ? " ok user=alice took 12ms" : " error user=bob failed: connection reset") +
                                  " path=/api/v1/items/" + std::to_string(i * 7919) + " trace=" +
                                  std::string(40, char('a' + i % 26));
            std::vector<std::shared_ptr<Search>> matching;
            for (auto& s : searches)
                if (s->regex->is_match(content)) matching.push_back(s);
            // Timestamps step 1,234,567 ns apart from t0.
            const std::int64_t ts = t0 + std::int64_t(i) * 1'234'567;
            auto line = LogData::make(ts, std::move(content), util::DateTime::from_timestamp_nanos(ts), nullptr);
            set_searches(*line, matching);
            pool.push_back(std::move(line));
            if (i % 100 == 0) bookmarks.insert(pool.back()->id);
        }
        rows.reserve(LINES);
        for (std::size_t i = 0; i < LINES; ++i) rows.push_back(pool[i % DISTINCT]);
    }
    ~TableFixture() { ImGui::DestroyContext(ctx); }

    void frame(LogDataTable& table) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("log view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PushID("log_view_content");
        table.show(rows, columns, &hidden, &bookmarks);
        ImGui::PopID();
        ImGui::End();
        ImGui::Render();
    }
};

TableFixture& fixture() {
    // Being a function-local static, the fixture is shared by all three benchmark arguments, so
    // the rows are built only once.
    static TableFixture f;
    return f;
}

void BM_TableFrame(benchmark::State& state) {
    TableFixture& f = fixture();
    LogDataTable table;
    table.show_bookmarks = true;
    table.highlight_matches = true;
    // Argument 0, 1 or 2 selects the top, the middle or the last row.
    const std::size_t targets[] = {0, LINES / 2, LINES - 1};
    const std::size_t target = targets[state.range(0)];
    if (target == LINES - 1) {
        table.scroll_to_end = true;  // then it follows the end, as a live log does
    } else {
        // Without this the table would keep following the end and override the requested row.
        table.stick_to_bottom = false;
        table.scroll_to_row = ScrollRequest{target, false};
    }
    f.frame(table);
    // The first frame applies the request; clearing it keeps the timed frames from applying it
    // again, and the second frame draws at the settled position.
    table.scroll_to_row.reset();
    f.frame(table);
    for (auto _ : state) f.frame(table);
    // These counters show where the table actually ended up, to check against the target.
    state.counters["first_row"] = double(table.first_visible_row.value_or(0));
    state.counters["last_row"] = double(table.last_visible_row);
}
BENCHMARK(BM_TableFrame)->ArgName("top_mid_end")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
