#include <gtest/gtest.h>

#include <vector>

#include "core/board/io_board.h"
#include "z80_program.h"

namespace {

constexpr double line_us = 656 * 1'000'000.0 / 16'000'000.0;

// The assembled test program (z80/io_board_mirror.asm) on the real board
// model, run line by line as the main board runs it.
struct IoBoardProgram : ::testing::Test {
    std::array<u8, io_board::shared_size> shared{};
    io_board io{z80_program("io_board_mirror"), shared.data()};

    IoBoardProgram() {
        io.eeprom[4] = 0x4444;
        io.eeprom[5] = 0x1234;
        io.eeprom[6] = 0x6666;
        io.reset();
    }
    /// Runs lines until the program reports its EEPROM part done; false when
    /// it has not after the given number of lines.
    bool run_eeprom_part(int max_lines) {
        for (int line = 0; line < max_lines; ++line) {
            if (shared[0x14] == 0xA5) return true;
            io.run(line_us);
        }
        return shared[0x14] == 0xA5;
    }
    void run_lines(int n) {
        for (int i = 0; i < n; ++i) io.run(line_us);
    }
    void expect_eeprom_results() {
        EXPECT_EQ(io.eeprom[3], 0xBEEF) << "written";
        EXPECT_EQ(io.eeprom[4], 0x4444) << "written after EWDS: refused";
        EXPECT_EQ(io.eeprom[6], 0xFFFF) << "erased";
        EXPECT_EQ(shared[0x10] | shared[0x11] << 8, 0x1234) << "word 5 read back";
        EXPECT_EQ(shared[0x12] | shared[0x13] << 8, 0xBEEF) << "word 3 read back";
        EXPECT_EQ(shared[0x15], 0) << "the dummy bit of a READ";
        EXPECT_EQ(io.serial.state, eeprom_93c46::phase::standby);
    }
};

TEST_F(IoBoardProgram, WritesAndReadsTheEeprom) {
    ASSERT_TRUE(run_eeprom_part(424));
    expect_eeprom_results();
    // Two writes (1 ms erase, 1.75 ms write) take at least 11,000 cycles.
    EXPECT_GT(io.cycles, 11'000u);
}

TEST_F(IoBoardProgram, MirrorsInputsAndOutput) {
    ASSERT_TRUE(run_eeprom_part(424));
    struct {
        std::array<u8, 3> input;
        u8 to_output;
    } frames[] = {
        {{0xFF, 0xFF, 0xFF}, 0x00},
        {{0xFE, 0x7F, 0xBF}, 0x3C},
        {{0x00, 0x55, 0xAA}, 0xC3},
    };
    for (const auto& f : frames) {
        io.input = f.input;
        shared[0x200] = f.to_output;
        const u8 passes = shared[0x103];
        run_lines(16);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(shared[i], f.input[i]) << "direct command, byte " << i;
            EXPECT_EQ(shared[0x100 + i], f.input[i]) << "addressed command, byte " << i;
        }
        EXPECT_EQ(io.output, f.to_output);
        EXPECT_NE(shared[0x103], passes) << "the loop goes on";
    }
}

// The cycle count is 32 bits wide. Started at many points before its wrap,
// every busy period and select time of the program straddles it once: the
// EEPROM must neither stay busy nor ignore its start bits.
TEST_F(IoBoardProgram, EepromTimesSurviveTheCycleCountWrap) {
    for (u32 before_wrap = 1; before_wrap < 24'000; before_wrap += 499) {
        SCOPED_TRACE(before_wrap);
        shared.fill(0);
        io.eeprom[3] = 0xFFFF;
        io.eeprom[6] = 0x6666;
        io.reset();
        io.cycles = static_cast<u32>(0 - before_wrap);
        ASSERT_TRUE(run_eeprom_part(424));
        expect_eeprom_results();
        EXPECT_GT(io.now, 0xFFFF'FFFFu);
        EXPECT_EQ(static_cast<u32>(io.now), io.cycles);
    }
}

} // namespace
