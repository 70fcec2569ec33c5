// The pause menu in the program: scripted keys open it and move through it in
// every language, and the window's picture shows it over the game.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/board/boot_program.h"
#include "core/romset/romset_test_support.h"
#include "core/media/png_check.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;

const char* const languages[] = {"en", "ko", "ja", "zh-Hans", "zh-Hant", "es", "pt-BR",
                                 "fr", "ru", "de", "it", "pl", "tr"};

struct run_folder {
    temp_folder work{"qk_menu"};
    fs::path roms = work.path() / "roms";
    run_folder() { boot_program::write_folder(roms); }
    fs::path window_png() const { return work.path() / "build" / "host_window.png"; }
};

qk1_process::result run_with_keys(const run_folder& f, const std::string& keys, const std::string& lang,
                                  int passes = 40) {
    std::vector<std::string> env = qk1_process::quiet_env();
    env.insert(env.end(), {"QK_STEP_HZ=57.52416014726185", "QK_QUIT_AFTER=" + std::to_string(passes),
                           "QK_MENU_KEYS=" + keys, "QK_LANG=" + lang});
    return qk1_process::run(f.work.path(), {f.roms.string()}, env);
}

/// Pixels of the menu's gold: the selected row's bar and the title.
int gold_pixels(const png_check::picture& p, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) {
            const u32 c = p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
            const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF), b = static_cast<int>(c & 0xFF);
            n += r > 220 && g > 190 && g < 225 && b < 110;
        }
    return n;
}

TEST(Qk1Menu, EscapeThenDownLeavesTheRootPageWithDisplaySelectedInEveryLanguage) {
    for (const char* lang : languages) {
        SCOPED_TRACE(lang);
        run_folder f;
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

        // The panel is at the left in the 1280 x 720 design space; the selected
        // row is the second one (Display), a gold bar across the panel.
        const double dp = std::min(shot.width / 1280.0, shot.height / 720.0);
        const auto at = [&](double v) { return static_cast<int>(v * dp); };
        // The rows start 82 below the panel's top at 12, each 36 high.
        const int panel_x0 = at(60), panel_x1 = at(650);
        const int rows_top = at(12 + 82);
        EXPECT_GT(gold_pixels(shot, panel_x0, panel_x1, rows_top + at(36) + at(6), rows_top + at(72) - at(6)),
                  at(500) * at(20))
            << "Display's row is selected";
        EXPECT_LT(gold_pixels(shot, panel_x0 + at(40), panel_x1, rows_top + at(6), rows_top + at(36) - at(6)),
                  at(40) * at(20))
            << "Resume's row is not";
    }
}

TEST(Qk1Menu, TheMenuStaysClosedWithoutKeysAndEscapeClosesItAgain) {
    for (const char* keys : {"", "esc,esc"}) {
        SCOPED_TRACE(keys);
        run_folder f;
        const qk1_process::result r = run_with_keys(f, keys, "en");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const png_check::picture shot = png_check::read(f.window_png().string());
        ASSERT_TRUE(shot.ok) << shot.error;
        const double dp = std::min(shot.width / 1280.0, shot.height / 720.0);
        EXPECT_EQ(gold_pixels(shot, 0, static_cast<int>(700 * dp), 0, shot.height), 0) << "no menu on the picture";
    }
}

} // namespace
