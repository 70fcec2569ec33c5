// Reset and power-on: each sets exactly its own list of members and leaves
// everything else as it was.
#include <algorithm>

#include "board_fixture.h"
#include "core/board/io_board.h"
#include "core/board/kestrel_cxu_lle.h"
#include "core/sound/ksaudio.h"

namespace board_test {
namespace {

/// Every member a reset or a power-on may touch, away from its start value.
void disturb(kestrel& b) {
    // Both values matter later: the reset check expects boot_frame to be 7, so a reset notes the
    // current frame there, while the counter itself must come through a reset and a power-on.
    b.frame_counter = 7;
    b.clock_held = true;
    b.rom_bank = 0x1300000;
    b.list_written = {3, 4};
    b.cpu.set_irq_line(1);
    b.cpu.m_reg[3] = 77;
    b.cpu.m_reg[v60_pc] = 0x1234;
    b.cxu_address = 5;
    b.cxu_data_latch = 6;
    b.cxu_last_read = 7;
    b.cxu_fifo_latch = 8;
    b.cxu.in.push(0); // half a call: it waits for its arguments
    b.cxu.out.push(9);
    b.cxu.ram[3] = 10;
    b.cxu.depth = 2;
    b.cxu.random = 11;
    b.irq_level = 3;
    b.irq_pending = 0x09;
    // The opposite of the start value 0xFF: a set bit blocks its interrupt, so 0x00 lets them
    // through.
    b.irq_mask = 0x00;
    b.sound_out = 1, b.sound_next = 2, b.sound_reply = 3;
    b.sound_out_delay = 100, b.sound_reply_delay = 200;
    b.remembered = true;
    b.picture_ready = true;
    b.ranking_snapshot.valid = true;

    b.ram_a[0x10] = 1;
    b.ram_b[0x10] = 2;
    b.lists[1][0x10] = 3;
    b.palette_ram[0x10] = 4;
    b.palette_rgb[0x10] = 5;
    b.colour_table[0x10] = 6;
    b.tiles.tile_ram[0x10] = 7;
    b.tiles.char_ram[0x10] = 8;
    // A power-on has to turn this back on, because it clears the tile and pattern memory the drawn
    // layers came from.
    b.tiles.full_refresh = false;
    b.io_shared[0x10] = 9;
    b.input_ports = {1, 2, 3, 4};
    b.standin_command = 3;
    b.standin_busy = 1000;
    b.timer_period = {5, 6};
    b.timer_readback = {1, 2};
    b.timer_count = {100, 200};
    b.latch_e00006 = 0x55;
    b.list_control = {0x48, 1};
}

// The constructor disturbs the board before each test body runs, so a member that still holds its
// disturbed value afterwards was left alone, and one at its start value was really set.
class BoardReset : public BoardTest {
protected:
    BoardReset() {
        // The sound board must exist before its queues can be filled; the entries pushed here let
        // the reset check show that both queues are emptied.
        b.make_sound_board();
        b.sound->commands.push_back(1);
        b.sound->replies.push_back(2);
        disturb(b);
    }

