// The host's side of the sound: an SDL audio stream of the board's format
// (SDL's dummy driver here) takes a frame's samples as they are.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <vector>

#include "core/sound/frame_sound.h"
#include "sound_rig.h"

namespace {

using namespace sound_test;

TEST(AudioStream, TakesAFramesSamplesAsTheyAre) {
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    const SDL_AudioSpec format{SDL_AUDIO_S16LE, sound_out_channels, sound_out_rate};
    SDL_AudioStream* stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << SDL_GetError();

    sound_board s(m68k_program("sound_program"));
    s.lines(424);
    s->commands.push_back(0x01);
    const std::vector<s16> audio_out = s.lines(424); // one frame, as the board's buffer holds it
    const sound_bytes bytes = frame_sound(audio_out);
    EXPECT_EQ(bytes.size, static_cast<int>(audio_out.size() * sizeof(s16)));
    EXPECT_EQ(bytes.size % sound_out_frame_bytes, 0);
    ASSERT_TRUE(SDL_PutAudioStreamData(stream, bytes.data, bytes.size)) << SDL_GetError();

    // A stream of that format on both sides hands back the very samples.
    SDL_AudioStream* loop = SDL_CreateAudioStream(&format, &format);
    ASSERT_NE(loop, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_PutAudioStreamData(loop, bytes.data, bytes.size));
    ASSERT_TRUE(SDL_FlushAudioStream(loop));
    std::vector<s16> back(audio_out.size());
    EXPECT_EQ(SDL_GetAudioStreamData(loop, back.data(), bytes.size), bytes.size);
    EXPECT_EQ(back, audio_out);
    SDL_DestroyAudioStream(loop);

    SDL_DestroyAudioStream(stream);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace
