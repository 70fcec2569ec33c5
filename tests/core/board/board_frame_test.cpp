// The frame runner on the synthetic boot program and on line hooks: what a
// frame runs and in which order, the vertical blank, the display-list choice,
// the end-of-frame work and the forced inputs.
#include <bit>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "boot_program.h"
#include "program_run.h"
#include "core/sound/ksaudio.h"
#include "core/common/byte_order.h"

namespace board_test {
namespace {

/// The board's switches plus the frame runner's own, all undefined.
struct frame_env {
    clean_env board;
    scoped_env strand{"QK_STRANDLOG", nullptr};
    scoped_env list{"QK_LIST_AS_SELECTED", nullptr};
    scoped_env stance{"QK_STANCE_QK", nullptr};
};

// There is no bounds check: four bytes must remain from `offset` on.
u32 word_at(const std::vector<u8>& memory, u32 offset) { return load_le32(memory.data() + offset); }
// Takes an address as the V60 sees it: 0x5017F0 becomes offset 0x17F0. One below 0x500000 would
// wrap to a huge offset.
u32 ram_b_word(const kestrel& b, u32 address) { return word_at(b.ram_b, address - 0x500000); }

/// A board with the boot program, reset as the host does before the first frame.
using boot_program::reset_board;

/// Sound-latch bytes as they leave the board, with the frame they left in.
struct sound_log {
    std::vector<std::pair<u64, u8>> bytes;
    // The hook keeps a pointer to this log and a reference to the board, so neither may move or be
    // destroyed while the board can still send.
    void attach(kestrel& b) {
        b.sound_command_hook = [this, &b](u8 byte) { bytes.emplace_back(b.frame_counter, byte); };
    }
};

class BootFrames : public ::testing::Test {
protected:
    // Declared before the board, so the switches are already undefined while it is built and stay
    // so until it is destroyed.
    frame_env env;
    std::unique_ptr<kestrel> owned = reset_board();
    kestrel& b = *owned;
    sound_log sent;

