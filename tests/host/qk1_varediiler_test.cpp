// The program's choice between native code and the interpreter: native code
// by default, the interpreter with "--interp" or when the code map beside the
// program is missing; every way the game runs the same.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/board/boot_program.h"
#include "core/romset/romset_test_support.h"
#include "qk1_process.h"

namespace {

namespace fs = std::filesystem;
using romset_test::temp_folder;

struct run_folder {
    temp_folder work{"qk_varediiler"};
    fs::path roms = work.path() / "roms";
    run_folder() { boot_program::write_folder(roms); }
};

std::vector<std::string> env() {
    std::vector<std::string> e = qk1_process::quiet_env();
    e.insert(e.end(), {"QK_STEP_HZ=57.52416014726185", "QK_QUIT_AFTER=20", "QK_SAVE=1"});
    return e;
}

TEST(Qk1Program, TheGameRunsAsNativeCodeUnlessInterpOrTheMapIsMissing) {
    // The interpreter's run is the reference for the game's memory.
    run_folder reference;
    const qk1_process::result interp =
        qk1_process::run(reference.work.path(), {reference.roms.string(), "--interp"}, env());
    ASSERT_EQ(interp.exit_code, 0) << interp.output;
    EXPECT_FALSE(interp.says("varediiled")) << interp.output;
    EXPECT_FALSE(interp.says("Couldn't varediile")) << interp.output;
    const std::vector<u8> ram = romset_test::read_file(reference.roms / "nvram.sav");
    ASSERT_FALSE(ram.empty());

    run_folder native;
    const qk1_process::result made = qk1_process::run(native.work.path(), {native.roms.string()}, env());
    ASSERT_EQ(made.exit_code, 0) << made.output;
    EXPECT_TRUE(made.says("varediiled ")) << made.output;
    EXPECT_EQ(romset_test::read_file(native.roms / "nvram.sav"), ram);

    // A copy of the program with no assets folder beside it, run where
    // there is none either: the assets folder is "assets" in the working folder.
    run_folder bare;
    const fs::path program = bare.work.path() / "qk1";
    fs::copy_file(QK1_PROGRAM, program);
    const qk1_process::result fell =
        qk1_process::run(bare.work.path(), {bare.roms.string()}, env(), {}, program.c_str());
    ASSERT_EQ(fell.exit_code, 0) << fell.output;
    const std::string message = "Couldn't varediile the game (assets/qk_map.txt missing or unusable, or no "
                                "executable memory): running it on the slower interpreter instead.";
    EXPECT_TRUE(fell.says(message + "\n")) << fell.output;
    EXPECT_TRUE(fell.says("(hidden: no dialog) " + message)) << fell.output;
    EXPECT_FALSE(fell.says("varediiled ")) << fell.output;
    EXPECT_EQ(romset_test::read_file(bare.roms / "nvram.sav"), ram);
}

} // namespace
