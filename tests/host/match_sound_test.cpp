// The match sound board's holder and thread, on a sound board running the
// synthetic sound program and an audio stream bound to no device, which the
// test drains: real-time frames against a second board fed on the same
// schedule, catch-up, the volumes, QK_MATCH_SOUND, and the hooks, stop and
// restart.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "core/romset/temp_folder.h"
#include "core/sound/sound_rig.h"
#include "scoped_env.h"
#include "host/sound/match_sound.h"

namespace {

using namespace sound_test;
using samples = std::vector<s16>;
using bytes = std::vector<u8>;

/// Bytes put in front of each frame so that the thread plays exactly one:
/// with them alone the stream is under the thread's limit, with a frame over.
constexpr int filler_bytes = 10000;

/// Waits (polling) until the condition holds; false after 30 s.
template <typename F>
bool wait_for(F condition) {
    for (int i = 0; i < 30000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct match_rig {
    std::vector<u8> program = m68k_program("sound_program"), rom_a = samples_a_rom(), rom_b = samples_b_rom();
    SDL_AudioStream* stream = nullptr;
    match_sound m;

    match_rig() {
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
        const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 48000};
        stream = SDL_CreateAudioStream(&format, &format);
        EXPECT_NE(stream, nullptr) << SDL_GetError();
        m.board = std::make_unique<ksaudio>(program, rom_a, rom_b);
        m.pause = true;
        ::testing::internal::CaptureStderr();
        m.restart(stream, 100, 100);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), ""); // nothing ran before
    }
    ~match_rig() {
        m.stop();
        SDL_DestroyAudioStream(stream);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    /// Everything the stream holds, as samples.
    samples drain() {
        SDL_FlushAudioStream(stream);
        samples out(static_cast<std::size_t>(SDL_GetAudioStreamAvailable(stream)) / sizeof(s16));
        const int got = SDL_GetAudioStreamData(stream, out.data(), static_cast<int>(out.size() * sizeof(s16)));
        out.resize(static_cast<std::size_t>(std::max(got, 0)) / sizeof(s16));
        return out;
    }

    /// Lets the paused thread play exactly one real-time frame; its samples.
    samples frame() {
        EXPECT_EQ(SDL_GetAudioStreamQueued(stream), 0);
        const std::vector<u8> filler(filler_bytes, 0);
        SDL_PutAudioStreamData(stream, filler.data(), filler_bytes);
        const u64 before = m.frames_played.load();
        m.pause = false;
        EXPECT_TRUE(wait_for([&] { return SDL_GetAudioStreamQueued(stream) > match_sound::stream_limit; }));
        m.pause = true;
        EXPECT_EQ(m.frames_played.load(), before + 1);
        samples all = drain();
        return samples(all.begin() + filler_bytes / 2, all.end());
    }
};

/// The reference: a frame of a second board with the bytes given on slices 0, 8, 16 ...
samples reference_frame(ksaudio& board, const bytes& feed) {
    samples out;
    std::size_t next = 0;
    for (int slice = 0; slice < 424; ++slice) {
        if (slice % 8 == 0 && next < feed.size()) board.commands.push_back(feed[next++]);
        board.run(41.0, out);
        board.replies.clear();
    }
    EXPECT_EQ(next, feed.size());
    return out;
}

/// 60 bytes of 30 notes under running status, on commands the program acts on.
bytes sixty_bytes() {
    bytes b{0x90};
    const u8 cycle[] = {0x05, 0x01, 0x03, 0x10, 0x02};
    for (int i = 0; b.size() < 60; ++i) b.push_back(cycle[i % 5]);
    return b;
}

TEST(MatchSound, RealTimeFramesFeedWholeMessagesAByteAnEighthSlice) {
    match_rig r;
    std::vector<samples> heard;
    r.m.take_bytes({0x90, 0x01});       // not whole yet: waits
    heard.push_back(r.frame());
    r.m.take_bytes({0x02});             // whole now: all three go in
    heard.push_back(r.frame());
    r.m.take_bytes(sixty_bytes());      // 53 go in...
    heard.push_back(r.frame());
    heard.push_back(r.frame());         // ...and the other 7
    set_match_sound_volumes(50, 25);    // acts at the next frame
    heard.push_back(r.frame());
    set_match_sound_volumes(100, 100);
    EXPECT_EQ(r.m.bytes_from_game.load(), 63u);

    ::testing::internal::CaptureStderr();
    r.m.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "online: the match's sound board played 5 frames, 63 bytes from the game; 0 frames caught up let go\n");
    EXPECT_EQ(r.m.frames_played.load(), 0u);
    EXPECT_EQ(r.m.bytes_from_game.load(), 0u);

