// Folder decisions at start-up and the small whole-file readers: the program
// folder of a bundle, portable markers, the assets folder, folder texts the
// player types (quotes, the home folder, relative texts against a base,
// trailing separators).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "core/romset/temp_folder.h"
#include "host/files/host_files.h"
#include "host/files/paths.h"
#include "scoped_env.h"

namespace {

// Checks the start-up folder rules as text in, text out, and on small trees built in temporary
// folders. The marker and assets tests grow one tree step by step, adding a stronger candidate
// each time, so their order of writes is part of the test. One test compares the built program's
// assets folder with the source assets instead.
TEST(ResolveFolderText, MakesAnAbsoluteCleanPath) {
    const scoped_env home("HOME", "/home/player");
    struct case_ {
        const char* text;
        const char* base;
        const char* expected;
    };
    // Blanks after a closing quote go before the quotes do, "~" becomes HOME, and a relative text
    // is joined to the base and tidied: "./a/../roms" on "/base" gives "/base/roms". A lone "/"
    // keeps its separator, and an empty text stays empty even with a base.
    const case_ cases[] = {
        {"\"/data/my roms\"", "", "/data/my roms"},
        {"'/data/roms'  \t", "", "/data/roms"},
        {"\"/data/roms", "", "\"/data/roms"},  // a quote without its pair stays, joined to the working folder below
        {"~/roms", "", "/home/player/roms"},
        {"~", "", "/home/player"},
        {"roms/", "/base/data/", "/base/data/roms"},
        {"./a/../roms", "/base", "/base/roms"},
        {"/", "", "/"},
        {"", "/base", ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string got = resolve_folder_text(c.text, c.base);
        // This result starts with the working folder, which differs from run to run, so only its
        // start and end can be compared.
        if (std::string(c.text) == "\"/data/roms") {
            EXPECT_TRUE(got.ends_with("/\"/data/roms")) << got;
            EXPECT_TRUE(got.starts_with("/")) << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(ProgramFolder, ABundleGivesTheFolderThatHoldsIt) {
    EXPECT_EQ(program_folder_of("/Applications/Games/Ringfall.app/Contents/Resources/"), "/Applications/Games/");
    EXPECT_EQ(program_folder_of("/opt/ringfall/"), "/opt/ringfall/");
    // The answer is cut back to the separator before the bundle's name. This text is 25
    // characters, one more than the bare suffix, and has no such separator, so nothing remains.
    EXPECT_EQ(program_folder_of("x.app/Contents/Resources/"), "") << "no folder is left above the bundle";
    EXPECT_EQ(program_folder_of(".app/Contents/Resources/"), ".app/Contents/Resources/") << "24 characters: no bundle";
    EXPECT_EQ(program_folder_of(""), "");
}

TEST(PortableReason, MarkerFilesBesideTheProgramOrAbove) {
    namespace fs = std::filesystem;
    romset_test::temp_folder dir("qk_paths");
    const std::string program = dir / "prog/";
    fs::create_directories(program);
    EXPECT_EQ(portable_reason(program), nullptr);
    EXPECT_EQ(portable_reason(""), nullptr);

    fs::create_directory(program + "portable");
    EXPECT_EQ(portable_reason(program), nullptr) << "a folder of the marker's name does not count";
    // Markers are added from the weakest to the strongest: the folder above, then the doubled
    // extension beside the program, then portable.txt. Each new one must take over the answer.
    romset_test::write_file(dir / "portable.txt.txt", {});
    EXPECT_STREQ(portable_reason(program), "portable.txt.txt in the folder above");
    romset_test::write_file(program + "portable.txt.txt", {});
    EXPECT_STREQ(portable_reason(program), "portable.txt.txt beside the program");
    romset_test::write_file(program + "portable.txt", {});
    EXPECT_STREQ(portable_reason(program), "portable.txt beside the program");
    EXPECT_STREQ(portable_reason(program + "//"), "portable.txt beside the program");
    fs::remove(program + "portable.txt");
    // The folder has to go before a file of the same name can be written. portable.txt.txt still
    // lies in both places, so the next check also shows that plain portable comes before it.
    fs::remove(program + "portable");
    romset_test::write_file(program + "portable", {});
    EXPECT_STREQ(portable_reason(program), "portable beside the program") << "an empty file is a marker";
}

TEST(AssetsFolder, TheFirstCandidateWithTheMenuDocuments) {
    namespace fs = std::filesystem;
    romset_test::temp_folder dir("qk_paths");
    const std::string base = dir / "a/b/bin/";
    fs::create_directories(base);
    // With no candidate on disk the answer is the bare relative name, not an empty text.
    EXPECT_EQ(find_assets_folder_in(base), "assets");
    fs::create_directories(dir / "a/assets/ui");
    romset_test::write_file(dir / "a/assets/ui/menu.rml", {'x'});
    // From a/b/bin/ two steps up is a/, where the documents lie. The result is the joined text
    // with its ".." left in, so it is compared as written.
    EXPECT_EQ(find_assets_folder_in(base), base + "../../assets");
    fs::create_directories(base + "assets/ui");
    EXPECT_EQ(find_assets_folder_in(base), base + "../../assets") << "a folder without the documents is passed over";
    romset_test::write_file(base + "assets/ui/menu.rml", {'x'});
    EXPECT_EQ(find_assets_folder_in(base), base + "assets");
}

TEST(AssetsFolder, AFolderWithTheCodeMapAloneStandsInForTheMenuDocuments) {
    namespace fs = std::filesystem;
    romset_test::temp_folder dir("qk_paths");
    const std::string base = dir / "bin/";
    fs::create_directories(base + "assets");
    romset_test::write_file(base + "assets/qk_map.txt", {'x'});
    EXPECT_EQ(find_assets_folder_in(base), base + "assets");
}

TEST(AssetsFolder, TheBuildPutsEveryAssetBesideTheProgram) {
    // The code map and the menus' files are looked for in one folder.
    namespace fs = std::filesystem;
    const fs::path built = fs::path(QK1_PROGRAM).parent_path() / "assets";
    int files = 0;
    // Only the source tree is walked, so an extra file in the built folder goes unnoticed.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(QK_ASSETS_FOLDER)) {
        if (!e.is_regular_file()) continue;
        const fs::path relative = fs::relative(e.path(), QK_ASSETS_FOLDER);
        EXPECT_EQ(romset_test::read_file(built / relative), romset_test::read_file(e.path())) << relative;
        ++files;
    }
    EXPECT_TRUE(fs::exists(built / "qk_map.txt"));
    // An empty source folder would pass the loop without comparing anything.
    EXPECT_GT(files, 0);
    // The separator is added because the base is joined to "assets" as plain text.
    EXPECT_EQ(find_assets_folder_in(fs::path(QK1_PROGRAM).parent_path().string() + "/"), built.string());
}

TEST(SmallReaders, ExactSizesAndWholeFiles) {
    romset_test::temp_folder dir("qk_paths");
    const std::vector<u8> four = {1, 2, 0, 4};
    romset_test::write_file(dir / "four", four);
    romset_test::write_file(dir / "five", {9, 9, 9, 9, 9});
    romset_test::write_file(dir / "three", {7, 7, 7});
    std::array<u8, 4> dest{};
    // The wrong-sized files hold nonzero bytes, so even a partial copy into the zeroed destination
    // would show.
    for (const char* name : {"five", "three", "missing"}) {
        read_file_exact(dir / name, dest);
        EXPECT_EQ(dest, (std::array<u8, 4>{})) << name << " leaves the destination untouched";
    }
    read_file_exact(dir / "four", dest);
    EXPECT_EQ(dest, (std::array<u8, 4>{1, 2, 0, 4}));

    // The length is given because the text holds a zero byte; without it the expected string would
    // end after two characters.
    EXPECT_EQ(load_file_text(dir / "four"), std::string("\x01\x02\0\x04", 4));
    EXPECT_EQ(load_file_text(dir / "missing"), "");
}

} // namespace
