// The match-found chime of the program itself, as QK_TEST_CHIME_WAV writes
// it: the game's coin sound from a ROM folder whose sound program answers the
// coin command, the bell from one whose program stays silent, and a file
// that can't be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "core/board/boot_program.h"
#include "core/romset/romset_test_support.h"
#include "core/sound/sound_rig.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;

/// What soxi says of the file with the option given (-r, -c, -D).
std::string soxi(const std::string& option, const fs::path& file) {
    const std::string command = "soxi " + option + " '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        if (::pclose(p) != 0) return "soxi failed: " + out;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

struct chime_run {
    romset_test::temp_folder work{"qk_chime"};
    fs::path roms = work.path() / "roms";
    fs::path wav = work.path() / "chime.wav";

    explicit chime_run(bool coin_program) {
        boot_program::write_folder(roms);
        if (coin_program) romset_test::write_file(roms / "sndcpu.bin", sound_test::m68k_program("sound_program"));
    }
    qk1_process::result run(const std::string& wav_path) {
        std::vector<std::string> env = qk1_process::quiet_env();
        env.push_back(qk1_process::cpu_3d);
        env.push_back("QK_QUIT_AFTER=0");
        env.push_back("QK_TEST_CHIME_WAV=" + wav_path);
        return qk1_process::run(work.path(), {roms.string()}, env);
    }
};

TEST(Qk1Chime, TheCoinSoundOfAProgramThatAnswersTheCoinCommand) {
    chime_run c(true);
    const qk1_process::result r = c.run(c.wav.string());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex("the match found chime: the game's coin sound \\(([0-9.]+) s\\)\n")))
        << r.output;
    const std::string seconds = m[1];
    EXPECT_TRUE(r.says("(test) the match found chime: the game's coin sound, " + seconds + " s\n")) << r.output;
    EXPECT_FALSE(r.says("the bell instead"));
    EXPECT_EQ(soxi("-r", c.wav), "48000");
    EXPECT_EQ(soxi("-c", c.wav), "2");
    EXPECT_NEAR(std::stod(soxi("-D", c.wav)), std::stod(seconds), 0.005);
    EXPECT_GT(std::stod(seconds), 0.1);
    // Made before the board, whose code is varediiled once it is built.
    ASSERT_NE(r.output.find("varediiled "), std::string::npos) << r.output;
    EXPECT_LT(r.output.find("the match found chime"), r.output.find("varediiled ")) << r.output;
}

TEST(Qk1Chime, TheBellWhenTheProgramStaysSilent) {
    chime_run c(false);
    const qk1_process::result r = c.run(c.wav.string());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.count_lines("the match found chime: the coin sound couldn't be made, the bell instead"), 1) << r.output;
    EXPECT_FALSE(r.says("(test)"));
    EXPECT_EQ(soxi("-r", c.wav), "48000");
    EXPECT_EQ(soxi("-c", c.wav), "2");
    EXPECT_EQ(soxi("-D", c.wav), "0.750000");
}

TEST(Qk1Chime, AFileThatCantBeWrittenIsPassedOver) {
    chime_run c(true);
    const qk1_process::result r = c.run((c.work.path() / "no such folder" / "chime.wav").string());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(r.says("(test) the match found chime: the game's coin sound, ")) << r.output;
    EXPECT_FALSE(fs::exists(c.work.path() / "no such folder"));
}

} // namespace
