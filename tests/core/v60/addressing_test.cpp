// General operand decoding: every addressing mode in each of the five
// families, with lengths, side effects and the invalid encodings.

#include <string>
#include <vector>

#include "core/v60/v60_fixture.h"

namespace {
using am_fn = u32 (v60_cpu::*)();

// Expected addresses in the tables are built from these values, which the constructor also loads
// into R1, R2, R3 and PC. A change here moves the pointer slots too, but not the literal results
// such as 0x5100 or the literal slot 0x4010.
constexpr u32 r1 = 0x4000;  // pointer base
constexpr u32 r2 = 0x5000;  // data base
constexpr u32 r3 = 0x10;    // index
constexpr u32 pc = 0x1000;  // the instruction; its operand starts at PC + 2
constexpr u32 mode_at = pc + 2;

/// Memory in the test area reads as a pattern, so that every address gives
/// another value; the pointers of the indirect modes are placed over it.
class V60AmTest : public V60Test {
protected:
    // The pattern goes in first because the fill would overwrite the pointers. Neighbouring bytes
    // differ by 7 and the same offset one page up differs by 1: 0x5004 holds 0x1C + 0x50 + 3 =
    // 0x6F, 0x5104 holds 0x70.
    V60AmTest() {
        for (u32 a = 0x1000; a < 0x8000; ++a) bus.poke8(a, static_cast<u8>(a * 7 + (a >> 8) + 3));
        cpu.m_reg[v60_pc] = pc;
        cpu.m_reg[1] = r1;
        cpu.m_reg[2] = r2;
        cpu.m_reg[3] = r3;
        // Each pointer leads to a page of its own, so a result shows which slot was followed. The
        // slots also keep clear of the operand bytes, which run from 0x1002 to 0x100A at the
        // longest.
        bus.poke32(r1 + 8, 0x5100);      // [R1 + 8]
        bus.poke32(r1 - 8, 0x5200);      // [R1 - 8]
        bus.poke32(r1 + 0x100, 0x5300);  // [R1 + 0x100]
        bus.poke32(pc + 0x20, 0x5400);   // [PC + 0x20]
        bus.poke32(0x4010, 0x5500);      // [0x4010]
    }

    /// Decodes the operand bytes at PC + 2 with one addressing function.
    u32 decode(am_fn family, u8 m, const std::vector<u8>& bytes, u32 size) {
        // Returns the operand length the decoder reports. The mode bit is set on every call
        // because a decoder may rewrite it. Registers, m_amresult, m_amflag and m_ambit are left
        // as they are, so a test can preset them and see whether the decoder touched them.
        bus.load(mode_at, bytes);
        cpu.m_modeaddr = mode_at;
        cpu.m_modebit = m;
        cpu.m_opsize = static_cast<u8>(size);
        return (cpu.*family)();
    }

    // Expected operand value, zero-extended to 32 bits. Any size above 1 reads one word, so this
    // gives no expected value for double words.
    u32 read(u32 a, u32 size) {
        return size == 0 ? bus.peek8(a) : size == 1 ? bus.peek16(a) : bus.peek32(a);
    }