    BootFrames() { sent.attach(b); }
};

TEST_F(BootFrames, TheProgramCountsEveryInterruptAndByteExactly) {
    for (u64 frames = 1; frames <= 12; ++frames) {
        SCOPED_TRACE(frames);
        b.run_frame();
        // Ends the test at once, since every count below would be wrong after a stopped CPU.
        ASSERT_FALSE(b.cpu.m_stopped);
        EXPECT_EQ(b.frame_counter, frames);
        EXPECT_EQ(ram_b_word(b, boot_program::vblank_count), frames) << "one vertical blank a frame";
        EXPECT_EQ(ram_b_word(b, boot_program::timer_count), boot_program::expected_timer_ticks(frames));
        EXPECT_EQ(word_at(b.ram_a, boot_program::ram_a_copy - 0x400000), frames);
        EXPECT_EQ(ram_b_word(b, boot_program::send_calls), frames);
        EXPECT_EQ(ram_b_word(b, boot_program::first_sum), std::bit_cast<u32>(3.75f));
        // The sum grows by 1.0 a frame, so a missed, repeated or stale answer would show in the
        // frame where it happened and in those after it.
        EXPECT_EQ(ram_b_word(b, boot_program::running_sum), std::bit_cast<u32>(static_cast<f32>(frames)))
            << "one coprocessor call a frame, its answer read back from the FIFO";
        EXPECT_EQ(ram_b_word(b, boot_program::boot_marker), frames >= 2 ? boot_program::boot_marker_value : 0u);
    }
    // The program sends its count right after each vertical blank (line 384);
    // 5,120 cycles later, within the same frame, the byte leaves the board.
    std::vector<std::pair<u64, u8>> expected;
    // The counter steps at the end of a frame, so the first frame's byte is logged under 0: the
    // pairs run from (0, 1) to (11, 12).
    for (u64 f = 0; f < 12; ++f) expected.emplace_back(f, static_cast<u8>(f + 1));
    EXPECT_EQ(sent.bytes, expected);
    // 32,768 cycles a period against 278,144 a frame: the counts drift apart.
    EXPECT_EQ(boot_program::expected_timer_ticks(12), 101u);
    EXPECT_EQ(b.cpu.m_reg[v60_isp], boot_program::interrupt_stack) << "every handler left the interrupt stack as it found it";
}

// Two boards run the same frames side by side, one without drawing. Comparing the whole of both
// RAMs, the interrupts and the timer shows that nothing the program can see depends on the
// drawing.
TEST_F(BootFrames, AnUndrawnFrameRunsAllTheSame) {
    auto undrawn = reset_board();
    undrawn->draw_enabled = false;
    sound_log quiet;
    quiet.attach(*undrawn);
    for (int i = 0; i < 4; ++i) {
        b.run_frame();
        undrawn->run_frame();
    }
    EXPECT_EQ(undrawn->frame_counter, 4u);
    EXPECT_EQ(undrawn->ram_a, b.ram_a);
    EXPECT_EQ(undrawn->ram_b, b.ram_b);
    EXPECT_EQ(quiet.bytes, sent.bytes) << "sound goes on";
    EXPECT_EQ(undrawn->irq_pending, b.irq_pending);
    EXPECT_EQ(undrawn->timer_count, b.timer_count);
}

TEST_F(BootFrames, TheSameProgramFromARomFolderRunsTheSame) {
    ::testing::internal::CaptureStderr(); // the loader reports each padded image
    rom_folder_result loaded = try_load_rom_folder(program_run::boot_roms());
    ::testing::internal::GetCapturedStderr();
    // This must stop the test on failure, because the regions are moved into a board on the next
    // line.
    ASSERT_TRUE(loaded.ok) << loaded.error;
    kestrel from_folder(std::move(loaded.regions));
    from_folder.reset();
    EXPECT_EQ(from_folder.rom_identity, b.rom_identity) << "the folder holds the same images";
    for (int i = 0; i < 3; ++i) {
        b.run_frame();
        from_folder.run_frame();
    }
    EXPECT_EQ(from_folder.ram_b, b.ram_b);
    // Equal RAM alone would also hold for two boards that did nothing, so the count shows that the
    // program really ran.
    EXPECT_EQ(ram_b_word(from_folder, boot_program::vblank_count), 3u);
}

TEST_F(BootFrames, PowerOnBootsTheProgramAgain) {
    for (int i = 0; i < 3; ++i) b.run_frame();
    b.power_on();
    EXPECT_EQ(ram_b_word(b, boot_program::vblank_count), 0u);
    // `boot_frame` takes the frame counter's value at power-on, here 3, because the counter itself
    // is not set back.
    EXPECT_EQ(b.boot_frame, 3);
    b.run_frame();
    EXPECT_EQ(ram_b_word(b, boot_program::vblank_count), 1u);
    EXPECT_EQ(ram_b_word(b, boot_program::timer_count), boot_program::expected_timer_ticks(1));
    EXPECT_EQ(b.frame_counter, 4u) << "the frame counter runs on";
}

/// A board whose lines run a hook instead of the V60.
class HookedFrames : public BoardTest {
protected:
    frame_env fenv;
    // What the hook finds at the moment a line's V60 part would start. The values are copies, so
    // they stay as they were when the frame goes on.
    struct line_seen {
        bool vblank_pending;
        std::size_t sound_samples; // stereo samples the sound board made before the line's V60 part
        int cycles;
        std::array<u8, 4> inputs;
        u8 nuvo_byte;
    };
    // Grows by one entry a line and is not emptied between frames, so a test that looks at
    // `front()` of a later frame must clear it first.
    std::vector<line_seen> lines;

    HookedFrames() {
        b.reset();
        b.make_sound_board();
        // With the hook in place no V60 code runs, so RAM and registers change only through the
        // board's own work or the test.
        b.run_hook = [this](int cycles) {
            // `audio_out` holds left and right as separate values, hence the division by 2. Bit 1
            // of `irq_pending` is the vertical blank.
            lines.push_back({(b.irq_pending & 2) != 0, b.audio_out.size() / 2, cycles, b.input_ports, b.ram_a[0xE009]});
        };
    }
};

TEST_F(HookedFrames, TheVerticalBlankComesAfterLine383BeforeTheV60RunsLine384) {
    const u32 pc = b.cpu.m_reg[v60_pc];
    // 0xFD has only bit 1 clear, and a clear bit lets its level through.
    b.irq_mask_write(0xFD); // level 1 unmasked
    b.run_frame();
    // 424 lines of 656 cycles make the 278,144 cycles of a frame.
    ASSERT_EQ(lines.size(), 424u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].cycles, 656);
        // Entry 384 is the first to see the interrupt. It stays pending to the last line because
        // nothing acknowledges it here.
        EXPECT_EQ(lines[i].vblank_pending, i >= 384);
        // 41 microseconds a line at 48000 Hz: 1.968 samples, so 1 or 2 a line
        EXPECT_NEAR(static_cast<double>(lines[i].sound_samples), 1.968 * static_cast<double>(i), 1.0)
            << "the sound board ran every line before";
    }
    const std::size_t frame_samples = b.audio_out.size() / 2;
    // 424 × 1.968 is 834.4 samples, so a frame ends on 834 or 835.
    EXPECT_TRUE(frame_samples == 834 || frame_samples == 835) << frame_samples;
    EXPECT_EQ(b.cpu.m_reg[v60_pc], pc) << "the hook runs in place of the interpreter";
    EXPECT_EQ(b.cpu.m_irq_line, 1);
    EXPECT_EQ(b.frame_counter, 1u);

