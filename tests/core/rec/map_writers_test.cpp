// The code map and listing writers, and a written map read back.

#include "core/rec/map_writers.h"
#include "rec_test_support.h"

namespace {

using namespace rec_test;

/// Calls, an interrupt handler, a jump table through a register and a call
/// through one: every kind of line a written map has.
test_image sample_image() {
    // Bytes that are not put read as rsr, which ends each run of code: the nop at 200100 is
    // followed by a return.
    test_image image;
    image.put(0xFFFFF0, enc::jsr(0x200000));
    // The call is 3 bytes long, which is why the jump is put at 200003.
    image.put(0x200000, enc::bsr(0x200000, 0x200100));
    // The target is in a register, so only the map's edge lines lead from here to 200010 and
    // 200020.
    image.put(0x200003, enc::jmp_indirect(1));
    image.put(0x200010, enc::be(0x200010, 0x200000));
    image.put(0x200020, enc::jsr_indirect(2));
    image.put(0x200100, {nop});
    image.put(0x200200, {nop, nop});
    return image;
}

// The irq line names a handler no instruction calls. The edges from 200003 act as jump targets,
// while the one from 200020 is a call and makes 200300 a function.
const char* const sample_map = "irq 2 200200\n"
                               "edge 200003 200010\n"
                               "edge 200003 200020\n"
                               "edge 200003 200005\n" // its own fallthrough
                               "edge 200020 200300\n"
                               "edge 200100 200000\n"; // from a normal instruction

// Entries come from four places: fffff0 itself, the direct calls (200000, 200100), the irq line
// (200200) and the call edge (200300). 200010 and 200020 are only jumped to, so they are no
// entries. The fallthrough edge and the edge from the nop at 200100 are not written.
TEST(map_writers, code_map_lists_entries_then_edges) {
    const rec::analysis a = rec::analyse(sample_image().bytes(), map_from_text(sample_map), true);
    temp_folder dir;
    ASSERT_TRUE(rec::write_code_map(a, dir / "map.txt"));
    EXPECT_EQ(read_text(dir / "map.txt"), std::string(rec::code_map_header) +
                                              "entry 200000\n"
                                              "entry 200100\n"
                                              "entry 200200\n"
                                              "entry 200300\n"
                                              "entry fffff0\n"
                                              "edge 200003 200010\n"
                                              "edge 200003 200020\n"
                                              "edge 200020 200300\n");
}

// The written text differs from sample_map, with the irq line turned into an entry and two edges
// gone, yet it must lead to an equal analysis.
TEST(map_writers, written_map_reads_back_to_the_same_analysis) {
    const test_image image = sample_image();
    const rec::analysis first = rec::analyse(image.bytes(), map_from_text(sample_map), true);
    temp_folder dir;
    ASSERT_TRUE(rec::write_code_map(first, dir / "map.txt"));
    rec::code_map map;
    ASSERT_TRUE(rec::read_code_map(map, dir / "map.txt"));
    const rec::analysis second = rec::analyse(image.bytes(), map, true);
    // The narrower comparisons come first because a failed whole comparison only says false, not
    // which part differs.
    EXPECT_EQ(function_table(second), function_table(first));
    EXPECT_EQ(second.edges, first.edges);
    EXPECT_TRUE(second == first);
}

TEST(map_writers, empty_analysis_writes_the_header) {
    temp_folder dir;
    ASSERT_TRUE(rec::write_code_map(rec::analysis{}, dir / "map.txt"));
    EXPECT_EQ(read_text(dir / "map.txt"), rec::code_map_header);
}

TEST(map_writers, listing_shows_each_function_with_its_instructions) {
    test_image image;
    image.put(0x200000, enc::bsr(0x200000, 0x200100));
    image.put(0x200003, enc::be(0x200003, 0x200000));
    image.put(0x200005, enc::jmp_indirect(1));
    // The entry line is needed because nothing here calls 200000: fffff0 holds just a return. The
    // edge leads back into the same function, so it adds no function, and the jump's line shows no
    // target.
    const rec::analysis a = rec::analyse(image.bytes(), map_from_text("entry 200000\nedge 200005 200003\n"), true);
    temp_folder dir;
    std::string error;
    ASSERT_TRUE(rec::write_listing(a, dir / "listing.txt", &error)) << error;
    EXPECT_EQ(read_text(dir / "listing.txt"), "F 200000\n"
                                              "I 200000 3 call 200100 ; bsr     200100\n"
                                              "I 200003 2 branch 200000 ; be      200000\n"
                                              "I 200005 2 jump ; jmp     [R1]\n"
                                              "F 200100\n"
                                              "I 200100 1 ret ; rsr\n"
                                              "F fffff0\n"
                                              "I fffff0 1 ret ; rsr\n");
}

TEST(map_writers, listing_reports_an_address_that_was_not_decoded) {
    // Filled in by hand to get a function whose address list and decoded instructions disagree.
    rec::analysis a;
    a.instructions[0x200000] = {.address = 0x200000, .length = 1, .opcode = nop, .text = "nop"};
    a.instructions[0x200001] = {.address = 0x200001, .length = 1, .opcode = rsr, .kind = rec::instruction_kind::ret,
                                .text = "rsr"};
    // 200002 has no instruction. The lines for the two addresses ahead of it are already written
    // when the listing fails, so they stay in the file.
    a.functions = {{0x200000, {0x200000, 0x200001, 0x200002}}};
    temp_folder dir;
    std::string error;
    EXPECT_FALSE(rec::write_listing(a, dir / "listing.txt", &error));
    EXPECT_EQ(error, "function 200000 lists 200002, which was not decoded");
    EXPECT_EQ(read_text(dir / "listing.txt"), "F 200000\nI 200000 1 normal ; nop\nI 200001 1 ret ; rsr\n");
}

TEST(map_writers, unwritable_path_is_reported) {
    temp_folder dir;
    std::string error;
    // The folder "no" is never made, so the file can't be created.
    EXPECT_FALSE(rec::write_code_map(rec::analysis{}, dir / "no" / "map.txt", &error));
    EXPECT_NE(error.find("couldn't write"), std::string::npos) << error;
    // Without this, the message from the first writer would satisfy the check on the second.
    error.clear();
    EXPECT_FALSE(rec::write_listing(rec::analysis{}, dir / "no" / "listing.txt", &error));
    EXPECT_NE(error.find("couldn't write"), std::string::npos) << error;
}

} // namespace
