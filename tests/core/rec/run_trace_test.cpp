// The code map made from what a run of the game collected.

#include "core/rec/map_writers.h"
#include "core/rec/run_trace.h"
#include "rec_test_support.h"

namespace {

using namespace rec_test;

// 0x200500 is neither an entry, a handler nor an edge's target, so only the seen set leads the
// analysis to it; the last test relies on that.
const rec::run_trace sample_trace = {
    .seen = {0x200000, 0x200001, 0x200500},
    .edges = {{0x200001, {0x200020, 0x200040}}},
    .irq_handlers = {0x200400},
    .entries = {0x200000},
};

TEST(run_trace, gives_entries_handlers_edges_and_seen_addresses) {
    // The handler 0x200400 ends up among the entries beside 0x200000: the map has no separate set
    // for handlers.
    EXPECT_EQ(rec::make_code_map(sample_trace), (rec::code_map{.entries = {0x200000, 0x200400},
                                                               .edges = {{0x200001, {0x200020, 0x200040}}},
                                                               .seen = {0x200000, 0x200001, 0x200500}}));
}

TEST(run_trace, merges_the_run_time_entries_file_when_there_is_one) {
    temp_folder dir;
    // One new address, one the trace already has, another new one and a line that must be skipped:
    // two entries from the trace become four.
    write_text(dir / "runtime_entries.txt", "entry 200600\nentry 200000\nentry 2fff00\nnot an entry\n");
    const rec::code_map map = rec::make_code_map(sample_trace, dir / "runtime_entries.txt");
    EXPECT_EQ(map.entries, (std::set<u32>{0x200000, 0x200400, 0x200600, 0x2FFF00}));
    EXPECT_EQ(map.edges, sample_trace.edges);
    EXPECT_EQ(map.seen, sample_trace.seen);
    EXPECT_EQ(rec::make_code_map(sample_trace, dir / "missing.txt"), rec::make_code_map(sample_trace));
}

// The tool's road: trace, map, analysis, written map; the written map gives
// the same functions without the run's seen addresses.
TEST(run_trace, map_written_from_a_trace_keeps_its_functions) {
    test_image image;
    // The jump goes through a register, so its targets 0x200020 and 0x200040 join the function
    // only through the trace's edges.
    image.put(0x200000, {nop}).put(0x200001, enc::jmp_indirect(1));
    image.put(0x200020, enc::bsr(0x200020, 0x200100)).put(0x200040, {nop});
    image.put(0x200400, {nop});
    // No function contains this BSR. Being seen, it still makes its target 0x200600 a function,
    // without becoming one itself.
    image.put(0x200500, enc::bsr(0x200500, 0x200600));
    const rec::analysis a = rec::analyse(image.bytes(), rec::make_code_map(sample_trace), true);
    const std::map<u32, std::vector<u32>> functions = {
        {0x200000, {0x200000, 0x200001, 0x200020, 0x200023, 0x200040, 0x200041}},
        {0x200100, {0x200100}},
        {0x200400, {0x200400, 0x200401}},
        {0x200600, {0x200600}},
        {rec::reset_address, {rec::reset_address}},
    };
    EXPECT_EQ(function_table(a), functions);

    temp_folder dir;
    ASSERT_TRUE(rec::write_code_map(a, dir / "qk_map.txt"));
    rec::code_map written;
    ASSERT_TRUE(rec::read_code_map(written, dir / "qk_map.txt"));
    // With no seen addresses to lead to the BSR at 0x200500, 0x200600 has to come from the written
    // map.
    EXPECT_EQ(function_table(rec::analyse(image.bytes(), written, true)), functions);
}

} // namespace
