// The steps around a board frame on the host: the frame count, where its sound
// goes, the test RAM log, the restart request, the hotkeys and the cheats.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/board/board_fixture.h"
#include "core/sound/frame_sound.h"
#include "host/game/game_saves.h"
#include "host/host_program.h"
#include "host/testrun/test_run.h"

namespace {

// Drives the host's steps before and after a board frame by hand and checks what they leave in the
// host record. The fixture joins a synthetic board to an audio stream with no device behind it, so
// bytes put in stay queued and can be counted exactly. Most tests set up board RAM, settings or
// the restart flag, call a step such as after_frame, then read back counters, queue length or RAM.
// The restart flag lives outside the fixture, so its constructor clears it for each test.
struct stream_deleter {
    void operator()(SDL_AudioStream* s) const { SDL_DestroyAudioStream(s); }
};

/// A host record around a synthetic board, with an audio stream of the
/// device's format that no device drains.
struct frame_host : ::testing::Test {
    host_program host;
    std::unique_ptr<SDL_AudioStream, stream_deleter> stream;

    frame_host() {
        host.board = board_test::make_board();
        host.code.interpreting = true;
        const SDL_AudioSpec format{SDL_AUDIO_S16LE, sound_out_channels, sound_out_rate};
        // Input and output formats are the same, so the queue length equals the bytes put in, with
        // no conversion to allow for.
        stream.reset(SDL_CreateAudioStream(&format, &format));
        // The host only borrows the stream; the unique_ptr keeps ownership and destroys it.
        host.audio = stream.get();
        restart_request = false;
    }

    /// A frame's worth of sound in the board's buffer.
    void make_sound() { host.board->audio_out.assign(834 * 2, 1000); }
    // Bytes, not samples: one make_sound frame is 834 stereo pairs of 16-bit samples, 834 * 4 =
    // 3336 bytes.
    int queued() { return SDL_GetAudioStreamQueued(stream.get()); }
};

TEST_F(frame_host, EachFrameIsCountedAndOnlyHeardFramesReachTheStream) {
    ASSERT_NE(host.audio, nullptr) << SDL_GetError();
    make_sound();
    EXPECT_TRUE(host.after_frame(false));
    EXPECT_EQ(host.loop.pacing.frames_done, 1u);
    EXPECT_EQ(queued(), 834 * 4);
    EXPECT_EQ(host.tests->stats.sound_dropouts, 1) << "the first frame found the queue empty";
    EXPECT_TRUE(host.board->audio_out.empty());

    // Tab's frames are thrown away.
    make_sound();
    EXPECT_TRUE(host.after_frame(true));
    EXPECT_EQ(queued(), 834 * 4);
    // A frame whose sound is thrown away still counts as done.
    EXPECT_EQ(host.loop.pacing.frames_done, 2u);
    EXPECT_TRUE(host.board->audio_out.empty());

    make_sound();
    host.after_frame(false);
    EXPECT_EQ(queued(), 2 * 834 * 4);
    // The queue still held the first frame's 3336 bytes, so no new dropout is counted.
    EXPECT_EQ(host.tests->stats.sound_dropouts, 1);

    // The stream ran dry (Tab released after a while): the next frame counts a dropout.
    SDL_ClearAudioStream(stream.get());
    make_sound();
    host.after_frame(false);
    EXPECT_EQ(host.tests->stats.sound_dropouts, 2);

    // A run with QK_RECORD set never feeds the stream.
    host.loop.record_set = true;
    // Emptied first, so each of the three frames meets an empty queue; the dropout count must stay
    // at 2 all the same.
    SDL_ClearAudioStream(stream.get());
    for (int i = 0; i < 3; ++i) {
        make_sound();
        host.after_frame(false);
    }
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(host.tests->stats.sound_dropouts, 2);
    EXPECT_TRUE(host.board->audio_out.empty());
}

TEST_F(frame_host, TheRestartRequestRestartsThePcStyleOnly) {
    host.game.pc_style = false;
    restart_request = true;
    make_sound();
    EXPECT_TRUE(host.after_frame(false)) << "Arcade style: the request is only cleared";
    EXPECT_FALSE(restart_request);
    EXPECT_GT(queued(), 0);

    // The Arcade frame left its sound queued; without this the zero check after the restart could
    // not hold.
    SDL_ClearAudioStream(stream.get());
    host.game.pc_style = true;
    // The same byte later proves the reset, because it must read 0 again afterwards.
    host.board->ram_b[0x17F0] = 1;  // the game has booted
    restart_request = true;
    make_sound();
    EXPECT_FALSE(host.after_frame(false)) << "the run of frames ends at a restart";
    EXPECT_FALSE(restart_request);
    EXPECT_EQ(queued(), 0) << "the restarted frame's sound is thrown away";
    EXPECT_TRUE(host.board->audio_out.empty());
    EXPECT_EQ(host.board->ram_b[0x17F0], 0) << "the board was reset";
    EXPECT_TRUE(host.loop.hold.active) << "a reset begins a hold";
    // Both frames count, including the one that ended in a restart.
    EXPECT_EQ(host.loop.pacing.frames_done, 2u);
}

TEST_F(frame_host, AHoldEndsAndTheChangedPictureIsMarked) {
    host.game.reset(host.game_view());
    ASSERT_TRUE(host.loop.hold.active);
    // Cleared after the reset, so that only after_frame can have set it again.
    host.picture.changed = false;
    host.after_frame(false);  // no captures: the hold ends at once
    EXPECT_FALSE(host.loop.hold.active);
    EXPECT_TRUE(host.picture.changed);
}

TEST_F(frame_host, TheRamLogWritesEveryThirtiethFrame) {
    romset_test::temp_folder dir("qk_ram_log");
    const std::string path = (dir.path() / "ram.log").string();
    ::setenv("QK_TEST_RAM_LOG", path.c_str(), 1);
    // 0x5A is 5 * 16 + 10 = 90, the decimal number in the middle of each expected line.
    host.board->ram_b[0x1138] = 0x5A;
    // 61 frames pass the marks at 30 and 60 and one more, which must add no line.
    for (int i = 0; i < 61; ++i) host.after_frame(false);
    ::unsetenv("QK_TEST_RAM_LOG");

    std::vector<u8> state;
    // No board frame runs in this test, so the state saved here, after the loop, must give the
    // same hashes as both logged lines.
    host.board->save_state(state);
    char expected[128];
    std::snprintf(expected, sizeof expected, "%016llx 90 %016llx",
                  static_cast<unsigned long long>(fnv_step(fnv_basis, host.board->ram_b)),
                  static_cast<unsigned long long>(fnv_step(fnv_basis, state)));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "30 " + std::string(expected) + "\n60 " + expected + "\n");
}

