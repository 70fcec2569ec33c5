// Shifts and rotates: counts in both directions, counts beyond the operand
// width, the count -128, and the flags of each case.

#include "core/v60/alu_fixture.h"

using namespace v60asm;

namespace {
/// `op #n, R5` with R5 = d. Flags in {cy, ov, s, z}.
struct shift_case {
    const char* name;
    u8 opcode;
    // Has to agree with the suffix of the opcode: the _b rows use 0, the _h rows 1 and the _w rows
    // 2.
    int size;  // 0 byte, 1 halfword, 2 word
    // Goes into the instruction as a single byte, so a row can only hold -128 to 127. Positive
    // counts move bits left, negative ones right.
    s32 n;
    u32 d;
    // Flags that must change are often preset to the opposite value, so that an instruction that
    // fails to write one is caught. SHL.B 1 of 0x81 starts with CY clear and the rest set, and
    // expects exactly the reverse. For ROTC, CY is also an input to the result.
    v60_flags in;
    u32 r;
    v60_flags out;
};

// Two rules explain the less obvious rows. SHA sets OV when the bits that leave on the left are
// not all alike: 0xC0 by 2 loses 1 and 1, so OV stays clear, while 0x40 by 2 loses 0 and 1 and
// sets it. 0x40 by 1 loses only a 0, so OV is clear although the sign changes. ROTC turns the
// operand and CY as one ring, 9 bits for a byte and 33 for a word, so those counts restore both;
// plain ROT repeats after 8 or 32.
const shift_case shift_cases[] = {
    // SHL: OV always clear; a right shift always clears S.
    {"SHL.B 1 of 0x81", op::shl_b, 0, 1, 0x81, {0, 1, 1, 1}, 0x02, {1, 0, 0, 0}},
    {"SHL.B -1 of 0x81", op::shl_b, 0, -1, 0x81, {0, 1, 1, 1}, 0x40, {1, 0, 0, 0}},
    {"SHL.B 0 clears CY", op::shl_b, 0, 0, 0x80, {1, 1, 0, 1}, 0x80, {0, 0, 1, 0}},
    {"SHL.B 9 shifts everything out", op::shl_b, 0, 9, 0xFF, {1, 0, 0, 0}, 0x00, {0, 0, 0, 1}},
    {"SHL.B 40 counts as 8", op::shl_b, 0, 40, 0x01, {0, 0, 0, 0}, 0x00, {1, 0, 0, 1}},
    {"SHL.B -128 shifts by 0 with CY from bit 31", op::shl_b, 0, -128, 0x80, {1, 0, 1, 1}, 0x80, {0, 0, 0, 0}},
    {"SHL.H 16 clears with CY = bit 0", op::shl_h, 1, 16, 0x8001, {0, 0, 0, 0}, 0x0000, {1, 0, 0, 1}},
    {"SHL.H -17", op::shl_h, 1, -17, 0x8000, {1, 0, 1, 0}, 0x0000, {0, 0, 0, 1}},
    {"SHL.W 32 leaves the word, CY = bit 0", op::shl_w, 2, 32, 0x12345679, {0, 0, 0, 1}, 0x12345679, {1, 0, 0, 0}},
    {"SHL.W -32 leaves the word, CY = bit 31, S clear", op::shl_w, 2, -32, 0x80000001, {0, 0, 1, 0}, 0x80000001,
     {1, 0, 0, 0}},
    {"SHL.W 4", op::shl_w, 2, 4, 0xF0000001, {0, 0, 0, 0}, 0x00000010, {1, 0, 0, 0}},
    {"SHL.W 1 into the sign", op::shl_w, 2, 1, 0x40000000, {1, 0, 0, 0}, 0x80000000, {0, 0, 1, 0}},
    {"SHL.W -4 to zero", op::shl_w, 2, -4, 0x0000000F, {0, 0, 0, 0}, 0x00000000, {1, 0, 0, 1}},
    {"SHL.W 33: result by 1, CY from the 64-bit shift", op::shl_w, 2, 33, 0x80000003, {1, 0, 0, 0}, 0x00000006,
     {0, 0, 0, 0}},
    {"SHL.W -33: result by 1, CY from the 64-bit shift", op::shl_w, 2, -33, 0x80000001, {1, 0, 0, 0}, 0x40000000,
     {0, 0, 0, 0}},

    // SHA: OV only for left shifts, from the bits that leave.
    {"SHA.B 1 of 0x40 into the sign", op::sha_b, 0, 1, 0x40, {0, 1, 0, 1}, 0x80, {0, 0, 1, 0}},
    {"SHA.B 1 of 0x80", op::sha_b, 0, 1, 0x80, {0, 0, 0, 0}, 0x00, {1, 0, 0, 1}},
    {"SHA.B 2 of 0xC0", op::sha_b, 0, 2, 0xC0, {0, 1, 0, 0}, 0x00, {1, 0, 0, 1}},
    {"SHA.B 2 of 0x40 loses a bit", op::sha_b, 0, 2, 0x40, {0, 0, 0, 0}, 0x00, {1, 1, 0, 1}},
    {"SHA.B 8 of 0x01", op::sha_b, 0, 8, 0x01, {0, 0, 0, 0}, 0x00, {1, 1, 0, 1}},
    {"SHA.B -1 of 0x81", op::sha_b, 0, -1, 0x81, {0, 1, 0, 1}, 0xC0, {1, 0, 1, 0}},
    {"SHA.B -128 leaves the byte", op::sha_b, 0, -128, 0x85, {1, 1, 0, 1}, 0x85, {0, 0, 1, 0}},
    {"SHA.B 0", op::sha_b, 0, 0, 0x00, {1, 1, 1, 0}, 0x00, {0, 0, 0, 1}},
    {"SHA.H -15 of the sign", op::sha_h, 1, -15, 0x8000, {1, 0, 0, 0}, 0xFFFF, {0, 0, 1, 0}},
    {"SHA.H -16 of a positive value", op::sha_h, 1, -16, 0x4000, {1, 0, 0, 0}, 0x0000, {0, 0, 0, 1}},
    {"SHA.W -40 of a negative word", op::sha_w, 2, -40, 0x80000000, {1, 0, 0, 0}, 0xFFFFFFFF, {0, 0, 1, 0}},
    {"SHA.W -4", op::sha_w, 2, -4, 0x80000018, {0, 0, 0, 0}, 0xF8000001, {1, 0, 1, 0}},
    {"SHA.W 31 of all ones", op::sha_w, 2, 31, 0xFFFFFFFF, {0, 1, 0, 0}, 0x80000000, {1, 0, 1, 0}},
    {"SHA.W 32 of the sign", op::sha_w, 2, 32, 0x80000000, {0, 0, 0, 0}, 0x00000000, {0, 1, 0, 1}},

    // ROT: OV always clear.
    {"ROT.B 1 of 0x80", op::rot_b, 0, 1, 0x80, {0, 1, 1, 0}, 0x01, {1, 0, 0, 0}},
    {"ROT.B -1 of 0x01", op::rot_b, 0, -1, 0x01, {0, 1, 0, 0}, 0x80, {1, 0, 1, 0}},
    {"ROT.B 0 clears CY", op::rot_b, 0, 0, 0x80, {1, 0, 0, 0}, 0x80, {0, 0, 1, 0}},
    {"ROT.B 9 is 1", op::rot_b, 0, 9, 0x81, {0, 0, 0, 0}, 0x03, {1, 0, 0, 0}},
    {"ROT.B -128 of 0x80: CY from the sign", op::rot_b, 0, -128, 0x80, {0, 0, 0, 0}, 0x80, {1, 0, 1, 0}},
    {"ROT.B -128 of 0x01", op::rot_b, 0, -128, 0x01, {1, 0, 0, 0}, 0x01, {0, 0, 0, 0}},
    {"ROT.H 4", op::rot_h, 1, 4, 0x1234, {0, 0, 0, 0}, 0x2341, {1, 0, 0, 0}},
    {"ROT.W -8", op::rot_w, 2, -8, 0x12345678, {1, 0, 0, 0}, 0x78123456, {0, 0, 0, 0}},
    {"ROT.W 36 is 4", op::rot_w, 2, 36, 0x80000001, {1, 0, 0, 0}, 0x00000018, {0, 0, 0, 0}},
    {"ROT.W 1 of zero", op::rot_w, 2, 1, 0, {0, 1, 0, 0}, 0, {0, 0, 0, 1}},

    // ROTC: through CY, OV always clear.
    {"ROTC.B 1 of 0x80, CY clear", op::rotc_b, 0, 1, 0x80, {0, 0, 0, 0}, 0x00, {1, 0, 0, 1}},
    {"ROTC.B 1 of 0, CY set", op::rotc_b, 0, 1, 0x00, {1, 0, 0, 0}, 0x01, {0, 0, 0, 0}},
    {"ROTC.B 0 clears CY", op::rotc_b, 0, 0, 0x80, {1, 1, 0, 0}, 0x80, {0, 0, 1, 0}},
    {"ROTC.B -1 of 1, CY clear", op::rotc_b, 0, -1, 0x01, {0, 0, 0, 0}, 0x00, {1, 0, 0, 1}},
    {"ROTC.B -1 of 0, CY set", op::rotc_b, 0, -1, 0x00, {1, 0, 0, 0}, 0x80, {0, 0, 1, 0}},
    {"ROTC.B 9 is a whole turn", op::rotc_b, 0, 9, 0x5A, {0, 1, 0, 0}, 0x5A, {0, 0, 0, 0}},
    {"ROTC.B -128 keeps CY", op::rotc_b, 0, -128, 0x81, {1, 1, 0, 0}, 0x81, {1, 0, 1, 0}},
    {"ROTC.B -128 keeps CY clear", op::rotc_b, 0, -128, 0x00, {0, 0, 0, 0}, 0x00, {0, 0, 0, 1}},
    {"ROTC.H -2", op::rotc_h, 1, -2, 0x0003, {0, 0, 0, 0}, 0x8000, {1, 0, 1, 0}},
    {"ROTC.W 2", op::rotc_w, 2, 2, 0xC0000000, {0, 0, 0, 0}, 0x00000001, {1, 0, 0, 0}},
    {"ROTC.W 33 is a whole turn", op::rotc_w, 2, 33, 0x89ABCDEF, {1, 0, 0, 0}, 0x89ABCDEF, {1, 0, 1, 0}},
};
} // namespace

