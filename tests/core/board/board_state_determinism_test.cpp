// The save state as rollback uses it, on the synthetic boot program: two
// boards given the same inputs write the same bytes after every frame, and a
// state loaded back replays the frames that followed it exactly.
#include <vector>

#include "board_fixture.h"
#include "board_state_support.h"
#include "boot_program.h"

namespace board_test {
namespace {

/// What the host would press in a frame: changing, the same on every board.
void press(kestrel& b) {
    const u64 f = b.frame_counter;
    b.input_ports[1] = static_cast<u8>(~(f * 37));
    b.input_ports[2] = static_cast<u8>(~(f >> 2));
}

using boot_program::reset_board;

class StateDeterminism : public ::testing::Test {
protected:
    clean_env env;
};

TEST_F(StateDeterminism, TwoBoardsWriteTheSameBytesEveryFrame) {
    auto first = reset_board();
    auto second = reset_board();
    std::vector<u8> a, bytes_b;
    for (int frame = 0; frame < 1000; ++frame) {
        press(*first);
        press(*second);
        first->run_frame();
        second->run_frame();
        first->save_state(a);
        second->save_state(bytes_b);
        ASSERT_EQ(a, bytes_b) << "frame " << frame;
    }
    ASSERT_FALSE(first->cpu.m_stopped);
    EXPECT_EQ(load_le32(first->ram_b.data() + (boot_program::vblank_count - 0x500000)), 1000u);
}

TEST_F(StateDeterminism, ARollbackReplaysTheSameFrames) {
    auto b = reset_board();
    const auto run_to = [&](u64 frame) {
        while (b->frame_counter < frame) {
            press(*b);
            b->run_frame();
        }
    };
    run_to(40);
    const std::vector<u8> at_40 = save(*b);
    run_to(75);
    const std::vector<u8> first_run = save(*b);
    const std::vector<u8> ram_b = b->ram_b;

    ASSERT_TRUE(load(*b, at_40).ok);
    EXPECT_EQ(b->frame_counter, 40u);
    EXPECT_EQ(save(*b), at_40);
    run_to(75);
    EXPECT_EQ(b->ram_b, ram_b);
    EXPECT_EQ(save(*b), first_run);

    // The same from a second board that never ran those frames.
    auto other = reset_board();
    ASSERT_TRUE(load(*other, at_40).ok);
    while (other->frame_counter < 75) {
        press(*other);
        other->run_frame();
    }
    EXPECT_EQ(save(*other), first_run);
}

} // namespace
} // namespace board_test
