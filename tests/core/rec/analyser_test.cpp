// Function discovery on synthetic images: what the code map's lines start,
// how edges are pruned and followed, and where walks end.

#include <utility>

#include "rec_test_support.h"

namespace {

using namespace rec_test;
using rec::instruction_kind;

// Builds small images and code maps and compares what rec::analyse finds with tables written by
// hand. Each scenario places its bytes, gives the map as text and lists the functions and edges
// expected; one parameterised test runs them all and finishes with check_rules. Bytes that a
// scenario leaves unplaced decode as an instruction that ends a walk, which is why a table often
// lists one more address after a placed NOP or call. Reset is an entry even with an empty map, so
// it stands in every table. Separate tests cover the order of functions, the optional text and an
// empty image.
struct placed {
    u32 address;
    std::vector<u8> bytes;
};

struct scenario {
    const char* name;
    std::vector<placed> code = {};
    std::string map; // code map text, header lines left out
    // From a function's entry to the addresses of its instructions. The whole table is compared,
    // so an extra function fails as well as a missing one. Functions may share instructions: the
    // branch at 0xFFFFFE leads to reset, which is then listed under both entries.
    std::map<u32, std::vector<u32>> functions;
    // Also compared whole, so a scenario that leaves this out demands that no edge survives.
    std::map<u32, std::set<u32>> edges = {}; // after pruning
    // Checked only for the addresses listed. An empty list is a claim too: the edge of a JSR
    // through a register makes an entry and must not show up as an extra target.
    std::map<u32, std::vector<u32>> extra_targets = {};
    // Needed for code that belongs to no function, such as what is reached only from a pc line;
    // the function table can't show it.
    std::vector<u32> decoded = {};
    std::vector<u32> not_decoded = {};
    // Bad instructions are kept in the analysis but in no function's list, so they have to be
    // named here to be checked.
    std::vector<u32> bad = {};
};

// GoogleTest finds this overload through the argument's type and prints the name in place of a
// dump of the object's bytes.
void PrintTo(const scenario& s, std::ostream* out) { *out << s.name; }

// 0xFFFFF0, the last sixteen bytes of the 24-bit address space, so a walk from here soon meets the
// end of its code range.
constexpr u32 reset = rec::reset_address;

// Instruction lengths explain the addresses. JSR to an absolute address takes 6 bytes and BSR 3,
// so reset's code runs 0xFFFFF0, 0xFFFFF6, 0xFFFFF9. A JMP through a register takes 2, so from
// 0x200000 an edge to 0x200002 is its own fallthrough and is pruned, while one to 0x200010 stays.
// In the overlapping case the JMP at 0x200002 is D6 F3 CD CA 00 00: entered at 0x200004 it reads
// CD, a NOP, then CA, an RSR that ends the walk.
const scenario scenarios[] = {
    {.name = "empty_map_gives_reset_and_static_calls",
     .code = {{0xFFFFF0, enc::jsr(0x200000)},
              {0xFFFFF6, enc::bsr(0xFFFFF6, 0xFF8000)},
              {0x200000, enc::bsr(0x200000, 0x200100)},
              {0x200100, {nop}},
              {0x200200, {nop}}}, // nothing calls it
     .map = "",
     .functions = {{0x200000, {0x200000, 0x200003}},
                   {0x200100, {0x200100, 0x200101}},
                   {0xFF8000, {0xFF8000}},
                   {reset, {reset, 0xFFFFF6, 0xFFFFF9}}},
     .not_decoded = {0x200200}},

    {.name = "irq_handler_is_an_entry_whatever_its_level",
     .code = {{0x200400, {nop}}},
     .map = "irq 1f 200400\n",
     .functions = {{0x200400, {0x200400, 0x200401}}, {reset, {reset}}}},

    // Both passes start from the seen addresses, so edges found from them stay.
    {.name = "pc_line_seeds_decoding_but_starts_no_function",
     .code = {{0x200500, enc::bsr(0x200500, 0x200600)}, {0x200503, enc::jmp_indirect(1)}, {0x200600, {nop}}},
     .map = "pc 200500 12\nedge 200503 200700\n",
     .functions = {{0x200600, {0x200600, 0x200601}}, {reset, {reset}}},
     .edges = {{0x200503, {0x200700}}},
     .extra_targets = {{0x200503, {0x200700}}},
     .decoded = {0x200500, 0x200503, 0x200700}},

    {.name = "edge_from_undecoded_source_disappears",
     .map = "edge 200700 200800\n",
     .functions = {{reset, {reset}}},
     .not_decoded = {0x200700, 0x200800}},

    // The first pass follows the edge and finds a call there; the target stays
    // an entry although the second pass no longer reaches the caller.
    {.name = "edge_from_normal_source_disappears",
     .code = {{0x200000, {nop}}, {0x200900, enc::bsr(0x200900, 0x200A00)}},
     .map = "entry 200000\nedge 200000 200900\n",
     .functions = {{0x200000, {0x200000, 0x200001}}, {0x200A00, {0x200A00}}, {reset, {reset}}},
     .not_decoded = {0x200900}},

    {.name = "edge_to_own_fallthrough_disappears",
     .code = {{0x200000, enc::jmp_indirect(1)}, {0x200010, {nop}}},
     .map = "entry 200000\nedge 200000 200002\nedge 200000 200010\n",
     .functions = {{0x200000, {0x200000, 0x200010, 0x200011}}, {reset, {reset}}},
     .edges = {{0x200000, {0x200010}}},
     .extra_targets = {{0x200000, {0x200010}}},
     .not_decoded = {0x200002}},

    {.name = "jmp_through_register_floods_its_edges",
     .code = {{0x200000, {nop}}, {0x200001, enc::jmp_indirect(1)}, {0x200020, {nop}}, {0x200040, {nop}}},
     .map = "entry 200000\nedge 200001 200040\nedge 200001 200020\n",
     .functions = {{0x200000, {0x200000, 0x200001, 0x200020, 0x200021, 0x200040, 0x200041}}, {reset, {reset}}},
     .edges = {{0x200001, {0x200020, 0x200040}}},
     .extra_targets = {{0x200001, {0x200020, 0x200040}}}},

    {.name = "jsr_through_register_makes_its_edge_an_entry",
     .code = {{0x200000, enc::jsr_indirect(1)}, {0x200030, {nop}}},
     .map = "entry 200000\nedge 200000 200030\n",
     .functions = {{0x200000, {0x200000, 0x200002}}, {0x200030, {0x200030, 0x200031}}, {reset, {reset}}},
     .edges = {{0x200000, {0x200030}}},
     .extra_targets = {{0x200000, {}}}},

    {.name = "walks_stop_at_the_ends_of_the_code_ranges",
     .code = {{0x2FFFFC, {nop, nop}},
              {0x2FFFFE, enc::be(0x2FFFFE, 0x2FFFFC)},
              {0x300000, {nop}},
              {0x200000, enc::br(0x200000, 0x1FFFF0)},
              {0x1FFFF0, {nop}},
              {0xFFFFFE, enc::be(0xFFFFFE, 0xFFFFF0)},
              {0x000000, {nop}}},
     .map = "entry 2ffffc\nentry 200000\nentry fffffe\n",
     .functions = {{0x200000, {0x200000}},
                   {0x2FFFFC, {0x2FFFFC, 0x2FFFFD, 0x2FFFFE}},
                   {reset, {reset}},
                   {0xFFFFFE, {0xFFFFFE, reset}}},
     .not_decoded = {0x300000, 0x1FFFF0, 0x000000}},

    // The branch lands on the fourth byte of the JMP, which decodes as NOP.
    {.name = "overlapping_decodes_are_separate_instructions",
     .code = {{0x200000, enc::be(0x200000, 0x200004)}, {0x200002, enc::jmp(0x0000CACD)}},
     .map = "entry 200000\n",
     .functions = {{0x200000, {0x200000, 0x200002, 0x200004, 0x200005}}, {reset, {reset}}},
     .decoded = {0x200002, 0x200004}},

    {.name = "bad_instructions_end_walks_and_start_nothing",
     .code = {{0x200000, {nop, unknown}},
              {0x200100, {0xD8, 0xF5}}, // inc.b with a reserved mode: "!ERRAM5"
              {0x200200, enc::be(0x200200, 0x200210)},
              {0x200210, {unknown}},
              {0x200300, enc::jsr(0x200400)},
              {0x200400, {0x5C, 0x01}}}, // an undefined sub-opcode: "$5C"
     .map = "entry 200000\nentry 200100\nentry 200200\nentry 200300\nedge 200001 200500\n",
     .functions = {{0x200000, {0x200000}},
                   {0x200200, {0x200200, 0x200202}},
                   {0x200300, {0x200300, 0x200306}},
                   {reset, {reset}}},
     .edges = {{0x200001, {0x200500}}},
     .not_decoded = {0x200002, 0x200101, 0x200500},
     .bad = {0x200001, 0x200100, 0x200210, 0x200400}},

    {.name = "addresses_outside_the_code_ranges_are_never_decoded",
     .code = {{0x200000, enc::jmp_indirect(2)}, {0x100000, {nop}}},
     .map = "entry 100000\nentry 400000\npc 300000 1\npc 3ffff0 1\n"
            "edge 200000 100000\nedge 200000 400000\nedge 100000 200000\nentry 200000\n",
     .functions = {{0x200000, {0x200000}}, {reset, {reset}}},
     .edges = {{0x200000, {0x100000, 0x400000}}},
     .extra_targets = {{0x200000, {0x100000, 0x400000}}},
     .not_decoded = {0x100000, 0x300000, 0x3FFFF0, 0x400000}},

    // Only 24 address lines: a map address above them names the place below.
    {.name = "map_addresses_keep_24_bits",
     .code = {{0x2000F0, enc::jmp_indirect(2)}, {0x200100, {nop}}},
     .map = "entry 12000f0\nedge 2000f0 1200100\n",
     .functions = {{0x2000F0, {0x2000F0, 0x200100, 0x200101}}, {reset, {reset}}},
     .edges = {{0x2000F0, {0x200100}}},
     .extra_targets = {{0x2000F0, {0x200100}}}},
};

class analyser_scenario : public testing::TestWithParam<scenario> {};

TEST_P(analyser_scenario, finds_functions_edges_and_instructions) {
    const scenario& s = GetParam();
    test_image image;
    for (const placed& p : s.code) image.put(p.address, p.bytes);
    const rec::analysis a = rec::analyse(image.bytes(), map_from_text(s.map), true);

    EXPECT_EQ(function_table(a), s.functions);
    // The source decides whether an edge stays: one from a NOP or from an address never decoded
    // goes, one from an indirect jump stays even when its target lies outside the code ranges. An
    // edge from a bad instruction stays too but isn't followed, as 0x200001 to 0x200500 shows.
    EXPECT_EQ(a.edges, s.edges);
    for (const auto& [address, extra] : s.extra_targets) {
        // ASSERT rather than EXPECT, because at() throws when the address is absent and would hide
        // which one it was.
        ASSERT_TRUE(a.instructions.contains(address)) << std::hex << address;
        EXPECT_EQ(a.instructions.at(address).extra_targets, extra) << std::hex << address;
    }
    for (const u32 address : s.decoded) EXPECT_TRUE(a.instructions.contains(address)) << std::hex << address;
    for (const u32 address : s.not_decoded) EXPECT_FALSE(a.instructions.contains(address)) << std::hex << address;
    for (const u32 address : s.bad) {
        ASSERT_TRUE(a.instructions.contains(address)) << std::hex << address;
        const rec::instruction& ins = a.instructions.at(address);
        EXPECT_EQ(ins.kind, instruction_kind::bad) << ins.text;
        // With no targets and no fallthrough, a bad instruction leads nowhere, so 0x200002 after
        // the one at 0x200001 stays undecoded.
        EXPECT_TRUE(ins.static_targets.empty());
    }
    // The general rules must hold for each scenario, beyond the addresses that its tables name.
    check_rules(a);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// a new scenario's name must keep to that.
INSTANTIATE_TEST_SUITE_P(rec, analyser_scenario, testing::ValuesIn(scenarios),
                         [](const testing::TestParamInfo<scenario>& info) { return std::string(info.param.name); });

TEST(analyser, functions_come_in_ascending_entry_order) {
    test_image image;
    // 0x200050 becomes known only once the code at 0x200100 is decoded, so the order of discovery
    // differs from the ascending order expected. Reset, though always an entry, comes last as the
    // highest address.
    image.put(0x200000, enc::bsr(0x200000, 0x200100)).put(0x200100, enc::bsr(0x200100, 0x200050));
    const rec::analysis a = rec::analyse(image.bytes(), map_from_text("entry 200000\n"), true);
    std::vector<u32> entries;
    for (const rec::function& f : a.functions) entries.push_back(f.entry);
    EXPECT_EQ(entries, (std::vector<u32>{0x200000, 0x200050, 0x200100, reset}));
}

TEST(analyser, without_text_keeps_everything_else) {
    test_image image;
    // The edge is the only way to the JSR at 0x200010, so the two results compared include an
    // indirect jump, a followed edge and a called function.
    image.put(0x200000, enc::jmp_indirect(1)).put(0x200010, enc::jsr(0x200100));
    const rec::code_map map = map_from_text("entry 200000\nedge 200000 200010\n");
    rec::analysis with = rec::analyse(image.bytes(), map, true);
    const rec::analysis without = rec::analyse(image.bytes(), map, false);
    EXPECT_EQ(with.instructions.at(0x200000).text, "jmp     [R1]");
    for (const auto& [address, ins] : without.instructions) EXPECT_EQ(ins.text, "") << std::hex << address;
    // Once the text is cleared, the whole analyses must be equal, so any other difference made by
    // the flag fails. This is why `with` is not const.
    for (auto& [address, ins] : with.instructions) ins.text.clear();
    EXPECT_EQ(with, without);
}

// The host pads the image to 32 MiB; anything shorter reads as zeros (HALT).
TEST(analyser, short_image_reads_zeros_past_its_end) {
    // HALT counts as a normal one-byte instruction and does not end a walk. From 0xFFFFF0 the walk
    // therefore takes in all sixteen addresses up to 0xFFFFFF and stops at the end of the range
    // instead of wrapping to 0.
    const rec::analysis a = rec::analyse({}, rec::code_map{}, true);
    std::vector<u32> all;
    for (u32 address = reset; address <= 0xFFFFFF; ++address) all.push_back(address);
    EXPECT_EQ(function_table(a), (std::map<u32, std::vector<u32>>{{reset, all}}));
    EXPECT_EQ(a.instructions.at(reset).text, "halt");
}

} // namespace
