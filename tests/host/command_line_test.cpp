// The command line: each row of the option table, the values that are
// clamped or ignored, and the arguments that end the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/romset/temp_folder.h"
#include "host/files/settings_file.h"
#include "host/startup/command_line.h"

namespace {

// What one run of the parser leaves behind. data_folder begins as "start", so a test can tell a
// folder the parser set from one it left alone. The code is -1 when the program should go on, and
// otherwise its exit code.
struct parsed {
    int code = 0;
    command_line cmd;
    std::string data_folder = "start";
    std::string err;
};

// Runs the parser as main would, with the program's name put in front of the arguments. Both
// output streams are captured; the usage text on stdout is thrown away and the messages on stderr
// are kept for the tests to compare.
parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "qk1");
    std::vector<const char*> argv;
    // The pointers are taken only after the name has been inserted, because the insertion moves
    // the strings and would leave earlier pointers dangling. args must also stay unchanged until
    // the parser returns.
    for (const std::string& a : args) argv.push_back(a.c_str());
    parsed p;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    p.code = parse_command_line(static_cast<int>(argv.size()), argv.data(), p.cmd, p.data_folder);
    ::testing::internal::GetCapturedStdout();
    p.err = ::testing::internal::GetCapturedStderr();
    return p;
}

TEST(CommandLine, OptionsFillTheRecord) {
    struct case_ {
        const char* name;
        std::vector<std::string> args;
        // A plain function pointer is enough because the lambdas capture nothing. Each one looks
        // only at the fields its row is about.
        bool (*check)(const command_line&);
    };
    // Fields that were not given keep a mark of their own: 0 for the scale and the port, -1 for
    // the shape and fullscreen. A port that is given is brought into 1024 to 65535, so 80 becomes
    // 1024 and 70000 becomes 65535. The scale is stored as given, and apply_command_line limits it
    // later.
    const case_ cases[] = {
        {"scale", {"--scale", "3"}, [](const command_line& c) { return c.scale == 3; }},
        {"scale 0 is not given", {"--scale", "0"}, [](const command_line& c) { return c.scale == 0; }},
        {"roms", {"--roms", "/r"}, [](const command_line& c) { return c.roms_folder == "/r"; }},
        {"roms=", {"--roms=/r2"}, [](const command_line& c) { return c.roms_folder == "/r2"; }},
        {"roms= clears", {"--roms", "/r", "--roms="}, [](const command_line& c) { return c.roms_folder.empty(); }},
        {"interp and arcade", {"--interp", "--arcade"},
         [](const command_line& c) { return c.interpreter_only && c.arcade; }},
        {"aspect by name", {"--aspect", "auto"}, [](const command_line& c) { return c.picture_shape == 0; }},
        {"aspect 21:9", {"--aspect", "21:9"}, [](const command_line& c) { return c.picture_shape == 4; }},
        {"an unknown aspect leaves it", {"--aspect", "5:4"}, [](const command_line& c) { return c.picture_shape == -1; }},
        {"fullscreen then window", {"--fullscreen", "--window"}, [](const command_line& c) { return c.fullscreen == 0; }},
        {"psn is ignored", {"-psn_0_12345"}, [](const command_line& c) { return c.fullscreen == -1; }},
        {"host and join", {"--host", "--join", "ABCD"},
         [](const command_line& c) { return c.host && c.join_text == "ABCD"; }},
        {"join=", {"--join=XY"}, [](const command_line& c) { return c.join_text == "XY"; }},
        {"port raised", {"--port", "80"}, [](const command_line& c) { return c.port == 1024; }},
        {"port= lowered", {"--port=70000"}, [](const command_line& c) { return c.port == 65535; }},
        {"a port too large for an int saturates", {"--port", "99999999999"},
         [](const command_line& c) { return c.port == 65535; }},
        {"and too small", {"--port=-99999999999"}, [](const command_line& c) { return c.port == 1024; }},
        {"a scale that is no number is not given", {"--scale", "abc"}, [](const command_line& c) { return c.scale == 0; }},
        {"a huge scale saturates", {"--scale", "99999999999"},
         [](const command_line& c) { return c.scale == 2147483647; }},
        {"a link ends the line", {"--scale", "2", "QK1VAREDI://watch/AB", "--bad", "nofolder"},
         [](const command_line& c) { return c.pending_link == "QK1VAREDI://watch/AB" && c.scale == 2; }},
        // Windows puts an opened link in place of "%1" inside quotes: a quote in the link
        // ends the argument there, and what follows would read as options and a folder.
        {"a quote in a link adds no options", {"qk1varedi://qk1/join/ABC", "--roms", "/evil", "--host", "--port",
                                               "2000", "--join=1.2.3.4", "/tmp"},
         [](const command_line& c) {
             // Every argument after the link would have left a trace in one of these fields, such
             // as 2000 in the port or "/tmp" in folder_argument. All of them still hold their
             // starting values, so reading stopped at the link.
             return c.pending_link == "qk1varedi://qk1/join/ABC" && c.roms_folder.empty() && !c.host && c.port == 0 &&
                    c.join_text.empty() && c.folder_argument.empty();
         }},
        {"a link is cut to 64", {"qk1varedi:" + std::string(100, 'x')},
         [](const command_line& c) { return c.pending_link.size() == 64; }},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const parsed p = parse(c.args);
        EXPECT_EQ(p.code, -1) << p.err;
        EXPECT_TRUE(c.check(p.cmd));
        // The only folders in these rows come after a link, where they are not read, so the data
        // folder stays as it was passed in.
        EXPECT_EQ(p.data_folder, "start");
    }
}