TEST_F(V60AluFixture, ShiftsAndRotates) {
    // The cast wraps negative counts modulo 2^32, which keeps their low byte: -17 becomes
    // 0xFFFFFFEF, and 0xEF is the count byte.
    for (const shift_case& c : shift_cases)
        check(c.name, c.opcode, c.size, imm8(static_cast<u32>(c.n)), c.d, c.in, c.r, c.out);
}

// The table above uses immediate counts on R5; here the count comes from a register and the
// operand lies in memory.
TEST_F(V60Test, ShiftCountsComeFromARegisterByteAndShiftMemory) {
    // SHL.H R2, [R1+2]: the count is R2's low byte (0xFF = -1); the halfword
    // in memory is shifted and its neighbours stay.
    prog.f1(op::shl_h, 2, disp8(1, 2));
    cpu.m_reg[1] = 0x6000;
    // The upper 24 bits are filled with other digits so that a count taken from more than the low
    // byte would give a different shift.
    cpu.m_reg[2] = 0x123456FF;
    // Both words are filled before the operand is poked; in the other order the fill would
    // overwrite 0x8003.
    bus.poke32(0x6000, 0xEEEEEEEE);
    bus.poke32(0x6004, 0xEEEEEEEE);
    bus.poke16(0x6002, 0x8003);
    // One byte each for the opcode, the second byte, the addressing mode and the displacement.
    EXPECT_EQ(run_one(), 4u);
    // 0x8003 shifted right by one is 0x4001, and the 1 that leaves bit 0 becomes CY.
    EXPECT_EQ(bus.peek16(0x6002), 0x4001);
    EXPECT_EQ(bus.peek16(0x6000), 0xEEEE);
    EXPECT_EQ(bus.peek32(0x6004), 0xEEEEEEEEu);
    EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 0, 0}));

    // ROT.W #-1, [0x6010] through a direct address.
    prog = program(code);
    prog.f2(op::rot_w, imm8(0xFF), direct(0x6010));
    bus.poke32(0x6010, 0x00000003);
    // Opcode and second byte, two bytes for the immediate, five for the direct address.
    EXPECT_EQ(run_one(), 9u);
    // Bit 0 of 3 wraps round to bit 31 and is copied to CY; bit 1 moves down to bit 0. The new top
    // bit sets S.
    EXPECT_EQ(bus.peek32(0x6010), 0x80000001u);
    EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 1, 0}));
}
