// Importing synthetic ROM sets whose chips carry the set's CRC-32s.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/romset/rom_chips.h"
#include "core/romset/rom_import.h"
#include "romset_test_support.h"

using namespace romset_test;

namespace {

struct image_check {
    u64 size = 0;
    u32 crc = 0;
};

/// expected.txt: each image's size and CRC-32 as the fixture script lays them,
/// and each row's entry name as the script derives it.
struct expectations {
    std::map<std::string, image_check> images;
    std::map<int, std::string> names;
};

expectations read_expected() {
    expectations e;
    std::ifstream f(romset_fixture("expected.txt"));
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "name") {
            int row = 0;
            words >> row;
            words >> e.names[row];
        } else {
            image_check& c = e.images[first];
            words >> c.size >> std::hex >> c.crc;
        }
    }
    return e;
}

u32 crc_of(const std::vector<u8>& v) { return crc32(0, v.data(), static_cast<uInt>(v.size())); }

void expect_full_set(const rom_import_result& r, bool with_ioboard) {
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, "");
    const expectations want = read_expected();
    for (const rom_region_info& info : rom_region_table) {
        std::string member(info.file);
        member.resize(member.size() - 4); // ".bin"
        const std::vector<u8>& image = r.regions.*info.member;
        if (member == "ioboard" && !with_ioboard) {
            EXPECT_TRUE(image.empty());
            continue;
        }
        SCOPED_TRACE(member);
        ASSERT_EQ(want.images.count(member), 1u);
        EXPECT_EQ(image.size(), want.images.at(member).size);
        EXPECT_EQ(crc_of(image), want.images.at(member).crc);
    }
}

std::string missing(const std::string& items) {
    return "This isn't a complete Ringfall arcade set (\"qk\"). Missing: " + items + ".";
}

std::string name(int row) { return std::string(rom_chips[row].name); }

} // namespace

TEST(RomImport, BuildsTheImagesOfAFullSet) {
    const rom_import_result r = import_rom_set({romset_fixture("full.zip"), romset_fixture("kestrelio.zip")});
    expect_full_set(r, true);
    // A few bytes by hand: row 9 lies plain at 0xFC0000, row 7 on the even
    // bytes from 0x200000, and the fill shows between chips.
    zip_reader z;
    ASSERT_TRUE(z.open(romset_fixture("full.zip")));
    std::vector<u8> chip9, chip7;
    for (const zip_entry& e : z.entries) {
        if (e.crc32 == rom_chips[9].crc32) {
            ASSERT_TRUE(z.extract(e, chip9));
        }
        if (e.crc32 == rom_chips[7].crc32) {
            ASSERT_TRUE(z.extract(e, chip7));
        }
    }
    ASSERT_GE(chip9.size(), 4u);
    ASSERT_GE(chip7.size(), 2u);
    const std::vector<u8>& main = r.regions.maincpu;
    EXPECT_TRUE(std::equal(chip9.begin(), chip9.end(), main.begin() + 0xFC0000));
    EXPECT_EQ(main[0x200000], chip7[0]);
    EXPECT_EQ(main[0x200002], chip7[1]);
    EXPECT_EQ(main[0], 0xFF);
    EXPECT_EQ(r.regions.polygons[0x100], 0x00);
}

TEST(RomImport, EntryNamesAgreeWithTheFixtureScript) {
    const expectations want = read_expected();
    ASSERT_EQ(want.names.size(), rom_chips.size());
    for (int row = 0; row < static_cast<int>(rom_chips.size()); ++row) EXPECT_EQ(name(row), want.names.at(row));
}

TEST(RomImport, FindsChipsByCrcWhateverTheirNames) {
    // Named chipNN.dat two folders deep; no kestrelio.zip, so no I/O board.
    expect_full_set(import_rom_set({romset_fixture("renamed.zip")}), false);
    // The programs come from the second zip.
    expect_full_set(import_rom_set({romset_fixture("chips_only.zip"), romset_fixture("programs.zip")}), true);
    // Damaged copies under other names come first; the exact names are taken.
    expect_full_set(import_rom_set({romset_fixture("decoys.zip"), romset_fixture("kestrelio.zip")}), true);
}

TEST(RomImport, ReportsWhatIsWrongWithASet) {
    const std::string cxu_message =
        "Your qk.zip is missing cxu_program_4b4f330e.bin (the CXU chip's program). Newer arcade sets include it: "
        "use one of those, or add the file to your qk.zip.";
    const struct {
        std::vector<std::string> zips;
        std::string error;
    } cases[] = {
        {{romset_fixture("missing1.zip")}, missing(name(5))},
        {{romset_fixture("missing4.zip")}, missing(name(0) + ", " + name(9) + ", " + name(19) + ", " + name(33))},
        {{romset_fixture("missing5.zip")}, missing(name(1) + ", " + name(2) + ", " + name(3) + ", " + name(4) + " and 1 more")},
        {{romset_fixture("missing7.zip")}, missing(name(6) + ", " + name(7) + ", " + name(8) + ", " + name(10) + " and 3 more")},
        // One chip laid in two places is missing twice.
        {{romset_fixture("missing_mirrored.zip")}, missing(name(20) + ", " + name(21))},
        {{romset_fixture("other_version.zip")}, missing(name(22) + " (a different version)")},
        {{romset_fixture("marker_only.zip")}, missing(name(0) + ", " + name(1) + ", " + name(2) + ", " + name(3) + " and 29 more")},
        {{}, missing(name(0) + ", " + name(1) + ", " + name(2) + ", " + name(3) + " and 30 more")},
        // Damage ends the import at once, though earlier rows were missing.
        {{romset_fixture("damaged.zip")}, "The zip's copy of " + name(10) + " is damaged."},
        {{romset_fixture("no_cxu.zip")}, cxu_message},
        // Damaged, not missing: the player's file is bad, a newer set won't help.
        {{romset_fixture("cxu_damaged.zip")}, "The zip's copy of cxu_program_4b4f330e.bin is damaged."},
        {{romset_fixture("missing"), romset_fixture("full.zip")}, "Couldn't read " + romset_fixture("missing") + " as a zip file."},
        // A later zip (the I/O board's) that can't be read is left out.
        {{romset_fixture("not_a_set.zip"), romset_fixture("missing")},
         missing(name(9))},
        {{romset_fixture("expected.txt")}, "Couldn't read " + romset_fixture("expected.txt") + " as a zip file."},
    };
    for (const auto& c : cases) {
        const rom_import_result r = import_rom_set(c.zips);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.regions.maincpu.empty());
    }
}

TEST(RomImport, TellsASetFromOtherZips) {
    const struct {
        const char* file;
        bool is_set;
    } cases[] = {
        {"full.zip", true},
        {"marker_only.zip", true},  // holds the main program's marker chip
        {"not_a_set.zip", false},   // everything but that chip
        {"empty.zip", false},
        {"expected.txt", false},
        {"no_such.zip", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zip_has_rom_set(romset_fixture(c.file)), c.is_set) << c.file;
}

TEST(RomImport, AnUnreadableIoBoardZipDoesNotCostTheSet) {
    testing::internal::CaptureStderr();
    const rom_import_result r = import_rom_set({romset_fixture("full.zip"), romset_fixture("expected.txt")});
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.regions.ioboard.empty());
    EXPECT_EQ(log, "Couldn't read " + romset_fixture("expected.txt") + " as a zip file. Going on without it.\n");
}
