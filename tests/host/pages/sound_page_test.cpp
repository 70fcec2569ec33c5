// The Sound page: the overall volume on the audio stream's gain, the music and
// effects volumes on the board's sound board and in the match sound word.
#include <cstdlib>

#include "core/sound/ksaudio.h"
#include "pages_rig.h"

namespace {

using pages_test::PagesTest;

// Steps the rows of a sound page and checks the shown text, the stored setting and the recorded
// calls. The fixture opens a real stream on SDL's dummy driver, but the page has none until a test
// assigns it to audio. That test clears audio again before TearDown destroys the stream.
class SoundPage : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
        const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 48000};
        stream = SDL_CreateAudioStream(&format, &format);
        ASSERT_NE(stream, nullptr) << SDL_GetError();
        // A QK_HIDDEN inherited from the shell would keep the gain from following the volume.
        unsetenv("QK_HIDDEN");
    }
    void TearDown() override {
        SDL_DestroyAudioStream(stream);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        PagesTest::TearDown();
    }
    SDL_AudioStream* stream = nullptr;
};

TEST_F(SoundPage, VolumesStepByTenAndClamp) {
    const user_settings& s = settings;
    // A step of 0 is Enter. The last column is the published word, music + 256 * effects: music 50
    // stepped to 60 with effects 80 gives 60 + 20480 = 20540. A clamped step still publishes:
    // effects at 0 with music 100 gives 100.
    run_cases(sound_page, {
        {"volume 100 -1", 0, nullptr, -1, "90%", [&] { return s.volume == 90; }, ""},
        {"volume 100 +1 stays", 0, nullptr, +1, "100%", [&] { return s.volume == 100; }, ""},
        {"volume 0 -1 stays", 0, [&] { settings.volume = 0; }, -1, "0%", nullptr, ""},
        {"volume 95 +1", 0, [&] { settings.volume = 95; }, +1, "100%", nullptr, ""},
        {"volume 95 -1 keeps the remainder", 0, [&] { settings.volume = 95; }, -1, "85%", nullptr, ""},
        {"volume Enter steps up", 0, [&] { settings.volume = 40; }, 0, "50%", nullptr, ""},
        {"music 100 -1", 1, nullptr, -1, "90%", [&] { return s.music_volume == 90; },
         "volumes " + std::to_string(90 + 256 * 100)},
        {"music and effects in one word", 1, [&] { settings.music_volume = 50; settings.effects_volume = 80; }, +1,
         "60%", [&] { return s.music_volume == 60; }, "volumes 20540"},
        {"effects 0 -1 stays", 2, [&] { settings.effects_volume = 0; }, -1, "0%", nullptr, "volumes 100"},
        {"effects Enter", 2, [&] { settings.effects_volume = 70; }, 0, "80%", nullptr,
         "volumes " + std::to_string(100 + 256 * 80)},
    });
    // The same word in hex: high byte 0x50 is effects 80, low byte 0x3C is music 60.
    EXPECT_EQ(20540, 0x503C);
}

TEST_F(SoundPage, TheOverallVolumeIsTheStreamsGainUnlessHidden) {
    open(sound_page(*c));
    step(0, -1);  // no stream: the setting still changes
    EXPECT_EQ(settings.volume, 90);
    audio = stream;
    step(0, -1);
    // The second step down takes 90 to 80, hence a gain of 0.8.
    EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(stream), 0.8f);
    setenv("QK_HIDDEN", "1", 1);
    step(0, -1);
    EXPECT_EQ(value(0), "70%");
    EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(stream), 0.8f) << "a hidden run stays at the level it had";
    unsetenv("QK_HIDDEN");
    audio = nullptr;
}

TEST_F(SoundPage, TheBoardsSoundBoardTakesMusicAndEffects) {
    open(sound_page(*c));
    step(1, -1);  // no sound board: the setting still changes and is published
    EXPECT_EQ(settings.music_volume, 90);
    EXPECT_TRUE(settings.changed);
    board->make_sound_board();
    ASSERT_TRUE(board->sound);
    step(2, -1);
    step(2, -1);
    // Music was last stepped before the sound board existed, yet its gain must be 0.9 after two
    // steps of effects.
    EXPECT_FLOAT_EQ(board->sound->gains[0], 0.9f);
    EXPECT_FLOAT_EQ(board->sound->gains[1], 0.8f);
    EXPECT_EQ(take_calls(), "volumes " + std::to_string(90 + 256 * 100) + "; volumes " + std::to_string(90 + 256 * 90) +
                                "; volumes " + std::to_string(90 + 256 * 80));
}

} // namespace
