// The sound board: its 68000 memory map, the command latch, the sample banks,
// the rates and carries of run, the mix and the 68000's bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound_rig.h"

namespace {

using namespace sound_test;

// The displacement byte 0xFE is -2, counted from the word after the opcode, so the branch lands on
// itself. Most tests use it as an idle program: the 68000 spends its cycles without touching the
// ports, and the test does the reads and writes.
constexpr u16 bra_self = 0x60FE; // bra.s *
constexpr u16 nop = 0x4E71;

/// A program image whose bytes are all different, for the map's windows.
std::vector<u8> patterned_program() {
    // The pattern starts at 0x1000 so that the vectors and code at the start of the image stay
    // intact and the board can still run it.
    std::vector<u8> image = program_image({bra_self});
    // Neighbouring bytes differ by 13, or by 14 where i >> 9 steps, so a read that is off by one
    // or has its bytes swapped shows up. At 0x1234 the product ends in 0xA4 and the shift adds 9,
    // which gives 0xAD.
    for (u32 i = 0x1000; i < image.size(); ++i) image[i] = static_cast<u8>(i * 13 + (i >> 9));
    return image;
}

TEST(KsaudioMap, ByteReads) {
    sound_board s(patterned_program());
    const std::vector<u8>& p = s.program;
    // Marks the first and last byte of the 64 KiB RAM, so the cases can check both ends of its
    // window.
    s->ram[0] = 0x11;
    s->ram[0xFFFF] = 0x22;
    struct read_case {
        u32 address;
        u8 value;
        const char* what;
    } cases[] = {
        {0x001234, p[0x1234], "program"},
        {0x03FFFF, p[0x3FFFF], "program's last byte"},
        {0x040000, 0xFF, "past the low window"},
        {0x080000, p[0x20000], "high window"},
        {0x09FFFF, p[0x3FFFF], "high window's end"},
        {0x0A0000, 0xFF, "past the high window"},
        {0xF00000, 0x11, "RAM"},
        {0xF0FFFF, 0x22, "RAM's end"},
        {0xF10000, 0xFF, "past RAM"},
        {0xC20000, 0xFF, "even link address"},
        {0xC20003, 0x85, "link status, nothing pending"},
        {0xC40001, 0x00, "chip A"},
        {0xC60007, 0x00, "chip B"},
        {0xC40009, 0xFF, "past chip A's ports"},
        {0xD00001, 0x00, "FM status"},
        {0xFFFFFF, 0xFF, "top"},
        {0x1F00000, 0x11, "address bits above 24 dropped"},
    };
    // The high window shows the program's upper half: 0x080000 less 0x60000 is 0x20000. In the
    // last case 0x1F00000 keeps its low 24 bits, 0xF00000, and so reads the 0x11 stored in RAM.
    for (const read_case& c : cases) EXPECT_EQ(s->read8(c.address), c.value) << c.what;
}

TEST(KsaudioMap, WordsAndWrites) {
    sound_board s(patterned_program());
    const std::vector<u8>& p = s.program;
    // Words are big-endian, as on the 68000: the byte at the even address is the high half.
    EXPECT_EQ(s->read16(0x2000), (p[0x2000] << 8) | p[0x2001]);
    EXPECT_EQ(s->read16(0x2001), (p[0x2000] << 8) | p[0x2001]) << "bit 0 cleared";
    EXPECT_EQ(s->read16(0x090000), (p[0x30000] << 8) | p[0x30001]);

    s->write16(0xF01234, 0xBEEF);
    EXPECT_EQ(s->ram[0x1234], 0xBE);
    EXPECT_EQ(s->ram[0x1235], 0xEF);
    EXPECT_EQ(s->read16(0xF01234), 0xBEEF);
    s->write8(0xF01235, 0x42);
    EXPECT_EQ(s->read16(0xF01234), 0xBE42);

    s->write8(0x002000, 0x00);
    s->write16(0x002000, 0x0000);
    EXPECT_EQ(s->read16(0x2000), (p[0x2000] << 8) | p[0x2001]) << "the program is ROM";

    EXPECT_EQ(s->read16(0xC20002), 0xFF85) << "other words: 0xFF00 and the odd byte";
    s->write16(0xC20000, 0x1234);
    EXPECT_EQ(s->replies, (std::deque<u8>{0x34})) << "other word writes: the low byte to the odd address";
    s->write8(0xC20003, 0x55);
    // The size is still 1: a write to the status address 0xC20003 adds no reply, unlike one to
    // 0xC20001.
    EXPECT_EQ(s->replies.size(), 1u);
}

TEST(KsaudioMap, SampleBanks) {
    sound_board s(patterned_program());
    s->write8(0xC50000, 3);
    EXPECT_EQ(s->bank_a, 0u) << "a byte write to the even address does nothing";
    // 0xFFF6 ends in binary 10, so the bank becomes 2 and the higher bits are ignored.
    s->write16(0xC50000, 0xFFF6);
    EXPECT_EQ(s->bank_a, 2u) << "a word write takes its low two bits";
    s->write8(0xC50001, 0x07);
    EXPECT_EQ(s->bank_a, 3u);
    s->write16(0xC70000, 0x0001);
    EXPECT_EQ(s->bank_b, 1u);
    s->write8(0xC70001, 0x02);
    EXPECT_EQ(s->bank_b, 2u);

    // The reader: the low MiB is fixed, the upper three show the bank.
    std::vector<u8> rom(0x300000);
    // Mixing in the MiB number makes equal offsets in different MiBs differ: 0x012345 holds 0x45
    // and 0x212345 holds 0x47, so a wrong bank is noticed.
    for (u32 i = 0; i < rom.size(); ++i) rom[i] = static_cast<u8>(i >> 20 ^ i);
    struct read_case {
        u32 bank, address, offset;
    } cases[] = {
        {3, 0x0FFFFF, 0x0FFFFF}, {2, 0x100000, 0x200000}, {1, 0x3FFFFF, 0x1FFFFF},
        {0, 0x212345, 0x012345}, {2, 0x412345, 0x012345}, {2, 0x512345, 0x212345},
    };
    // Addresses repeat every 4 MiB. 0x412345 falls in the fixed low MiB and reads 0x012345
    // whatever the bank, while 0x512345 falls in the banked part and with bank 2 reads 0x212345.
    for (const read_case& c : cases)
        EXPECT_EQ(s->read_samples(rom, c.bank, c.address), rom[c.offset]) << std::hex << c.address;
    // Bank 3 at 0x100000 gives offset 0x300000, the first byte beyond this 3 MiB ROM.
    EXPECT_EQ(s->read_samples(rom, 3, 0x100000), 0) << "past the ROM's end";
}

TEST(KsaudioMap, ShortProgramReadsAsPadding) {
    // The ten bytes are a whole program: the initial stack pointer 0x00F10000, just above RAM so
    // that the first push lands inside it, the start address 8, and a branch to itself at 8.
    sound_board s(std::vector<u8>{0x00, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x60, 0xFE});
    EXPECT_EQ(s->read16(0x8), 0x60FE);
    EXPECT_EQ(s->read8(0xA), 0x00);
    EXPECT_EQ(s->read16(0x3FFFE), 0x0000);
    EXPECT_EQ(s->read16(0x9FFFE), 0x0000);
    s.lines(100); // and it runs
    EXPECT_EQ(s->read8(0xC20003), 0x85);
}

TEST(KsaudioLink, OneCommandAtATime) {
    sound_board s(program_image({bra_self}));
    s->commands = {0x12, 0x34};
    s.lines(1);
    EXPECT_EQ(s->pending, 0x12);
    EXPECT_EQ(s->commands, (std::deque<u8>{0x34}));
    // Bit 1 of the status is set while a command is pending: 0x87 here, 0x85 once it has been
    // taken.
    EXPECT_EQ(s->read8(0xC20003), 0x87);
    s.lines(1);
    EXPECT_EQ(s->pending, 0x12) << "the second waits until the first is taken";

    // This read has a side effect: it takes the command and sets pending to -1, which lets the
    // next run latch the second one.
    EXPECT_EQ(s->read8(0xC20001), 0x12);
    EXPECT_EQ(s->pending, -1);
    EXPECT_EQ(s->read8(0xC20003), 0x85);
    EXPECT_EQ(s->read8(0xC20001), 0x00) << "nothing pending reads 0";
    s.lines(1);
    EXPECT_EQ(s->pending, 0x34);
    EXPECT_TRUE(s->commands.empty());
}

TEST(KsaudioLink, ACallWithNoTimeStillTakesOneCommandAndRunsNothing) {
    for (const double span : {0.0, -41.0, std::nan("")}) {
        SCOPED_TRACE(span);
        sound_board s(program_image({bra_self}));
        s.lines(1);
        s->commands = {0x12, 0x34};
        const double carry = s->cycle_carry;
        std::vector<s16> out;
        s->run(span, out);
        EXPECT_EQ(s->pending, 0x12);
        EXPECT_EQ(s->commands, (std::deque<u8>{0x34})) << "one command a call";
        EXPECT_TRUE(out.empty()) << "no time, no samples";
        // A NaN that leaked into the carry would fail here as well, since NaN is unequal even to
        // itself.
        EXPECT_EQ(s->cycle_carry, carry) << "and no cycles";
        s->run(span, out);
        EXPECT_EQ(s->pending, 0x12) << "the second still waits for the first to be taken";
    }
}

// The level 2 interrupt: a program whose handler takes the command and
// counts into RAM, while the main loop spins.
TEST(KsaudioLink, CommandInterruptAtLevel2) {
    // The 68000 comes out of reset with its interrupt mask at 7. Loading 0x2000 into the status
    // register keeps supervisor mode and lowers the mask to 0, without which a level 2 request
    // would never be served.
    std::vector<u8> image = program_image({
        0x46FC, 0x2000,                         // move.w #0x2000,sr
        bra_self,
    });
    const u16 handler[] = {
        0x13F9, 0x00C2, 0x0001, 0x00F0, 0x0000, // move.b 0xC20001,0xF00000
        0x5239, 0x00F0, 0x0001,                 // addq.b #1,0xF00001
        0x4E73,                                 // rte
    };
    // Address 0x68 holds the 68000's level 2 autovector; it is pointed at the handler, which is
    // copied to 0x500 below.
    image[0x68] = 0x00, image[0x69] = 0x00, image[0x6A] = 0x05, image[0x6B] = 0x00;
    for (u32 i = 0; i < std::size(handler); ++i) {
        image[0x500 + 2 * i] = static_cast<u8>(handler[i] >> 8);
        image[0x501 + 2 * i] = static_cast<u8>(handler[i]);
    }
    sound_board s(image);
    // These lines give the program time to lower its mask before the first command arrives, and
    // show that nothing interrupts it while the link is empty.
    s.lines(2);
    EXPECT_EQ(s->ram[1], 0) << "no interrupt without a command";
    s->commands = {0x5A, 0x6B};
    s.lines(1);
    EXPECT_EQ(s->ram[0], 0x5A);
    EXPECT_EQ(s->ram[1], 1);
    // The handler's own read of 0xC20001 took the command, so the next run can deliver 0x6B.
    EXPECT_EQ(s->pending, -1);
    s.lines(1);
    EXPECT_EQ(s->ram[0], 0x6B);
    EXPECT_EQ(s->ram[1], 2) << "one interrupt a command";
    s.lines(3);
    EXPECT_EQ(s->ram[1], 2);
}

TEST(KsaudioRun, FramesOf834Or835SamplesAndExactLongRun) {
    sound_board s(program_image({bra_self}));
    std::size_t total = 0;
    for (int frame = 0; frame < 1000; ++frame) {
        // A frame lasts 424 * 41 = 17384 microseconds, which at 48000 Hz is 834.432 samples, so
        // its length has to vary between 834 and 835. The vector holds left and right interleaved,
        // hence the division by 2.
        const std::size_t n = s.lines(424).size() / 2;
        ASSERT_TRUE(n == 834 || n == 835) << "frame " << frame << ": " << n;
        total += n;
    }
    // The expected total is 834432. Dropping the fraction in each frame would lose 432 samples, so
    // this holds only if the remainder is carried from call to call.
    EXPECT_NEAR(static_cast<double>(total), 1000 * 424 * 41e-6 * 48000, 1.0);
}

TEST(KsaudioRun, SamplesClampAndTruncate) {
    sound_board s(program_image({bra_self}));
    // Samples are placed in the PCM buffers by hand, so the first output pair has known inputs.
    // 32767.9 and -32768.5 lie just beyond the 16-bit range and must come out as its two limits
    // rather than wrap.
    s->pcm_left = {32767.9f, -5.7f};
    s->pcm_right = {-32768.5f, 5.7f};
    s->pcm_position = 0.0;
    std::vector<s16> out;
    s->run(41.0, out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);

    s->pcm_left = {40000.0f};
    s->pcm_right = {-1.9f};
    s->pcm_position = 0.0;
    // FM samples left over from the first run are dropped, so the second starts with only the
    // values set here.
    s->fm_left.clear();
    s->fm_right.clear();
    out.clear();
    s->run(41.0, out);
    EXPECT_EQ(out[0], 32767);
    // Rounding down would give -2 for -1.9.
    EXPECT_EQ(out[1], -1) << "toward zero";
}

// Both chips playing their sample through the ports: what each gain lets through.
TEST(KsaudioRun, GainsOfMusicAndEffects) {
    struct gain_case {
        float music, effects;
        bool a_heard, b_heard;
    } cases[] = {{1, 1, true, true}, {0, 0, false, false}, {0, 1, false, true}, {1, 0, true, false}};
    for (const gain_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.music) + " " + std::to_string(c.effects));
        sound_board s(program_image({bra_self}));
        s->gains = {c.music, c.effects};
        // Every setting takes three writes in this order: the slot to base + 3, the register
        // number to base + 5, then the value to base + 1. Register 4 is written last, after the
        // slot's other registers are set.
        const auto key_on = [&](u32 base, u8 slot, u8 sample, u8 pan) {
            const u8 regs[][2] = {{0, pan}, {5, 0x01}, {3, 0x10}, {2, 0x00}, {1, sample}, {4, 0x80}};
            for (const auto& r : regs) {
                s->write8(base + 3, slot);
                s->write8(base + 5, r[0]);
                s->write8(base + 1, r[1]);
            }
        };
        s->write16(0xC70000, 1);
        key_on(0xC40000, 0, 0, 0x70); // chip A on the right only
        key_on(0xC60000, 3, 1, 0x90); // chip B on the left only
        // The chips are panned to opposite sides, so each output channel tells whether one chip is
        // heard: right for chip A, left for chip B.
        const std::vector<s16> out = s.lines(200);
        bool left = false, right = false;
        for (std::size_t i = 0; i < out.size(); i += 2) {
            left |= out[i] != 0;
            right |= out[i + 1] != 0;
        }
        EXPECT_EQ(right, c.a_heard);
        EXPECT_EQ(left, c.b_heard);
    }
}

