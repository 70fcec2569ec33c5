// The match-found chime played on the host: the window flashes (a seam here:
// Xvfb has no window manager to show it), the chime goes into a stream of
// its own at the volume, and a second chime starts again from its beginning.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <vector>

#include "host/sound/chime_player.h"

namespace {

std::vector<SDL_Window*> flashed;
void record_flash(SDL_Window* w) { flashed.push_back(w); }

struct chime_rig {
    SDL_Window* window = nullptr;
    chime_stream slot;
    chime_rig() {
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) << SDL_GetError();
        window = SDL_CreateWindow("chime", 64, 64, SDL_WINDOW_HIDDEN);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        flashed.clear();
    }
    ~chime_rig() {
        slot.reset();
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    std::vector<s16> queued() {
        std::vector<s16> out(static_cast<std::size_t>(SDL_GetAudioStreamAvailable(slot.stream)) / 2);
        const int got = SDL_GetAudioStreamData(slot.stream, out.data(), static_cast<int>(out.size() * 2));
        out.resize(static_cast<std::size_t>(std::max(got, 0)) / 2);
        return out;
    }
};

const std::vector<s16> chime{1000, -1000, 32767, -32768, 3, -3, 20000, -20000};

TEST(ChimePlayer, VolumeZeroOnlyFlashes) {
    chime_rig r;
    ASSERT_EQ(SDL_GetWindowFlags(r.window) & SDL_WINDOW_INPUT_FOCUS, 0u);
    play_chime(r.slot, r.window, 0.0f, chime, 48000, record_flash);
    EXPECT_EQ(flashed, std::vector<SDL_Window*>{r.window});
    EXPECT_EQ(r.slot.stream, nullptr);
    // Nor is anything played without samples or a rate; no window, no flash.
    play_chime(r.slot, nullptr, 1.0f, {}, 48000, record_flash);
    play_chime(r.slot, nullptr, 1.0f, chime, 0, record_flash);
    EXPECT_EQ(r.slot.stream, nullptr);
    EXPECT_EQ(flashed.size(), 1u);
}

TEST(ChimePlayer, AChimeIsScaledAndASecondStartsFromTheBeginning) {
    chime_rig r;
    play_chime(r.slot, r.window, 0.5f, chime, 48000, record_flash);
    ASSERT_NE(r.slot.stream, nullptr) << SDL_GetError();
    EXPECT_EQ(flashed.size(), 1u);
    SDL_AudioSpec in{}, out{};
    ASSERT_TRUE(SDL_GetAudioStreamFormat(r.slot.stream, &in, &out));
    EXPECT_EQ(in.format, SDL_AUDIO_S16LE);
    EXPECT_EQ(in.channels, 2);
    EXPECT_EQ(in.freq, 48000);

    // Held still, the stream shows what the second chime leaves in it: the
    // chime once, from its start, not behind what is left of the first.
    ASSERT_TRUE(SDL_PauseAudioStreamDevice(r.slot.stream));
    SDL_ClearAudioStream(r.slot.stream);
    const std::vector<s16> partial(chime.begin(), chime.begin() + 4);
    play_chime(r.slot, r.window, 2.0f, partial, 48000, record_flash);
    play_chime(r.slot, r.window, 0.5f, chime, 44100, record_flash);
    EXPECT_EQ(SDL_GetAudioStreamQueued(r.slot.stream), static_cast<int>(chime.size() * 2));
    EXPECT_EQ(r.queued(), (std::vector<s16>{500, -500, 16383, -16384, 1, -1, 10000, -10000}));
    // The stream keeps the rate of the first chime.
    ASSERT_TRUE(SDL_GetAudioStreamFormat(r.slot.stream, &in, &out));
    EXPECT_EQ(in.freq, 48000);

    // Louder than the samples allow is limited.
    play_chime(r.slot, r.window, 2.0f, partial, 48000, record_flash);
    EXPECT_EQ(r.queued(), (std::vector<s16>{2000, -2000, 32767, -32768}));
}

} // namespace
