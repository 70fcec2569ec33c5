// The pause menu in the program: scripted keys open it and move through it,
// and the window's picture shows it over the game. The same keys' page in
// every language is checked in the menus' own tests (RootPageLanguages).
#include <gtest/gtest.h>

#include <filesystem>

#include "core/board/boot_program.h"
#include "core/romset/romset_test_support.h"
#include "core/media/png_check.h"
#include "host/menu/menu_gold.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;

// A Latin and a CJK language: the program's start in a language (its fonts, its
// line) is the same code for every one of them.
const char* const languages[] = {"en", "ja"};

struct menu_folder {
    temp_folder work{"qk_menu"};
    fs::path roms = work.path() / "roms";
    menu_folder() { boot_program::write_folder(roms); }
    fs::path window_png() const { return work.path() / "build" / "host_window.png"; }
};

qk1_process::result run_with_keys(const menu_folder& f, const std::string& keys, const std::string& lang,
                                  int passes = 40) {
    std::vector<std::string> env = qk1_process::quiet_env();
    // The 3D on the CPU from the start (where Auto settles on this driver): the
    // menu's picture is the same over either, and no settings are read back.
    env.insert(env.end(), {"QK_STEP_HZ=57.52416014726185", "QK_QUIT_AFTER=" + std::to_string(passes),
                           "QK_MENU_KEYS=" + keys, "QK_LANG=" + lang, qk1_process::cpu_3d});
    return qk1_process::run(f.work.path(), {f.roms.string()}, env);
}

/// Pixels of the menu's gold: the selected row's bar and the title.
int gold_pixels(const png_check::picture& p, int x0, int x1, int y0, int y1) {
    return menu_test::gold_pixels(p.pixels.data(), p.width, p.height, x0, x1, y0, y1);
}

TEST(Qk1Menu, EscapeThenDownLeavesTheRootPageWithDisplaySelected) {
    for (const char* lang : languages) {
        SCOPED_TRACE(lang);
        menu_folder f;
        const qk1_process::result r = run_with_keys(f, "esc,down", lang);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(r.says(std::string("the menus' language: ") + lang + " (Game > Language: auto)")) << r.output;
        EXPECT_FALSE(r.says("menu: couldn't load")) << r.output;
        EXPECT_FALSE(r.says("isn't there")) << r.output;
        const png_check::picture shot = png_check::read(f.window_png().string());
        ASSERT_TRUE(shot.ok) << shot.error;
        // The picture is kept for a person to look at.
        fs::create_directories(QK_MENU_SHOTS);
        fs::copy_file(f.window_png(), fs::path(QK_MENU_SHOTS) / (std::string("root_") + lang + ".png"),
                      fs::copy_options::overwrite_existing);

        // The selected row is the second one (Display), a gold bar across the panel.
        const menu_test::root_rows_gold g = menu_test::root_rows(shot.pixels.data(), shot.width, shot.height);
        EXPECT_GT(g.display, g.display_needed) << "Display's row is selected";
        EXPECT_LT(g.resume, g.resume_allowed) << "Resume's row is not";
    }
}

TEST(Qk1Menu, TheMenuStaysClosedWithoutKeysAndEscapeClosesItAgain) {
    for (const char* keys : {"", "esc,esc"}) {
        SCOPED_TRACE(keys);
        menu_folder f;
        const qk1_process::result r = run_with_keys(f, keys, "en");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const png_check::picture shot = png_check::read(f.window_png().string());
        ASSERT_TRUE(shot.ok) << shot.error;
        const double dp = std::min(shot.width / 1280.0, shot.height / 720.0);
        EXPECT_EQ(gold_pixels(shot, 0, static_cast<int>(700 * dp), 0, shot.height), 0) << "no menu on the picture";
    }
}

} // namespace
