// Loading the eight images from a ROM folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/romset/rom_folder.h"
#include "romset_test_support.h"

using namespace romset_test;

namespace {

/// Writes each image's file with a few distinct bytes (or the given size).
void write_folder(const temp_folder& dir, int files, std::size_t bytes = 16) {
    for (int i = 0; i < files; ++i) {
        std::vector<u8> data(bytes);
        for (std::size_t k = 0; k < bytes; ++k) data[k] = static_cast<u8>(i * 16 + k);
        write_file(dir.path() / rom_region_table[i].file, data);
    }
}

} // namespace

TEST(RomFolder, ReadsTheFilesAndPadsShortImages) {
    temp_folder dir;
    write_folder(dir, 8);
    testing::internal::CaptureStderr();
    const rom_folder_result r = try_load_rom_folder(dir.path().string());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok) << r.error;
    for (int i = 0; i < 8; ++i) {
        const rom_region_info& info = rom_region_table[i];
        const std::vector<u8>& image = r.regions.*info.member;
        SCOPED_TRACE(info.file);
        // The required images grow to the size the import makes, with its fill;
        // the two programs keep their own size.
        ASSERT_EQ(image.size(), i < rom_required_regions ? info.size : 16u);
        EXPECT_EQ(image[0], i * 16);
        EXPECT_EQ(image[15], i * 16 + 15);
        if (i < rom_required_regions) {
            EXPECT_EQ(image[16], info.fill);
            EXPECT_EQ(image.back(), info.fill);
            std::string line = info.file;
            line += " has 16 bytes, fewer than " + std::to_string(info.size) + ": padded";
            EXPECT_NE(log.find(line), std::string::npos);
        }
    }
    EXPECT_EQ(r.regions.maincpu.back(), 0xFF);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), rom_required_regions);
}

TEST(RomFolder, OptionalProgramsMayBeAbsentAndFullImagesStayQuiet) {
    temp_folder dir;
    for (int i = 0; i < rom_required_regions; ++i)
        write_file(dir.path() / rom_region_table[i].file, std::vector<u8>(rom_region_table[i].size, 0x5A));
    // An entry that cannot be read as a file counts as absent.
    fs::create_directory(dir.path() / "ioboard.bin");
    testing::internal::CaptureStderr();
    // A trailing slash doubles the separator, which the file system accepts.
    const rom_folder_result r = try_load_rom_folder(dir.path().string() + "/");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.regions.cxu_program.empty());
    EXPECT_TRUE(r.regions.ioboard.empty());
    EXPECT_EQ(r.regions.pcm2.size(), 0x400000u);
    EXPECT_EQ(r.regions.pcm2[0x123456], 0x5A);
}

TEST(RomFolder, NamesTheFirstMissingRequiredFile) {
    temp_folder dir;
    write_folder(dir, 8);
    fs::remove(dir.path() / "polygons.bin");
    fs::remove(dir.path() / "pcm1.bin");
    const std::string folder = dir.path().string();
    testing::internal::CaptureStderr();
    const rom_folder_result r = try_load_rom_folder(folder);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "missing " + folder + "/polygons.bin (run tools/romset.py on your qk.zip)");
    // A folder where a file should be is missing too.
    fs::create_directory(dir.path() / "polygons.bin");
    EXPECT_EQ(try_load_rom_folder(folder).error,
              "missing " + folder + "/polygons.bin (run tools/romset.py on your qk.zip)");
}

TEST(RomFolderDeathTest, EndsTheProgramWithCodeOne) {
    temp_folder dir;
    write_folder(dir, 2);
    const std::string folder = dir.path().string();
    EXPECT_EXIT(load_rom_folder(folder), testing::ExitedWithCode(1),
                "missing .*/polygons\\.bin \\(run tools/romset\\.py on your qk\\.zip\\)");
    EXPECT_EXIT(read_rom_file(folder + "/nothing.bin"), testing::ExitedWithCode(1), "missing .*/nothing\\.bin");
}

TEST(RomFolder, RefusesFilesItCannotReadWhole) {
    temp_folder dir;
    const std::string big = dir / "big.bin";
    write_file(big, {});
    fs::resize_file(big, rom_file_limit + 1); // sparse
    std::vector<u8> out;
    std::string error;
    EXPECT_FALSE(try_read_rom_file(big, out, error));
    EXPECT_EQ(error, big + " is too large for a ROM image (67108865 bytes)");
    EXPECT_TRUE(out.empty());

    // Kernel attribute files claim a page but give a few bytes: a short read
    // must be an error, not a file of zeros.
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                             "/sys/power/state"}) {
        std::ifstream f(path, std::ios::binary | std::ios::ate);
        if (!f || f.tellg() <= 0) continue;
        const auto claimed = f.tellg();
        f.seekg(0);
        std::vector<char> got(static_cast<std::size_t>(claimed));
        f.read(got.data(), claimed);
        if (f.gcount() >= claimed) continue;
        EXPECT_FALSE(try_read_rom_file(path, out, error));
        EXPECT_EQ(error.rfind(std::string("couldn't read all of ") + path, 0), 0u) << error;
        return;
    }
    GTEST_SKIP() << "no file here that reads shorter than its size";
}

TEST(RomFolder, AnEmptyRequiredFileIsPaddedLikeAShortOne) {
    temp_folder dir;
    write_folder(dir, 6, 0);
    testing::internal::CaptureStderr();
    const rom_folder_result r = try_load_rom_folder(dir.path().string());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("maincpu.bin has 0 bytes"), std::string::npos);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.regions.maincpu, std::vector<u8>(0x2000000, 0xFF));
    EXPECT_EQ(r.regions.copro_tables, std::vector<u8>(0x40000, 0x00));
}

TEST(RomFolder, RefusesPipesAndDevicesWithoutReadingThem) {
    temp_folder dir;
    write_folder(dir, 6);
    // A reader of a pipe with no writer would wait for ever.
    ASSERT_EQ(::mkfifo((dir.path() / "cxu_program.bin").c_str(), 0600), 0);
    rom_folder_result r = try_load_rom_folder(dir.path().string());
    ASSERT_TRUE(r.ok) << r.error; // an optional image that is no file counts as absent
    EXPECT_TRUE(r.regions.cxu_program.empty());

    fs::remove(dir.path() / "polygons.bin");
    ASSERT_EQ(::mkfifo((dir.path() / "polygons.bin").c_str(), 0600), 0);
    r = try_load_rom_folder(dir.path().string());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, (dir / "polygons.bin") + " is not a regular file, so it can't be a ROM image");

    std::vector<u8> out;
    std::string error;
    EXPECT_FALSE(try_read_rom_file("/dev/zero", out, error));
    EXPECT_EQ(error, "/dev/zero is not a regular file, so it can't be a ROM image");
}
