// The I/O area at 0xC00000 while the board's substitute answers it.
#include "board_fixture.h"

namespace board_test {
namespace {

// Checks how the substitute answers an area of 2,048 byte positions spaced two addresses apart,
// with position pos at 0xC00000 + 2 * pos. The byte travels on the low lane and the high lane
// reads as 0xFF. Some positions are answered from input_ports, standin_command or a constant, the
// rest from io_shared. A command written to position 32 reads back until run_io_board has counted
// its time down.
TEST_F(BoardTest, SubstituteReadsCostACycleEach) {
    // Each position gets a byte that betrays a wrong source: position 0 holds 1 but must read 0,
    // and position 33 holds 0xE8 but must read 0x40.
    for (u32 pos = 0; pos < 2048; ++pos) b.io_shared[pos] = static_cast<u8>(pos * 7 + 1);
    b.input_ports = {0x12, 0x34, 0x56, 0x78};
    b.standin_command = 0x09;

    struct read_case {
        u32 pos;
        u8 byte;
    };
    const read_case cases[] = {
        {0, 0x00},  {7, 0x00},  {8, 0x12},  {9, 0x34},  {10, 0x56},   {11, 0xFF},
        {14, 0xFF}, {15, 0x78}, {16, 16 * 7 + 1}, {31, 31 * 7 + 1}, {32, 0x09}, {33, 0x40},
        {34, 34 * 7 + 1}, {0x100, 0x01}, {2047, static_cast<u8>(2047 * 7 + 1)},
    };
    b.cpu.m_cycles = 100;
    s32 charged = 0;
    for (const read_case& c : cases) {
        EXPECT_EQ(b.read16(0xC00000 + 2 * c.pos), 0xFF00 | c.byte) << c.pos;
        // An odd address selects the high lane, which carries no data but costs a cycle all the
        // same.
        EXPECT_EQ(b.read8(0xC00000 + 2 * c.pos + 1), 0xFF) << c.pos;
        charged += 2;
    }
    // Fifteen rows of two reads charge 30 cycles, leaving 70.
    EXPECT_EQ(b.cpu.m_cycles, 100 - charged);

    // The charge goes wherever the live count is, the native code's budget included.
    s32 budget = 50;
    b.cpu.m_cycles_ptr = &budget;
    b.read32(0xC00010);
    EXPECT_EQ(budget, 48) << "a 32-bit read is two reads";
    EXPECT_EQ(b.cpu.m_cycles, 100 - charged);
    // The pointer goes back to m_cycles before the next reads; otherwise they would charge the
    // local budget and the last check would prove nothing.
    b.cpu.m_cycles_ptr = &b.cpu.m_cycles;
    b.read16(0xC40000);
    b.read16(0x400000);
    EXPECT_EQ(b.cpu.m_cycles, 100 - charged) << "only the I/O area costs";
}

TEST_F(BoardTest, SubstituteWritesTakeTheLowLane) {
    b.write16(0xC00020, 0xAB5A);
    EXPECT_EQ(b.io_shared[16], 0x5A);
    b.write8(0xC00023, 0x77);
    EXPECT_EQ(b.io_shared[17], 0x00) << "the high lane alone writes nothing";
    b.write8(0xC00022, 0x66);
    EXPECT_EQ(b.io_shared[17], 0x66);

    b.write16(0xC00000, 0x0011);
    EXPECT_EQ(b.io_shared[0], 0x11) << "stored, though reads of pos 0-7 give 0";
    EXPECT_EQ(b.read16(0xC00000), 0xFF00);
    b.write16(0xC00010, 0x0022);
    EXPECT_EQ(b.io_shared[8], 0x22);
    EXPECT_EQ(b.input_ports[0], 0xFF) << "the input bytes are the host's";

    // 0xC0001E is position 15, the one position whose write lands in input_ports, and io_shared
    // keeps its 0 there.
    b.write16(0xC0001E, 0x0033);
    EXPECT_EQ(b.input_ports[3], 0x33);
    EXPECT_EQ(b.io_shared[15], 0x00);
    EXPECT_EQ(b.read16(0xC0001E), 0xFF33);

    // Position 32 takes the command. Value 7 is busy for 160 cycles, value 3 for 1,600,000.
    b.write16(0xC00040, 0x0007);
    EXPECT_EQ(b.standin_command, 0x07);
    EXPECT_EQ(b.standin_busy, 160);
    EXPECT_EQ(b.io_shared[32], 0x00);
    b.write16(0xC00040, 0x0003);
    EXPECT_EQ(b.standin_busy, 1600000);
}

TEST_F(BoardTest, SubstituteCommandReadsBackUntilItsTimeHasPassed) {
    b.write16(0xC00040, 0x0003);
    // 2,439 lines are 1,599,984 cycles: 16 short of 0.1 s.
    for (int line = 0; line < 2439; ++line) b.run_io_board(656);
    EXPECT_EQ(b.read16(0xC00040), 0xFF03);
    EXPECT_EQ(b.standin_busy, 16);
    b.run_io_board(656);
    EXPECT_EQ(b.read16(0xC00040), 0xFF00);
    // The count is not clamped: 16 cycles were left and a line takes 656, which gives -640. A
    // count at or below zero means idle.
    EXPECT_EQ(b.standin_busy, -640);
    b.run_io_board(656);
    EXPECT_EQ(b.standin_busy, -640) << "an idle substitute counts nothing";

    // A new command replaces the leftover -640 rather than adding to it: 160 - 100 leaves 60, so
    // it still reads back, and the next 60 cycles bring the count to exactly 0, which already ends
    // it.
    b.write8(0xC00040, 0x05);
    b.run_io_board(100);
    EXPECT_EQ(b.read16(0xC00040), 0xFF05);
    b.run_io_board(60);
    EXPECT_EQ(b.read16(0xC00040), 0xFF00) << "160 cycles for any other command";
}

} // namespace
} // namespace board_test
