// The MB86233 core's 84-byte state: layout, round trip and refused bytes.
#include <gtest/gtest.h>

#include "mb86233_asm.h"
#include "mb86233_test_bus.h"

namespace {

using namespace mb86233_asm;

// Every field a different value, so a swapped or missing one shows.
void fill_distinct(mb86233_cpu& c) {
    c.stalled = true;
    // Negative, so all four bytes have to be kept: -2 is stored as FE FF FF FF.
    c.budget = -2;
    // The 32-bit values repeat one byte, which tells the fields apart but not their byte order.
    // The 16-bit ones, such as 0x0A01, show that.
    c.st = 0x11111111;
    c.opa = 0x22222222;
    c.opb = 0x33333333;
    c.dst = 0x44444444;
    c.prd = 0x55555555;
    c.alu_mask = 0x66666666;
    c.alu_set = 0x77777777;
    c.alu_r1 = 0x88888888;
    c.alu_r2 = 0x99999999;
    c.ppc = 0x0A01;
    c.pc = 0x0A02;
    c.sp = 0x0A03;
    c.base[0] = 0x0A04;
    c.base[1] = 0x0A05;
    c.idx[0] = 0x0A06;
    c.idx[1] = 0x0A07;
    c.step[0] = 0x0A08;
    c.step[1] = 0x0A09;
    c.mask = 0x0A0A;
    c.rstack[0] = 0x0B00;
    c.rstack[1] = 0x0B01;
    c.rstack[2] = 0x0B02;
    c.rstack[3] = 0x0B03;
    c.r60 = 0x0C00;
    c.mode = 0x0C01;
    c.rept = 0xD0;
    c.r52 = 0xD1;
    c.cnt0 = 0xD2;
    c.cnt1 = 0xD3;
    c.shift = 0xD4;
    c.masksel = 0xD5;
    c.flag[0] = true;
    c.flag[1] = false;
    c.flag[2] = true;
    c.flag[3] = true;
    c.retry = true;
}

// Builds the expected stream by hand, so a change of field order or width fails here even when
// save and load still agree with each other.
TEST(Mb86233State, LayoutIsFieldOrderLittleEndian) {
    mb86233_cpu c;
    fill_distinct(c);
    const std::vector<u8> bytes = mb86233_saved(c);
    std::vector<u8> want = {1, 0xFE, 0xFF, 0xFF, 0xFF};
    for (u32 v : {0x11u, 0x22u, 0x33u, 0x44u, 0x55u, 0x66u, 0x77u, 0x88u, 0x99u})
        want.insert(want.end(), 4, static_cast<u8>(v));
    // Ten 16-bit fields from ppc to mask, low byte first: 0x0A01 becomes 01 0A.
    for (u32 lo = 1; lo <= 10; ++lo) want.insert(want.end(), {static_cast<u8>(lo), 0x0A});
    for (u8 lo = 0; lo < 4; ++lo) want.insert(want.end(), {lo, 0x0B});
    want.insert(want.end(), {0x00, 0x0C, 0x01, 0x0C});
    want.insert(want.end(), {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5});
    want.insert(want.end(), {1, 0, 1, 1});
    want.push_back(1);
    // 5 bytes up to budget, 36 for nine words, 20 + 8 + 4 for the 16-bit fields, 6 single bytes, 4
    // flags and retry.
    ASSERT_EQ(want.size(), 84u);
    EXPECT_EQ(bytes, want);
}

TEST(Mb86233State, RoundTripRestoresEveryField) {
    mb86233_cpu c;
    fill_distinct(c);
    const std::vector<u8> bytes = mb86233_saved(c);
    mb86233_cpu d;
    state_reader in(bytes);
    d.load_state(in);
    EXPECT_TRUE(in.ok());
    // Loading has to use up exactly what saving wrote.
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(mb86233_saved(d), bytes);
    EXPECT_EQ(d.bus, nullptr) << "the bus is not part of the state";
}

TEST(Mb86233State, BoolBytesAboveOneAreRefusedAndReadFalse) {
    // Offsets of stalled, flag 0 to 3 and retry.
    const struct {
        std::size_t offset;
        // Member to look at after the load; when null, the flag with the index below is meant
        // instead.
        bool mb86233_cpu::* field;
        int flag;
    } cases[] = {
        {0, &mb86233_cpu::stalled, -1}, {79, nullptr, 0}, {80, nullptr, 1},
        {81, nullptr, 2},               {82, nullptr, 3}, {83, &mb86233_cpu::retry, -1},
    };
    mb86233_cpu src;
    fill_distinct(src);
    src.flag[1] = true;
    for (const auto& t : cases) {
        // Two is the least value that is not a bool. A loader that took any nonzero byte as true
        // would fail on all three.
        for (u8 bad : {2, 0x80, 0xFF}) {
            std::vector<u8> bytes = mb86233_saved(src);
            bytes[t.offset] = bad;
            mb86233_cpu d;
            state_reader in(bytes);
            d.load_state(in);
            EXPECT_FALSE(in.ok()) << "offset " << t.offset;
            const bool got = t.field ? d.*t.field : d.flag[t.flag];
            EXPECT_FALSE(got) << "offset " << t.offset;
        }
    }
}

TEST(Mb86233State, ShortStreamFails) {
    mb86233_cpu src;
    fill_distinct(src);
    std::vector<u8> bytes = mb86233_saved(src);
    // 83 bytes lack only the last one, retry; the other lengths end earlier.
    for (std::size_t n : {0u, 1u, 40u, 83u}) {
        mb86233_cpu d;
        state_reader in(bytes.data(), n);
        d.load_state(in);
        EXPECT_FALSE(in.ok()) << n;
    }
}

TEST(Mb86233State, RefusedStateLeavesCoreUsableAfterReset) {
    mb86233_rig r;
    // A stream of garbage: odd mask, zero repeat, bad bool at the end.
    std::vector<u8> bytes(84, 0xFF);
    bytes[0] = 0;
    state_reader in(bytes);
    r.cpu.load_state(in);
    EXPECT_FALSE(in.ok());
    // Reset leaves stalled, budget and the flags alone; run then sets the first two.
    r.cpu.reset();
    r.cpu.opa = 2;
    // 40 goes to DST and the add brings in OPA's 2. The jump at 2 goes to itself, so the core
    // stays there until the budget ends.
    r.bus.load({ldi(r_dst, 40), alu_only(a_iadd), jump(2)});
    r.run(10);
    EXPECT_EQ(r.cpu.dst, 42u);
    EXPECT_EQ(r.cpu.pc, 2u);
}

TEST(Mb86233State, OutOfRangeRegisterValuesStillRunSafely) {
    // Values no program could set (MASKSEL 0xFF, a mask that disagrees with
    // it, budget below zero) load fine and run without fault.
    mb86233_rig r;
    r.cpu.masksel = 0xFF;
    r.cpu.mask = 0xFFFF;
    r.cpu.rept = 0;
    const std::vector<u8> bytes = mb86233_saved(r.cpu);
    state_reader in(bytes);
    r.cpu.load_state(in);
    EXPECT_TRUE(in.ok());
    // The repeat count of 0 makes this run 256 times, since the 8-bit counter wraps. The index
    // goes from 0xFFFF through 0 to 0xFE, short of word 0x100, the input FIFO, whose empty read
    // would stall the core.
    r.bus.load({xfer(a_none, x_data_to_reg, r_opa, indexed(via::masked, 1)), jump(1)});
    r.cpu.idx[1] = 0xFFFF;
    // Enough for the 256 repeats, with the rest spent in the jump to itself.
    r.run(300);
    EXPECT_EQ(r.cpu.idx[1], 0xFFu) << "256 repeats walked the index round";
}

} // namespace
