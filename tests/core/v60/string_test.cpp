// Character strings on bytes and halfwords (groups 58 and 5A): compare, move,
// search and skip, with the addresses left in R28 and R27.

#include <cstdio>
#include <vector>

#include "core/v60/string_access_log.h"

using namespace v60asm;

namespace {
// The two strings lie 0x1000 bytes apart, so the short strings used here cannot run into each
// other unless a test overlaps them on purpose.
constexpr u32 a1 = 0x6000;
constexpr u32 a2 = 0x7000;

// Bytes are given in memory order, so a halfword is listed low byte first: {0x34, 0x12} is the
// element 0x1234.
void put_bytes(test_bus& bus, u32 address, const std::vector<u8>& bytes) { bus.load(address, bytes); }

// Callers often ask for a few bytes more than the instruction should write, so that an overrun
// shows up as a changed guard byte.
std::vector<u8> bytes_at(const test_bus& bus, u32 address, u32 n) {
    std::vector<u8> v;
    for (u32 i = 0; i < n; ++i) v.push_back(bus.peek8(address + i));
    return v;
}
} // namespace

// Elements are compared in pairs until they differ, the shorter string ends or, for the stop
// variant, the stop element is met. If no pair differs and no stop is found, the lengths decide
// the result.
TEST_F(V60Test, CompareStringsStopsAtTheFirstDifference) {
    struct case_ {
        const char* name;
        u8 group, subop;
        std::vector<u8> s1;
        // Counts are in elements, not bytes: the halfword rows list four bytes for a count of 2.
        u32 n1;
        std::vector<u8> s2;
        u32 n2;
        // Stop element for CMPCS, of which only the element's width counts: 0xFFFFAA00 matches the
        // halfword 0xAA00.
        u32 r26;
        // One value serves both strings because they advance together. It names the element where
        // the comparison stopped, so a difference in halfword 1 gives 2.
        u32 end;  // R28 - A1 and R27 - A2, in bytes
        // S means string 1 is above or longer, Z that the strings are equal in content and length.
        // CMPCS also clears CY when it meets the stop element and sets it otherwise; a stop leaves
        // Z clear although everything so far was equal.
        v60_flags flags;
    };
    const case_ cases[] = {
        {"third byte differs, string 2 above", op::group_58, sub::cmpc, {0x41, 0x42, 0x43}, 3, {0x41, 0x42, 0x44}, 3,
         0, 2, {0, 1, 0, 0}},
        {"second byte differs, string 2 below", op::group_58, sub::cmpc, {0x41, 0x43}, 2, {0x41, 0x42}, 2, 0, 1,
         {0, 1, 1, 0}},
        {"string 1 shorter", op::group_58, sub::cmpc, {0x41, 0x42}, 2, {0x41, 0x42, 0x43}, 3, 0, 2, {0, 1, 0, 0}},
        {"string 2 shorter", op::group_58, sub::cmpc, {0x41, 0x42, 0x43}, 3, {0x41, 0x42}, 2, 0, 2, {0, 1, 1, 0}},
        {"equal", op::group_58, sub::cmpc, {0x41, 0x42, 0x43}, 3, {0x41, 0x42, 0x43}, 3, 0, 3, {0, 1, 0, 1}},
        {"both empty", op::group_58, sub::cmpc, {}, 0, {}, 0, 0, 0, {0, 1, 0, 1}},
        {"bytes compare unsigned", op::group_58, sub::cmpc, {0x01}, 1, {0x80}, 1, 0, 0, {0, 1, 0, 0}},
        {"stop byte found", op::group_58, sub::cmpcs, {0x41, 0x00, 0x43}, 3, {0x41, 0x00, 0x44}, 3, 0, 1,
         {0, 1, 0, 0}},
        {"stop variant runs out", op::group_58, sub::cmpcs, {0x41, 0x42}, 2, {0x41, 0x42}, 2, 0, 2, {1, 1, 0, 1}},
        {"stop variant, difference first", op::group_58, sub::cmpcs, {0x41, 0x00}, 2, {0x40, 0x00}, 2, 0, 0,
         {1, 1, 1, 0}},
        {"stop element before the end", op::group_58, sub::cmpcs, {0x41, 0x42}, 2, {0x41, 0x42}, 2, 0x42,
         1, {0, 1, 0, 0}},
        {"halfwords", op::group_5a, sub::cmpc, {0x34, 0x12, 0x78, 0x56}, 2, {0x34, 0x12, 0x79, 0x56}, 2, 0, 2,
         {0, 1, 0, 0}},
        {"halfwords unsigned", op::group_5a, sub::cmpc, {0x00, 0x80}, 1, {0x01, 0x00}, 1, 0, 0, {0, 1, 1, 0}},
        {"halfword stop element", op::group_5a, sub::cmpcs, {0x34, 0x12, 0x00, 0xAA}, 2, {0x34, 0x12, 0x00, 0xAA},
         2, 0xFFFFAA00, 2, {0, 1, 0, 0}},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub_strings(c.group, c.subop, direct(a1), count(c.n1), direct(a2), count(c.n2));
        put_bytes(bus, a1, c.s1);
        put_bytes(bus, a2, c.s2);
        cpu.m_reg[26] = c.r26;
        // OV is set beforehand and expected in every row, which shows that the comparison leaves
        // it alone. S starts set, so rows that expect it clear prove that it is written.
        set_flags(cpu, {0, 1, 1, 0});
        // Group byte and second byte, then five bytes for each direct address and one for each
        // count.
        EXPECT_EQ(run_one(), 14u) << c.name;
        EXPECT_EQ(cpu.m_reg[28], a1 + c.end) << c.name;
        EXPECT_EQ(cpu.m_reg[27], a2 + c.end) << c.name;
        EXPECT_EQ(flags_of(cpu), c.flags) << c.name;
    }
}