    // Masked, the vertical blank raises nothing.
    b.irq_control(0x10);
    b.irq_mask_write(0xFF);
    b.run_frame();
    // A masked level is not even remembered as pending, so unmasking it later would not bring this
    // blank back.
    EXPECT_EQ(b.irq_pending, 0);
}

TEST_F(HookedFrames, TheHostsInputBytesAreBackAfterTheForcedInputs) {
    b.looks_on = true;
    // The frame counter is also 0, so this frame is t = 0 of the select screen, which falls within
    // the tap of bit 7.
    b.select_frame = 0;
    b.look_assignment[0].mode = kestrel_looks::mode_random;
    b.ram_a[0x749C] = 1; // player 1's choice is made: bit 7 is tapped
    b.input_ports = {0xFE, 0xAA, 0xBB, 0x11};
    b.run_frame();
    // The lines see player 1's 0xAA replaced by 0x7F, bit 7 pressed as a 0, and the other three
    // bytes as the host set them.
    EXPECT_EQ(lines.front().inputs, (std::array<u8, 4>{0xFE, 0x7F, 0xBB, 0x11}));
    EXPECT_EQ(b.input_ports, (std::array<u8, 4>{0xFE, 0xAA, 0xBB, 0x11}));
}

TEST_F(HookedFrames, TheNuvoSwitchSetsItsBitBeforeTheLines) {
    b.ram_a[0xE009] = 0x80;
    b.run_frame();
    EXPECT_EQ(lines.front().nuvo_byte, 0x80);
    b.nuvo_unmasked = true;
    // Without this `front()` would still be the first frame's line.
    lines.clear();
    b.run_frame();
    // Bit 0 is added and the 0x80 already there is kept.
    EXPECT_EQ(lines.front().nuvo_byte, 0x81);
}

TEST_F(HookedFrames, HeldRomValuesGoBackOnceAfter205Frames) {
    const std::vector<u8> before(b.maincpu.begin() + 0x2000, b.maincpu.begin() + 0x2010);
    // These two frames come before the reset, so a count that ignored the reset would write the
    // values back two frames too early.
    b.run_frame();
    b.run_frame();
    b.reset(); // the 205 frames count from here
    // A value lands 4 bytes past its address. For 0xFFFFFFFC that sum wraps to 0 in 32 bits, and
    // size − 7 gives size − 3, where only three of the four bytes would fit.
    b.held_values = {{0x2000, 0xDDCCBBAA}, {0xFFFFFFFC, 0x11223344}, {static_cast<u32>(b.maincpu.size() - 7), 1}};
    // These are frames 0 to 205. The values go back in the next one, number 206.
    for (int i = 0; i < 206; ++i) b.run_frame();
    EXPECT_EQ(b.held_values.size(), 3u) << "frame 205 after the reset is not past 205";
    EXPECT_EQ(std::vector<u8>(b.maincpu.begin() + 0x2000, b.maincpu.begin() + 0x2010), before);
    b.run_frame();
    EXPECT_TRUE(b.held_values.empty());
    std::vector<u8> after = before;
    // Address 0x2000 plus 4 is index 4 here, and the word 0xDDCCBBAA is stored lowest byte first.
    after[4] = 0xAA, after[5] = 0xBB, after[6] = 0xCC, after[7] = 0xDD;
    EXPECT_EQ(std::vector<u8>(b.maincpu.begin() + 0x2000, b.maincpu.begin() + 0x2010), after)
        << "and the values that would land past the image are dropped";
}

