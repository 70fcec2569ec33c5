// The program qk1 as a process on synthetic ROM folders, in the way the
// scripted tests run it: hidden, one frame per pass, ending at a given pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/media/png_check.h"
#include "core/romset/romset_test_support.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::read_file;
using romset_test::temp_folder;
using romset_test::write_file;

using qk1_process::env_with;
using qk1_process::step_hz;

/// The quiet switches, the 3D on the CPU from the start (where Auto settles on
/// this driver) and more: for runs that read no settings back.
std::vector<std::string> cpu_env(std::vector<std::string> more) {
    more.push_back(qk1_process::cpu_3d);
    return env_with(std::move(more));
}

/// Whether a temporary file of a save was left in the folder.
bool holds_temporary_files(const fs::path& folder) {
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp") return true;
    return false;
}

/// RAM A of the boot program's board after the frames, started as the program starts it in PC style.
std::vector<u8> ram_a_after(const std::string& folder, int frames) {
    ::testing::internal::CaptureStderr();
    kestrel b(load_rom_folder(folder));
    ::testing::internal::GetCapturedStderr();
    b.make_sound_board();
    b.enable_captures(true);
    b.reset();
    std::memset(b.ram_b.data() + 0x17F0, 0, 4);
    // The PC style (the default) boots unseen until the game is ready.
    for (int f = 0; f < 900 && !b.boot_flag(); ++f) b.run_frame();
    for (int f = 0; f < frames; ++f) b.run_frame();
    return b.ram_a;
}

/// A working folder with a ROM folder (the data folder) inside.
struct program_folder {
    temp_folder work{"qk_program"};
    fs::path roms = work.path() / "roms";
    program_folder() { boot_program::write_folder(roms); }
    std::string png(const char* name) const { return (work.path() / "build" / name).string(); }
};

TEST(Qk1Program, TheTestRecipeRunsOneFramePerPassAndWritesItsPictures) {
    for (const int passes : {0, 3}) {
        SCOPED_TRACE(passes);
        program_folder f;
        const qk1_process::result r = qk1_process::run(
            f.work.path(), {f.roms.string()},
            cpu_env({step_hz, "QK_QUIT_AFTER=" + std::to_string(passes), "QK_SAVE=1"}));
        ASSERT_EQ(r.exit_code, 0) << r.output;

        // Exactly one frame a pass: the game's memory is that of the board after as many frames.
        EXPECT_EQ(read_file(f.roms / "nvram.sav"), ram_a_after(f.roms.string(), passes));
        EXPECT_EQ(read_file(f.roms / "eeprom.sav").size(), 128u);
        EXPECT_FALSE(holds_temporary_files(f.roms));

        const png_check::picture board = png_check::read(f.png("host_last.png"));
        ASSERT_TRUE(board.ok) << board.error;
        // The default render scale 2 and the window's 16:9 at start: 83 extra columns a side.
        EXPECT_EQ(board.width, 2 * (496 + 2 * 83));
        EXPECT_EQ(board.height, 2 * 384);
        EXPECT_EQ(png_check::pngcheck(f.png("host_last.png")), 0);
        // The window's picture is taken in the last pass that runs, so a run of no pass has none.
        ASSERT_EQ(fs::exists(f.png("host_window.png")), passes > 0);
        if (passes > 0) {
            const png_check::picture window = png_check::read(f.png("host_window.png"));
            ASSERT_TRUE(window.ok) << window.error;
            EXPECT_GT(window.width, 0);
            EXPECT_GT(window.height, 0);
            EXPECT_EQ(png_check::pngcheck(f.png("host_window.png")), 0);
        }
    }
}

