// The looks' code patches through the program: a ROM folder with the boot
// program and the looks' tables and code sites as the game has them. Giving
// player 1 a Random fighter on the Cheats page puts the patches in, and the
// restart makes the game's native code again; a Random fighter from the
// start patches before the first build, so the code is made once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/board/boot_program.h"
#include "core/looks/looks_boot.h"
#include "core/romset/temp_folder.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;

struct looks_folder {
    temp_folder work{"qk_looks"};
    fs::path roms = work.path() / "roms";
    looks_folder() {
        boot_program::write_folder(roms, looks_fixture::boot_tables({}, looks_fixture::game_order()).b.img.rom);
    }
    /// Runs the passes: the keys fall from pass 29 on, one every 6 passes.
    qk1_process::result run(const std::string& keys, int passes) const {
        std::vector<std::string> env =
            qk1_process::env_with({qk1_process::step_hz, "QK_QUIT_AFTER=" + std::to_string(passes)});
        if (!keys.empty()) env.push_back("QK_MENU_KEYS=" + keys);
        return qk1_process::run(work.path(), {roms.string()}, env);
    }
};

int builds(const qk1_process::result& r) {
    int n = 0;
    for (std::size_t at = r.output.find("varediiled "); at != std::string::npos; at = r.output.find("varediiled ", at + 1))
        if (at == 0 || r.output[at - 1] == '\n') ++n;
    return n;
}

TEST(Qk1Looks, ARandomFighterPatchesTheCodeAndTheRestartMakesItAgain) {
    {
        looks_folder f;
        // Cheats is the eighth root row and opens on player 1's fighter: Right
        // makes it Random; closing the menu restarts the game.
        const qk1_process::result r = f.run("esc,down,down,down,down,down,down,down,enter,right,esc,esc", 29 + 6 * 12 + 30);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(r.says("the game restarts")) << r.output;
        EXPECT_EQ(builds(r), 2) << r.output;
    }
    {
        looks_folder f;
        const std::string ini = "random_p1 = *\n";
        romset_test::write_file(f.roms / "settings.ini", {ini.begin(), ini.end()});
        const qk1_process::result r = f.run("", 30);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(builds(r), 1) << r.output;
    }
}

} // namespace
