// Start-up through the real program: every way it ends and what an early end
// leaves behind; where the data folder, the log and the banner go; and the
// first window on private screens of the sizes the cases need.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/board/boot_program.h"
#include "core/romset/romset_test_support.h"
#include "host/startup/data_folder.h"
#include "core/media/png_check.h"
#include "private_display.h"
#include "qk1_process.h"
#include "text_files.h"

namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;
using romset_test::write_file;

using qk1_process::env_with;
using qk1_process::step_hz;

using host_test::text_of;

using host_test::write_text;

/// A working folder with the boot program's ROM folder (a data folder that
/// holds maincpu.bin) and an empty data folder for QK_DATA.
struct work_folder {
    // Declared first because members are initialised in declaration order: roms and data are built
    // from work.path(), so work must exist before them.
    temp_folder work{"qk_startup"};
    fs::path roms = work.path() / "roms";
    fs::path data = work.path() / "data";
    work_folder() {
        // Only roms is filled. data starts empty, so whatever left_in later finds there was put
        // there by the run or by the test itself.
        boot_program::write_folder(roms);
        fs::create_directories(data);
    }
    /// The files a run may leave in a folder.
    static std::vector<std::string> left_in(const fs::path& folder) {
        // The result follows the order of the name list below, not that of the folder, so it can
        // be compared directly with a vector written in the same order: settings.ini, then
        // nvram.sav, then eeprom.sav. A file outside the list, such as maincpu.bin, goes
        // unreported; a new kind of saved file is checked only once its name is added here.
        std::vector<std::string> found;
        for (const char* name : {"log.txt", "settings.ini", "nvram.sav", "eeprom.sav", "ranking_names.txt"})
            if (fs::exists(folder / name)) found.emplace_back(name);
        return found;
    }
};

