// Small MB86233 programs end to end: address-unit loops, a FIFO-fed stream
// that waits for its input, and a state saved mid-program.
#include <gtest/gtest.h>

#include "mb86233_asm.h"
#include "mb86233_programs.h"
#include "mb86233_test_bus.h"

namespace {

using namespace mb86233_asm;

TEST(Mb86233Programs, RingCopyWrapsWithModuloMask) {
    // Copy 20 words into an 8-word ring at data[0x210]: unit 0 walks the
    // source by +1, unit 1 writes BASE1 + (IDX1 & MASK) and keeps counting.
    mb86233_rig r;
    for (u32 i = 0; i < 20; ++i) r.bus.data[i] = 100 + i;
    r.bus.load({
        ldi(r_masksel, 0),  // MASK = 7
        ldi(r_base1, 0x10),
        ldi(r_cnt0, 20),
        mov(a_none, mv_data_to_b, indexed(via::idx, 1), indexed(via::base_masked, 1)),
        loop0(3),
        jump(5),
    });
    r.run(200);
    for (u32 k = 0; k < 8; ++k) {
        // Slot k last got the word of the largest i < 20 with i % 8 == k.
        const u32 i = k < 4 ? 16 + k : 8 + k;
        EXPECT_EQ(r.bus.data[0x210 + k], 100 + i) << "slot " << k;
    }
    EXPECT_EQ(r.bus.data[0x218], 0u) << "nothing past the ring";
    EXPECT_EQ(r.cpu.idx[0], 20u);
    EXPECT_EQ(r.cpu.idx[1], 20u);
    EXPECT_EQ(r.cpu.pc, 5u);
}

TEST(Mb86233Programs, StepRegisterWalksEveryThirdWord) {
    // Sum every third word (integer) with the STEP form of the address field.
    mb86233_rig r;
    for (u32 i = 0; i < 30; ++i) r.bus.data[0x40 + i] = i;
    r.bus.load({
        ldi(r_base1, 0x40),
        ldi(r_step1, 3),
        ldi(r_dst, 0),
        repeat(10),
        xfer(a_iadd, x_data_to_reg, r_opa, based_step(0)), // DST += previous OPA
        alu_only(a_iadd),
        jump(6),
    });
    r.run(100);
    EXPECT_EQ(r.cpu.dst, 0u + 3 + 6 + 9 + 12 + 15 + 18 + 21 + 24 + 27);
    EXPECT_EQ(r.cpu.idx[1], 30u);
}

// A stream filter: each word from the input FIFO is added to a running sum,
// which goes to the output FIFO. The FIFO sits at BASE1 + (IDX1 & MASK) and
// the output at BASE1 + IDX1.
const std::vector<u32> running_sum = {
    ldi(r_base1, 0x100),
    ldi(r_idx1, 0x300),
    imm(3, 0),
    xfer(a_none, x_data_to_reg, r_opa, indexed(via::base_masked, 0)),
    alu_only(a_iadd),
    xfer(a_none, x_reg_to_data, r_dst, indexed(via::base_idx, 0)),
    jump(3),
};

TEST(Mb86233Programs, EmptyFifoStallsAndDataResumes) {
    mb86233_rig r;
    r.bus.load(running_sum);
    r.run(1000);
    EXPECT_TRUE(r.cpu.stalled);
    EXPECT_EQ(r.cpu.pc, 3u) << "waiting at the read";
    EXPECT_TRUE(r.bus.out.empty());

    r.run(1000);
    EXPECT_TRUE(r.cpu.stalled) << "still nothing to read";
    EXPECT_EQ(r.cpu.pc, 3u);

    r.bus.in = {5, 7};
    r.run(1000);
    EXPECT_TRUE(r.cpu.stalled);
    EXPECT_EQ(r.bus.out, (std::vector<u32>{5, 12}));
    EXPECT_TRUE(r.bus.in.empty());

    r.bus.in = {0xFFFFFFF4};
    r.run(1000);
    EXPECT_EQ(r.bus.out, (std::vector<u32>{5, 12, 0}));
    EXPECT_NE(r.cpu.st & mb86233_st_z, 0u);
}

TEST(Mb86233Programs, BudgetRunsOutMidStreamAndGoesOn) {
    // Slices too short to finish a word still give the same output.
    mb86233_rig r;
    r.bus.load(running_sum);
    r.bus.in = {1, 2, 3, 4};
    int slices = 0;
    while (r.bus.out.size() < 4 && slices < 100) {
        r.run(1);
        ++slices;
    }
    EXPECT_EQ(r.bus.out, (std::vector<u32>{1, 3, 6, 10}));
    EXPECT_FALSE(r.cpu.stalled);
}

TEST(Mb86233Programs, StateSavedMidProgramFinishesTheSameElsewhere) {
    // The dot product of 40 words, stopped after k budget units, carried over
    // to a second core (with a copy of the memories) and finished there.
    std::vector<u32> prog = mb86233_programs::dot_product(40, 0x10, 0x20);
    auto fill = [&](mb86233_rig& r) {
        r.bus.load(prog);
        for (u32 i = 0; i < 64; ++i) {
            r.bus.data[0x10 + i] = fbits(static_cast<f32>(i) * 0.25f - 3.0f);
            r.bus.data[0x220 + i] = fbits(1.0f / static_cast<f32>(i + 1));
        }
    };
    mb86233_rig whole;
    fill(whole);
    whole.run(1000);
    ASSERT_EQ(whole.bus.out.size(), 1u);

    // Stops before the loop, inside the repeat (also between a step and its
    // late write-back cost), and in the drain.
    for (s32 k : {1, 5, 7, 8, 9, 20, 51, 84, 87, 88, 89, 90}) {
        mb86233_rig first;
        fill(first);
        first.run(k);
        const std::vector<u8> bytes = mb86233_saved(first.cpu);
        ASSERT_EQ(bytes.size(), 84u);

        mb86233_rig second;
        second.bus.prog = first.bus.prog;
        second.bus.data = first.bus.data;
        second.bus.out = first.bus.out;
        state_reader in(bytes);
        second.cpu.load_state(in);
        ASSERT_TRUE(in.ok());
        ASSERT_TRUE(in.at_end());
        EXPECT_EQ(mb86233_saved(second.cpu), bytes);

        first.run(1000);
        second.run(1000);
        EXPECT_EQ(second.bus.out, whole.bus.out) << "stopped after " << k;
        EXPECT_EQ(mb86233_saved(second.cpu), mb86233_saved(first.cpu)) << "stopped after " << k;
        EXPECT_EQ(second.bus.data, first.bus.data);
    }
}

TEST(Mb86233Programs, StateSavedWhileWaitingResumesOnData) {
    mb86233_rig first;
    first.bus.load(running_sum);
    first.bus.in = {3};
    first.run(1000);
    ASSERT_TRUE(first.cpu.stalled);
    const std::vector<u8> bytes = mb86233_saved(first.cpu);

    mb86233_rig second;
    second.bus.prog = first.bus.prog;
    state_reader in(bytes);
    second.cpu.load_state(in);
    ASSERT_TRUE(in.ok());
    EXPECT_TRUE(second.cpu.stalled);
    second.bus.in = {4};
    second.run(1000);
    EXPECT_EQ(second.bus.out, (std::vector<u32>{7}));
}

} // namespace