    /// Runs decode under a recovery point; returns what it printed, or "no error".
    std::string fatal_of(am_fn family, u8 m, const std::vector<u8>& bytes, u32 size) {
        // The capture is closed on both paths, since the test framework allows only one stderr
        // capture at a time. Text printed without a stop is dropped and becomes "no error".
        testing::internal::CaptureStderr();
        const bool stopped = stops_with_fatal([&] { decode(family, m, bytes, size); });
        const std::string out = testing::internal::GetCapturedStderr();
        return stopped ? out : "no error";
    }
};

// One encoding and its expected decoding. The length counts the whole operand, including the index
// byte in front of an indexed mode and all displacement bytes.
struct memory_case {
    const char* name;
    u8 m;
    std::vector<u8> bytes;
    u32 length;
    u32 address;   // effective address before indexing
    bool indexed;  // + R3 scaled by the operand size
};

// The low five bits of a mode byte name the register: 0x02 is R2, 0x81 is R1, 0xC3 is index R3.
// Displacements are little-endian and sign-extended, so F0 FF is -16. A double displacement adds
// its second part after the pointer is read: {0x01, 0x08, 0x04} reads 0x5100 at R1 + 8 and yields
// 0x5104.
const memory_case memory_cases[] = {
    {"disp8", 0, {0x02, 0x04}, 2, r2 + 4, false},
    {"disp8 -1", 0, {0x02, 0xFF}, 2, r2 - 1, false},
    {"disp16", 0, {0x22, 0x23, 0x01}, 3, r2 + 0x123, false},
    {"disp16 -16", 0, {0x22, 0xF0, 0xFF}, 3, r2 - 16, false},
    {"disp32", 0, {0x42, 0x00, 0x01, 0x00, 0x00}, 5, r2 + 0x100, false},
    {"register indirect", 0, {0x62}, 1, r2, false},
    {"disp indirect 8", 0, {0x81, 0x08}, 2, 0x5100, false},
    {"disp indirect 16", 0, {0xA1, 0xF8, 0xFF}, 3, 0x5200, false},
    {"disp indirect 32", 0, {0xC1, 0x00, 0x01, 0x00, 0x00}, 5, 0x5300, false},
    {"double disp 8", 1, {0x01, 0x08, 0x04}, 3, 0x5104, false},
    {"double disp 16", 1, {0x21, 0x08, 0x00, 0xFC, 0xFF}, 5, 0x50FC, false},
    {"double disp 32", 1, {0x41, 0x08, 0, 0, 0, 0x10, 0, 0, 0}, 9, 0x5110, false},
    {"PC disp 8 (from the opcode)", 0, {0xF0, 0x40}, 2, pc + 0x40, false},
    {"PC disp 16", 0, {0xF1, 0x00, 0x20}, 3, pc + 0x2000, false},
    {"PC disp 32", 0, {0xF2, 0x00, 0x30, 0x00, 0x00}, 5, pc + 0x3000, false},
    {"direct", 0, {0xF3, 0x34, 0x62, 0x00, 0x00}, 5, 0x6234, false},
    {"PC disp indirect 8", 0, {0xF8, 0x20}, 2, 0x5400, false},
    {"PC disp indirect 16", 0, {0xF9, 0x20, 0x00}, 3, 0x5400, false},
    {"PC disp indirect 32", 0, {0xFA, 0x20, 0, 0, 0}, 5, 0x5400, false},
    {"direct deferred", 0, {0xFB, 0x10, 0x40, 0x00, 0x00}, 5, 0x5500, false},
    {"PC double disp 8", 0, {0xFC, 0x20, 0x04}, 3, 0x5404, false},
    {"PC double disp 16", 0, {0xFD, 0x20, 0x00, 0x10, 0x00}, 5, 0x5410, false},
    {"PC double disp 32", 0, {0xFE, 0x20, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}, 9, 0x53F0, false},
    {"indexed disp 8", 1, {0xC3, 0x02, 0x04}, 3, r2 + 4, true},
    {"indexed disp 16", 1, {0xC3, 0x22, 0x00, 0x01}, 4, r2 + 0x100, true},
    {"indexed disp 32", 1, {0xC3, 0x42, 0x00, 0x02, 0, 0}, 6, r2 + 0x200, true},
    {"indexed register indirect", 1, {0xC3, 0x62}, 2, r2, true},
    {"indexed disp indirect 8", 1, {0xC3, 0x81, 0x08}, 3, 0x5100, true},
    {"indexed disp indirect 16", 1, {0xC3, 0xA1, 0xF8, 0xFF}, 4, 0x5200, true},
    {"indexed disp indirect 32", 1, {0xC3, 0xC1, 0x00, 0x01, 0, 0}, 6, 0x5300, true},
    {"indexed PC disp 8", 1, {0xC3, 0xF0, 0x40}, 3, pc + 0x40, true},
    {"indexed PC disp 16", 1, {0xC3, 0xF1, 0x00, 0x20}, 4, pc + 0x2000, true},
    {"indexed PC disp 32", 1, {0xC3, 0xF2, 0x00, 0x30, 0, 0}, 6, pc + 0x3000, true},
    {"indexed direct", 1, {0xC3, 0xF3, 0x34, 0x62, 0, 0}, 6, 0x6234, true},
    {"indexed PC disp indirect 8", 1, {0xC3, 0xF8, 0x20}, 3, 0x5400, true},
    {"indexed PC disp indirect 16", 1, {0xC3, 0xF9, 0x20, 0x00}, 4, 0x5400, true},
    {"indexed PC disp indirect 32", 1, {0xC3, 0xFA, 0x20, 0, 0, 0}, 6, 0x5400, true},
    {"indexed direct deferred", 1, {0xC3, 0xFB, 0x10, 0x40, 0, 0}, 6, 0x5500, true},
};
} // namespace

