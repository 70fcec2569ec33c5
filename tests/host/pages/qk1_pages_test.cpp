// The pages in the program: scripted menu keys change a setting or the game's
// options, and what the program then writes (settings.ini, the EEPROM image)
// and logs shows the change took.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "core/board/boot_program.h"
#include "core/romset/temp_folder.h"
#include "core/media/png_check.h"
#include "host/qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::read_file;
using romset_test::temp_folder;
using romset_test::write_file;

/// A ROM folder of the test's own; holding the ROM images, it is the run's
/// data folder too (settings.ini, the saves, the log).
struct run_folder {
    temp_folder work{"qk_pages"};
    fs::path roms = work.path() / "roms";
    fs::path data = roms;
    run_folder() { boot_program::write_folder(roms); }
    qk1_process::result run(const std::string& keys, int passes, const std::vector<std::string>& more = {},
                            std::vector<std::string> args = {}) const {
        std::vector<std::string> env = qk1_process::quiet_env();
        env.insert(env.end(), {"QK_STEP_HZ=57.52416014726185", "QK_QUIT_AFTER=" + std::to_string(passes),
                               "QK_MENU_KEYS=" + keys, "QK_SAVE=1", "QK_DATA=" + data.string()});
        env.insert(env.end(), more.begin(), more.end());
        args.push_back(roms.string());
        qk1_process::result r = qk1_process::run(work.path(), args, env);
        // The log goes to the data folder when the output is not a terminal.
        const std::vector<u8> log = read_file(data / "log.txt");
        r.output.append(log.begin(), log.end());
        return r;
    }
    std::string file(const char* name) const {
        const std::vector<u8> b = read_file(data / name);
        return {b.begin(), b.end()};
    }
    void put(const char* name, const std::string& text) const { write_file(data / name, {text.begin(), text.end()}); }
    fs::path window_png() const { return work.path() / "build" / "host_window.png"; }
};

/// Enough passes for the keys: the first at pass 29, then one every 6 passes.
int passes_for(int keys) { return 29 + 6 * keys + 12; }

std::string keys(std::initializer_list<std::pair<const char*, int>> runs) {
    std::string out;
    for (const auto& [key, n] : runs)
        for (int i = 0; i < n; ++i) {
            if (!out.empty()) out += ',';
            out += key;
        }
    return out;
}

void keep_shot(const run_folder& f, const std::string& name) {
    fs::create_directories(QK_MENU_SHOTS);
    fs::copy_file(f.window_png(), fs::path(QK_MENU_SHOTS) / (name + ".png"), fs::copy_options::overwrite_existing);
}

TEST(Qk1Pages, SoundVolumeLeftThenQuitSavesTheVolume) {
    run_folder f;
    // Root: Sound is the third row; from it, Quit is three up (round past Resume).
    const std::string k = keys({{"esc", 1}, {"down", 2}, {"enter", 1}, {"left", 1}, {"esc", 1}, {"up", 3}, {"enter", 1}});
    const qk1_process::result r = f.run(k, 400);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(fs::exists(f.work.path() / "build" / "host_last.png")) << "Quit ended the run, not the pass count";
    EXPECT_NE(f.file("settings.ini").find("\nvolume = 90\n"), std::string::npos) << f.file("settings.ini");
}

TEST(Qk1Pages, ArcadeDifficultyRightRestartsTheGameWhenTheMenuCloses) {
    run_folder f;
    std::string image(128, '\0');
    image[0] = 0x4F, image[1] = 0x52, image[2] = 0x42, image[3] = 0x41;  // the maker's magic
    image[32] = 0x01;  // difficulty Normal (word 16's high byte)
    f.put("eeprom.sav", image);
    const std::string k = keys({{"esc", 1}, {"down", 4}, {"enter", 1}, {"down", 1}, {"right", 1}, {"esc", 2}});
    const qk1_process::result r = f.run(k, passes_for(10) + 30);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.count_lines("menu: the game's options or fighters changed: the game restarts"), 1) << r.output;
    const std::string saved = f.file("eeprom.sav");
    ASSERT_EQ(saved.size(), 128u);
    EXPECT_EQ(saved[32], 0x02) << "Hard";
    EXPECT_EQ(saved.substr(0, 4), image.substr(0, 4));
}

TEST(Qk1Pages, InfiniteEnergyFromTheFightSwitchesReachesTheGame) {
    run_folder f;
    // Cheats is the eighth root row; its Fight switches row is three down from
    // player 1's fighter (the heading between is passed over).
    const std::string k = keys({{"esc", 1}, {"down", 7}, {"enter", 1}, {"down", 3}, {"enter", 2}, {"esc", 3}});
    const qk1_process::result r = f.run(k, passes_for(16) + 30);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(f.file("settings.ini").find("\ninfinite_energy = 1\n"), std::string::npos) << f.file("settings.ini");
    EXPECT_TRUE(r.says("cheats: players at ")) << r.output;
    EXPECT_FALSE(r.says("the game restarts")) << "infinite energy is not one of the game's terms";
}

TEST(Qk1Pages, GameLanguageRightShowsTheNextLanguageAndSavesIt) {
    run_folder f;
    f.put("settings.ini", "language = en\n");
    const std::string to_game = keys({{"esc", 1}, {"down", 3}, {"enter", 1}});
    const qk1_process::result before = f.run(to_game, passes_for(5));
    ASSERT_EQ(before.exit_code, 0) << before.output;
    const png_check::picture english = png_check::read(f.window_png().string());
    ASSERT_TRUE(english.ok) << english.error;

    const qk1_process::result r = f.run(to_game + ",right", passes_for(6));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(r.says("Game > Language: ko (the menus in ko)")) << r.output;
    EXPECT_NE(f.file("settings.ini").find("language = ko\n"), std::string::npos) << f.file("settings.ini");
    const png_check::picture korean = png_check::read(f.window_png().string());
    ASSERT_TRUE(korean.ok) << korean.error;
    keep_shot(f, "qk1_game_language_ko");
    ASSERT_EQ(korean.pixels.size(), english.pixels.size());
    EXPECT_NE(korean.pixels, english.pixels) << "the menu is drawn again in Korean";
}