// Each row of the table is one run of the program. The row's placeholder words are turned into
// paths of that run's own folder, the program runs to its end, and only then are the exit code,
// the line, the files left behind and the test pictures compared.
TEST(Qk1Startup, EveryEndHasItsExitCodeItsLineAndLeavesOnlyWhatItMade) {
    struct case_ {
        const char* name;
        std::vector<std::string> args;  ///< "ROMS" is the ROM folder, "FILE" a plain file
        std::vector<std::string> env;
        int exit_code;
        std::string line;                      ///< a line the output holds
        std::vector<std::string> data_files;   ///< what the data folder (QK_DATA) holds afterwards
        std::vector<std::string> roms_files;   ///< ... and the ROM folder
        bool pictures = false;                 ///< the test pictures of a run that reached the loop
    };
    // A run that ends normally remembers where its window was.
    const std::vector<std::string> saves = {"settings.ini", "nvram.sav", "eeprom.sav"};
    // A folder argument holding maincpu.bin becomes the data folder itself, so the runs given ROMS
    // expect their saves in roms_files and nothing in the QK_DATA folder. In env, NAME=value sets
    // a variable and a bare name such as QK_HIDDEN takes it away. The rows that fail on the video
    // or the window ask for QK_SAVE=1 as well, so their empty lists show that such an early end
    // saves nothing.
    const case_ cases[] = {
        {"--scale as the last argument", {"--scale"}, {}, 2, "unknown option --scale\n", {}, {}},
        {"a bare file", {"FILE"}, {}, 2, "FILE: no such folder (options start with --)\n", {}, {}},
        {"the bare -psn", {"-psn"}, {}, 2, "-psn: no such folder (options start with --)\n", {}, {}},
        {"help", {"--help"}, {}, 0, "usage: qk1", {}, {}},
        {"no ROM set, hidden", {}, {}, 1, "(hidden: no picker)", {"log.txt"}, {}},
        {"a folder argument without maincpu.bin is named", {"EMPTY"}, {}, 1,
         "EMPTY: holds no maincpu.bin, so it isn't a ROM folder: the data folder is DATA instead\n", {"log.txt"}, {}},
        {"no ROM set and no display: nothing waits for a click", {},
         {"QK_HIDDEN", "DISPLAY=", "WAYLAND_DISPLAY", "SDL_VIDEO_DRIVER=x11"}, 0, "", {"log.txt"}, {}},
        {"a missing image", {"ROMS"}, {"REMOVE=sndcpu.bin"}, 1, "/sndcpu.bin (run tools/romset.py on your qk.zip)",
         {}, {}},
        {"failed video", {"ROMS"}, {"SDL_VIDEO_DRIVER=no_such_driver", step_hz, "QK_QUIT_AFTER=-1", "QK_SAVE=1"}, 1,
         "(hidden: no dialog) Couldn't start the video: ", {}, {}},
        {"a window size no screen has", {"ROMS"}, {"QK_WINDOW=100000x100000", "QK_QUIT_AFTER=-1", "QK_SAVE=1"}, 1,
         "(hidden: no dialog) Couldn't open the window: no window can be 100000 x 100000 pixels", {}, {}},
        {"a window of no size", {"ROMS"}, {"QK_WINDOW=0x0", "QK_QUIT_AFTER=-1", "QK_SAVE=1"}, 1,
         "Couldn't open the window: no window can be 0 x 0 pixels", {}, {}},
        {"a normal end", {"ROMS"}, {step_hz, "QK_QUIT_AFTER=2", "QK_SAVE=1"}, 0, "", {}, saves, true},
        {"a link, then a bad argument, goes on", {"ROMS", "qk1varedi://join/ABCD", "--no-such-option"},
         {step_hz, "QK_QUIT_AFTER=2", "QK_SAVE=1"}, 0, "", {}, saves, true},
        {"a test run of no frames: QK_QUIT_AFTER that is no number", {"ROMS"}, {step_hz, "QK_QUIT_AFTER=abc"}, 0, "",
         {}, {}, true},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for every row: files left by one run would otherwise be counted against the
        // next, and an image removed for one row would be missing for the rest.
        work_folder f;
        write_file(f.work.path() / "FILE", {1});
        std::vector<std::string> args = c.args;
        fs::create_directories(f.work.path() / "EMPTY");
        // Only an argument that is exactly a placeholder is replaced, so options and links pass
        // through as they are written in the table.
        for (std::string& a : args) {
            if (a == "ROMS") a = f.roms.string();
            if (a == "FILE") a = (f.work.path() / "FILE").string();
            if (a == "EMPTY") a = (f.work.path() / "EMPTY").string();
        }
        std::vector<std::string> env = {"QK_DATA=" + f.data.string()};
        for (const std::string& e : c.env) {
            // REMOVE= is an order to the test and is not passed to the program. The 7 is the
            // length of "REMOVE=", so "REMOVE=sndcpu.bin" deletes sndcpu.bin from the ROM folder
            // before the run starts.
            if (e.starts_with("REMOVE=")) fs::remove(f.roms / e.substr(7));
            else env.push_back(e);
        }
        const qk1_process::result r = qk1_process::run(f.work.path(), args, env_with(env));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        std::string line = c.line;
        // Here the placeholder may stand anywhere in the text, but only its first occurrence is
        // replaced. An expected line therefore can't use FILE, EMPTY or DATA in capitals as
        // ordinary words, nor name the same path twice.
        if (const std::size_t at = line.find("FILE"); at != std::string::npos)
            line.replace(at, 4, (f.work.path() / "FILE").string());
        if (const std::size_t at = line.find("EMPTY"); at != std::string::npos)
            line.replace(at, 5, (f.work.path() / "EMPTY").string());
        if (const std::size_t at = line.find("DATA"); at != std::string::npos) line.replace(at, 4, f.data.string());
        // Once the log is set up, the line is in log.txt.
        const std::string log = fs::exists(f.data / "log.txt") ? text_of(f.data / "log.txt") : "";
        // Both places are searched because a run may end before the log is set up or after it. A
        // row whose line is empty passes here whatever was printed, since an empty string is found
        // in any text; such a row rests on its exit code and files.
        EXPECT_TRUE(r.says(line) || log.find(line) != std::string::npos) << r.output << log;
        EXPECT_EQ(work_folder::left_in(f.data), c.data_files);
        EXPECT_EQ(work_folder::left_in(f.roms), c.roms_files);
        // The pictures go to build under the working folder, so the existence of that folder tells
        // whether the run got as far as its loop.
        EXPECT_EQ(fs::exists(f.work.path() / "build"), c.pictures) << "test pictures only from a run that ran";
    }
}

