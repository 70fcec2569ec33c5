/*
 * Checks how 32-bit words cross the 16-bit ports of the simulation. The FIFO pushes a word when
 * its high half is written and takes one when its low half is read, while the window into RAM
 * stores a word and steps its address on the high half. The caller holds the latch and the address
 * between the two accesses, so the low half has to come first.
 */
#include <gtest/gtest.h>

#include "cxu_rig.h"

namespace {

TEST(CxuPorts, FifoWriteCompletesWordsOnTheHighHalf) {
    cxu_rig rig;
    rig.sim.in.set_on_push({}); // look at the raw words
    u32& latch = rig.fifo_latch;
    rig.sim.fifo_write(latch, false, 0x5678, 0x100);
    EXPECT_TRUE(rig.sim.in.empty());
    EXPECT_EQ(latch, 0x5678u);
    rig.sim.fifo_write(latch, true, 0x1234, 0x200);
    // Only the upper 16 bits of the latch are replaced, so 0x12345678 becomes 0xABCD5678 and is
    // pushed as a second word without a new low write.
    rig.sim.fifo_write(latch, true, 0xABCD, 0x300); // the low half stays latched
    EXPECT_EQ(rig.sim.push_pc, 0x300u);
    EXPECT_EQ(latch, 0xABCD5678u);
    ASSERT_EQ(rig.sim.in.size(), 2u);
    EXPECT_EQ(rig.sim.in.pop(), 0x12345678u);
    EXPECT_EQ(rig.sim.in.pop(), 0xABCD5678u);
}

TEST(CxuPorts, FifoReadTakesAWordOnTheLowHalf) {
    cxu_rig rig;
    u32 last = 0xFFFFFFFF;
    rig.sim.out.push(0x11112222);
    EXPECT_EQ(rig.sim.fifo_read(last, true), 0xFFFF) << "the high half does not take a word";
    EXPECT_EQ(rig.sim.fifo_read(last, false), 0x2222);
    EXPECT_EQ(rig.sim.fifo_read(last, true), 0x1111);
    EXPECT_FALSE(rig.sim.out.empty_read);
    // never produced: 0, and the latch becomes 0
    EXPECT_EQ(rig.sim.fifo_read(last, false), 0);
    EXPECT_EQ(rig.sim.fifo_read(last, true), 0);
    EXPECT_TRUE(rig.sim.out.empty_read);
}

TEST(CxuPorts, DataWindowAutoIncrement) {
    struct {
        const char* what;
        u16 address, after;
        u32 word_read;
    } const cases[] = {
        {"bit 15 set: read word 5, step on", 0x8005, 0x8006, 5},
        {"bit 15 clear: stays", 0x0005, 0x0005, 5},
        {"0xFFFF wraps to 0, which ends auto-increment", 0xFFFF, 0x0000, 0x7FFF},
    };
    for (const auto& c : cases) {
        cxu_rig rig;
        rig.sim.ram[5] = 0xAAAA0005;
        rig.sim.ram[0x7FFF] = 0xAAAA7FFF;
        u16 a = c.address;
        // Bit 15 selects stepping and the lower 15 bits pick the word: 0x8005 and 0x0005 both read
        // ram[5], and 0xFFFF reads ram[0x7FFF].
        const u16 low = rig.sim.ram_read(a, false);
        EXPECT_EQ(a, c.address) << c.what << ": the low half does not step";
        const u16 high = rig.sim.ram_read(a, true);
        EXPECT_EQ((u32{high} << 16 | low), 0xAAAA0000 | c.word_read) << c.what;
        EXPECT_EQ(a, c.after) << c.what;
    }
}

TEST(CxuPorts, DataWindowWritesThroughTheLanes) {
    cxu_rig rig;
    u16 a = 0x8010;
    u32 latch = 0x11223344;
    // The mask picks the bits that change: the low half 0x3344 with 0xBB under 0x00FF becomes
    // 0x33BB.
    rig.sim.ram_write(a, latch, false, 0xAABB, 0x00FF); // low byte only
    EXPECT_EQ(latch, 0x112233BBu);
    EXPECT_EQ(rig.sim.ram[0x10], 0u) << "stored only with the high half";
    rig.sim.ram_write(a, latch, true, 0xCCDD, 0xFF00);
    EXPECT_EQ(latch, 0xCC2233BBu);
    EXPECT_EQ(rig.sim.ram[0x10], 0xCC2233BBu);
    EXPECT_EQ(a, 0x8011);
    a = 0x0020;
    rig.sim.ram_write(a, latch, false, 0x5555, 0xFFFF);
    rig.sim.ram_write(a, latch, true, 0x6666, 0xFFFF);
    EXPECT_EQ(rig.sim.ram[0x20], 0x66665555u);
    EXPECT_EQ(a, 0x0020);
}

} // namespace