TEST(Qk1Program, HalfAFrameDueRunsOnTheGameThreadDuringThePresent) {
    // Each pass counts 1.5 frames; the catch-up limit stays at one inline
    // frame a pass. With the game thread the half frame left after a pass's
    // inline frame runs during the present (2 + 1 + 2 + 1 frames in four
    // passes); without it the schedule moves on (one frame a pass).
    const std::string one_and_a_half = "QK_STEP_HZ=38.34944009817457";
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded);
        program_folder f;
        std::vector<std::string> env{one_and_a_half, "QK_QUIT_AFTER=4", "QK_SAVE=1"};
        if (!threaded) env.push_back("QK_NO_GAME_THREAD=1");
        const qk1_process::result r = qk1_process::run(f.work.path(), {f.roms.string()}, cpu_env(env));
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(read_file(f.roms / "nvram.sav"), ram_a_after(f.roms.string(), threaded ? 6 : 4));
    }
}

TEST(Qk1Program, ASimulatedDisplayTooFastToSleepToCountsAsUnset) {
    for (const char* hz : {"1e10", "inf"}) {
        SCOPED_TRACE(hz);
        program_folder f;
        const qk1_process::result r = qk1_process::run(
            f.work.path(), {f.roms.string()},
            cpu_env({step_hz, "QK_QUIT_AFTER=3", std::string("QK_TEST_SCREEN_HZ=") + hz}));
        EXPECT_EQ(r.exit_code, 0) << r.output;
    }
}

TEST(Qk1Program, ATestRunWithoutQkSaveWritesNoSaveAndNoSettings) {
    program_folder f;
    const std::vector<u8> settings = {'s', 'c', 'a', 'l', 'e', '=', '3', '\n', 'x', '=', 'y', '\n'};
    write_file(f.roms / "settings.ini", settings);
    const qk1_process::result r =
        qk1_process::run(f.work.path(), {f.roms.string(), "--scale", "5"}, env_with({step_hz, "QK_QUIT_AFTER=2"}));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const char* name : {"nvram.sav", "eeprom.sav", "eeprom_93c46.sav", "ranking_names.txt"})
        EXPECT_FALSE(fs::exists(f.roms / name)) << name;
    EXPECT_EQ(read_file(f.roms / "settings.ini"), settings);
}