// Each encoding goes through three families on the same bytes: am2 must give the address, am1 the
// value stored there, and am3 must change exactly that location.
TEST_F(V60AmTest, MemoryModesReadAddressAndWriteTheSameLocation) {
    for (const memory_case& c : memory_cases) {
        for (u32 size = 0; size <= 3; ++size) {
            SCOPED_TRACE(std::string(c.name) + ", size " + std::to_string(size));
            // R3 is 0x10, so a word operand adds 0x40 and a double word 0x80: "indexed disp 8"
            // gives 0x5044 at size 2.
            const u32 a = c.address + (c.indexed ? r3 << size : 0);

            // Preset to 1 so that am2 is seen to clear it, which marks the result as a memory
            // address and not a register number.
            cpu.m_amflag = 1;
            EXPECT_EQ(decode(&v60_cpu::am2, c.m, c.bytes, size), c.length);
            EXPECT_EQ(cpu.m_amflag, 0);
            EXPECT_EQ(cpu.m_amresult, a);
            EXPECT_EQ(cpu.m_modebyte, c.bytes[0]);
            // An indexed operand has two mode bytes: the first names the index register, the
            // second the base mode.
            if (c.indexed) {
                EXPECT_EQ(cpu.m_modebyte2, c.bytes[1]);
            }
            if (size == 3) continue;  // only am2 knows double words

            cpu.m_amflag = 1;
            EXPECT_EQ(decode(&v60_cpu::am1, c.m, c.bytes, size), c.length);
            EXPECT_EQ(cpu.m_amresult, read(a, size));
            EXPECT_EQ(cpu.m_amflag, 1);  // am1 leaves the flag alone

            // The three write values share their low bits, so masking 0xA55AC33C gives the
            // expected data for every size, whichever of them the decoder uses.
            cpu.m_wbyte = 0x3C;
            cpu.m_whalf = 0xC33C;
            cpu.m_wword = 0xA55AC33C;
            const u32 before = bus.peek32(a);
            EXPECT_EQ(decode(&v60_cpu::am3, c.m, c.bytes, size), c.length);
            const u32 mask = size == 0 ? 0xFF : size == 1 ? 0xFFFF : 0xFFFFFFFF;
            // The whole word is compared, so a write wider than the operand shows up: at size 0
            // the three bytes after the address must keep their old values.
            EXPECT_EQ(bus.peek32(a), (before & ~mask) | (0xA55AC33C & mask));
            // Later cases depend on this memory. "indexed PC disp 32" at size 0 writes to 0x4010,
            // the slot of the direct deferred pointer; without the restore that pointer would read
            // 0x553C instead of 0x5500.
            bus.poke32(a, before);
        }
    }
}

TEST_F(V60AmTest, MemoryModesOfOtherSizesReadAndWriteNothing) {
    // Double words through am1 and am3: the length is right, nothing is accessed.
    const u32 before = bus.peek32(r2 + 4);
    // A marker no decode here should replace; the am2 check at the end still relies on it.
    cpu.m_amresult = 0x1234;
    EXPECT_EQ(decode(&v60_cpu::am1, 0, {0x02, 0x04}, 3), 2u);
    EXPECT_EQ(cpu.m_amresult, 0x1234u);
    // Zero differs from the pattern at R2 + 4, so a stray write would be noticed.
    cpu.m_wword = 0;
    EXPECT_EQ(decode(&v60_cpu::am3, 0, {0x02, 0x04}, 3), 2u);
    EXPECT_EQ(bus.peek32(r2 + 4), before);
    // Indexed am2 with a bit size keeps its old result.
    EXPECT_EQ(decode(&v60_cpu::am2, 1, {0xC3, 0x62}, 10), 2u);
    EXPECT_EQ(cpu.m_amresult, 0x1234u);
    EXPECT_EQ(cpu.m_amflag, 0);
}