// A program that runs away (zeros everywhere, an illegal instruction, STOP)
// only spends the cycles it is given.
TEST(KsaudioRun, RunawayProgramsCostOnlyTheirCycles) {
    struct runaway_case {
        const char* what;
        std::vector<u8> image;
    };
    std::vector<u8> zeros(0x40000, 0);
    // Makes the first long word 0x00F10000, a stack pointer just above RAM. The start address
    // stays 0, so the 68000 executes the image from its very beginning.
    zeros[1] = 0xF1;
    const runaway_case cases[] = {
        {"zeros through the address space", zeros},
        {"illegal instructions", program_image({0x4AFC, 0x4AFC})},
        {"stop", program_image({0x4E72, 0x2700})},
        {"jump into RAM and unmapped space", program_image({0x4EF9, 0x00C8, 0x0000})},
    };
    for (const runaway_case& c : cases) {
        SCOPED_TRACE(c.what);
        sound_board s(c.image);
        std::size_t samples = 0;
        for (int frame = 0; frame < 20; ++frame) {
            samples += s.lines(424).size() / 2;
            // The carry is what remains of the cycle budget: less than one whole cycle may be left
            // unspent, and a negative value is the overrun of the last instruction, owed by the
            // next call.
            EXPECT_LT(s->cycle_carry, 1.0);
            EXPECT_GT(s->cycle_carry, -200.0) << "no instruction runs this long";
        }
        // Twenty frames make 16688.64 samples, so sound output keeps its rate even when the
        // program has stopped or gone astray.
        EXPECT_NEAR(static_cast<double>(samples), 20 * 424 * 41e-6 * 48000, 1.0);
    }
}

TEST(KsaudioRun, ResetClearsTheBoardButNotTheMix) {
    sound_board s(program_image({nop, bra_self}));
    // Every field gets a value that differs from its reset state, so one that reset() missed would
    // show.
    s->ram[5] = 1;
    s->commands = {1, 2};
    s->replies = {3};
    s->pending = 7;
    s->bank_a = 2;
    s->bank_b = 3;
    s->cycle_carry = -12.0;
    s->fm_left = {1.0f, 2.0f};
    s->fm_right = {1.0f, 2.0f};
    s->reset();
    EXPECT_EQ(s->ram[5], 0);
    EXPECT_TRUE(s->commands.empty());
    EXPECT_TRUE(s->replies.empty());
    EXPECT_EQ(s->pending, -1);
    EXPECT_EQ(s->bank_a, 0u);
    EXPECT_EQ(s->bank_b, 0u);
    // The 12 overspent cycles are still owed after a reset, and the FM samples already waiting for
    // the mix stay queued.
    EXPECT_EQ(s->cycle_carry, -12.0);
    EXPECT_EQ(s->fm_left.size(), 2u);
}

} // namespace