TEST_F(HookedFrames, TheBoardFlipFollowsTheFramesSinceReset) {
    // Bit 0x04 makes the board flip bit 0x40 itself.
    b.list_control[0] = 0x04;
    std::vector<int> shown;
    for (int i = 0; i < 6; ++i) {
        b.run_frame();
        shown.push_back((b.list_control[0] & 0x40) != 0);
    }
    // The flip comes at the vertical blank of every odd frame.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 0, 0, 1}));

    // Frame 6 does not flip and frame 7 would, but a reset there makes it frame 0.
    b.run_frame();
    EXPECT_EQ(b.list_control[0] & 0x40, 0x40);
    // The reset starts the flip's frame count again but leaves bit 0x40 as it was.
    b.reset();
    b.run_frame();
    EXPECT_EQ(b.list_control[0] & 0x40, 0x40) << "frame 0 since the reset: no flip";
    b.run_frame();
    EXPECT_EQ(b.list_control[0] & 0x40, 0x00);
}

TEST_F(BoardTest, AtTheFramesEndTheGamesChoiceBecomesTheEffectiveList) {
    frame_env fenv;
    // An empty hook keeps the program from touching `list_control`, so what changes is the board's
    // doing.
    b.run_hook = [](int) {};
    struct case_ {
        u16 word, after;
    };
    // Without bit 0x04 the frame's end copies the choice in bit 0x08 to bit 0x40, setting or
    // clearing it.
    const case_ cases[] = {
        {0x08, 0x48},  // the game's choice 1 becomes effective
        {0x40, 0x00},  // and its choice 0
        {0x4C, 0x4C},  // the board flips: left alone (frame 0, no flip)
        {0x01, 0x01},  // other bits stay
    };
    for (const case_& c : cases) {
        b.list_control[0] = c.word;
        // Each case must start on an even frame, or the flip at the vertical blank would change
        // the 0x4C case.
        b.frame_counter = 0;
        b.run_frame();
        EXPECT_EQ(b.list_control[0], c.after) << std::hex << c.word;
    }
}

TEST_F(BoardTest, TheListDrawnIsTheSelectedOneUnlessTheGameStoppedFillingIt) {
    frame_env fenv;
    struct case_ {
        const char* name;
        u16 word;
        // The frame in which each list was last written, or −1 for not since the reset.
        s64 written0, written1;
        u32 selected, drawn;
    };
    // At frame 100.
    const case_ cases[] = {
        {"bit 0x08 selects list 1", 0x08, -1, 90, 1, 1},
        {"bit 0x40 without the flip is replaced by 0x08", 0x40, 99, -1, 0, 0},
        {"with the flip bit 0x40 selects", 0x44, -1, 99, 1, 1},
        {"list 1 unwritten since reset, list 0 written now", 0x08, 100, -1, 1, 0},
        {"list 1 written 9 frames ago, list 0 two ago", 0x08, 98, 91, 1, 0},
        {"list 1 written 8 frames ago is still current", 0x08, 98, 92, 1, 1},
        {"list 0 written 3 frames ago is not fresh", 0x08, 97, 80, 1, 1},
        {"neither written", 0x00, -1, -1, 0, 0},
        {"list 0 stale, list 1 written last frame", 0x00, 50, 99, 0, 1},
    };
    b.frame_counter = 100;
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        b.list_control[0] = c.word;
        b.list_written = {c.written0, c.written1};
        EXPECT_EQ(b.list_to_draw(), c.drawn);
        EXPECT_EQ(b.current_list, c.selected) << "the renderer keeps the selected list";
    }

    // Set before the second board is built. Its list state is that of the fourth case above, where
    // list 0 was drawn.
    scoped_env as_selected("QK_LIST_AS_SELECTED", "");
    auto other = make_board();
    other->frame_counter = 100;
    other->list_control[0] = 0x08;
    other->list_written = {100, -1};
    EXPECT_EQ(other->list_to_draw(), 1u) << "the switch draws the selected list whatever was written";
}

