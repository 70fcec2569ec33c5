// tools/romset.py makes a ROM folder from a zip through qk_romset_tool, and
// the folder loads as the same images the import builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/romset/rom_folder.h"
#include "core/romset/rom_import.h"
#include "romset_test_support.h"

using namespace romset_test;

namespace {

// Runs the script with the given tool and returns its exit code, or -1 if it did not exit
// normally. run() quotes each argument but puts its env text at the front of the shell line as it
// is, so the tool's path has to be quoted here or a space in it would end the assignment.
int run_script(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> words{QK_PYTHON3, QK_ROMSET_SCRIPT};
    words.insert(words.end(), args.begin(), args.end());
    return run(words, "QK_ROMSET_TOOL=" + quoted(tool));
}

} // namespace

TEST(RomsetScript, MakesAFolderThatLoadsAsTheImport) {
    temp_folder out;
    // kestrelio.zip lies beside full.zip, so the I/O board comes along.
    ASSERT_EQ(run_script(QK_ROMSET_TOOL, {fixtures("romset") / "full.zip", "-o", out / "roms"}), 0);
    const rom_folder_result folder = try_load_rom_folder(out / "roms");
    ASSERT_TRUE(folder.ok) << folder.error;
    const rom_import_result set =
        import_rom_set({fixtures("romset") / "full.zip", fixtures("romset") / "kestrelio.zip"});
    ASSERT_TRUE(set.ok) << set.error;
    for (const rom_region_info& info : rom_region_table)
        EXPECT_TRUE(folder.regions.*info.member == set.regions.*info.member) << info.file;
    // Two empty regions would compare equal above, so this check shows that an I/O board image was
    // really loaded.
    EXPECT_FALSE(folder.regions.ioboard.empty());
    EXPECT_FALSE(fs::exists(out.path() / "roms" / "maincpu.bin.tmp"));
}

TEST(RomsetScript, PassesOnTheImportsMessageAndNamesAMissingTool) {
    temp_folder out;
    // The capture redirects the stderr descriptor itself, which child processes inherit, so the
    // messages of all three runs below end up in one string.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_script(QK_ROMSET_TOOL, {fixtures("romset") / "no_cxu.zip", "-o", out / "roms"}), 1);
    EXPECT_EQ(run_script(out / "no_tool", {fixtures("romset") / "full.zip", "-o", out / "roms"}), 1);
    EXPECT_EQ(run_script(QK_ROMSET_TOOL, {}), 2); // usage
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Your qk.zip is missing cxu_program_4b4f330e.bin"), std::string::npos) << err;
    EXPECT_NE(err.find("QK_ROMSET_TOOL names " + (out / "no_tool") + ", which is not a program"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(out.path() / "roms"));
}

TEST(RomsetScript, AFailedRunLeavesTheOlderSetWhole) {
    temp_folder out;
    const std::string roms = out / "roms";
    ASSERT_EQ(run_script(QK_ROMSET_TOOL, {fixtures("romset") / "renamed.zip", "-o", roms}), 0);
    std::vector<std::vector<u8>> before;
    // Kept in table order, because the comparison after the failed run walks the same table with a
    // plain index.
    for (const rom_region_info& info : rom_region_table) before.push_back(read_file(fs::path(roms) / info.file));

    // A file-size limit stands in for a full disk: the first large image fails.
    const std::string line = "trap '' XFSZ; ulimit -f 64; exec " + quoted(QK_ROMSET_TOOL) + " " + quoted(roms) +
                             " " + quoted(fixtures("romset") / "full.zip") + " 2>/dev/null";
    // The tool runs directly here, folder first and then the archive. Ignoring XFSZ carries over
    // the exec, so passing the limit makes a write return an error instead of killing the process,
    // and the tool can exit with its own code 3.
    EXPECT_EQ(run({"sh", "-c", line}), 3);
    std::size_t i = 0;
    for (const rom_region_info& info : rom_region_table)
        EXPECT_EQ(read_file(fs::path(roms) / info.file), before[i++]) << info.file;
    // One directory entry for each region means the failed run left no partial or temporary file
    // beside the old images.
    EXPECT_EQ(std::distance(fs::directory_iterator(roms), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(rom_region_table.size()));
}

TEST(RomsetScript, WritesIntoTheDataFoldersRomsByDefault) {
    temp_folder data;
    std::vector<std::string> words{QK_PYTHON3, QK_ROMSET_SCRIPT, fixtures("romset") / "full.zip"};
    // No -o is given, so the destination has to come from QK_DATA. run() is called directly
    // because run_script sets only the tool's variable.
    ASSERT_EQ(run(words, "QK_ROMSET_TOOL=" + quoted(QK_ROMSET_TOOL) + " QK_DATA=" + quoted(data.path().string()) +
                             " >/dev/null"),
              0);
    EXPECT_TRUE(try_load_rom_folder(data / "roms").ok);
}