TEST(Qk1Program, AQuitEventFinishesThePassAndTheRunSavesAtExit) {
    // SDL turns SIGTERM into a quit event once it has set up its handler.
    program_folder f;
    const std::string settings = "# mine\nscale = 3\nvolume = 40\n";
    write_file(f.roms / "settings.ini", {settings.begin(), settings.end()});
    bool caught = false;
    // A test-sized window is not remembered: nothing else changes a setting.
    const std::vector<std::string> env = env_with({"QK_WINDOW=800x600"});
    const qk1_process::result r = qk1_process::run(f.work.path(), {f.roms.string()}, env, [&](pid_t pid) {
        // Start-up can be slow on a loaded machine or under a sanitizer: wait up to two minutes.
        for (int i = 0; i < 24000 && !(caught = qk1_process::catches(pid, SIGTERM)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a few passes
        ::kill(pid, SIGTERM);
    });
    ASSERT_TRUE(caught) << "the program never set up its quit handler\n" << r.output;
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::vector<u8> nvram = read_file(f.roms / "nvram.sav");
    ASSERT_EQ(nvram.size(), kestrel::ram_a_size);
    EXPECT_FALSE(holds_temporary_files(f.roms));
    EXPECT_EQ(read_file(f.roms / "settings.ini"), std::vector<u8>(settings.begin(), settings.end()))
        << "no setting changed: the player's file stays as it was";
    EXPECT_FALSE(fs::exists(f.work.path() / "build")) << "no test pictures outside test runs";
}

TEST(Qk1Program, FailedVideoEndsWithExitCode1AndLeavesSettingsUntouched) {
    program_folder f;
    const std::vector<u8> settings = {'s', 'c', 'a', 'l', 'e', ' ', '=', ' ', '4', '\n'};
    write_file(f.roms / "settings.ini", settings);
    const qk1_process::result r = qk1_process::run(
        f.work.path(), {f.roms.string(), "--scale", "2"},
        env_with({"SDL_VIDEO_DRIVER=no_such_driver", step_hz, "QK_QUIT_AFTER=-1", "QK_SAVE=1"}));
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_TRUE(r.says("(hidden: no dialog) Couldn't start the video: ")) << r.output;
    EXPECT_EQ(read_file(f.roms / "settings.ini"), settings);
    EXPECT_FALSE(fs::exists(f.roms / "nvram.sav"));
}

TEST(Qk1Program, AStoppedProcessorIsReportedOnceAndEndsTheRunWithExitCode1) {
    program_folder f;
    // An opcode the V60 does not have, at the reset address.
    std::vector<u8> image = boot_program::main_image();
    image[0xFFFFF0] = 0xC0;
    write_file(f.roms / "maincpu.bin", image);
    // The player reads it in the player's language, with the address filled in.
    struct row {
        const char* lang;
        const char* line;
    };
    const row rows[] = {
        {"en", "The game's code stopped at 0xFFFFF0: your qk.zip may be damaged or of another version."},
        {"de", "Der Code des Spiels ist bei 0xFFFFF0 stehen geblieben: deine qk.zip ist vielleicht beschädigt oder "
               "eine andere Version."},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.lang);
        const qk1_process::result r =
            qk1_process::run(f.work.path(), {f.roms.string()},
                             cpu_env({step_hz, "QK_QUIT_AFTER=30", "QK_SAVE=1", std::string("QK_LANG=") + w.lang}));
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_EQ(r.count_lines(w.line), 1) << r.output;
        EXPECT_EQ(r.count_lines(std::string("(hidden: no dialog) ") + w.line), 1) << r.output;
        EXPECT_FALSE(fs::exists(f.roms / "nvram.sav")) << "the stopped game's memory is not saved";
    }
}

TEST(Qk1Program, TheKeyboardCheckSaysOnceWhoseTheKeyboardIsAndNothingWhenHidden) {
    program_folder f;
    // Shown, past the check's 600 passes: the window either took the keyboard or the check gave up.
    const qk1_process::result shown =
        qk1_process::run(f.work.path(), {f.roms.string()}, cpu_env({step_hz, "QK_QUIT_AFTER=640", "QK_HIDDEN"}));
    EXPECT_EQ(shown.exit_code, 0) << shown.output;
    EXPECT_EQ(shown.count_lines("keyboard: ours") + shown.count_lines("keyboard: not ours (click the window)"), 1)
        << shown.output;
    const qk1_process::result hidden =
        qk1_process::run(f.work.path(), {f.roms.string()}, cpu_env({step_hz, "QK_QUIT_AFTER=640"}));
    EXPECT_EQ(hidden.exit_code, 0) << hidden.output;
    EXPECT_FALSE(hidden.says("keyboard: ")) << hidden.output;
}

TEST(Qk1Program, BadInputGetsALineAndTheExitCodeOfItsKind) {
    struct case_ {
        const char* name;
        void (*prepare)(const program_folder&);
        std::vector<std::string> args;  ///< "ROMS" stands for the ROM folder
        std::vector<std::string> env;
        int exit_code;
        std::string says;
    };
    const case_ cases[] = {
        {"help", [](const program_folder&) {}, {"--help"}, {}, 0, "usage: qk1"},
        {"short help", [](const program_folder&) {}, {"-h", "--no-such"}, {}, 0, "--port N"},
        {"an unknown option", [](const program_folder&) {}, {"ROMS", "--frames", "3"}, {}, 2, "unknown option --frames"},
        {"a missing folder", [](const program_folder&) {}, {"no_such_folder"}, {}, 2,
         "no_such_folder: no such folder (options start with --)"},
        {"a required image missing", [](const program_folder& f) { fs::remove(f.roms / "pcm2.bin"); }, {"ROMS"}, {}, 1,
         "/pcm2.bin (run tools/romset.py on your qk.zip)"},
        {"an unreadable image", [](const program_folder& f) {
             fs::remove(f.roms / "pcm1.bin");
             fs::create_directory(f.roms / "pcm1.bin");
         }, {"ROMS"}, {}, 1, "pcm1.bin (run tools/romset.py"},
        {"saves that cannot be written",
         [](const program_folder& f) {
             // A folder with content in the save's place: the rename over it fails.
             fs::create_directories(f.roms / "nvram.sav" / "in");
         }, {"ROMS"},
         {step_hz, "QK_QUIT_AFTER=2", "QK_SAVE=1"}, 0, "couldn't save "},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        program_folder f;
        c.prepare(f);
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "ROMS") a = f.roms.string();
        const qk1_process::result r = qk1_process::run(f.work.path(), args, cpu_env(c.env));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        EXPECT_TRUE(r.says(c.says)) << r.output;
    }
}