TEST(Qk1Pages, StartSwitchesAreNotSavedUnlessTheirSettingIsChangedInTheMenus) {
    // Display > Quality, with a comma before the keys on that page.
    const std::string quality = keys({{"esc", 1}, {"down", 1}, {"enter", 1}, {"down", 1}, {"enter", 1}}) + ",";
    {
        SCOPED_TRACE("every switch at once; smooth motion switched off");
        run_folder f;
        const std::string file = "scale = 2\npicture_shape = 1\nfullscreen = 1\nlanguage = de\nwindow_w = 1000\n"
                                 "window_h = 700\nwindow_x = 20\nwindow_y = 30\n";
        f.put("settings.ini", file);
        const qk1_process::result r =
            f.run(quality + keys({{"down", 6}, {"right", 1}}), passes_for(12),
                  {"QK_3D=cpu", "QK_LANG=ja", "QK_WINDOW=800x600"}, {"--scale", "4", "--aspect", "21:9", "--window"});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const std::string saved = "\n" + f.file("settings.ini");
        EXPECT_NE(saved.find("\nsmooth_motion = 0\n"), std::string::npos) << saved << r.output;
        for (const char* line : {"scale = 2", "picture_shape = 1", "fullscreen = 1", "language = de", "window_w = 1000",
                                 "window_h = 700", "window_x = 20", "window_y = 30", "renderer_3d = 2"})
            EXPECT_NE(saved.find("\n" + std::string(line) + "\n"), std::string::npos) << line << "\n" << saved;
    }
    const struct {
        const char* name;
        std::vector<std::string> env, args;
        const char* file;
        std::string keys;  ///< the overridden setting changed in the menus
        const char* saved;
    } cases[] = {
        {"QK_3D=cpu, the 3D renderer one right", {"QK_3D=cpu"}, {}, "renderer_3d = 2\n",
         quality + keys({{"down", 2}, {"right", 1}}), "renderer_3d = 1"},
        {"QK_LANG=ja, the language one right", {"QK_LANG=ja", "QK_3D=cpu"}, {}, "language = en\n",
         keys({{"esc", 1}, {"down", 3}, {"enter", 1}, {"right", 1}}), "language = ko"},
        {"--scale 4, the render scale one left", {"QK_3D=cpu"}, {"--scale", "4"}, "scale = 2\n",
         quality + keys({{"left", 1}}), "scale = 3"},
        {"--aspect 21:9, the shape one right", {"QK_3D=cpu"}, {"--aspect", "21:9"}, "picture_shape = 1\n",
         keys({{"esc", 1}, {"down", 1}, {"enter", 2}, {"right", 1}}), "picture_shape = 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_folder f;
        f.put("settings.ini", c.file);
        const qk1_process::result r = f.run(c.keys, passes_for(9), c.env, c.args);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const std::string saved = "\n" + f.file("settings.ini");
        EXPECT_NE(saved.find("\n" + std::string(c.saved) + "\n"), std::string::npos) << saved << r.output;
    }
}

TEST(Qk1Pages, APlayersPunchKeyRebindsByPressingQ) {
    run_folder f;
    // Controls is the seventh root row; Keyboard the player's second, Punch the keyboard page's sixth.
    const std::string k = keys({{"esc", 1}, {"down", 6}, {"enter", 2}, {"down", 1}, {"enter", 1}, {"down", 5},
                                {"enter", 1}, {"q", 1}, {"esc", 4}});
    const qk1_process::result r = f.run(k, passes_for(22) + 30);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string ini = f.file("settings.ini");
    EXPECT_NE(ini.find("\np1_key_punch = Q\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\np1_key_kick = C\n"), std::string::npos) << "the other keys stay\n" << ini;
    EXPECT_FALSE(r.says("the game restarts")) << "keys are not one of the game's terms";
}

TEST(Qk1Pages, SetUpButtonsOnTheTestStickWritesItsMapping) {
    run_folder f;
    // The stick arrives at pass 5 as player 1's pad; Set up buttons is the
    // player's sixth row, reached at pass 113. Then the stick answers the nine
    // questions in turn, each press held for 8 passes.
    const std::string k = keys({{"esc", 1}, {"down", 6}, {"enter", 2}, {"down", 5}, {"enter", 1}});
    const std::string answers = "p@5,h1@130,h4@150,h8@170,h2@190,b3@210,b0@230,b1@250,b9@270,b8@290";
    const qk1_process::result r = f.run(k, 330, {"QK_TEST_VJOY=" + answers});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string line = "QK1 Test Stick,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,x:b3,a:b0,b:b1,start:b9,back:b8,";
    const std::vector<std::string> said{"set up buttons: player 1, QK1 Test Stick (", "set up buttons: Up is h0.1",
                                        "set up buttons: Menu (View or Select; Start again if it has none) is b8",
                                        line};
    std::size_t at = 0;
    for (const std::string& s : said) {
        at = r.output.find(s, at);
        ASSERT_NE(at, std::string::npos) << s << "\n" << r.output;
    }
    const std::string ini = f.file("settings.ini");
    const std::size_t mapping = ini.find("\npad_mapping = ");
    ASSERT_NE(mapping, std::string::npos) << ini;
    EXPECT_NE(ini.find(line, mapping), std::string::npos) << ini;
}

} // namespace
