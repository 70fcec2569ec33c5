// Reading the code map: which lines count, and files that can't be read.

#include <cstdlib>

#include "core/rec/map_writers.h"
#include "rec_test_support.h"

namespace {

using namespace rec_test;

// Map text goes in, and the rec::code_map read from it is compared as a whole, so a row fails on
// an extra address as well as on a missing one. The rows feed one parameterised test. The tests
// after it call rec::read_code_map on paths, for what a single text can't show: adding to a filled
// map, refusing a path, and the shipped file.
struct map_case {
    // Becomes part of the gtest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    rec::code_map expected;
};

// In the long-line row, # and 254 x fill a 255-byte piece, so "entry 2007ab" starts the next one
// and counts. With 253 x the piece also takes the "e", and the "ntry 2007cd" left over is no
// entry.
const map_case map_cases[] = {
    {"header_only", rec::code_map_header, {}},
    {"pc_line", "pc 200000 17\n", {.seen = {0x200000}}},
    {"pc_line_needs_its_count", "pc 200000\npc 200010 x\n", {}},
    {"edge_lines_gather_by_source", "edge 200010 200100\nedge 200010 2000a0\nedge 200010 200100\n",
     {.edges = {{0x200010, {0x2000A0, 0x200100}}}}},
    {"edge_line_needs_both_addresses", "edge 200010\nedge 200010 zz\n", {}},
    {"irq_line_takes_the_handler", "irq 3 200400\nirq ffffffff F80100\n", {.entries = {0x200400, 0xF80100}}},
    {"irq_line_needs_both_numbers", "irq 200400\n", {}},
    {"entry_lines", "entry 200500\nentry 2005AB\nentry 2005ab\n", {.entries = {0x200500, 0x2005AB}}},
    {"other_lines_are_ignored", "#entry 200000\n\n   \nentry\nentry zz\nentries\nbogus 1 2\nPC 200000 1\n", {}},
    {"line_ends_and_last_line", "entry 200000\r\npc 200010 5\r\nentry 200020", {.entries = {0x200000, 0x200020},
                                                                            .seen = {0x200010}}},
    // Lines are read in pieces of 255 bytes: the rest of a long comment is a line of its own.
    {"long_line_reads_as_pieces", "#" + std::string(254, 'x') + "entry 2007ab\n#" + std::string(253, 'x') + "entry 2007cd\n",
     {.entries = {0x2007AB}}},
    // Only 24 address lines: every address is taken AND 0xFFFFFF.
    {"addresses_keep_24_bits", "edge 2000f0 1200100\nentry ff200500\nirq 1 1f80100\npc 3200300 2\n",
     {.entries = {0x200500, 0xF80100}, .edges = {{0x2000F0, {0x200100}}}, .seen = {0x200300}}},
    {"mixed", std::string(rec::code_map_header) + "entry 200000\nirq 1 200100\nedge 200000 200200\npc 200300 1\n",
     {.entries = {0x200000, 0x200100}, .edges = {{0x200000, {0x200200}}}, .seen = {0x200300}}},
};

// gtest finds this by argument lookup, so it must stay in map_case's namespace; failures then show
// the row's name.
void PrintTo(const map_case& c, std::ostream* out) { *out << c.name; }

class map_reader : public testing::TestWithParam<map_case> {};

TEST_P(map_reader, reads_lines) { EXPECT_EQ(map_from_text(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(rec, map_reader, testing::ValuesIn(map_cases),
                         [](const testing::TestParamInfo<map_case>& info) { return std::string(info.param.name); });

// Both files give 200000 as an edge source, so the second read must merge its target into the
// first's set, not replace it.
TEST(code_map, reading_adds_to_what_the_map_holds) {
    temp_folder dir;
    write_text(dir / "a.txt", "entry 200000\nedge 200000 200100\n");
    write_text(dir / "b.txt", "entry 200010\nedge 200000 200110\n");
    rec::code_map map;
    ASSERT_TRUE(rec::read_code_map(map, dir / "a.txt"));
    ASSERT_TRUE(rec::read_code_map(map, dir / "b.txt"));
    EXPECT_EQ(map, (rec::code_map{.entries = {0x200000, 0x200010}, .edges = {{0x200000, {0x200100, 0x200110}}}}));
}

TEST(code_map, unreadable_file_is_refused_and_changes_nothing) {
    temp_folder dir;
    // Starts with an entry, so that a reader which cleared the map before failing would be caught.
    rec::code_map map{.entries = {0x200000}};
    const rec::code_map before = map;
    EXPECT_FALSE(rec::read_code_map(map, dir / "missing.txt"));
    // A folder: on POSIX systems opening one for reading can succeed, and only the read fails.
    EXPECT_FALSE(rec::read_code_map(map, dir / "."));
    EXPECT_FALSE(rec::read_code_map(map, ""));
    EXPECT_EQ(map, before);
}

// The shipped map holds no data yet: the reset function and what it calls are
// varediiled, everything else is interpreted.
TEST(code_map, shipped_map_is_valid_and_empty) {
    const char* data = std::getenv("QK_TEST_DATA");
    ASSERT_NE(data, nullptr);
    // Two levels up: x/tests/data leads to x/assets/qk_map.txt. A trailing slash in the variable
    // would use up one of the two steps.
    const fs::path path = fs::path(data).parent_path().parent_path() / "assets" / "qk_map.txt";
    rec::code_map map;
    ASSERT_TRUE(rec::read_code_map(map, path)) << path;
    EXPECT_EQ(map, rec::code_map{});
    // Stricter than the check before it: ignored lines would still read as an empty map, but
    // change the text.
    EXPECT_EQ(read_text(path), rec::code_map_header);
}

} // namespace
