// The match-found chime: the coin sound rendered from the synthetic sound
// program, the trim and fade of a render, the bell against a Python model of
// it, and the WAV file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/sound/chime.h"
#include "core/sound/wav_header.h"
#include "core/romset/temp_folder.h"
#include "sound_rig.h"

namespace {

using namespace sound_test;
using samples = std::vector<s16>;

TEST(Chime, TrimCutsToTheSoundAndFadesTheEnd) {
    struct row {
        const char* what;
        samples render;
        samples chime;
    };
    const row rows[] = {
        {"nothing above 7: no chime", {0, 0, 7, -7, 3, 3}, {}},
        {"above 7 but nothing from there reaches 32: no chime", {0, 0, 31, 8, 0, 31}, {}},
        {"one loud frame: faded to silence", {0, 0, 40, 0, 3, 0}, {0, 0}},
        {"a short one fades over its whole length, the last frame silent",
         {0, 0, 10, 10, 40, -40, 50, 50, 5, 5}, {6, 6, 13, -13, 0, 0}},
        {"frames are kept whole: the first loud sample on the right, the last on the left",
         {0, 0, 0, 9, -33, 2, 0, 0}, {0, 4, 0, 0}},
        {"the magnitude of the lowest sample", {-32768, 0, 0, 0}, {0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(trim_chime(r.render), r.chime);
    }

    // A long one fades over its last 240 frames only, exactly k / 240.
    const samples flat(2 * 1000, 1000);
    const samples faded = trim_chime(flat);
    ASSERT_EQ(faded.size(), flat.size());
    for (int frame = 0; frame < 1000; ++frame) {
        const int k = 999 - frame;
        const int want = k >= 240 ? 1000 : 1000 * k / 240;
        ASSERT_EQ(faded[2 * frame], want) << frame;
        ASSERT_EQ(faded[2 * frame + 1], want) << frame;
    }
}

TEST(Chime, TheCoinSoundOfTheSyntheticProgram) {
    const std::vector<u8> program = m68k_program("sound_program");
    const std::vector<u8> a = samples_a_rom(), b = samples_b_rom();
    const samples chime = make_coin_chime(program, a, b);
    ASSERT_FALSE(chime.empty());
    ASSERT_EQ(chime.size() % 2, 0u);
    const std::size_t frames = chime.size() / 2;
    // It rings out well inside the 1.5647 s rendered, and is longer than the fade.
    EXPECT_GT(frames, 240u * 4);
    EXPECT_LT(frames, 75104u);
    EXPECT_TRUE(std::abs(chime[0]) > 7 || std::abs(chime[1]) > 7);
    EXPECT_EQ(chime[chime.size() - 2], 0);
    EXPECT_EQ(chime[chime.size() - 1], 0);
    // The same every time: the render starts from a reset board.
    EXPECT_EQ(make_coin_chime(program, a, b), chime);
}

TEST(Chime, NoCoinSoundFromEmptyImagesOrASilentProgram) {
    const std::vector<u8> program = m68k_program("sound_program"), a = samples_a_rom(), b = samples_b_rom();
    const std::vector<u8> none;
    EXPECT_TRUE(make_coin_chime(none, a, b).empty());
    EXPECT_TRUE(make_coin_chime(program, none, b).empty());
    EXPECT_TRUE(make_coin_chime(program, a, none).empty());
    // A program that loops without a sound: stop #0x2700 and wait.
    EXPECT_TRUE(make_coin_chime(program_image({0x4E72, 0x2700, 0x60FA}), a, b).empty());
    // A program that answers nothing at all: a blank image (its vectors run off into ROM).
    EXPECT_TRUE(make_coin_chime(std::vector<u8>(0x40000, 0xFF), a, b).empty());
}

TEST(Chime, TheBellAgreesWithItsPythonModel) {
    const samples bell = make_bell_chime(48000);
    ASSERT_EQ(bell.size(), 2u * 36000);
    EXPECT_EQ(bell[0], 0);
    EXPECT_LT(std::abs(bell[bell.size() - 1]), 200);

    romset_test::temp_folder dir("qk_bell");
    const std::string out = (dir.path() / "bell.txt").string();
    const std::string command = std::string(QK_PYTHON3) + " " + QK_BELL_MODEL + " 48000 > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    std::vector<int> model{std::istream_iterator<int>(in), std::istream_iterator<int>()};
    ASSERT_EQ(model.size(), 36000u);
    int worst = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(bell[2 * i], bell[2 * i + 1]) << i;
        worst = std::max(worst, std::abs(bell[2 * i] - model[i]));
    }
    EXPECT_LE(worst, 1);
    // Other rates: 0.75 s of frames; none at all for a rate of 0.
    EXPECT_EQ(make_bell_chime(44100).size(), 2u * 33075);
    EXPECT_TRUE(make_bell_chime(0).empty());
}

TEST(Chime, TheWavFile) {
    romset_test::temp_folder dir("qk_chime_wav");
    const samples s{1, -1, 0x1234, -0x1234};
    const std::string path = (dir.path() / "chime.wav").string();
    ASSERT_TRUE(write_chime_wav(path, s));
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::array<u8, 44> header = wav_header(8);
    ASSERT_EQ(file.size(), 52u);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
    EXPECT_EQ(std::vector<u8>(file.begin() + 44, file.end()),
              (std::vector<u8>{0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0xCC, 0xED}));
    // A folder that isn't there: nothing is written, and no harm done.
    EXPECT_FALSE(write_chime_wav((dir.path() / "no" / "chime.wav").string(), s));
}

} // namespace