TEST_F(BoardTest, ForcedInputsFollowTheSelectScreen) {
    frame_env fenv;
    struct case_ {
        const char* name;
        bool looks_on;
        s64 select_frame;
        // Mode 0 leaves a player to the host's input; the cases use 1, 2 and 3 for a forced one.
        std::array<s32, 2> modes;
        s64 t;                    // frames since the select screen came up
        std::array<u8, 2> ready;  // RAM A 0x749C, 0x751C
        std::array<bool, 2> choosing; // bit 3 of 0x7483, 0x7503
        bool seen;
        std::array<u8, 2> inputs; // player 1, player 2 after forcing (from 0x55, 0x66)
    };
    // Inputs are active low: 0xFF is nothing pressed, 0xFD is button 2 and 0x7F is bit 7. The m in
    // the names fits t mod 40: 170 and 210 give 10, 190 gives 30. A t of 130 also gives 10, so in
    // those rows only the wait decides.
    const case_ cases[] = {
        {"looks off", false, 0, {1, 1}, 170, {0, 0}, {false, false}, false, {0x55, 0x66}},
        {"select screen not shown", true, -1, {1, 1}, 170, {0, 0}, {false, false}, false, {0x55, 0x66}},
        {"a forced player presses nothing", true, 0, {1, 0}, 3, {0, 0}, {false, false}, false, {0xFF, 0x66}},
        {"its choice made: bit 7 on t mod 8 = 2", true, 0, {1, 0}, 10, {1, 0}, {false, false}, false, {0x7F, 0x66}},
        {"its choice made: not on t mod 8 = 3", true, 0, {1, 0}, 11, {1, 0}, {false, false}, false, {0xFF, 0x66}},
        {"button 2 at m = 10 after the wait", true, 0, {1, 0}, 170, {0, 0}, {false, false}, false, {0xFD, 0x66}},
        {"and at m = 15", true, 0, {2, 0}, 175, {0, 0}, {false, false}, false, {0xFD, 0x66}},
        {"not at m = 16", true, 0, {1, 0}, 176, {0, 0}, {false, false}, false, {0xFF, 0x66}},
        {"not before the wait", true, 0, {1, 0}, 130, {0, 0}, {false, false}, false, {0xFF, 0x66}},
        {"no wait while player 2 chooses by hand", true, 0, {1, 0}, 130, {0, 0}, {false, true}, false, {0xFD, 0x66}},
        {"the wait while player 1, forced, chooses", true, 0, {1, 0}, 130, {0, 0}, {true, false}, false, {0xFF, 0x66}},
        {"no wait once seen, the forced one choosing alone", true, 0, {1, 0}, 130, {0, 0}, {true, false}, true, {0xFD, 0x66}},
        {"the second forced player at m = 30", true, 0, {1, 3}, 190, {0, 0}, {false, false}, false, {0xFF, 0xFD}},
        {"the first at m = 10, the second not", true, 0, {1, 3}, 210, {0, 0}, {false, false}, false, {0xFD, 0xFF}},
        {"player 2 alone forced goes first", true, 0, {0, 1}, 170, {0, 0}, {false, false}, false, {0x55, 0xFD}},
        {"the select start counts, not the frame", true, 1000, {1, 0}, 170, {0, 0}, {false, false}, false, {0xFD, 0x66}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        b.looks_on = c.looks_on;
        b.select_frame = c.select_frame;
        b.look_assignment = {kestrel::assigned_look{c.modes[0], 0}, kestrel::assigned_look{c.modes[1], 0}};
        // A `select_frame` of −1 counts as 0 here, which keeps the sum from going negative before
        // the cast to unsigned.
        b.frame_counter = static_cast<u64>(std::max<s64>(c.select_frame, 0) + c.t);
        b.ram_a[0x749C] = c.ready[0];
        b.ram_a[0x751C] = c.ready[1];
        // 0x08 has only bit 3 set and 0xF7 has all but bit 3, so a test of the whole byte or of
        // another bit would fail.
        b.ram_a[0x7483] = c.choosing[0] ? 0x08 : 0xF7;
        b.ram_a[0x7503] = c.choosing[1] ? 0x08 : 0xF7;
        b.select_seen = c.seen;
        b.input_ports = {0x44, 0x55, 0x66, 0x77};
        // Called directly, without a frame around it, so the forced bytes can be read afterwards;
        // `run_frame` would put the host's back.
        b.force_inputs();
        EXPECT_EQ(b.input_ports[1], c.inputs[0]);
        EXPECT_EQ(b.input_ports[2], c.inputs[1]);
        EXPECT_EQ(b.input_ports[0], 0x44);
        EXPECT_EQ(b.input_ports[3], 0x77);
    }
}

} // namespace
} // namespace board_test