TEST(Qk1Startup, ALogFileOrTheConsoleAndTheBanner) {
    // No ROM set and QK_HIDDEN end the run right after the banner.
    const std::string banner = "Ringfall Varedi v1.9.0 (Nov 29 2026, online ";
    work_folder f;
    // All the runs of this test share one data folder, so each part must first put log.txt into
    // the state it wants to start from.
    const std::vector<std::string> env = env_with({"QK_DATA=" + f.data.string()});
    {
        SCOPED_TRACE("stderr a pipe: a new log.txt each run");
        // An old line is planted so that a log that was appended to, rather than started anew, is
        // caught by the last check of this part.
        write_text(f.data / "log.txt", "the last run's lines\n");
        const qk1_process::result r = qk1_process::run(f.work.path(), {}, env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.output, "") << "everything went to the log";
        const std::string log = text_of(f.data / "log.txt");
        EXPECT_TRUE(log.starts_with(banner)) << log;
        EXPECT_EQ(log.find("the last run's lines"), std::string::npos);
    }
    {
        SCOPED_TRACE("a terminal: the log stays on it, log.txt is neither made nor emptied");
        // The known text shows both things at once: a log started anew would lose it, and one
        // appended to would no longer equal it.
        write_text(f.data / "log.txt", "kept\n");
        const qk1_process::result r = qk1_process::run_on_terminal(f.work.path(), {}, env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.says(banner)) << r.output;
        EXPECT_EQ(text_of(f.data / "log.txt"), "kept\n");
    }
    // The third text shows that a line starting with # doesn't count, that spaces around the name
    // and the equals sign don't matter, and that the last of several log lines wins: log=1 is
    // followed by log = 0, so nothing is logged. The fourth starts with a UTF-8 byte order mark,
    // which must not hide the first setting.
    const struct {
        const char* setting;
        bool logged;
    } settings[] = {{"log = 0\n", false}, {"log = 2\n", true}, {"# log = 0\nlog=1\n log = 0\n", false},
                    {"\xEF\xBB\xBFlog = 0\n", false}};
    for (const auto& s : settings) {
        SCOPED_TRACE(s.setting);
        // The part above leaves a log.txt behind, and so does a run with the log on. Without this
        // removal the existence check would see the old file.
        fs::remove(f.data / "log.txt");
        write_text(f.data / "settings.ini", s.setting);
        const qk1_process::result r = qk1_process::run(f.work.path(), {}, env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(fs::exists(f.data / "log.txt"), s.logged);
        EXPECT_EQ(r.output, "") << "off sends everything, the banner too, to nothing";
    }
}

TEST(Qk1Startup, ADataFolderThatCannotBeWrittenKeepsTheLogOnStderr) {
    // The data folder lies under a plain file: neither it nor log.txt can be made.
    work_folder f;
    write_file(f.work.path() / "plain", {1});
    const fs::path data = f.work.path() / "plain" / "data";
    qk1_process::result r = qk1_process::run(f.work.path(), {}, env_with({"QK_DATA=" + data.string()}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.says("Ringfall Varedi v1.9.0")) << "the lines stay where stderr was\n" << r.output;
    EXPECT_TRUE(r.says("no game found in " + (data / "roms").string())) << r.output;

    // With a ROM set from elsewhere the run goes on; each save fails with one line.
    const fs::path zips = f.work.path() / "zips";
    fs::create_directories(zips);
    fs::copy_file(romset_test::fixtures("romset") / "full.zip", zips / "qk.zip");
    // The set is found through --roms, so the unusable data folder no longer stops the start. The
    // failed saves don't change the exit code, and counting exactly one line for each file catches
    // a save that is tried and reported again.
    r = qk1_process::run(f.work.path(), {"--roms", zips.string()},
                         env_with({"QK_DATA=" + data.string(), "QK_QUIT_AFTER=0", "QK_SAVE=1"}));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.count_lines("couldn't save " + (data / "nvram.sav").string()), 1) << r.output;
    EXPECT_EQ(r.count_lines("couldn't save " + (data / "eeprom.sav").string()), 1) << r.output;
}

TEST(Qk1Startup, TheDataFolderAndTheUserFolder) {
    const fs::path zip = romset_test::fixtures("romset") / "full.zip";
    {
        SCOPED_TRACE("QK_DATA with QK_KEEP: the set kept in QK_KEEP's roms is found");
        work_folder f;
        const fs::path keep = f.work.path() / "keep";
        fs::create_directories(keep / "roms");
        fs::copy_file(zip, keep / "roms" / "qk.zip");
        // A trailing separator is dropped from the data folder.
        const qk1_process::result r = qk1_process::run(
            f.work.path(), {},
            env_with({"QK_DATA=" + f.data.string() + "/", "QK_KEEP=" + keep.string() + "/", "QK_QUIT_AFTER=0"}));
        EXPECT_EQ(r.exit_code, 0);
        const std::string log = text_of(f.data / "log.txt");
        // QK_DATA was given with a separator at its end, so a path joined without dropping it
        // would read "data//roms" and not match. The newline makes sure that nothing follows the
        // folder's name.
        EXPECT_NE(log.find("ROM folder: " + (f.data / "roms").string() + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find("the game from " + (keep / "roms").string()), std::string::npos) << log;
    }
    {
        SCOPED_TRACE("a copy beside portable.txt keeps everything in its own folder and offers no user folder");
        work_folder f;
        const fs::path program = f.work.path() / "portable";
        fs::create_directories(program);
        // The program is copied because portable.txt is looked for beside the running program; the
        // built one must stay without it for the other tests.
        fs::copy_file(QK1_PROGRAM, program / "qk1");
        write_text(program / "portable.txt", "");
        // Neither QK_KEEP nor the user's own folder is offered the search.
        const fs::path keep = f.work.path() / "keep";
        const fs::path xdg = f.work.path() / "xdg";
        // Both folders get a complete set under the name that the search accepts in the part
        // above. If either were searched the game would start, so exit code 1 below means that
        // neither was.
        for (const fs::path& roms : {keep / "roms", xdg / "Ringfall Varedi" / "roms"}) {
            fs::create_directories(roms);
            fs::copy_file(zip, roms / "qk.zip");
        }
        const qk1_process::result r = qk1_process::run(
            f.work.path(), {}, env_with({"QK_KEEP=" + keep.string(), "XDG_DATA_HOME=" + xdg.string()}), {},
            (program / "qk1").c_str());
        EXPECT_EQ(r.exit_code, 1) << r.output;
        const std::string log = text_of(program / "log.txt");
        EXPECT_NE(log.find("portable (portable.txt beside the program): everything in " + program.string() + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("no game found in " + (program / "roms").string() + " (hidden: no picker)"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("the game from"), std::string::npos) << log;
    }
    {
        SCOPED_TRACE("without either, the user's own folder is the data folder");
        work_folder f;
        const fs::path xdg = f.work.path() / "xdg";
        // QK_DATA is taken out of the environment here. The test never creates the xdg folder, so
        // a log.txt inside it also shows that the program makes the missing folders on the way.
        const qk1_process::result r =
            qk1_process::run(f.work.path(), {}, env_with({"QK_DATA", "XDG_DATA_HOME=" + xdg.string()}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(text_of(xdg / "Ringfall Varedi" / "log.txt").starts_with("Ringfall Varedi v1.9.0"));
    }
}

TEST(Qk1Startup, ADataFolderHoldingTheImagesStartsWithoutLogOrBanner) {
    work_folder f;
    // The settings lie beside the images because that folder is the data folder of this run. The
    // language line is looked for in the output to prove that they were read, while the
    // roms_folder that leads nowhere must not keep the game from starting.
    write_text(f.roms / "settings.ini", "roms_folder = /nowhere\nlanguage = de\n");
    const qk1_process::result r =
        qk1_process::run(f.work.path(), {f.roms.string() + "/"}, env_with({step_hz, "QK_QUIT_AFTER=1"}));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(r.says("Ringfall Varedi v1.9.0")) << r.output;
    EXPECT_FALSE(r.says("ROM folder (")) << "no ROM folder is chosen\n" << r.output;
    EXPECT_FALSE(fs::exists(f.roms / "log.txt"));
    EXPECT_TRUE(r.says("the menus' language: de (Game > Language: de)")) << r.output;
}

TEST(Qk1Startup, TheImagesToolsRomsetPyLeavesInTheDataFoldersRomsAreTheGame) {
    // Where the tool writes without -o: the data folder stays the player's, with its log and settings.
    work_folder f;
    // The images go into the roms folder under the data folder, and no folder is named on the
    // command line, so the program has to find them by itself.
    boot_program::write_folder(f.data / "roms");
    const qk1_process::result r = qk1_process::run(
        f.work.path(), {}, env_with({step_hz, "QK_QUIT_AFTER=1", "QK_DATA=" + f.data.string()}));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string log = text_of(f.data / "log.txt");
    EXPECT_NE(log.find("the game from the images in " + (f.data / "roms").string() + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("no game found"), std::string::npos) << log;
}

/// The process is there and has not ended (a process ended but not yet waited for has).
bool alive(pid_t pid) {
    // Once the process has been waited for, its status file is gone: the stream doesn't open, the
    // loop body never runs and the answer is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("State:")) return line.find('Z') == std::string::npos;
    return false;
}

TEST(Qk1Startup, SigtermEndsTheProgramWhileItAsksForTheRomSet) {
    // Nothing found and no QK_HIDDEN: the question waits in a message box on the test's display.
    work_folder f;
    qk1_process::running run(f.work.path(), {}, env_with({"QK_HIDDEN", "QK_DATA=" + f.data.string()}));
    const fs::path log = f.data / "log.txt";
    // The file is looked for first because it doesn't exist until the program has set up its log.
    const auto asked = [&] { return fs::exists(log) && text_of(log).find(": asking for it\n") != std::string::npos; };
    // Start-up can be slow on a loaded machine or under a sanitizer: up to two minutes.
    for (int i = 0; i < 6000 && !asked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // An ASSERT, since the signal checks below mean nothing unless the question is open.
    ASSERT_TRUE(asked()) << run.output();
    ASSERT_TRUE(alive(run.pid())) << "the question is open\n" << text_of(log);
    // Nothing of the game is loaded yet: the signals keep their usual end.
    EXPECT_FALSE(qk1_process::catches(run.pid(), SIGTERM));
    EXPECT_FALSE(qk1_process::catches(run.pid(), SIGINT));
    ::kill(run.pid(), SIGTERM);
    bool ended = false;
    // The condition stores the answer in ended before negating it, so the loop stops at the first
    // look that finds the process gone, and after 3000 waits of 20 ms, one minute, at the latest.
    // The child still counts as ended while it is a zombie, so nothing needs to collect it first.
    for (int i = 0; i < 3000 && !(ended = !alive(run.pid())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended) << "SIGTERM left the question open";
    run.finish(5000);
}

// The function changes the string in place. A root must keep its separator: on Windows "C:" alone
// means the current folder of that drive, not its top, and "/" cut short would name no folder.
// Elsewhere all the separators at the end go, so "a//" becomes "a".
TEST(Qk1Startup, DroppingTrailingSeparatorsKeepsADriveRoot) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b/", "/a/b"}, {"a//", "a"}, {"/", "/"}, {"C:\\", "C:\\"}, {"C:\\games\\\\", "C:\\games"},
                 {"C:/", "C:/"}, {"", ""}};
    for (const auto& c : cases) {
        std::string folder = c.in;
        drop_trailing_separators(folder);
        EXPECT_EQ(folder, c.out) << c.in;
    }
}

/// The window's picture of a two-pass run, on a private screen.
png_check::picture window_of_run(const work_folder& f, const private_display& screen,
                                 std::vector<std::string> more, qk1_process::result& r) {
    // more is a copy, so the caller's list stays as it was. QK_QUIT_AFTER=2 makes the run end by
    // itself.
    more.insert(more.end(), {screen.env(), step_hz, "QK_QUIT_AFTER=2"});
    // The ROM folder is the argument and so the data folder, which is why the cases write their
    // settings.ini into f.roms. The result goes out through r so that the caller can check the
    // exit code before it trusts the picture.
    r = qk1_process::run(f.work.path(), {f.roms.string()}, env_with(more));
    return png_check::read((f.work.path() / "build" / "host_window.png").string());
}

TEST(Qk1Startup, TheFirstWindowFromTheScreenTheSavedPlacementOrTheTestSize) {
    private_display screen("1280x720x24");
    {
        SCOPED_TRACE("nothing saved: 90 % of the usable area");
        work_folder f;
        qk1_process::result r;
        const png_check::picture window = window_of_run(f, screen, {}, r);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        ASSERT_TRUE(window.ok) << window.error;
        // 90 % of the screen's width: 1280 x 0.9 = 1152.
        EXPECT_EQ(window.width, 1152);
        EXPECT_EQ(window.height, 647);
        EXPECT_FALSE(r.says("the window as last left")) << r.output;
    }
    {
        SCOPED_TRACE("a saved placement half off the screen: lowered to it and centred");
        work_folder f;
        // The saved window would reach from 300 to 1700 on a screen 1280 wide. Its width is
        // lowered to 1280 while its height of 500 fits and stays. Centring then gives x = (1280 -
        // 1280) / 2 = 0 and y = (720 - 500) / 2 = 110, so the saved y of 100 is given up too.
        write_text(f.roms / "settings.ini", "window_w = 1400\nwindow_h = 500\nwindow_x = 300\nwindow_y = 100\n");
        qk1_process::result r;
        const png_check::picture window = window_of_run(f, screen, {}, r);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(r.says("the window as last left: 1280 x 500 at 0, 110 (centred: not all on a screen now)\n"))
            << r.output;
        EXPECT_EQ(window.width, 1280);
        EXPECT_EQ(window.height, 500);
    }
    {
        SCOPED_TRACE("QK_WINDOW wins over a saved placement");
        work_folder f;
        // This placement lies wholly on the screen, ending at 1010 across and 510 down, so only
        // QK_WINDOW can be the reason that it isn't used.
        write_text(f.roms / "settings.ini", "window_w = 1000\nwindow_h = 500\nwindow_x = 10\nwindow_y = 10\n");
        qk1_process::result r;
        const png_check::picture window = window_of_run(f, screen, {"QK_WINDOW=800x600"}, r);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_FALSE(r.says("the window as last left")) << r.output;
        EXPECT_EQ(window.width, 800);
        EXPECT_EQ(window.height, 600);
    }
}

} // namespace