TEST_F(V60AmTest, ModeByteIsRegisterIndirectOrRegisterDirectByTheMBit) {
    // R3 serves as a pointer for m = 0, where 0x63 means the memory at R3; with m = 1 the same
    // byte means R3 itself.
    cpu.m_reg[3] = r2;
    EXPECT_EQ(decode(&v60_cpu::am1, 0, {0x63}, 2), 1u);
    EXPECT_EQ(cpu.m_amresult, bus.peek32(r2));

    // All digits differ, so the narrower reads show that the low bits are taken and zero-extended.
    cpu.m_reg[3] = 0x89ABCDEF;
    EXPECT_EQ(decode(&v60_cpu::am1, 1, {0x63}, 2), 1u);
    EXPECT_EQ(cpu.m_amresult, 0x89ABCDEFu);
    EXPECT_EQ(decode(&v60_cpu::am1, 1, {0x63}, 1), 1u);
    EXPECT_EQ(cpu.m_amresult, 0xCDEFu);
    EXPECT_EQ(decode(&v60_cpu::am1, 1, {0x63}, 0), 1u);
    EXPECT_EQ(cpu.m_amresult, 0xEFu);
    // For a register operand am2 returns the register's number, 3, and sets the flag to 1 so that
    // the caller does not take it for an address.
    EXPECT_EQ(decode(&v60_cpu::am2, 7, {0x63}, 2), 1u);  // any non-zero m bit is 1
    EXPECT_EQ(cpu.m_modebit, 1);
    EXPECT_EQ(cpu.m_amflag, 1);
    EXPECT_EQ(cpu.m_amresult, 3u);
}

TEST_F(V60AmTest, RegisterDirectWritesOnlyTheBitsOfTheSize) {
    struct write_case {
        u32 size, expected;
    };
    // Sizes 0 and 1 keep the upper bits of 0x11111111, and size 3 leaves the register untouched.
    const write_case cases[] = {{0, 0x111111A5}, {1, 0x1111A55A}, {2, 0xA55AC33C}, {3, 0x11111111}};
    for (const write_case& c : cases) {
        cpu.m_reg[5] = 0x11111111;
        // Unlike in the memory test, the low bits of the three values differ (A5, 5A, 3C), so
        // taking data from the wrong one fails.
        cpu.m_wbyte = 0xA5;
        cpu.m_whalf = 0xA55A;
        cpu.m_wword = 0xA55AC33C;
        EXPECT_EQ(decode(&v60_cpu::am3, 1, {0x65}, c.size), 1u);
        EXPECT_EQ(cpu.m_reg[5], c.expected) << "size " << c.size;
    }
}

TEST_F(V60AmTest, ImmediatesYieldTheirValue) {
    struct imm_case {
        std::vector<u8> bytes;
        u32 size, length, value;
    };
    // 0xE0 to 0xEF carry the value in their low four bits, so 0xE7 is 7 in one byte. 0xF4 is
    // followed by a little-endian value of the operand's size; 0x9234 has its top bit set and must
    // not be sign-extended.
    const imm_case cases[] = {
        {{0xE7}, 2, 1, 7},
        {{0xEF}, 0, 1, 15},
        {{0xF4, 0x9C}, 0, 2, 0x9C},
        {{0xF4, 0x34, 0x92}, 1, 3, 0x9234},
        {{0xF4, 0x78, 0x56, 0x34, 0x92}, 2, 5, 0x92345678},
    };
    for (const imm_case& c : cases) {
        EXPECT_EQ(decode(&v60_cpu::am1, 0, c.bytes, c.size), c.length);
        EXPECT_EQ(cpu.m_amresult, c.value);
        // am2 also returns the value itself, not its address, and still clears the flag.
        cpu.m_amflag = 1;
        EXPECT_EQ(decode(&v60_cpu::am2, 0, c.bytes, c.size), c.length);
        EXPECT_EQ(cpu.m_amresult, c.value);
        EXPECT_EQ(cpu.m_amflag, 0);
    }
}