    /// What a reset sets, whatever the board held.
    void expect_reset_state() {
        // The frame counter's value from disturb(), not a constant of the reset.
        EXPECT_EQ(b.boot_frame, 7);
        EXPECT_FALSE(b.clock_held);
        EXPECT_EQ(b.rom_bank, 0x1000000u);
        EXPECT_EQ(b.list_written, (std::array<s64, 2>{-1, -1}));
        EXPECT_EQ(b.cpu.m_irq_line, 0);
        // The V60 begins execution here, 16 bytes below the top of its 24-bit address space.
        EXPECT_EQ(b.cpu.m_reg[v60_pc], 0xFFFFF0u);
        EXPECT_EQ(b.cpu.m_reg[3], 0u);
        EXPECT_EQ(b.cxu_address, 0);
        EXPECT_EQ(b.cxu_data_latch, 0u);
        EXPECT_TRUE(b.cxu.in.empty());
        EXPECT_TRUE(b.cxu.out.empty());
        EXPECT_EQ(b.cxu.ram[3], 0u);
        EXPECT_EQ(b.cxu.depth, 0u);
        EXPECT_EQ(b.irq_level, 0);
        EXPECT_EQ(b.irq_pending, 0);
        EXPECT_EQ(b.irq_mask, 0xFF);
        EXPECT_EQ(b.sound_out, -1);
        EXPECT_EQ(b.sound_next, -1);
        EXPECT_EQ(b.sound_reply, -1);
        EXPECT_EQ(b.sound_out_delay, 0);
        EXPECT_EQ(b.sound_reply_delay, 0);
        EXPECT_TRUE(b.sound->commands.empty());
        EXPECT_TRUE(b.sound->replies.empty());
        EXPECT_FALSE(b.remembered) << "a redraw after a reset paints no stale picture";
        EXPECT_FALSE(b.picture_ready);
    }
};

TEST_F(BoardReset, AResetSetsTheDevicesAndLeavesMemoriesInputsTimersAndListControl) {
    b.reset();
    expect_reset_state();
    // Left alone.
    EXPECT_EQ(b.frame_counter, 7u);
    // The address and data latch go back to 0 in a reset, but these two survive it and are cleared
    // by a power-on only.
    EXPECT_EQ(b.cxu_last_read, 7u);
    EXPECT_EQ(b.cxu_fifo_latch, 8u);
    // A reset empties the simulation's queues, RAM and depth yet keeps this value; a power-on sets
    // it to 1.
    EXPECT_EQ(b.cxu.random, 11u);
    EXPECT_TRUE(b.ranking_snapshot.valid);
    EXPECT_EQ(b.ram_a[0x10], 1);
    EXPECT_EQ(b.ram_b[0x10], 2);
    EXPECT_EQ(b.lists[1][0x10], 3);
    EXPECT_EQ(b.palette_ram[0x10], 4);
    EXPECT_EQ(b.tiles.char_ram[0x10], 8);
    EXPECT_EQ(b.io_shared[0x10], 9) << "no I/O board: the substitute's bytes stay";
    EXPECT_EQ(b.input_ports, (std::array<u8, 4>{1, 2, 3, 4}));
    EXPECT_EQ(b.standin_command, 3);
    EXPECT_EQ(b.timer_period, (std::array<u16, 2>{5, 6}));
    EXPECT_EQ(b.timer_count, (std::array<s64, 2>{100, 200}));
    EXPECT_EQ(b.list_control, (std::array<u16, 2>{0x48, 1}));
}

TEST_F(BoardReset, PowerOnRestoresEveryMemoryThenResets) {
    // The counter keeps growing, so the test compares against its value from before: the whole
    // clear counts as one change.
    const u64 changes = b.tiles.char_changes;
    b.power_on();
    // A power-on must meet all the reset's expectations too, on top of the memories checked below.
    expect_reset_state();
    // This RAM starts filled with 0xFF, unlike ram_b and the lists, which start at 0.
    EXPECT_TRUE(std::all_of(b.ram_a.begin(), b.ram_a.end(), [](u8 v) { return v == 0xFF; }));
    EXPECT_EQ(b.ram_b, std::vector<u8>(kestrel::ram_b_size, 0));
    EXPECT_EQ(b.lists[1], std::vector<u16>(kestrel::list_words, 0));
    EXPECT_EQ(b.palette_ram[0x10], 0);
    EXPECT_EQ(b.palette_rgb[0x10], 0u);
    EXPECT_EQ(b.colour_table[0x10], 0);
    EXPECT_EQ(b.tiles.tile_ram[0x10], 0);
    EXPECT_EQ(b.tiles.char_ram[0x10], 0);
    EXPECT_EQ(b.tiles.char_changes, changes + 1);
    EXPECT_TRUE(b.tiles.full_refresh);
    EXPECT_EQ(b.io_shared[0x10], 0);
    EXPECT_EQ(b.input_ports, (std::array<u8, 4>{0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(b.standin_command, 0);
    EXPECT_EQ(b.standin_busy, 0);
    EXPECT_EQ(b.timer_period, (std::array<u16, 2>{}));
    EXPECT_EQ(b.timer_readback, (std::array<u16, 2>{}));
    EXPECT_EQ(b.timer_count, (std::array<s64, 2>{}));
    EXPECT_EQ(b.latch_e00006, 0);
    EXPECT_EQ(b.list_control, (std::array<u16, 2>{}));
    EXPECT_EQ(b.cxu_last_read, 0u);
    EXPECT_EQ(b.cxu_fifo_latch, 0u);
    EXPECT_EQ(b.cxu.random, 1u) << "the simulation's call state starts again";
    EXPECT_FALSE(b.ranking_snapshot.valid);
    EXPECT_EQ(b.frame_counter, 7u) << "frames run are still counted";
}

TEST(BoardResetIo, AnActiveIoBoardIsResetWithItsSharedBytesCleared) {
    clean_env env;
    // An I/O program region, even one of zeros, is what makes the board build b->io.
    auto b = make_board([](kestrel::regions& r) { r.ioboard = std::vector<u8>(0x100, 0x00); });
    ASSERT_TRUE(b->io);
    b->io_shared[0x10] = 9;
    b->io->latch[2] = 5;
    b->io->input = {1, 2, 3};
    b->reset();
    EXPECT_EQ(b->io_shared[0x10], 0);
    EXPECT_EQ(b->io->latch[2], 0);
    EXPECT_EQ(b->io->input, (std::array<u8, 3>{1, 2, 3})) << "the I/O board's own reset keeps its inputs";

    // A parked board is left as it is.
    b->park_io_board(true);
    b->io_shared[0x10] = 9;
    b->io_parked->latch[2] = 5;
    b->reset();
    EXPECT_EQ(b->io_shared[0x10], 9);
    EXPECT_EQ(b->io_parked->latch[2], 5);
}

TEST(BoardResetCxu, PowerOnRemakesTheLowLevelCoprocessorAResetKeepsItsRams) {
    clean_env env;
    auto b = make_board([](kestrel::regions& r) { r.cxu_program = std::vector<u8>(0x2000, 0); });
    ASSERT_TRUE(b->lle);
    b->lle->ram_a[5] = 1;
    b->lle->ram_b[6] = 2;
    b->lle->data_ram[7] = 3;
    b->reset();
    EXPECT_EQ(b->lle->ram_a[5], 1u);
    EXPECT_EQ(b->lle->ram_b[6], 2u);
    // Within one reset the data RAM is cleared while ram_a and ram_b keep their words.
    EXPECT_EQ(b->lle->data_ram[7], 0u);
    b->power_on();
    EXPECT_EQ(b->lle->ram_a[5], 0u);
    EXPECT_EQ(b->lle->ram_b[6], 0u);
}

TEST_F(BoardTest, AResetDoesNotStopTheTimersButMasksThem) {
    // Bit 0 clear lets timer 0 through; the reset below puts the mask back to 0xFF.
    b.irq_mask_write(0xFE);
    b.timer_write(0, 1); // 2,048 cycles
    b.reset();
    for (int i = 0; i < 4; ++i) b.run_timers(656);
    // Four runs take 2,624 cycles. The count falls to 2048 - 2624 = -576, and one period is added
    // back, leaving 1,472.
    EXPECT_EQ(b.timer_count[0], 2048 * 2 - 4 * 656) << "it expired once and counts on";
    EXPECT_EQ(b.irq_pending, 0) << "masked";
    b.irq_mask_write(0xFE);
    // An expiry under the mask is dropped, not kept for later.
    EXPECT_EQ(b.irq_pending, 0) << "unmasking raises nothing by itself";
    // From 1,472 the count goes to 816, 160 and then -496, so the third run expires the timer, and
    // now bit 0 becomes pending.
    for (int i = 0; i < 3; ++i) b.run_timers(656);
    EXPECT_EQ(b.irq_pending, 1);
}

} // namespace
} // namespace board_test