TEST(CommandLine, AFolderArgumentIsTheDataFolder) {
    romset_test::temp_folder dir("qk_cmd");
    const parsed p = parse({dir.path().string()});
    EXPECT_EQ(p.code, -1);
    EXPECT_EQ(p.data_folder, dir.path().string());
    // Given with trailing separators, it loses them.
    EXPECT_EQ(parse({dir.path().string() + "//"}).data_folder, dir.path().string());
}

// folder_argument keeps what the user typed, apart from the data folder finally used. The note
// compares the two and speaks only when they differ, giving the reason it finds in the folder at
// that moment.
TEST(CommandLine, AFolderArgumentTheRunCannotUseIsNamedWithWhatItUsesInstead) {
    romset_test::temp_folder dir("qk_cmd");
    const std::string given = dir / "empty", gone = dir / "gone";
    std::filesystem::create_directories(given);
    std::filesystem::create_directories(gone);
    // The same record serves both parses, and the second replaces folder_argument with the other
    // folder.
    command_line cmd;
    std::string data;
    const char* argv[] = {"qk1", given.c_str()};
    ASSERT_EQ(parse_command_line(2, argv, cmd, data), -1);
    EXPECT_EQ(cmd.folder_argument, given);
    EXPECT_EQ(folder_argument_note(cmd, "/home/p/.local/share/qk1"),
              given + ": holds no maincpu.bin, so it isn't a ROM folder: the data folder is /home/p/.local/share/qk1 "
                      "instead");
    // The folder kept (it held maincpu.bin, or the rules chose it anyway): nothing to say.
    EXPECT_EQ(folder_argument_note(cmd, given), "");
    // Without a folder argument there is nothing to explain, whichever data folder is in use.
    EXPECT_EQ(folder_argument_note(command_line{}, "/home/p/.local/share/qk1"), "");
    // One that can't be read says why.
    const char* argv2[] = {"qk1", gone.c_str()};
    // The folder must still exist here, since a missing one would end the parse with code 2. It is
    // removed afterwards, so that the note is what meets the error and puts the system's message
    // in brackets.
    ASSERT_EQ(parse_command_line(2, argv2, cmd, data), -1);
    std::filesystem::remove(gone);
    EXPECT_EQ(folder_argument_note(cmd, "D"), gone + ": can't be read (No such file or directory): the data folder is D instead");
}