    // One 68000 at a time: the reference runs after the thread stopped.
    sound_board ref(r.program, r.rom_a, r.rom_b);
    const bytes sixty = sixty_bytes();
    EXPECT_EQ(heard[0], reference_frame(*ref.board, {}));
    EXPECT_EQ(heard[1], reference_frame(*ref.board, {0x90, 0x01, 0x02}));
    EXPECT_EQ(heard[2], reference_frame(*ref.board, bytes(sixty.begin(), sixty.begin() + 53)));
    EXPECT_EQ(heard[3], reference_frame(*ref.board, bytes(sixty.begin() + 53, sixty.end())));
    ref->gains = {0.5f, 0.25f};
    EXPECT_EQ(heard[4], reference_frame(*ref.board, {}));
    // The tone and samples are heard: the comparisons are not of silence.
    EXPECT_NE(heard[4], samples(heard[4].size(), 0));
    for (const samples& h : heard) EXPECT_TRUE(h.size() == 2 * 834 || h.size() == 2 * 835) << h.size();
}

TEST(MatchSound, QueuedFramesPlaySilentlyThenRealTimeGoesOn) {
    match_rig r;
    r.m.take_bytes({0x01});             // pending before the queue: played first
    r.m.take_frame({0x02});
    r.m.take_frame({0x03, 0x05});
    r.m.take_frame({0x01});
    ASSERT_TRUE(wait_for([&] { return !r.m.catching_up() && r.m.queued_frames() == 0; }));
    // Nothing of them was heard.
    EXPECT_EQ(SDL_GetAudioStreamQueued(r.stream), 0);
    EXPECT_EQ(r.m.frames_played.load(), 0u);

    std::vector<samples> heard;
    r.m.take_bytes({0x03});
    heard.push_back(r.frame());
    heard.push_back(r.frame());
    r.m.stop();

    sound_board ref(r.program, r.rom_a, r.rom_b);
    reference_frame(*ref.board, {0x01, 0x02});
    reference_frame(*ref.board, {0x03, 0x05});
    reference_frame(*ref.board, {0x01});
    EXPECT_EQ(heard[0], reference_frame(*ref.board, {0x03}));
    EXPECT_EQ(heard[1], reference_frame(*ref.board, {}));
    EXPECT_NE(heard[1], samples(heard[1].size(), 0));
}

TEST(MatchSound, QkMatchSoundHoldsExactlyTheSamplesPutIntoTheStream) {
    romset_test::temp_folder dir("qk_match_sound");
    const std::string path = (dir.path() / "match.raw").string();
    scoped_env record("QK_MATCH_SOUND", path.c_str());
    samples heard;
    {
        match_rig r;
        r.m.take_bytes({0x01, 0x02});
        for (int i = 0; i < 3; ++i) {
            const samples f = r.frame();
            heard.insert(heard.end(), f.begin(), f.end());
        }
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(file.size(), heard.size() * 2);
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(static_cast<s16>(file[2 * i] | (file[2 * i + 1] << 8)), heard[i]) << i;
}

TEST(MatchSound, HooksWithoutAThreadAndRestartsThatCantStart) {
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO));
    const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 48000};
    SDL_AudioStream* stream = SDL_CreateAudioStream(&format, &format);
    const std::vector<u8> program = m68k_program("sound_program"), a = samples_a_rom(), b = samples_b_rom();
    {
        match_sound m;
        // No thread: frames are not queued and nothing is counted; bytes are kept.
        m.take_frame({0x01});
        EXPECT_EQ(m.queued_frames(), 0u);
        m.take_bytes({0x01, 0x02});
        EXPECT_EQ(m.bytes_from_game.load(), 2u);
        // No board, or no stream: the restart only stops.
        m.restart(stream, 100, 100);
        EXPECT_FALSE(m.running());
        m.board = std::make_unique<ksaudio>(program, a, b);
        m.restart(nullptr, 100, 100);
        EXPECT_FALSE(m.running());
        ::testing::internal::CaptureStderr();
        m.stop(); // no thread, no line; the counters start again
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(m.bytes_from_game.load(), 0u);

        // A restart forgets what was pending, and takes the player's volumes.
        m.take_bytes({0x01});
        m.pause = true;
        m.restart(stream, 40, 60);
        EXPECT_TRUE(m.running());
        EXPECT_EQ(match_sound_volumes.load(), 40u | (60u << 8));
        m.take_frame({0x01});
        EXPECT_TRUE(wait_for([&] { return m.queued_frames() == 0; }));
        // Destroyed while its thread runs: the holder stops it first.
        ::testing::internal::CaptureStderr();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "online: the match's sound board played 0 frames, 0 bytes from the game; 0 frames caught up let go\n");
    set_match_sound_volumes(100, 100);
    SDL_DestroyAudioStream(stream);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace
