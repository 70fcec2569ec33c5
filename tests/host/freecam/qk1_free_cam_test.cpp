// The free camera in the program, on the boot program's stage variant: eight
// fighter parts and the camera's object on a stage. F4 switches it on and the
// eye is found on the game's; a path file flies round the fighters and ends
// the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/temp_folder.h"
#include "host/qk1_process.h"

namespace {

namespace fs = std::filesystem;

struct stage_run {
    romset_test::temp_folder work{"qk_free_cam"};
    fs::path roms = work.path() / "roms";
    stage_run() {
        boot_program::extras more;
        more.stage = true;
        more.marker = 0x5020F0;  // the stage's scene word
        boot_program::write_folder(roms, boot_program::main_image(0x1000000, more));
    }
    qk1_process::result run(std::vector<std::string> env) const {
        env.push_back(qk1_process::step_hz);
        return qk1_process::run(work.path(), {roms.string()}, qk1_process::env_with(std::move(env)));
    }
    /// A shot of the run, kept beside the test's pictures.
    png_check::picture shot(const std::string& name) const {
        const fs::path from = work.path() / "build" / name;
        std::error_code ec;
        fs::create_directories(QK_FREECAM_PICTURES, ec);
        fs::copy_file(from, fs::path(QK_FREECAM_PICTURES) / name, fs::copy_options::overwrite_existing, ec);
        return png_check::read(from.string());
    }
};

/// Columns of row y that show a part: not the colour of the picture's middle top.
int red_columns(const png_check::picture& p, int y) {
    const u32 background = p.pixels[static_cast<std::size_t>(p.width / 2)];
    int n = 0;
    for (int x = 0; x < p.width; ++x) n += p.pixels[static_cast<std::size_t>(y * p.width + x)] != background;
    return n;
}

/// The shortest and tallest run of part pixels over the columns that show one.
std::pair<int, int> part_heights(const png_check::picture& p) {
    const u32 background = p.pixels[static_cast<std::size_t>(p.width / 2)];
    int low = 0, high = 0;
    for (int x = 0; x < p.width; ++x) {
        int n = 0;
        for (int y = 0; y < p.height; ++y) n += p.pixels[static_cast<std::size_t>(y * p.width + x)] != background;
        if (n == 0) continue;
        low = low == 0 ? n : std::min(low, n);
        high = std::max(high, n);
    }
    return {low, high};
}

TEST(Qk1FreeCam, F4FindsTheGamesEyeAndAPathFliesRoundTheFighters) {
    const stage_run f;
    // F4 at pass 40: the eye is put on the game's, so the picture is the game's own view.
    const qk1_process::result keys =
        f.run({"QK_QUIT_AFTER=56", "QK_EVENTS_AT=40:f4", "QK_TEST_FREECAM=shot@38,shot@54", "QK_LOG_FREECAM=1"});
    ASSERT_EQ(keys.exit_code, 0) << keys.output;
    EXPECT_EQ(keys.count_lines("free camera: on"), 1) << keys.output;
    EXPECT_TRUE(keys.says("anchor 000300 game eye 0.000 0.000 -200.000 yaw 0.00 pitch 0.00, free eye 0.000 0.000 "
                          "-200.000 yaw 0.00 pitch 0.00, zoom 200, free 200"))
        << keys.output;
    const png_check::picture before = f.shot("freecam_38.png"), on = f.shot("freecam_54.png");
    ASSERT_TRUE(before.ok && on.ok) << before.error << on.error;
    const int middle = before.height / 2;
    EXPECT_GT(red_columns(before, middle), 8 * 20);
    EXPECT_EQ(red_columns(on, middle), red_columns(before, middle));

    // The path: on at 30, round the fighters from 40 to 80, quit at 90.
    const fs::path path = f.work.path() / "path.txt";
    std::ofstream(path) << "notoast\nkey 0 game lookat game\nkey 35 game lookat fighters\n"
                           "orbit 40 80 through 60\nat 30 on\nat 90 quit\n";
    const qk1_process::result flown = f.run({"QK_QUIT_AFTER=400", "QK_TEST_FREECAM_PATH=" + path.string(),
                                             "QK_TEST_FREECAM_PATH_LOG=1", "QK_TEST_FREECAM=shot@60"});
    ASSERT_EQ(flown.exit_code, 0) << flown.output;
    EXPECT_TRUE(flown.says("(test) the free camera's path: 2 keys, 1 orbits, 2 events\n")) << flown.output;
    EXPECT_TRUE(flown.says("(test) the free camera's path: on at 30 (frame ")) << flown.output;
    EXPECT_TRUE(flown.says("(test) the free camera's path: quit at 90 (frame ")) << flown.output;
    EXPECT_TRUE(flown.says("; 2 fighters found\n")) << flown.output;
    EXPECT_FALSE(flown.says("test: pass 399")) << "the path ended the run";
    const png_check::picture side = f.shot("freecam_60.png");
    ASSERT_TRUE(side.ok) << side.error;
    // Seen from the side, the near parts stand taller than the far ones; from the game's eye all are alike.
    const auto [low, high] = part_heights(side);
    EXPECT_GT(low, 0);
    EXPECT_GT(high, low * 3 / 2);
    const auto [game_low, game_high] = part_heights(before);
    EXPECT_EQ(game_low, game_high);
}

} // namespace