TEST_F(V60AmTest, AutoincrementAndAutodecrementStepByTheSize) {
    struct auto_case {
        am_fn family;
        u8 first;  // 0x85 autoincrement R5, 0xA5 autodecrement R5
        u32 size;
        u32 accessed;  // -1 when nothing is read or written
        u32 r5_after;
    };
    constexpr u32 none = 0xFFFFFFFF, base = 0x6000;
    // Autoincrement uses R5 and then steps it; autodecrement steps first, so size 1 accesses
    // 0x5FFE. Size 3 steps by 8 in am2, but am1 and am3 neither access memory nor move R5. Size 11
    // in am2 gives the address without a step.
    const auto_case cases[] = {
        {&v60_cpu::am1, 0x85, 0, base, base + 1},
        {&v60_cpu::am1, 0x85, 1, base, base + 2},
        {&v60_cpu::am1, 0x85, 2, base, base + 4},
        {&v60_cpu::am1, 0x85, 3, none, base},
        {&v60_cpu::am1, 0xA5, 1, base - 2, base - 2},
        {&v60_cpu::am1, 0xA5, 3, none, base},
        {&v60_cpu::am2, 0x85, 3, base, base + 8},
        {&v60_cpu::am2, 0xA5, 3, base - 8, base - 8},
        {&v60_cpu::am2, 0x85, 11, base, base},
        {&v60_cpu::am3, 0xA5, 2, base - 4, base - 4},
        {&v60_cpu::am3, 0x85, 0, base, base + 1},
        {&v60_cpu::am3, 0x85, 3, none, base},
    };
    for (const auto_case& c : cases) {
        SCOPED_TRACE("first byte " + std::to_string(c.first) + ", size " + std::to_string(c.size));
        cpu.m_reg[5] = base;
        // Stays in place when am1 reads nothing, which is how the size 3 cases are recognised.
        cpu.m_amresult = 0x77;
        cpu.m_wbyte = 0xEE;
        cpu.m_whalf = 0xEEEE;
        cpu.m_wword = 0xEEEEEEEE;
        // Covers 0x5FF0 to 0x600F, wide enough for the largest step of 8 either way. It proves
        // that nothing was written and restores the pattern for the next case.
        const std::vector<u8> ram_before(bus.ram().begin() + base - 16, bus.ram().begin() + base + 16);
        EXPECT_EQ(decode(c.family, 1, {c.first}, c.size), 1u);
        EXPECT_EQ(cpu.m_reg[5], c.r5_after);
        if (c.family == &v60_cpu::am1) {
            EXPECT_EQ(cpu.m_amresult, c.accessed == none ? 0x77 : read(c.accessed, c.size));
        } else if (c.family == &v60_cpu::am2) {
            EXPECT_EQ(cpu.m_amresult, c.accessed);
            EXPECT_EQ(cpu.m_amflag, 0);
        } else if (c.accessed == none) {
            EXPECT_EQ(std::vector<u8>(bus.ram().begin() + base - 16, bus.ram().begin() + base + 16), ram_before);
        } else {
            // The table's writing am3 cases have sizes 0 and 2 only; a size 1 case would need
            // 0xEEEE as well.
            EXPECT_EQ(read(c.accessed, c.size), c.size == 0 ? 0xEEu : 0xEEEEEEEEu);
        }
        bus.load(base - 16, ram_before);
    }
}

// The first byte names the index (0xC2, R2) and the second the base (0x61, R1). The results are
// 0x2000 + 0xC0 = 0x20C0 for a word and 0x2180 for a double word.
TEST_F(V60AmTest, IndexedAddressScalesTheIndexBySize) {
    cpu.m_reg[1] = 0x2000;
    cpu.m_reg[2] = 0x30;
    EXPECT_EQ(decode(&v60_cpu::am2, 1, {0xC2, 0x61}, 2), 2u);
    EXPECT_EQ(cpu.m_amresult, 0x2000u + 0x30 * 4);
    EXPECT_EQ(decode(&v60_cpu::am2, 1, {0xC2, 0x61}, 3), 2u);
    EXPECT_EQ(cpu.m_amresult, 0x2000u + 0x30 * 8);
}

// Expected result of a bit operand. The two families treat the same displacement differently,
// hence an offset for each.
struct bit_case {
    const char* name;
    u8 m;
    std::vector<u8> bytes;
    u32 length;
    u32 byte_address;
    u32 bam2_offset;  // bam2's offset; bam1 reads at byte_address + bam1_offset / 8
    u32 bam1_offset;
};

