// The interrupt controller, the two timers and the sound link.
#include <string>

#include "board_fixture.h"
#include "core/sound/ksaudio.h"

namespace board_test {
namespace {

// Follows an interrupt from its source to the CPU: a source sets its level's bit in irq_pending if
// irq_mask allows it, the CPU line goes up, ack_irq picks the lowest pending level, and a write to
// 0xE00000 clears it. Timers feed level 0. The sound link feeds level 3 when a reply waits or its
// latch has room, and moves bytes on as sound_latch_step spends cycles. Tests often clear
// irq_pending by hand so that the next raise can be seen on its own.
constexpr u8 level_bit(int n) { return static_cast<u8>(1u << n); }

TEST_F(BoardTest, SourcesRaiseOnlyUnmaskedLevels) {
    b.raise_irq(1);
    EXPECT_EQ(b.irq_pending, 0) << "everything masked after construction";
    EXPECT_EQ(b.cpu.m_irq_line, 0);
    // A set mask bit blocks its level, so 0xFD has only bit 1 clear and lets level 1 through.
    // Level 6 stays blocked, which makes the raw raise below a real bypass.
    b.write16(0xE00002, 0x00FD);
    b.raise_irq(1);
    EXPECT_EQ(b.irq_pending, level_bit(1));
    EXPECT_EQ(b.cpu.m_irq_line, 1);
    b.irq_raise(6);
    EXPECT_EQ(b.irq_pending, level_bit(1) | level_bit(6)) << "the raw raise skips the mask";
    EXPECT_EQ(b.read16(0xE00002), 0x00FD);
}

TEST_F(BoardTest, InterruptControlClearsAllOrTheAcknowledgedLevel) {
    // One row sets the pending levels, acknowledges if asked, writes value through the lane mask,
    // and states the pending bits and CPU line that must remain.
    struct control_case {
        u8 pending;
        int acknowledged; // -1: no acknowledge before the write
        u16 value;
        u16 mask;
        u8 pending_after;
        u8 line_after;
    };
    // The command sits in the low byte: 0x10 clears every pending level, 0x20 only the one
    // acknowledged last. The line stays up as long as a level remains, as in the second row, where
    // 0x09 becomes 0x08.
    const control_case cases[] = {
        {0x09, -1, 0x0010, 0xFFFF, 0x00, 0},
        {0x09, 0, 0x0020, 0xFFFF, 0x08, 1},  // levels 0 and 3, 0 acknowledged: 3 stays
        {0x01, 0, 0x0020, 0xFFFF, 0x00, 0},
        {0x09, -1, 0x0030, 0xFFFF, 0x09, 1}, // other values are ignored
        {0x09, -1, 0x1000, 0xFF00, 0x09, 1}, // the high lane alone
        {0x09, -1, 0x0010, 0x00FF, 0x00, 0},
    };
    for (const control_case& c : cases) {
        b.irq_pending = c.pending;
        // The pending bits are set directly, which does not touch the CPU line, so the line is
        // raised by hand to match.
        b.cpu.set_irq_line(1);
        if (c.acknowledged >= 0) {
            // With 0x09 pending, levels 0 and 3, the acknowledge returns 0: the lowest number
            // wins.
            EXPECT_EQ(b.ack_irq(), c.acknowledged);
        }
        b.map_write(0xE00000, c.value, c.mask);
        EXPECT_EQ(b.irq_pending, c.pending_after) << std::hex << int{c.pending} << " " << c.value;
        EXPECT_EQ(b.cpu.m_irq_line, c.line_after) << std::hex << int{c.pending} << " " << c.value;
    }

    // The end of an interrupt clears the level acknowledged last, even when a
    // lower one has become pending since.
    b.irq_pending = level_bit(3);
    EXPECT_EQ(b.ack_irq(), 3);
    b.irq_raise(0);
    b.write16(0xE00000, 0x20);
    EXPECT_EQ(b.irq_pending, level_bit(0));
    EXPECT_EQ(b.cpu.m_irq_line, 1);
}

TEST_F(BoardTest, UnmaskingRaisesOnlyTheSoundLinkCondition) {
    b.irq_mask = 0xFF;
    b.irq_pending = level_bit(1);
    b.sound_next = 0x12; // a byte waits: the sound condition is false
    // 0xF5 has bits 1 and 3 clear, so it unmasks both levels. The write tests only the sound
    // condition again; level 1 was pending already, yet the CPU line stays down.
    b.write16(0xE00002, 0x00F5);
    EXPECT_EQ(b.irq_pending, level_bit(1)) << "unmasking a pending vertical blank changes nothing";
    EXPECT_EQ(b.cpu.m_irq_line, 0);

    b.write16(0xE00002, 0x00FF);
    EXPECT_EQ(b.irq_pending, level_bit(1)) << "masking leaves the pending level";

    // sound_next still holds a byte, so this reply alone makes the sound condition true.
    b.sound_reply = 0x44;
    b.write8(0xE00003, 0xF7);
    EXPECT_EQ(b.irq_pending, level_bit(1)) << "the high lane does not write the mask";
    b.write16(0xE00002, 0x00F7);
    EXPECT_EQ(b.irq_pending, level_bit(1) | level_bit(3)) << "a reply waits: level 3 at once";
    EXPECT_EQ(b.cpu.m_irq_line, 1);

    b.irq_pending = 0;
    b.cpu.set_irq_line(0);
    // -1 stands for no byte in both fields. With no reply left, the empty waiting slot is now the
    // sole reason for level 3.
    b.sound_reply = -1;
    b.sound_next = -1;
    b.write16(0xE00002, 0x00F7);
    EXPECT_EQ(b.irq_pending, level_bit(3)) << "room in the latch counts too";
}

/// Expiries of timer 0 per step, clearing the pending level after each.
std::vector<int> expiries(kestrel& b, int steps, int cycles) {
    std::vector<int> out;
    for (int i = 0; i < steps; ++i) {
        b.run_timers(cycles);
        // A step yields 0 or 1 however many expiries it holds, so the count is right only while a
        // step is shorter than the period, here 656 against 2,048 cycles.
        out.push_back(b.irq_pending & 1);
        b.irq_pending = 0;
    }
    return out;
}

TEST_F(BoardTest, TimerOfPeriodOneCarriesItsRemainder) {
    // Level 0 is unmasked first; a masked timer would leave its pending bit clear and the list
    // would be all zeros.
    b.write16(0xE00002, 0x00FE);
    b.write16(0xE00008, 1);
    EXPECT_EQ(b.timer_count[0], 2048);
    // One period unit is 2,048 cycles. Four steps take 2,624, so the first expiry comes 576 late
    // and the count restarts at 1,472, not 2,048. Three more steps, 1,968 cycles, then suffice,
    // which gives expiries at steps 4, 7 and 10.
    EXPECT_EQ(expiries(b, 11, 656), (std::vector<int>{0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}));

    // 2,048 lines are exactly 656 periods: no drift.
    b.write16(0xE00008, 1);
    // Writing the period again reloaded the full 2,048, so nothing is left over from the eleven
    // steps above. The last step here lands exactly on zero, which counts as an expiry and
    // reloads.
    int n = 0;
    for (int v : expiries(b, 2048, 656)) n += v;
    EXPECT_EQ(n, 656);
    EXPECT_EQ(b.timer_count[0], 2048);
}

TEST_F(BoardTest, TimersRaiseOncePerExpiryIntoOnePendingBit) {
    b.write16(0xE00002, 0x00FE);
    b.write16(0xE00008, 1);
    b.write16(0xE0000A, 1);
    // Three whole periods pass in one call, so the timer has to reload repeatedly within it. Both
    // counts end on a full period because the third expiry falls on the last cycle.
    b.run_timers(2048 * 3);
    EXPECT_EQ(b.irq_pending, 1) << "six expiries, one pending bit";
    EXPECT_EQ(b.timer_count[0], 2048);
    EXPECT_EQ(b.timer_count[1], 2048);
    // The acknowledge comes first, because 0x20 clears the level acknowledged last, not simply
    // whatever is pending.
    EXPECT_EQ(b.ack_irq(), 0);
    b.write16(0xE00000, 0x20);
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(b.cpu.m_irq_line, 0);

    // Masked, a timer still counts and reloads, raising nothing.
    b.write16(0xE00002, 0x00FF);
    b.run_timers(2048 + 100);
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(b.timer_count[0], 2048 - 100);
}

TEST_F(BoardTest, TimerReadbackAndStop) {
    // Timer 1 has its period at 0xE0000A and its readback at 0xE0000E. Ten units make 20,480
    // cycles.
    b.write16(0xE0000A, 10);
    b.run_timers(2047);
    EXPECT_EQ(b.read16(0xE0000E), 9) << "20480 - 2047 cycles left: 9 whole units";
    EXPECT_EQ(b.timer_readback[1], 9);
    // The readback rounds down: 2,048 cycles in, 18,432 are left, still exactly 9 units, and one
    // more cycle makes it 8.
    b.run_timers(1);
    EXPECT_EQ(b.read16(0xE0000E), 9);
    b.run_timers(1);
    EXPECT_EQ(b.read16(0xE0000E), 8);

    // Period 0 stops the timer and drops the rest of its count, but the value stored by the last
    // readback survives and is what later reads return.
    b.write16(0xE0000A, 0);
    EXPECT_EQ(b.timer_count[1], 0);
    b.run_timers(5000);
    EXPECT_EQ(b.timer_count[1], 0) << "a stopped timer is left alone";
    EXPECT_EQ(b.read16(0xE0000E), 8) << "period 0: the stored readback";
    EXPECT_EQ(b.read16(0xE0000C), 0);
    EXPECT_EQ(b.irq_pending, 0);
}

TEST_F(BoardTest, SoundLatchKeepsOneByteInFlightAndOneWaiting) {
    std::vector<u8> delivered;
    b.sound_command_hook = [&](u8 v) { delivered.push_back(v); };
    b.write16(0xE00002, 0x00F7);
    // Unmasking level 3 with an empty latch raises it at once, so that bit is cleared before the
    // real sequence starts.
    b.irq_pending = 0;
    // In the status byte, 0x01 means the waiting slot has room, 0x02 that a reply waits, and 0x04
    // that both slots are empty; 0x80 is set in every case here. So 0x85 is idle, 0x81 has one
    // byte in flight, and 0x80 is full.
    EXPECT_EQ(b.read16(0xC40002), 0xFF85) << "empty: room, and both empty";

    b.write16(0xC40000, 0x0011);
    // The first byte goes straight into flight and leaves the waiting slot free, hence the
    // interrupt asking for another.
    EXPECT_EQ(b.irq_pending, level_bit(3));
    b.irq_pending = 0;
    EXPECT_EQ(b.read16(0xC40002), 0xFF81);
    b.write16(0xC40000, 0x0022);
    b.write8(0xC40001, 0x99); // the high lane is not the latch
    b.write16(0xC40000, 0x0033);
    EXPECT_EQ(b.irq_pending, 0) << "no reply waits: a waiting byte raises nothing";
    EXPECT_EQ(b.sound_out, 0x11);
    EXPECT_EQ(b.sound_next, 0x33) << "the third byte replaced the second";
    EXPECT_EQ(b.read16(0xC40002), 0xFF80);

    // A byte is in flight for 5,120 cycles, so seven lines fall short and the eighth, at 5,248,
    // delivers it.
    for (int line = 0; line < 7; ++line) b.sound_latch_step(656);
    EXPECT_TRUE(delivered.empty()) << "4,592 cycles: not yet";
    b.sound_latch_step(656);
    EXPECT_EQ(delivered, (std::vector<u8>{0x11}));
    EXPECT_EQ(b.irq_pending, level_bit(3)) << "the waiting byte moved up";
    EXPECT_EQ(b.sound_out, 0x33);
    EXPECT_EQ(b.sound_out_delay, 5120 - 128) << "the overshoot is kept";
    EXPECT_EQ(b.read16(0xC40002), 0xFF81);

    // The second byte starts with 4,992 cycles to go; seven lines leave 400, so it too arrives on
    // the eighth.
    for (int line = 0; line < 7; ++line) b.sound_latch_step(656);
    EXPECT_EQ(delivered.size(), 1u);
    b.sound_latch_step(656);
    EXPECT_EQ(delivered, (std::vector<u8>{0x11, 0x33}));
    EXPECT_EQ(b.sound_out, -1);
    EXPECT_EQ(b.read16(0xC40002), 0xFF85);
    EXPECT_EQ(b.read16(0xC40000), 0xFF00) << "no reply without a sound board";

    b.sound_command_hook = nullptr;
    b.write16(0xC40000, 0x0044);
    for (int line = 0; line < 8; ++line) b.sound_latch_step(656);
    EXPECT_EQ(b.sound_out, -1) << "with neither board nor hook the byte is dropped";
}

TEST_F(BoardTest, SoundBoardQueuesCommandsAndPacesReplies) {
    int hooked = 0;
    b.sound_command_hook = [&](u8) { ++hooked; };
    b.make_sound_board();
    // The replies are queued before any command is sent, so pacing alone decides when each one
    // appears.
    b.sound->replies = {0xA1, 0xA2};
    b.write16(0xE00002, 0x00F7);
    b.irq_pending = 0;

    b.write16(0xC40000, 0x0055);
    b.irq_pending = 0;
    // The first reply is taken on the first step and starts a 5,120-cycle wait for the next. The
    // command has used only 656 cycles of its own time and is still in flight.
    b.sound_latch_step(656);
    EXPECT_EQ(b.sound_reply, 0xA1);
    EXPECT_EQ(b.sound_reply_delay, 5120);
    EXPECT_EQ(b.irq_pending, level_bit(3));
    EXPECT_EQ(b.read16(0xC40002), 0xFF83) << "one byte in flight, room, a reply";
    EXPECT_EQ(b.read16(0xC40000), 0xFFA1);
    EXPECT_EQ(b.read16(0xC40000), 0xFF00) << "the reply is taken once";

    // 0x55 is still in flight, so 0x66 waits, 0x77 takes its place, and 0x88 later does the same.
    b.write16(0xC40000, 0x0066);
    b.write16(0xC40000, 0x0077);
    EXPECT_EQ(b.read16(0xC40002), 0xFF80);
    b.irq_pending = 0;
    b.sound_reply = 0x12;
    b.write16(0xC40000, 0x0088);
    EXPECT_EQ(b.irq_pending, level_bit(3)) << "a waiting byte raises while a reply waits";
    // The reply set by hand is removed again, so the loop below sees only what the sound board
    // sends.
    b.sound_reply = -1;

    for (int line = 1; line < 8; ++line) {
        b.sound_latch_step(656);
        EXPECT_EQ(b.sound_reply, -1) << "line " << line;
    }
    b.sound_latch_step(656);
    EXPECT_EQ(b.sound_reply, 0xA2) << "5,120 cycles after the first";
    // 0x55 arrived on the eighth step since it was sent. 0x88 moved into flight then and has had
    // just one step since.
    EXPECT_EQ(b.sound->commands, (std::deque<u8>{0x55}));
    EXPECT_EQ(hooked, 0) << "the hook only stands in for a missing sound board";
}

TEST(BoardSoundLog, PrintsEachDeliveryWithItsFrame) {
    clean_env env;
    scoped_env log("QK_SNDLOG", "");
    auto b = make_board();
    b->frame_counter = 3;
    b->write16(0xC40000, 0x00AB);
    b->write16(0xC40000, 0x00CD);
    // Both bytes were written in frame 3; changing the counter now shows that the log carries the
    // frame of the delivery, not of the write.
    b->frame_counter = 9;
    ::testing::internal::CaptureStderr();
    for (int line = 0; line < 8; ++line) b->sound_latch_step(656);
    b->frame_counter = 10;
    // The 128 cycles by which the first delivery ran over count towards the second, so eight more
    // lines are enough.
    for (int line = 0; line < 8; ++line) b->sound_latch_step(656);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SND 9 ab\nSND 10 cd\n");
}

} // namespace
} // namespace board_test