TEST_F(V60Test, CompareWithFillPadsTheShorterStringInMemory) {
    // String 1 is two bytes of four: two spaces are written after it, and
    // only two elements are compared (equal), so the longer string 2 wins.
    prog.sub_strings(op::group_58, sub::cmpcf, direct(a1), count(2), direct(a2), count(4));
    put_bytes(bus, a1, {0x41, 0x42, 0x55, 0x55, 0x55});
    put_bytes(bus, a2, {0x41, 0x42, 0x43, 0x44, 0x55});
    // Only the low byte, 0x20, is the fill for byte strings. The halfword case below reuses this
    // register with the fill 0x5620.
    cpu.m_reg[26] = 0x12345620;
    EXPECT_EQ(run_one(), 14u);
    // The fifth byte lies beyond the count of four and must keep its 0x55.
    EXPECT_EQ(bytes_at(bus, a1, 5), (std::vector<u8>{0x41, 0x42, 0x20, 0x20, 0x55}));
    EXPECT_EQ(bytes_at(bus, a2, 5), (std::vector<u8>{0x41, 0x42, 0x43, 0x44, 0x55}));
    // The address stops where the comparison ended, after two elements, not after the padding that
    // was written.
    EXPECT_EQ(cpu.m_reg[28], a1 + 2);
    EXPECT_EQ(cpu.m_reg[27], a2 + 2);
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 0, 0}));

    // The other way round, halfwords: string 2 is padded.
    prog = program(code);
    prog.sub_strings(op::group_5a, sub::cmpcf, direct(a1), count(3), direct(a2), count(1));
    put_bytes(bus, a1, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00});
    put_bytes(bus, a2, {0x01, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55});
    EXPECT_EQ(run_one(), 14u);
    // Two halfwords of 0x5620 are added, low byte first, to bring string 2 from one element to
    // three. The last 0x55 is outside the string.
    EXPECT_EQ(bytes_at(bus, a2, 7), (std::vector<u8>{0x01, 0x00, 0x20, 0x56, 0x20, 0x56, 0x55}));
    EXPECT_EQ(cpu.m_reg[28], a1 + 2);
    EXPECT_EQ(cpu.m_reg[27], a2 + 2);
    // The one compared pair is equal, so the longer string 1 counts as above and S is set.
    EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 1, 0}));
}