// The last displacement of a direct or double mode counts bits and is not added to the address.
// bam2 sign-extends it, bam1 takes it as unsigned: 0xFF is -1 for bam2, but 255 for bam1, which
// means byte R2 + 31, bit 7. In a single indirect mode the displacement only finds the pointer, so
// the offset is 0. An index register is used unscaled.
const bit_case bit_cases[] = {
    {"disp8 0xFF", 0, {0x02, 0xFF}, 2, r2, 0xFFFFFFFF, 255},
    {"disp16 0x8001", 0, {0x22, 0x01, 0x80}, 3, r2, 0xFFFF8001, 0x8001},
    {"disp32", 0, {0x42, 0x13, 0, 0, 0}, 5, r2, 0x13, 0x13},
    {"register indirect", 0, {0x62}, 1, r2, 0, 0},
    {"disp indirect 8", 0, {0x81, 0x08}, 2, 0x5100, 0, 0},
    {"double disp 8", 1, {0x01, 0x08, 0xFF}, 3, 0x5100, 0xFFFFFFFF, 255},
    {"double disp 16", 1, {0x21, 0x08, 0x00, 0x21, 0x00}, 5, 0x5100, 0x21, 0x21},
    {"PC disp 8", 0, {0xF0, 0x90}, 2, pc, 0xFFFFFF90, 0x90},
    {"direct", 0, {0xF3, 0x00, 0x60, 0, 0}, 5, 0x6000, 0, 0},
    {"PC disp indirect 8", 0, {0xF8, 0x20}, 2, 0x5400, 0, 0},
    {"direct deferred", 0, {0xFB, 0x10, 0x40, 0, 0}, 5, 0x5500, 0, 0},
    {"PC double disp 8", 0, {0xFC, 0x20, 0x09}, 3, 0x5400, 9, 9},
    {"indexed register indirect", 1, {0xC3, 0x62}, 2, r2, r3, r3},
    {"indexed PC disp 16", 1, {0xC3, 0xF1, 0x00, 0x20}, 4, pc + 0x2000, r3, r3},
};

TEST_F(V60AmTest, BitModesGiveAByteAddressAndABitOffset) {
    for (const bit_case& c : bit_cases) {
        SCOPED_TRACE(c.name);
        cpu.m_amflag = 1;
        EXPECT_EQ(decode(&v60_cpu::bam2, c.m, c.bytes, 10), c.length);
        EXPECT_EQ(cpu.m_amflag, 0);
        EXPECT_EQ(cpu.m_amresult, c.byte_address);
        // m_ambit is signed; the cast lets negative offsets match the table's wrapped values such
        // as 0xFFFFFF90.
        EXPECT_EQ(static_cast<u32>(cpu.m_ambit), c.bam2_offset);

        cpu.m_amflag = 1;
        EXPECT_EQ(decode(&v60_cpu::bam1, c.m, c.bytes, 11), c.length);
        EXPECT_EQ(cpu.m_amflag, 1);
        // bam1 moves whole bytes of the offset into the address, reads a word there and keeps only
        // the bit number 0 to 7.
        EXPECT_EQ(cpu.m_amresult, bus.peek32(c.byte_address + c.bam1_offset / 8));
        EXPECT_EQ(cpu.m_ambit, static_cast<s32>(c.bam1_offset % 8));
    }
}

TEST_F(V60AmTest, BitIndexIsTheWholeIndexRegister) {
    // 35 is 4 bytes and 3 bits. An index cut to five bits would also leave bit 3 but read from
    // 0x6000, so the value read tells the two apart.
    cpu.m_reg[1] = 35;
    cpu.m_reg[2] = 0x6000;
    EXPECT_EQ(decode(&v60_cpu::bam1, 1, {0xC1, 0x62}, 10), 2u);
    EXPECT_EQ(cpu.m_amresult, bus.peek32(0x6004));
    EXPECT_EQ(cpu.m_ambit, 3);
}

