// The render scale and the picture's shape through the real program: the
// board's picture and the window's, from the command line or settings.ini,
// with the boot program's own 4:3 scene and with a variant that shows a stage
// on a coloured background; a window moved in one run opens there in the next.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/board/boot_program.h"
#include "core/romset/romset_test_support.h"
#include "core/media/png_check.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using qk1_process::env_with;
using qk1_process::step_hz;
using romset_test::read_file;
using romset_test::temp_folder;

/// The stage variant's background: palette entry 0, a full-brightness blue.
constexpr u32 stage_blue = 0x0000FF;

/// The boot program, or its variant with a stage on a blue background.
std::vector<u8> program_image(bool stage) {
    if (!stage) return boot_program::main_image();
    boot_program::extras more;
    more.marker = 0x5020F0;  // the game's scene word for a stage
    // Palette entries 0 and 1 (0x900000): blue at full brightness (bit 15), then black.
    more.blocks.push_back({0x900000, {0x00, 0xFC, 0x00, 0x00}});
    return boot_program::main_image(0x1000000, more);
}

struct window_run {
    qk1_process::result r;
    png_check::picture board, window;
};

/// A run of a few passes in a working folder of its own.
window_run run_window(bool stage, std::vector<std::string> args, std::vector<std::string> env,
               const std::string& settings = "") {
    temp_folder work("qk_window");
    const fs::path roms = work.path() / "roms";
    boot_program::write_folder(roms, program_image(stage));
    if (!settings.empty()) romset_test::write_file(roms / "settings.ini", {settings.begin(), settings.end()});
    args.push_back(roms.string());
    // The 3D on the CPU from the start (where Auto settles on this driver): these
    // runs look at the picture's size and shape and read no settings back.
    env.insert(env.end(), {step_hz, "QK_QUIT_AFTER=4", qk1_process::cpu_3d});
    window_run out;
    out.r = qk1_process::run(work.path(), args, env_with(env));
    out.board = png_check::read((work.path() / "build" / "host_last.png").string());
    out.window = png_check::read((work.path() / "build" / "host_window.png").string());
    return out;
}

u32 pixel_at(const png_check::picture& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
}

/// Whether every pixel of the columns [x0, x1) is the colour.
bool columns_are(const png_check::picture& p, int x0, int x1, u32 colour) {
    for (int y = 0; y < p.height; ++y)
        for (int x = x0; x < x1; ++x)
            if (pixel_at(p, x, y) != colour) return false;
    return true;
}

TEST(Qk1Window, TheWindowShowsTheRenderScaleAndTheWideShape) {
    const std::vector<std::string> window = {"QK_WINDOW=1366x768"};
    const window_run wide = run_window(false, {"--scale", "2", "--aspect", "16:9"}, window);
    ASSERT_EQ(wide.r.exit_code, 0) << wide.r.output;
    ASSERT_TRUE(wide.board.ok) << wide.board.error;
    ASSERT_TRUE(wide.window.ok) << wide.window.error;
    // 83 extra columns a side at 1x, twice that at 2x.
    EXPECT_EQ(wide.board.width, 1324);
    EXPECT_EQ(wide.board.height, 768);
    EXPECT_EQ(wide.window.width, 1366);
    EXPECT_EQ(wide.window.height, 768);
    // No stage: the extra columns stay black, the middle 992 hold the 4:3 scene.
    EXPECT_TRUE(columns_are(wide.board, 0, 166, 0));
    EXPECT_TRUE(columns_are(wide.board, 1158, 1324, 0));

    const window_run narrow = run_window(false, {"--scale", "2", "--aspect", "4:3"}, window);
    ASSERT_EQ(narrow.r.exit_code, 0) << narrow.r.output;
    ASSERT_TRUE(narrow.board.ok) << narrow.board.error;
    EXPECT_EQ(narrow.board.width, 992);
    bool same = true;
    for (int y = 0; y < 768 && same; ++y)
        for (int x = 0; x < 992 && same; ++x) same = pixel_at(narrow.board, x, y) == pixel_at(wide.board, x + 166, y);
    EXPECT_TRUE(same) << "the wide picture's middle is the 4:3 picture";

    // A stage fills the extra columns, and the 16:9 picture fills the window.
    const window_run stage_wide = run_window(true, {"--scale", "2", "--aspect", "16:9"}, window);
    ASSERT_EQ(stage_wide.r.exit_code, 0) << stage_wide.r.output;
    ASSERT_TRUE(stage_wide.board.ok && stage_wide.window.ok);
    EXPECT_TRUE(columns_are(stage_wide.board, 0, 166, stage_blue));
    EXPECT_TRUE(columns_are(stage_wide.board, 1158, 1324, stage_blue));
    EXPECT_TRUE(columns_are(stage_wide.window, 0, 2, stage_blue));
    EXPECT_TRUE(columns_are(stage_wide.window, 1364, 1366, stage_blue));

    // At 4:3 in the same window: black pillars of 171 columns a side.
    const window_run stage_narrow = run_window(true, {"--scale", "2", "--aspect", "4:3"}, window);
    ASSERT_EQ(stage_narrow.r.exit_code, 0) << stage_narrow.r.output;
    ASSERT_TRUE(stage_narrow.window.ok);
    EXPECT_TRUE(columns_are(stage_narrow.window, 0, 171, 0));
    EXPECT_TRUE(columns_are(stage_narrow.window, 1195, 1366, 0));
    EXPECT_TRUE(columns_are(stage_narrow.window, 172, 174, stage_blue));
}

TEST(Qk1Window, SettingsIniAloneAndACommandLineScaleThatIsNotKept) {
    const window_run r = run_window(false, {}, {"QK_WINDOW=1366x768"}, "scale = 3\npicture_shape = 4\n");
    ASSERT_EQ(r.r.exit_code, 0) << r.r.output;
    ASSERT_TRUE(r.board.ok) << r.board.error;
    EXPECT_EQ(r.board.width, 2646);
    EXPECT_EQ(r.board.height, 1152);

    // The window's place is written at exit, and with it the file's own scale.
    temp_folder work("qk_window");
    const fs::path roms = work.path() / "roms";
    boot_program::write_folder(roms);
    const std::string file = "scale = 3\nvolume = 40\n";
    romset_test::write_file(roms / "settings.ini", {file.begin(), file.end()});
    const qk1_process::result saved = qk1_process::run(
        work.path(), {"--scale", "4", roms.string()}, env_with({step_hz, "QK_QUIT_AFTER=2", "QK_SAVE=1"}));
    ASSERT_EQ(saved.exit_code, 0) << saved.output;
    const std::vector<u8> bytes = read_file(roms / "settings.ini");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\nwindow_w = "), std::string::npos) << "the window's geometry changed the settings\n" << text;
    EXPECT_NE(text.find("\nscale = 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nvolume = 40\n"), std::string::npos) << text;
}

} // namespace
