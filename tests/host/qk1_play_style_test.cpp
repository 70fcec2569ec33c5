// The program's start with the game's own options in eeprom.sav: the play
// style's coin setting, the arcade's setting kept in settings.ini, and the
// language and rounds between players changed once, on the first start.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "core/board/boot_program.h"
#include "core/romset/romset_test_support.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::read_file;
using romset_test::temp_folder;
using romset_test::write_file;

/// The board's own EEPROM file: 64 words, each high byte first.
std::vector<u8> eeprom_file(const std::array<u16, 64>& w) {
    std::vector<u8> bytes;
    for (const u16 v : w) bytes.insert(bytes.end(), {static_cast<u8>(v >> 8), static_cast<u8>(v)});
    return bytes;
}

u16 word_of(const std::vector<u8>& file, int i) {
    return static_cast<u16>(file.at(2 * static_cast<std::size_t>(i)) << 8 | file.at(2 * static_cast<std::size_t>(i) + 1));
}

/// A fresh image as the game leaves it: the magic, coin setting 0x1234,
/// rounds to win 5 against the computer and 2 between players, Japanese.
std::array<u16, 64> fresh_image() {
    std::array<u16, 64> w{};
    w[0] = 0x4F52;
    w[1] = 0x4241;
    w[8] = 0x12AB;
    w[10] = 0x34CD;
    w[24] = 0x0502;
    return w;
}

struct play_style_folder {
    temp_folder work{"qk_play_style"};
    fs::path roms = work.path() / "roms";
    play_style_folder() {
        boot_program::write_folder(roms);
        write_file(roms / "eeprom.sav", eeprom_file(fresh_image()));
    }
    qk1_process::result run(std::vector<std::string> args) const {
        std::vector<std::string> env = qk1_process::quiet_env();
        env.insert(env.end(), {"QK_STEP_HZ=57.52416014726185", "QK_QUIT_AFTER=2", "QK_SAVE=1"});
        args.insert(args.begin(), roms.string());
        return qk1_process::run(work.path(), args, env);
    }
    std::string settings() const {
        const std::vector<u8> b = read_file(roms / "settings.ini");
        return {b.begin(), b.end()};
    }
};

TEST(Qk1PlayStyle, PcStyleIsFreePlayAndKeepsTheArcadesCoinSetting) {
    play_style_folder f;
    const qk1_process::result r = f.run({});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.count_lines("settings: Rounds to win (vs player) 2 (the board's own) to 3, once"), 1) << r.output;
    const std::vector<u8> image = read_file(f.roms / "eeprom.sav");
    ASSERT_EQ(image.size(), 128u);
    EXPECT_EQ(word_of(image, 8), 0x19AB);
    EXPECT_EQ(word_of(image, 10), 0x01CD);
    EXPECT_EQ(word_of(image, 13) & 0xFF, 1) << "English";
    EXPECT_EQ(word_of(image, 24), 0x0503);
    const std::string settings = f.settings();
    for (const char* line : {"arcade_coins = 4660\n", "english_set = 1\n", "vs_rounds_set = 1\n", "vs_rounds_3 = 1\n"})
        EXPECT_NE(settings.find(line), std::string::npos) << line << " in\n" << settings;

    // The next start changes neither option again, even set back by the player.
    std::array<u16, 64> back = fresh_image();
    back[8] = 0x19AB;
    back[10] = 0x01CD;
    write_file(f.roms / "eeprom.sav", eeprom_file(back));
    const qk1_process::result again = f.run({});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    EXPECT_FALSE(again.says("Rounds to win")) << again.output;
    const std::vector<u8> kept = read_file(f.roms / "eeprom.sav");
    EXPECT_EQ(word_of(kept, 24), 0x0502);
    EXPECT_EQ(word_of(kept, 13) & 0xFF, 0);
    EXPECT_NE(f.settings().find("arcade_coins = 4660\n"), std::string::npos) << "free play is never kept";
}

TEST(Qk1PlayStyle, ArcadeStyleGetsTheKeptCoinSettingBack) {
    play_style_folder f;
    const std::string ini = "arcade_coins = 1280\n";
    write_file(f.roms / "settings.ini", {ini.begin(), ini.end()});
    std::array<u16, 64> free = fresh_image();
    free[8] = 0x19AB;
    free[10] = 0x01CD;
    write_file(f.roms / "eeprom.sav", eeprom_file(free));
    const qk1_process::result r = f.run({"--arcade"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::vector<u8> image = read_file(f.roms / "eeprom.sav");
    ASSERT_EQ(image.size(), 128u);
    EXPECT_EQ(word_of(image, 8), 0x05AB);
    EXPECT_EQ(word_of(image, 10), 0x00CD);
    EXPECT_NE(f.settings().find("arcade_coins = 1280\n"), std::string::npos) << f.settings();
}

} // namespace
