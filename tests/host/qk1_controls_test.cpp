// The controls through the real program: the scripted test stick attached at
// its pass, given a stick's layout and player 1's pad, its presses read as
// player 1's; a gamecontrollerdb.txt or the settings' own line for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/board/boot_program.h"
#include "core/romset/romset_test_support.h"
#include "qk1_process.h"
#include "text_files.h"

namespace {

namespace fs = std::filesystem;
using qk1_process::env_with;
using qk1_process::step_hz;

using host_test::write_text;

/// The boot program's ROM folder, given on the command line: the run's data
/// folder too, where settings.ini and gamecontrollerdb.txt are looked for.
struct stick_run {
    romset_test::temp_folder work{"qk_controls"};
    fs::path data = work.path() / "roms";
    stick_run() { boot_program::write_folder(data); }
    qk1_process::result run() const {
        return qk1_process::run(work.path(), {data.string()},
                                env_with({step_hz, qk1_process::cpu_3d, "QK_QUIT_AFTER=90", "QK_TEST_VJOY=p@5,b0@40,h1@60"}));
    }
};

/// The lines appear in this order.
void expect_in_order(const std::string& output, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" after offset " << at << " in:\n" << output;
        at = found + line.size();
    }
}

/// The test stick's GUID text, from the run's "test: a virtual stick" line.
std::string stick_guid(const std::string& output) {
    const std::string head = "test: a virtual stick: ";
    const std::size_t at = output.find(head);
    if (at == std::string::npos) return {};
    return output.substr(at + head.size(), 32);
}

TEST(Qk1Controls, TheTestStickIsAttachedLaidOutAndPlaysAsPlayerOne) {
    const stick_run f;
    const qk1_process::result r = f.run();
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string guid = stick_guid(r.output);
    ASSERT_EQ(guid.size(), 32u) << r.output;
    expect_in_order(r.output, {"pads: none (0 gamepads, 0 joysticks seen)\n",
                               "test: pass 5: the virtual stick: p0\n",
                               "test: a virtual stick: " + guid + ", not a gamepad to SDL\n",
                               "a joystick SDL doesn't know: QK1 Test Stick (" + guid +
                                   "): given a stick's layout; set its buttons in Controls\n",
                               "player 1: QK1 Test Stick\n", "test: pass 40: the virtual stick: b0\n",
                               "test: player 1: punch\n", "test: pass 60: the virtual stick: h1\n",
                               "test: player 1: up\n"});
    EXPECT_EQ(r.count_lines("a joystick SDL doesn't know: QK1 Test Stick (" + guid +
                            "): given a stick's layout; set its buttons in Controls"),
              1);

    // A gamecontrollerdb.txt that knows the stick: no layout of ours.
    const stick_run db;
    write_text(db.data / "gamecontrollerdb.txt",
               "# a comment line\n" + guid +
                   ",QK1 Test Stick,a:b0,b:b1,x:b2,y:b3,start:b9,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
                   "platform:Linux,\n");
    const qk1_process::result known = db.run();
    ASSERT_EQ(known.exit_code, 0) << known.output;
    expect_in_order(known.output, {"pads: 1 mappings from " + db.data.string() + "/gamecontrollerdb.txt\n",
                                   "test: a virtual stick: " + guid + ", a gamepad to SDL\n",
                                   "player 1: QK1 Test Stick\n", "test: player 1: punch\n", "test: player 1: up\n"});
    EXPECT_FALSE(known.says("given a stick's layout")) << known.output;

    // The line the set-up wizard wrote, kept in settings.ini after another kind's and a bad one.
    const stick_run set_up;
    const std::string line = guid +
                             ",QK1 Test Stick,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,x:b3,a:b0,b:b1,start:b9,"
                             "back:b8,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftx:a0,"
                             "lefty:a1,y:b2,";
    write_text(set_up.data / "settings.ini", "pad_mapping = 03000000aaaa0000bbbb000000000000,Pad A,a:b0,\n"
                                             "pad_mapping = not a mapping\n"
                                             "pad_mapping = " + line + "\n");
    const qk1_process::result kept = set_up.run();
    ASSERT_EQ(kept.exit_code, 0) << kept.output;
    expect_in_order(kept.output,
                    {"pads: a pad_mapping in settings.ini was dropped (its GUID isn't 32 hexadecimal digits): not a "
                     "mapping\n",
                     "pads: the buttons set up in Controls for Pad A (03000000aaaa0000bbbb000000000000)\n",
                     "pads: the buttons set up in Controls for QK1 Test Stick (" + guid + ")\n",
                     "test: a virtual stick: " + guid + ", a gamepad to SDL\n", "player 1: QK1 Test Stick\n",
                     "test: player 1: punch\n", "test: player 1: up\n"});
    EXPECT_FALSE(kept.says("given a stick's layout")) << kept.output;
}

} // namespace
