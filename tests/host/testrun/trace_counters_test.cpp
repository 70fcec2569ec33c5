// The trace's drawing columns: the board's drawing counters and the backdrop
// upload's counts of the pass reach the line, and the next line starts again
// from 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/board_fixture.h"
#include "core/romset/temp_folder.h"
#include "host/testrun/drawing_counters.h"
#include "host/testrun/test_run.h"

namespace {

/// The trace's lines, each split into its columns, header names first.
struct trace_columns {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> lines;

    // Expects the header as the first line and drops its two-character comment mark, so that names
    // and cells share the same index.
    explicit trace_columns(const std::string& path) {
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        std::istringstream header(text.substr(2));
        for (std::string w; header >> w;) names.push_back(w);
        while (std::getline(in, text)) {
            std::istringstream row(text);
            // Each line gets its own list even if it is blank, so the number of lines in the file
            // can be checked.
            std::vector<std::string>& cells = lines.emplace_back();
            for (std::string w; row >> w;) cells.push_back(w);
        }
    }
    // An unknown column name gives an index past the last cell, and at() then throws, so a
    // misspelt name fails the test instead of reading something else.
    const std::string& at(std::size_t line, const char* name) const {
        return lines.at(line).at(static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin()));
    }
};

/// Counts as the frame drawing leaves them after a busy pass.
void fill_counters(kestrel& b) {
    // Times are in nanoseconds and the trace shows milliseconds, so 1'500'000 must appear as
    // 1.500. The times all differ, so a swapped pair of time columns shows.
    b.video.stats.tile_refreshes = 2;
    b.video.stats.refresh_ns = 1'500'000;
    b.video.stats.layers_prepared = 3;
    b.video.stats.prepare_ns = 250'000;
    b.video.stats.smooth_ns = 4'000'000;
    b.sky.scaling.tile_renders = 1;
    b.sky.scaling.tile_render_ns = 7'000'000;
    // Scalings are counted in two places, jobs and those done at once; the trace adds them in one
    // column, 1 + 2 = 3.
    b.sky.scaling.jobs_taken = 1;
    b.sky.scaling.sync_scalings = 2;
    b.sky.scaling.scaling_ns = 12'345'000;
    b.part_layers.padded_built = 4;
}

} // namespace

TEST(TraceCounters, APassesDrawingCountsReachItsLineAndStartAgainAfterIt) {
    board_test::clean_env env;
    romset_test::temp_folder dir("qk_trace_counters");
    test_run run;
    const auto board = board_test::make_board();
    const std::string path = (dir.path() / "trace.txt").string();
    ASSERT_TRUE(run.trace.open(path));

    fill_counters(*board);
    pass_measures measures;
    measures.backdrop_textures = 1;
    // 2048 * 16 is 32768 pixels, which the column shows as 32.
    measures.backdrop_pixels = 2048 * 16;  // one backdrop of 16 rows at 1x
    trace_facts facts;
    facts.due = 1;
    run.trace_pass(facts, measures, *board);
    // The test clears the measures by hand but leaves the board alone, so zeros from the board in
    // the second line prove that writing the first one took its counters away.
    measures = {};  // as the statistics leave them after each pass
    facts.pass = 1;
    run.trace_pass(facts, measures, *board);
    // The file is closed before it is read, so both lines have left the buffer.
    run.trace.close();

    const trace_columns t(path);
    ASSERT_EQ(t.lines.size(), 2u);
    struct column {
        const char* name;
        const char* first;
    };
    const column columns[] = {
        {"tiles_full", "2"},  {"tiles_ms", "1.500"},     {"layers", "3"},       {"layers_ms", "0.250"},
        {"sky_build", "1"},   {"sky_build_ms", "7.000"}, {"sky_scale", "3"},    {"sky_scale_ms", "12.345"},
        {"padded", "4"},      {"tex_made", "1"},         {"up_kpx", "32"},      {"edge_ms", "4.000"},
    };
    for (const column& c : columns) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.at(0, c.name), c.first);
        // A count prints as 0 and a time as 0.000; the decimal point in the first line's value
        // tells which kind the column is.
        const std::string zero = std::string(c.first).find('.') == std::string::npos ? "0" : "0.000";
        EXPECT_EQ(t.at(1, c.name), zero) << "the next line counts from 0";
    }
}

TEST(TraceCounters, TakingThemLeavesTheBoardsOtherDrawingFactsAlone) {
    board_test::clean_env env;
    std::unique_ptr<kestrel> b = board_test::make_board();
    fill_counters(*b);
    // These two facts sit in the same stats struct as the counters. Clearing the whole struct
    // would zero the counters correctly but lose them.
    b->video.stats.gpu_used = true;
    b->video.stats.cpu_3d_ms = 2.5;
    trace_values v;
    take_drawing_counters(*b, v);
    EXPECT_EQ(v.sky_scale, 3) << "scalings from jobs and at once together";
    EXPECT_TRUE(b->video.stats.gpu_used) << "the render state's facts stay";
    EXPECT_EQ(b->video.stats.cpu_3d_ms, 2.5);
    // A second take from the same board, with nothing drawn in between, must find zeros; otherwise
    // one pass's work would be counted again in the next line.
    trace_values again;
    take_drawing_counters(*b, again);
    EXPECT_EQ(again.tiles_full, 0);
    EXPECT_EQ(again.padded, 0);
    EXPECT_EQ(again.sky_scale_ms, 0);
}