TEST_F(V60AmTest, BitAutoincrementStepsAByteOrAWord) {
    struct step_case {
        am_fn family;
        u8 first;
        u32 size;
        u32 address, r5_after;
    };
    // Size 10 steps R5 by 1 and size 11 by 4. Autodecrement again steps before use, so size 11
    // reaches 0x5FFC.
    const step_case cases[] = {
        {&v60_cpu::bam2, 0x85, 10, 0x6000, 0x6001},
        {&v60_cpu::bam2, 0x85, 11, 0x6000, 0x6004},
        {&v60_cpu::bam2, 0xA5, 10, 0x5FFF, 0x5FFF},
        {&v60_cpu::bam1, 0xA5, 11, 0x5FFC, 0x5FFC},
        {&v60_cpu::bam1, 0x85, 11, 0x6000, 0x6004},
    };
    for (const step_case& c : cases) {
        cpu.m_reg[5] = 0x6000;
        EXPECT_EQ(decode(c.family, 1, {c.first}, c.size), 1u);
        EXPECT_EQ(cpu.m_reg[5], c.r5_after);
        EXPECT_EQ(cpu.m_ambit, 0);
        EXPECT_EQ(cpu.m_amresult, c.family == &v60_cpu::bam2 ? c.address : bus.peek32(c.address));
    }
}

TEST_F(V60AmTest, InvalidEncodingsAreFatalWithTheirMessages) {
    struct error_case {
        am_fn family;
        u8 m;
        std::vector<u8> bytes;
        u32 size;
        const char* message;
    };
    // The number in a message tells where decoding failed: 1 and 2 a bad first byte with m = 1 or
    // m = 0, 4 and 5 a bad second byte after an index byte, 6 a register or immediate used as a
    // bit operand, 7 an autostep whose size is not a bit size. The IMM messages cover writes to
    // immediates and double word immediates. Texts are compared whole, including the line ends.
    const error_case cases[] = {
        {&v60_cpu::am1, 1, {0xE0}, 2, "CPU - AM1 - 1 (PC=001000)\n\n"},
        {&v60_cpu::am3, 1, {0xFF}, 2, "CPU - AM3 - 1 (PC=001000)\n\n"},
        {&v60_cpu::bam1, 1, {0xE5}, 10, "CPU - BAM1 - 1 (PC=001000)\n\n"},
        {&v60_cpu::bam2, 1, {0xE5}, 10, "CPU - BAM2 - 1 (PC=001000)\n\n"},
        {&v60_cpu::am1, 0, {0xF5}, 2, "CPU - AM1 - 2 (PC=001000)\n\n"},
        {&v60_cpu::am2, 0, {0xF6}, 2, "CPU - AM2 - 2 (PC=001000)\n\n"},
        {&v60_cpu::am3, 0, {0xF7}, 2, "CPU - AM3 - 2 (PC=001000)\n\n"},
        {&v60_cpu::bam1, 0, {0xFF}, 10, "CPU - BAM1 - 2 (PC=001000)\n\n"},
        {&v60_cpu::bam2, 0, {0xF5}, 10, "CPU - BAM2 - 2 (PC=001000)\n\n"},
        {&v60_cpu::am1, 1, {0xC1, 0xE5}, 2, "CPU - AM1 - 4 (PC=001000)\n\n"},
        {&v60_cpu::am2, 1, {0xC1, 0xE0}, 2, "CPU - AM2 - 4 (PC=001000)\n\n"},
        {&v60_cpu::am3, 1, {0xC1, 0xEF}, 2, "CPU - AM3 - 4 (PC=001000)\n\n"},
        {&v60_cpu::bam1, 1, {0xC1, 0xE5}, 10, "CPU - BAM1 - 4 (PC=001000)\n\n"},
        {&v60_cpu::bam2, 1, {0xC1, 0xE5}, 10, "CPU - BAM2 - 4 (PC=001000)\n\n"},
        {&v60_cpu::am1, 1, {0xC1, 0xF5}, 2, "CPU - AM1 - 5 (PC=001000)\n\n"},
        {&v60_cpu::am2, 1, {0xC1, 0xF4}, 2, "CPU - AM2 - 5 (PC=001000)\n\n"},
        {&v60_cpu::am3, 1, {0xC1, 0xFC}, 2, "CPU - AM3 - 5 (PC=001000)\n\n"},
        {&v60_cpu::bam1, 1, {0xC1, 0xF7}, 10, "CPU - BAM1 - 5 (PC=001000)\n\n"},
        {&v60_cpu::bam2, 1, {0xC1, 0xFF}, 10, "CPU - BAM2 - 5 (PC=001000)\n\n"},
        {&v60_cpu::bam1, 1, {0x62}, 10, "CPU - BAM1 - 6 (PC=001000)\n\n"},
        {&v60_cpu::bam1, 0, {0xE3}, 10, "CPU - BAM1 - 6 (PC=001000)\n\n"},
        {&v60_cpu::bam2, 0, {0xF4, 0x00}, 10, "CPU - BAM2 - 6 (PC=001000)\n\n"},
        {&v60_cpu::bam1, 1, {0x85}, 2, "CPU - BAM1 - 7\n\n"},
        {&v60_cpu::bam1, 1, {0xA5}, 0, "CPU - BAM1 - 7\n\n"},
        {&v60_cpu::bam2, 1, {0x85}, 2, "CPU - AM2 - 7 (t0 PC=1000)\n\n"},
        {&v60_cpu::bam2, 1, {0xA5}, 2, "CPU - BAM2 - 7 (PC=001000)\n\n"},
        {&v60_cpu::am3, 0, {0xE7}, 2, "CPU - AM3 - IMMQ (PC=001000)\n\n"},
        {&v60_cpu::am3, 0, {0xF4, 0x01}, 0, "CPU - AM3 - IMM (PC=001000)\n\n"},
        {&v60_cpu::am1, 0, {0xF4, 0x01}, 3, "CPU - AM1 - IMM size 3 (PC=001000)\n\n"},
        {&v60_cpu::am2, 0, {0xF4, 0x01}, 3, "CPU - AM2 - IMM size 3 (PC=001000)\n\n"},
    };
    for (const error_case& c : cases) {
        EXPECT_EQ(fatal_of(c.family, c.m, c.bytes, c.size), c.message);
    }
}