TEST_F(frame_host, ARamLogThatCannotBeOpenedIsLeftOff) {
    ::setenv("QK_TEST_RAM_LOG", "/no/such/folder/ram.log", 1);
    // 31 frames go past the 30th, where the first line would be written.
    for (int i = 0; i < 31; ++i) EXPECT_TRUE(host.after_frame(false));
    ::unsetenv("QK_TEST_RAM_LOG");
    EXPECT_FALSE(host.tests->ram.on());
}

TEST_F(frame_host, ThePadHotkeysStepTheScaleAndThePictureShape) {
    host.settings.scale = 1;
    std::vector<int> scales;
    for (int i = 0; i < 5; ++i) {
        act_on_hotkey(host.events_scene(), hotkey_next_scale);
        scales.push_back(host.settings.scale);
    }
    // The scale wraps from 4 back to 1.
    EXPECT_EQ(scales, (std::vector<int>{2, 3, 4, 1, 2}));
    host.settings.scale = 6;  // F5 reaches 5 and 6; the pad comes back into 1..4
    act_on_hotkey(host.events_scene(), hotkey_next_scale);
    // 6 does not just drop to 1: the result fits scale % 4 + 1, as 6 % 4 + 1 = 3.
    EXPECT_EQ(host.settings.scale, 3);

    host.settings.picture_shape = host.window.state.shape = 3;
    host.settings.changed = false;
    // Begins a hold, so the check below shows that changing the shape ends it.
    host.loop.hold.reset(true);
    act_on_hotkey(host.events_scene(), hotkey_next_shape);
    EXPECT_EQ(host.settings.picture_shape, 4);
    EXPECT_TRUE(host.settings.changed);
    EXPECT_FALSE(host.loop.hold.active);
    act_on_hotkey(host.events_scene(), hotkey_next_shape);
    // Shapes run from 0 to 4, so the step after 4 wraps to 0.
    EXPECT_EQ(host.settings.picture_shape, 0);
}

TEST_F(frame_host, TheCheatsApplyBeforeEachFrame) {
    // The players' records in RAM B, full energy 200, the first player's at 50.
    kestrel& b = *host.board;
    // Stores a 16-bit value low byte first; RAM B starts at board address 0x500000, so 0x501186
    // lands at index 0x1186.
    const auto put16 = [&](u32 address, u16 v) {
        b.ram_b[address - 0x500000] = static_cast<u8>(v);
        b.ram_b[address - 0x500000 + 1] = static_cast<u8>(v >> 8);
    };
    put16(0x50130C, 0x0100);
    put16(0x50130E, 0x0050);
    put16(0x501186, 200);
    // 0x500080 + 0x52 is 0x5000D2, the index 0xD2 read below; 50 and 200 both fit in the low byte,
    // so checking one byte is enough.
    put16(0x500080 + 0x52, 50);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(host.before_frame());
    EXPECT_EQ(b.ram_b[0xD2], 50) << "no cheat set, nothing written";
    host.settings.infinite_energy = 1;
    EXPECT_TRUE(host.before_frame());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.ram_b[0xD2], 200);
}

TEST_F(frame_host, AReplayedOnlineFrameRunsUndrawnAndIsNotedOnce) {
    const u64 frame = host.board->frame_counter;
    host.online_frame(false);
    EXPECT_FALSE(host.loop.replayed);
    host.online_frame(true);
    // The replayed frame advances the board just as the drawn one does, hence two.
    EXPECT_EQ(host.board->frame_counter, frame + 2);
    EXPECT_TRUE(host.board->draw_enabled) << "drawing is on again after the replayed frame";
    EXPECT_TRUE(host.loop.replayed);
    // The replayed mark outlasts the frame itself and is cleared only when the online step is
    // finished.
    host.online_step_done();
    EXPECT_FALSE(host.loop.replayed);
}

} // namespace
