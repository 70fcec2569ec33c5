// The board with a real I/O board: the V60 and the Z80 share the I/O area,
// the input bytes go in and the output byte comes back each line, and the
// board can be set aside for the substitute.
#include "board_fixture.h"
#include "core/board/io_board.h"
#include "z80_program.h"

namespace board_test {
namespace {

// z80/io_board_mirror.asm: an EEPROM exercise, then a loop mirroring the
// input ports into shared bytes 0-2 and shared byte 0x200 to the output port.
std::unique_ptr<kestrel> board_with_io() {
    return make_board([](kestrel::regions& r) { r.ioboard = z80_program("io_board_mirror"); });
}

class BoardIoLink : public ::testing::Test {
protected:
    clean_env env;
    std::unique_ptr<kestrel> owned = board_with_io();
    kestrel& b = *owned;

    BoardIoLink() {
        b.reset();
        // The program's EEPROM part first.
        for (int line = 0; line < 424 && b.io_shared[0x14] != 0xA5; ++line) b.run_io_board(656);
        EXPECT_EQ(b.io_shared[0x14], 0xA5);
    }
    void run_lines(int n) {
        for (int i = 0; i < n; ++i) b.run_io_board(656);
    }
};

TEST(BoardIoChoice, TheImageMakesAnIoBoardUnlessTheSwitchIsDefined) {
    clean_env env;
    EXPECT_TRUE(board_with_io()->io);
    EXPECT_FALSE(make_board()->io) << "no image";
    scoped_env standin("QK_IO_STANDIN", "");
    EXPECT_FALSE(board_with_io()->io) << "defined but empty still counts";
}

TEST_F(BoardIoLink, InputsGoInAndTheOutputByteComesBack) {
    const u64 cycles_per_line = 164; // 41 microseconds at 4 MHz
    const u32 before = b.io->cycles;
    b.input_ports = {0xFE, 0x7F, 0xBF, 0x00};
    b.write16(0xC00400, 0x003C); // shared byte 0x200: the program's output
    run_lines(16);
    EXPECT_NEAR(static_cast<double>(b.io->cycles - before), 16.0 * cycles_per_line, 20.0);
    EXPECT_EQ(b.input_ports[3], 0x3C);
    EXPECT_EQ(b.read16(0xC00000), 0xFF00 | 0xFE) << "shared byte 0 as the Z80 wrote it";
    EXPECT_EQ(b.read16(0xC00002), 0xFF00 | 0x7F);
    EXPECT_EQ(b.read16(0xC00204), 0xFF00 | 0xBF);
    EXPECT_EQ(b.read16(0xC0001E), 0xFF00 | b.io_shared[15]) << "no substitute here";
    EXPECT_EQ(b.read16(0xC00042), 0xFF00 | b.io_shared[33]);

    b.write16(0xC00040, 0x0003);
    EXPECT_EQ(b.io_shared[32], 0x03) << "stored, not a substitute command";
    EXPECT_EQ(b.standin_command, 0);
    b.write8(0xC00401, 0x55);
    EXPECT_EQ(b.io_shared[0x200], 0x3C) << "the high lane writes nothing";

    b.cpu.m_cycles = 10;
    b.read32(0xC00000);
    EXPECT_EQ(b.cpu.m_cycles, 8) << "each read of the area costs a cycle";
}

TEST_F(BoardIoLink, ParkedTheSubstituteAnswersAndTheBoardStandsStill) {
    io_board* const active = b.io.get();
    b.park_io_board(true);
    EXPECT_FALSE(b.io);
    EXPECT_EQ(b.io_parked.get(), active);
    const u32 cycles = active->cycles;
    b.input_ports[0] = 0x5A;
    run_lines(4);
    EXPECT_EQ(active->cycles, cycles) << "a parked board does not run";
    EXPECT_EQ(b.read16(0xC00042), 0xFF40) << "the substitute's status";
    EXPECT_EQ(b.read16(0xC00010), 0xFF5A);
    b.park_io_board(true);
    EXPECT_EQ(b.io_parked.get(), active) << "nothing active: nothing to park";

    b.park_io_board(false);
    EXPECT_EQ(b.io.get(), active);
    EXPECT_FALSE(b.io_parked);
    run_lines(1);
    EXPECT_GT(active->cycles, cycles) << "it runs on from where it stood";
    b.park_io_board(false);
    EXPECT_EQ(b.io.get(), active) << "nothing parked: nothing to put back";
}

TEST_F(BoardIoLink, PuttingBackReplacesAnActiveBoard) {
    b.park_io_board(true);
    io_board* const parked = b.io_parked.get();
    b.io = std::make_unique<io_board>(b.ioboard, b.io_shared.data());
    b.park_io_board(false);
    EXPECT_EQ(b.io.get(), parked);
    EXPECT_FALSE(b.io_parked);
}

} // namespace
} // namespace board_test