TEST(Qk1Program, NoRomSetEndsAHiddenRunWithExitCode1) {
    program_folder f;
    const fs::path data = f.work.path() / "data";
    fs::create_directories(data);
    const qk1_process::result r = qk1_process::run(f.work.path(), {}, env_with({"QK_DATA=" + data.string()}));
    EXPECT_EQ(r.exit_code, 1) << r.output;
    // Outside a console the log goes to the data folder, opened by the banner.
    const std::vector<u8> log = read_file(data / "log.txt");
    const std::string text(log.begin(), log.end());
    EXPECT_TRUE(text.starts_with("Ringfall Varedi v1.9.0")) << text;
    EXPECT_NE(text.find("no game found in " + (data / "roms").string() + " (hidden: no picker)"), std::string::npos)
        << text;
}

TEST(Qk1Program, ZipInTheDataFoldersRomsIsImportedOrExplained) {
    const struct {
        const char* zip;
        int exit_code;
        const char* logged;
    } cases[] = {
        {"full.zip", 0, nullptr},
        {"not_a_set.zip", 1, "This isn't a complete Ringfall arcade set"},
        {"damaged.zip", 1, "is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        temp_folder work{"qk_program"};
        const fs::path roms = work.path() / "data" / "roms";
        fs::create_directories(roms);
        fs::copy_file(romset_test::fixtures("romset") / c.zip, roms / "qk.zip");
        // No frame runs: the synthetic chips hold no program.
        const qk1_process::result r = qk1_process::run(
            work.path(), {}, cpu_env({"QK_DATA=" + (work.path() / "data").string(), "QK_QUIT_AFTER=0"}));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        const std::vector<u8> log = read_file(work.path() / "data" / "log.txt");
        const std::string text(log.begin(), log.end());
        if (c.logged) {
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
            EXPECT_NE(text.find("no game found"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("no game found"), std::string::npos) << text;
        }
        // The search leaves nothing of its own beside the zip.
        EXPECT_EQ(std::distance(fs::directory_iterator(roms), fs::directory_iterator()), 1);
    }
}

} // namespace

namespace {

TEST(Qk1Program, TheMachineStandsStillWhileThePauseMenuIsOpen) {
    // Escape in pass 29 opens the menu before that pass's frame runs; keys
    // follow every 6th pass. The game's memory tells how many frames ran.
    const struct {
        const char* keys;
        int frames;
        bool quits;  ///< the menu's Quit row ended the run before its last pass
    } cases[] = {
        {"esc", 29, false},
        {"esc,esc", 29 + 5, false},       // closed again in pass 35: passes 35 to 39 run frames
        {"esc,up,enter", 29, true},       // Quit, reached by going up from Resume, in pass 41
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        program_folder f;
        const qk1_process::result r = qk1_process::run(
            f.work.path(), {f.roms.string()},
            cpu_env({step_hz, "QK_QUIT_AFTER=" + std::string(c.quits ? "60" : "40"), "QK_SAVE=1",
                      std::string("QK_MENU_KEYS=") + c.keys}));
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(read_file(f.roms / "nvram.sav"), ram_a_after(f.roms.string(), c.frames));
        EXPECT_EQ(fs::exists(f.png("host_window.png")), !c.quits) << "a quit leaves before the test run's last pass";
    }
}

} // namespace