TEST(CommandLine, BadArgumentsEndWithExitCode2AndOneLine) {
    romset_test::temp_folder dir("qk_cmd");
    // These files really exist, so they are refused for not being folders and not for being
    // absent.
    romset_test::write_file(dir.path() / "file", {1});
    romset_test::write_file(dir.path() / "qk.zip", {1});
    romset_test::write_file(dir.path() / "QK.ZIP", {1});
    struct case_ {
        const char* name;
        std::vector<std::string> args;
        std::string line;
    };
    // An option that needs a value and comes last is reported like an unknown one. Anything else
    // that isn't an option is taken as a folder: "-psn" alone gets the folder message, while
    // "-psn_0_12345" is ignored in the test above. The ending .zip is matched in either case and
    // adds the hint about --roms.
    const case_ cases[] = {
        {"an unknown option", {"--frames"}, "unknown option --frames\n"},
        {"an option without its value", {"--scale"}, "unknown option --scale\n"},
        {"a file, not a folder", {dir / "file"}, dir / "file" + ": no such folder (options start with --)\n"},
        {"the bare -psn", {"-psn"}, "-psn: no such folder (options start with --)\n"},
        {"a missing folder", {"/no/such/qk1/folder"}, "/no/such/qk1/folder: no such folder (options start with --)\n"},
        // A ROM set's zip where a folder belongs: where it goes instead.
        {"a zip", {dir / "qk.zip"},
         dir / "qk.zip" + ": no such folder (options start with --); for a ROM set's zip, give the folder that holds "
                          "it with --roms FOLDER\n"},
        {"a zip in capitals", {dir / "QK.ZIP"},
         dir / "QK.ZIP" + ": no such folder (options start with --); for a ROM set's zip, give the folder that holds "
                          "it with --roms FOLDER\n"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const parsed p = parse(c.args);
        EXPECT_EQ(p.code, 2);
        // The whole of stderr is compared, so a second message or a usage text after the line
        // would fail the test.
        EXPECT_EQ(p.err, c.line);
    }
}

TEST(CommandLine, HelpPrintsTheUsageAndEndsWith0) {
    for (const char* arg : {"--help", "-h"}) {
        SCOPED_TRACE(arg);
        // "--bad" would end the parse with 2 if it were reached, so a 0 shows that help stops the
        // reading at once.
        EXPECT_EQ(parse({"--scale", "2", arg, "--bad"}).code, 0) << "what follows is not read";
    }
    const std::string usage = usage_text();
    // The version is written out here, so this line has to change together with the one the usage
    // text prints.
    EXPECT_NE(usage.find("v1.9.0"), std::string::npos);
    for (const char* option : {"--roms", "--scale", "--aspect", "--fullscreen", "--window", "--arcade", "--interp",
                               "--host", "--join", "--port", "--help", "-h", "qk1varedi:", "DATA_FOLDER"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// An option changes the value the run uses, while settings_text goes on writing the value from the
// file. With --scale 9 the run has 6, the upper limit, and the file keeps "scale = 3". --arcade is
// the exception: it reaches the file too.
TEST(CommandLine, OptionsLaidOverTheSettingsLastThisRunOnly) {
    struct case_ {
        const char* name;
        std::vector<std::string> args;
        int scale, shape;
        bool fullscreen, arcade;
        const char* file;  ///< what settings.ini keeps of the three
    };
    // The file as read: scale 3, 16:10, windowed, the PC style.
    const case_ cases[] = {
        {"nothing given", {}, 3, 2, false, false, "scale = 3|picture_shape = 2|fullscreen = 0"},
        {"a scale of 9 is 6", {"--scale", "9"}, 6, 2, false, false, "scale = 3|"},
        {"a scale of -3 is 1", {"--scale", "-3"}, 1, 2, false, false, "scale = 3|"},
        {"a scale of 0 leaves it", {"--scale", "0"}, 3, 2, false, false, "scale = 3|"},
        {"5:4 leaves the shape", {"--aspect", "5:4"}, 3, 2, false, false, "picture_shape = 2|"},
        {"auto", {"--aspect", "auto"}, 3, 0, false, false, "picture_shape = 2|"},
        {"fullscreen", {"--fullscreen"}, 3, 2, true, false, "fullscreen = 0|"},
        {"arcade is kept", {"--arcade"}, 3, 2, false, true, "arcade_mode = 1|"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const parsed p = parse(c.args);
        // A fresh record for each row, filled with the scale and shape that the file is supposed
        // to have held. Fullscreen and arcade mode stay at their defaults, which are off.
        user_settings s;
        s.scale = 3;
        s.picture_shape = 2;
        apply_command_line(p.cmd, s);
        EXPECT_EQ(s.scale, c.scale);
        EXPECT_EQ(s.picture_shape, c.shape);
        EXPECT_EQ(s.fullscreen, c.fullscreen);
        EXPECT_EQ(s.arcade_mode, c.arcade);
        // Laying options over the settings doesn't mark them as changed, not even for --arcade.
        EXPECT_FALSE(s.changed);
        const std::string text = settings_text(s);
        // Takes the expected lines one at a time from a list separated by bars: "scale =
        // 3|picture_shape = 2|fullscreen = 0" gives three searches.
        for (std::string_view want = c.file; !want.empty();) {
            const std::size_t bar = want.find('|');
            // The line breaks on both sides make this match a whole line, so "scale = 3" is not
            // found inside "scale = 30" or at the end of a longer key.
            const std::string line = "\n" + std::string(want.substr(0, bar)) + "\n";
            EXPECT_NE(text.find(line), std::string::npos) << line << text;
            // After the last piece find returns npos, and npos + 1 wraps round to 0. Nothing would
            // then be removed and the loop would never end, so that case removes all that is left.
            // With a closing bar, as in "scale = 3|", bar + 1 is already the full length of 10.
            want.remove_prefix(bar == std::string_view::npos ? want.size() : bar + 1);
        }
    }
}

} // namespace