// am2 is the exception among the families: on this byte it does not stop, returns length 0 and
// leaves result and flag as they were.
TEST_F(V60AmTest, AddressOfAnInvalidFirstByteIsOnlyLogged) {
    cpu.m_amresult = 0x99;
    cpu.m_amflag = 1;
    {
        scoped_env env("V60_LOG", nullptr);
        // This shows only that the decoder did not stop, as fatal_of discards whatever was printed
        // in that case.
        EXPECT_EQ(fatal_of(&v60_cpu::am2, 1, {0xE0}, 2), "no error");
    }
    {
        scoped_env env("V60_LOG", "1");
        // Captured by hand because fatal_of would drop the text. Unlike the fatal messages, this
        // one has no line end.
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(&v60_cpu::am2, 1, {0xE0}, 2), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPU - AM2 - 1 (PC=001000)");
    }
    EXPECT_EQ(cpu.m_amresult, 0x99u);
    EXPECT_EQ(cpu.m_amflag, 1);
}

TEST_F(V60Test, OnlyLoggedDestinationLeftBesideAValueStaysInTheRegisters) {
    // Operand 1's immediate is the last result; the flag is an older
    // operand's. The destination is register 3 of the 32, nothing outside them.
    prog.f2(v60asm::op::add_w, v60asm::imm32(0x40000003), v60asm::mode(1, {0xE0}));
    // With the flag at 1, the leftover 0x40000003 is taken as a register number, and its low five
    // bits select register 3.
    cpu.m_amflag = 1;
    cpu.m_reg[3] = 5;
    // Two bytes before the operands, five for the immediate and none for the invalid destination.
    EXPECT_EQ(run_one(), 7u);
    // The sum 5 + 0x40000003 shows that register 3 was both read and written.
    EXPECT_EQ(cpu.m_reg[3], 0x40000008u);
    EXPECT_FALSE(cpu.m_stopped);
}

TEST_F(V60Test, InvalidOperandInsideAnInstructionStopsTheRun) {
    prog.f2(v60asm::op::mov_w, v60asm::mode(0, {0xF5}), v60asm::reg(1));
    EXPECT_EQ(run_one_captured(), "CPU - AM1 - 2 (PC=001000)\n\n");
    EXPECT_TRUE(cpu.m_stopped);
    // PC still points at the failing instruction, the same address the message prints.
    EXPECT_EQ(cpu.m_reg[v60_pc], code);
}