TEST_F(V60Test, StringOperandsTakeTheirModeBitsFromTheSecondByte) {
    // Operand 1 [R1] (m = 0), operand 2 [R2+] (m = 1, steps by one element),
    // counts from registers R5 and R6.
    prog.sub_strings(op::group_5a, sub::movcu, ind(1), count_reg(5), inc(2), count_reg(6));
    cpu.m_reg[1] = a1;
    cpu.m_reg[2] = a2;
    cpu.m_reg[5] = 2;
    // Read as unsigned, this is far more than 2, so the first count limits the copy to two
    // halfwords. Read as signed it would be negative and could not give the four copied bytes
    // expected below.
    cpu.m_reg[6] = 0x80000000;
    put_bytes(bus, a1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // Two instruction bytes, then one byte for each address and each count.
    EXPECT_EQ(run_one(), 6u);
    // The increment is one halfword, whatever the number of elements copied; the final destination
    // address is reported in R27 instead.
    EXPECT_EQ(cpu.m_reg[2], a2 + 2);
    EXPECT_EQ(bytes_at(bus, a2, 6), (std::vector<u8>{0x11, 0x22, 0x33, 0x44, 0, 0}));
    EXPECT_EQ(cpu.m_reg[28], a1 + 4);
    EXPECT_EQ(cpu.m_reg[27], a2 + 4);
}

TEST_F(V60Test, MoveStrings) {
    struct case_ {
        const char* name;
        u8 group, subop;
        // R26 is the fill element for the MOVCF forms and the stop element for MOVCS.
        u32 n1, n2, r26;
        std::vector<u8> destination;  // the first 8 bytes at A2 afterwards
        // Signed because downward moves can end below the string. There the offset is the string's
        // own count, less the elements handled, less one, times the element size. MOVCD.B with
        // counts 3 and 4 copies three bytes, so R28 is at 3 - 3 - 1 = -1 and R27 at 4 - 3 - 1 = 0.
        // Filled elements count for R27 but not for R28.
        s32 r28, r27;                 // offsets from A1 and A2
    };
    // Source bytes 1..8 at A1; destination 0xEE at A2; flags must not move.
    const case_ cases[] = {
        {"MOVCU.B, string 2 longer", op::group_58, sub::movcu, 3, 5, 0x20,
         {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 3, 3},
        {"MOVCU.B, string 1 longer", op::group_58, sub::movcu, 5, 2, 0x20,
         {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 2, 2},
        {"MOVCFU.B pads", op::group_58, sub::movcfu, 2, 5, 0x20, {1, 2, 0x20, 0x20, 0x20, 0xEE, 0xEE, 0xEE}, 2, 5},
        {"MOVCFU.B without padding", op::group_58, sub::movcfu, 4, 2, 0x20,
         {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 2, 2},
        {"MOVCFU.H, one copied, two filled", op::group_5a, sub::movcfu, 1, 3, 0xABCD,
         {1, 2, 0xCD, 0xAB, 0xCD, 0xAB, 0xEE, 0xEE}, 2, 6},
        {"MOVCS.B up to the stop byte", op::group_58, sub::movcs, 8, 8, 4, {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}, 3, 3},
        {"MOVCS.B without the stop byte", op::group_58, sub::movcs, 3, 6, 0, {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
         3, 3},
        {"MOVCS.H", op::group_5a, sub::movcs, 4, 4, 0x0605, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE}, 4, 4},
        {"MOVCD.B", op::group_58, sub::movcd, 3, 4, 0, {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, -1, 0},
        {"MOVCFD.B pads", op::group_58, sub::movcfd, 2, 5, 0x20, {1, 2, 0x20, 0x20, 0x20, 0xEE, 0xEE, 0xEE}, -1, -1},
        {"MOVCFD.H pads", op::group_5a, sub::movcfd, 1, 3, 0x1234, {1, 2, 0x34, 0x12, 0x34, 0x12, 0xEE, 0xEE}, -2,
         -2},
        {"MOVCFD.B, string 1 longer", op::group_58, sub::movcfd, 5, 2, 0x20,
         {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 2, -1},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub_strings(c.group, c.subop, direct(a1), count(c.n1), direct(a2), count(c.n2));
        put_bytes(bus, a1, {1, 2, 3, 4, 5, 6, 7, 8});
        // Refilled for each row, since the row before has written here; 0xEE never occurs in the
        // source, so untouched bytes stand out.
        put_bytes(bus, a2, std::vector<u8>(8, 0xEE));
        cpu.m_reg[26] = c.r26;
        set_flags(cpu, {1, 0, 1, 0});
        EXPECT_EQ(run_one(), 14u) << c.name;
        EXPECT_EQ(bytes_at(bus, a2, 8), c.destination) << c.name;
        // A negative offset wraps in the cast, and the unsigned addition then gives the address
        // below: -1 yields A1 - 1.
        EXPECT_EQ(cpu.m_reg[28], a1 + static_cast<u32>(c.r28)) << c.name;
        EXPECT_EQ(cpu.m_reg[27], a2 + static_cast<u32>(c.r27)) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{1, 0, 1, 0})) << c.name;
    }
}

TEST_F(V60Test, MoveWithStopCopiesAZeroTerminatedString) {
    // R26 = 0: up to and including the terminator; R28 and R27 name the zero bytes.
    prog.sub_strings(op::group_58, sub::movcs, direct(a1), count(100), direct(a2), count(100));
    // The 'x' after the terminator must not be copied; the 0xEE expected in the fifth destination
    // byte checks that.
    put_bytes(bus, a1, {'h', 'i', '!', 0, 'x'});
    put_bytes(bus, a2, std::vector<u8>(5, 0xEE));
    // The upper bytes are set to show that only the low byte, zero, is taken as the stop element.
    cpu.m_reg[26] = 0xFFFFFF00;
    run_one();
    EXPECT_EQ(bytes_at(bus, a2, 5), (std::vector<u8>{'h', 'i', '!', 0, 0xEE}));
    // The address is that of the stop element itself, whereas a copy that runs to its count ends
    // one past the last element.
    EXPECT_EQ(cpu.m_reg[28], a1 + 3);
    EXPECT_EQ(cpu.m_reg[27], a2 + 3);
}

TEST_F(V60Test, OverlappingCopiesGoElementByElement) {
    // A small program over one buffer "ABCDEFGH" at A1, with R1 = A1:
    //   MOVCU.B [R1], 7, [R1+1], 7   upward by one byte: 'A' runs all the way
    //   then, on a fresh "ABCDEFGH":
    //   MOVCD.B [R1], 6, [R1+2], 6   downward, highest first: a correct shift up
    //   MOVCU.B [R1+3], 5, [R1], 5   upward into lower addresses: a correct shift down
    const std::vector<u8> text = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    prog.sub_strings(op::group_58, sub::movcu, ind(1), count(7), disp8(1, 1), count(7));
    cpu.m_reg[1] = a1;
    put_bytes(bus, a1, text);
    run_one();
    // Each read sees the byte written just before it, so the copy spreads the first letter. An
    // implementation that buffered the source would give "AABCDEFG" instead.
    EXPECT_EQ(bytes_at(bus, a1, 8), std::vector<u8>(8, 'A'));

    // Both instructions go into one program that is loaded once; the second works on the text the
    // first has left behind.
    prog = program(code);
    prog.sub_strings(op::group_58, sub::movcd, ind(1), count(6), disp8(1, 2), count(6))
        .sub_strings(op::group_58, sub::movcu, disp8(1, 3), count(5), ind(1), count(5));
    put_bytes(bus, a1, text);
    load();
    EXPECT_EQ(run_next(), 7u);
    // Bytes 0 to 5 move to 2 to 7. Starting at the top, each source byte is read before its place
    // is overwritten; 'G' and 'H' are lost.
    EXPECT_EQ(bytes_at(bus, a1, 8), (std::vector<u8>{'A', 'B', 'A', 'B', 'C', 'D', 'E', 'F'}));
    EXPECT_EQ(run_next(), 7u);
    // The source is now "ABABCDEF": its last five bytes, "BCDEF", move to the front and the old
    // tail "DEF" stays.
    EXPECT_EQ(bytes_at(bus, a1, 8), (std::vector<u8>{'B', 'C', 'D', 'E', 'F', 'D', 'E', 'F'}));
    // Both addresses end one past the last element: 3 + 5 for the source, 0 + 5 for the
    // destination.
    EXPECT_EQ(cpu.m_reg[28], a1 + 8);
    EXPECT_EQ(cpu.m_reg[27], a1 + 5);
}

TEST_F(V60AccessTest, EveryElementIsItsOwnAccessOfTheElementSize) {
    // MOVCFD.B N1 = 2, N2 = 5: elements 1 and 0 copied, then 4, 3 and 2 filled.
    prog.sub_strings(op::group_58, sub::movcfd, direct(a1), count(2), direct(a2), count(5));
    data.poke8(a1, 0x11);
    data.poke8(a1 + 1, 0x22);
    cpu.m_reg[26] = 0x20;
    run_one();
    // The whole log is compared, so an extra access, a wider one or a different order fails. The
    // copy runs downward first, and only then is the rest filled, again from the top.
    EXPECT_EQ(data.log, (std::vector<data_access>{{'r', a1 + 1, 8, 0x22},
                                             {'w', a2 + 1, 8, 0x22},
                                             {'r', a1, 8, 0x11},
                                             {'w', a2, 8, 0x11},
                                             {'w', a2 + 4, 8, 0x20},
                                             {'w', a2 + 3, 8, 0x20},
                                             {'w', a2 + 2, 8, 0x20}}));
    // R27 ends below the whole string, although the last write was to element 2.
    EXPECT_EQ(cpu.m_reg[27], a2 - 1);

    // Halfword elements are halfword accesses, read then write in turn.
    prog = program(code);
    prog.sub_strings(op::group_5a, sub::movcu, direct(a1), count(2), direct(a2), count(2));
    run_one();
    // The bytes 0x11 and 0x22 poked for the first run are still in place and read as 0x2211. The
    // log holds this run only, because run_one clears it before starting.
    EXPECT_EQ(data.log, (std::vector<data_access>{{'r', a1, 16, 0x2211},
                                             {'w', a2, 16, 0x2211},
                                             {'r', a1 + 2, 16, 0},
                                             {'w', a2 + 2, 16, 0}}));
}

TEST_F(V60Test, SearchAndSkip) {
    struct case_ {
        const char* name;
        u8 group, subop;
        std::vector<u8> s;
        u32 n;
        operand value;
        // In bytes. A downward search that finds nothing ends one element below the string:
        // 0xFFFFFFFF for bytes, 0xFFFFFFFE for halfwords.
        u32 r28;  // offset from A1 (wrapping)
        // An element index, not an address: a hit on halfword 1 gives 1 here but 2 in r28.
        u32 r27;
        // Set when the count runs out without a stop. For a search that means the value is absent,
        // for a skip that every element equals it.
        int z;
    };
    // The direction shows where the value occurs twice: in {2, 2, 3, 4} the downward search for 2
    // stops at index 1, not 0.
    const case_ cases[] = {
        {"SCHCU.B found", op::group_58, sub::schcu, {1, 2, 3, 2}, 4, imm8(2), 1, 1, 0},
        {"SCHCU.B absent", op::group_58, sub::schcu, {1, 2, 3, 2}, 4, imm8(9), 4, 4, 1},
        {"SCHCU.B empty", op::group_58, sub::schcu, {1}, 0, imm8(1), 0, 0, 1},
        {"SKPCU.B over spaces", op::group_58, sub::skpcu, {' ', ' ', ' '}, 3, imm8(' '), 3, 3, 1},
        {"SKPCU.B stops at a letter", op::group_58, sub::skpcu, {' ', ' ', 'x'}, 3, imm8(' '), 2, 2, 0},
        {"SCHCD.B from the top", op::group_58, sub::schcd, {2, 2, 3, 4}, 4, imm8(2), 1, 1, 0},
        {"SCHCD.B absent", op::group_58, sub::schcd, {1, 2, 3}, 3, imm8(9), 0xFFFFFFFF, 0xFFFFFFFF, 1},
        {"SKPCD.B", op::group_58, sub::skpcd, {7, 0, 0}, 3, quick(0), 0, 0, 0},
        {"SCHCU.H", op::group_5a, sub::schcu, {0x00, 0x12, 0x34, 0x12}, 2, imm16(0x1234), 2, 1, 0},
        {"SCHCD.H at element 0", op::group_5a, sub::schcd, {0x34, 0x12, 0x00, 0x00}, 2, imm16(0x1234), 0, 0, 0},
        {"SCHCD.H absent", op::group_5a, sub::schcd, {0x34, 0x12}, 1, imm16(0x1235), 0xFFFFFFFE, 0xFFFFFFFF, 1},
        {"SKPCU.H", op::group_5a, sub::skpcu, {0x20, 0x00, 0x21, 0x00}, 2, imm16(0x20), 2, 1, 0},
    };
    for (const case_& c : cases) {
        prog = program(code);
        prog.sub_counted(c.group, c.subop, direct(a1), count(c.n), c.value);
        put_bytes(bus, a1, c.s);
        // Z starts as the opposite of what is expected, so it has to be written; the other three
        // are set and must stay so.
        set_flags(cpu, {1, 1, 1, c.z ? 0 : 1});
        // Two instruction bytes and the count byte, five for the direct address, then however many
        // the value operand takes.
        EXPECT_EQ(run_one(), 3 + 5 + c.value.bytes.size()) << c.name;
        EXPECT_EQ(cpu.m_reg[28], a1 + c.r28) << c.name;
        EXPECT_EQ(cpu.m_reg[27], c.r27) << c.name;
        EXPECT_EQ(flags_of(cpu), (v60_flags{1, 1, 1, c.z})) << c.name;
    }
}

TEST_F(V60Test, DownwardSearchTakesItsCountAsSigned) {
    // A negative count examines nothing: no stop, nothing read.
    prog.sub_counted(op::group_58, sub::schcd, direct(a1), count_reg(3), imm8(0));
    // This is -2 as a signed count.
    cpu.m_reg[3] = 0xFFFFFFFE;
    EXPECT_EQ(run_one(), 10u);
    // The registers end as after a search that reached the bottom, one below A1 and index -1,
    // rather than at a place worked out from -2.
    EXPECT_EQ(cpu.m_reg[28], a1 - 1);
    EXPECT_EQ(cpu.m_reg[27], 0xFFFFFFFFu);
    EXPECT_EQ(cpu.m_flag_z, 1);

    // Upward the same count is a large unsigned one; the zero byte at A1 stops it.
    prog = program(code);
    // R3 still holds 0xFFFFFFFE from the first half; only the direction of the search has changed.
    prog.sub_counted(op::group_58, sub::schcu, direct(a1), count_reg(3), imm8(0));
    run_one();
    EXPECT_EQ(cpu.m_reg[28], a1);
    EXPECT_EQ(cpu.m_reg[27], 0u);
    EXPECT_EQ(cpu.m_flag_z, 0);
}

TEST_F(V60Test, UnsupportedStringAndBitStringEntriesStopTheRun) {
    struct case_ {
        u8 group, subop;
    };
    const case_ cases[] = {{0x58, 3}, {0x58, 7}, {0x58, 13}, {0x58, 23}, {0x58, 28}, {0x58, 31}, {0x5A, 3},
                           {0x5A, 13}, {0x5A, 31}, {0x5B, 1}, {0x5B, 3}, {0x5B, 10}, {0x5B, 16}, {0x5B, 31}};
    for (const case_& c : cases) {
        // The previous row has left the processor stopped, so it must be reset before the next
        // program can run.
        cpu.reset();
        prog = program(code);
        // The m bits do not take part in the choice.
        prog.byte(c.group).byte(0x60 | c.subop).gen(reg(1)).byte(1).gen(reg(2)).byte(1);
        char expected[64];
        // The message names only the group byte, not the second byte, so rows of one group expect
        // the same text.
        std::snprintf(expected, sizeof expected, "Unhandled %02X opcode at PC: /001000\n\n", c.group);
        // Cast to int so that the second byte is printed as a number instead of a character.
        EXPECT_EQ(run_one_captured(), expected) << int(c.subop);
        EXPECT_TRUE(cpu.m_stopped);
        // PC stays on the rejected instruction instead of moving past it.
        EXPECT_EQ(cpu.m_reg[v60_pc], code);
    }
}
