#pragma once
// The board's synthetic boot program on two boards, one on the interpreter and
// one on the run time, compared frame by frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/common/byte_order.h"
#include "core/rec/runtime.h"
#include "core/rec/varediile_game.h"
#include "core/v60/v60_fixture.h"
#include "lockstep.h"

namespace rec_test {

/// Two boards with the boot program (or the main program image given) after
/// a reset, the second run by the run time (attached, with no native code
/// until the test makes some).
struct boot_boards {
    board_test::clean_env env;
    kestrel interp;
    kestrel native;
    std::unique_ptr<attached> on;

    explicit boot_boards(const std::vector<u8>& image = boot_program::main_image())
        : interp(boot_program::regions(image)), native(boot_program::regions(image)) {
        interp.reset();
        native.reset();
        native.run_hook = [](int cycles) { rec::run(cycles); };
        rec::follow_code_changes(native);
        on = std::make_unique<attached>(native.cpu);
    }
};

/// The board's save state with the flags written as set/clear: the native
/// BE/BNE forms store 1, the interpreter can hold other non-zero values
/// after a PSW load, and both mean "set".
inline std::vector<u8> state_with_plain_flags(kestrel& board) {
    v60_cpu& c = board.cpu;
    const u8 kept[] = {c.m_flag_cy, c.m_flag_ov, c.m_flag_s, c.m_flag_z};
    c.m_flag_cy = c.m_flag_cy != 0;
    c.m_flag_ov = c.m_flag_ov != 0;
    c.m_flag_s = c.m_flag_s != 0;
    c.m_flag_z = c.m_flag_z != 0;
    std::vector<u8> out;
    board.save_state(out);
    c.m_flag_cy = kept[0];
    c.m_flag_ov = kept[1];
    c.m_flag_s = kept[2];
    c.m_flag_z = kept[3];
    return out;
}

/// Runs `frames` frames on both boards and expects the same machine after each.
inline void expect_same_boot_frames(kestrel& interp, kestrel& native, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE(frame);
        interp.run_frame();
        native.run_frame();
        ASSERT_FALSE(native.cpu.m_stopped);
        ASSERT_TRUE(std::equal(std::begin(interp.cpu.m_reg), std::end(interp.cpu.m_reg), std::begin(native.cpu.m_reg)));
        ASSERT_EQ(flags_of(interp.cpu), flags_of(native.cpu));
        ASSERT_EQ(interp.cpu.m_irq_line, native.cpu.m_irq_line);
        ASSERT_EQ(*interp.cpu.m_cycles_ptr, rec::budget);
        ASSERT_EQ(interp.ram_a, native.ram_a);
        ASSERT_EQ(interp.ram_b, native.ram_b);
    }
    EXPECT_EQ(load_le32(&native.ram_b[boot_program::boot_marker - 0x500000]), boot_program::boot_marker_value);
}

} // namespace rec_test
