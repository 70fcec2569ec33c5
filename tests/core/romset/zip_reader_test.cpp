// The zip reader on archives made by Info-ZIP and Python's zipfile, and on
// archives damaged or cut short.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/romset/zip_reader.h"
#include "romset_test_support.h"

using namespace romset_test;

namespace {

std::string fixture(const std::string& name) { return fixtures("reader") / name; }

const zip_entry* entry_named(const zip_reader& z, const std::string& name) {
    for (const zip_entry& e : z.entries)
        if (e.name == name) return &e;
    return nullptr;
}

} // namespace

TEST(ZipReader, ListsAndExtractsAnInfoZipArchive) {
    zip_reader z;
    ASSERT_TRUE(z.open(fixture("infozip.zip")));
    // Central-directory order; folders become empty names, nested names keep
    // only their last part.
    std::vector<std::string> names;
    for (const zip_entry& e : z.entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"", "stored.raw", "empty.txt", "", "small.txt", "", "deflated.txt"}));

    const struct {
        const char* name;
        const char* source;
        u16 method;
    } cases[] = {
        {"stored.raw", "src/top/stored.raw", 0},
        {"deflated.txt", "src/top/sub/deep/deflated.txt", 8},
        {"small.txt", "src/top/sub/small.txt", 0},
        {"empty.txt", "src/top/empty.txt", 0},
    };
    std::vector<u8> out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zip_entry* e = entry_named(z, c.name);
        ASSERT_NE(e, nullptr);
        const std::vector<u8> source = read_file(fixture(c.source));
        EXPECT_EQ(e->method, c.method);
        EXPECT_EQ(e->size, source.size());
        EXPECT_EQ(e->crc32, crc32(0, source.data(), static_cast<uInt>(source.size())));
        ASSERT_TRUE(z.extract(*e, out));
        EXPECT_EQ(out, source);
    }
    EXPECT_LT(entry_named(z, "deflated.txt")->compressed_size, entry_named(z, "deflated.txt")->size);
}

TEST(ZipReader, FindsTheEndRecordOnlyWhereItCanBe) {
    const struct {
        const char* file;
        bool opens;
        std::size_t entries;
    } cases[] = {
        {"empty.zip", true, 0},             // 22 bytes: the end record alone
        {"comment_max.zip", true, 1},       // the longest comment
        {"comment_over.zip", false, 0},     // one byte past the searched area
        {"comment_sig.zip", true, 0},       // a record inside the comment lies higher and wins
        {"comment_tail_sig.zip", true, 1},  // a signature too close to the end to start a record
        {"overcount.zip", false, 0},        // counts 3 entries, holds 2
        {"bad_directory.zip", false, 0},    // directory offset past the end
        {"not_a_zip.zip", false, 0},
        {"no_such_file.zip", false, 0},
        {"src", false, 0},                  // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        zip_reader z;
        EXPECT_EQ(z.open(fixture(c.file)), c.opens);
        EXPECT_EQ(z.entries.size(), c.entries);
        if (!c.opens) {
            EXPECT_TRUE(z.data.empty());
        }
    }
    EXPECT_EQ(fs::file_size(fixture("empty.zip")), 22u);
}

TEST(ZipReader, RefusesWhatItCannotExtract) {
    const struct {
        const char* file;
        const char* entry;
        bool extracts;
    } cases[] = {
        {"methods.zip", "stored.bin", true},
        {"methods.zip", "deflated.bin", true},
        {"methods.zip", "empty_deflated.bin", true},
        {"methods.zip", "bzip2.bin", false},        // method 12
        {"methods.zip", "lzma.bin", false},         // method 14
        {"altered_stored.zip", "s.bin", false},     // CRC-32
        {"altered_deflated.zip", "d.bin", false},   // inflates, then fails its CRC-32
        {"sizes_differ.zip", "a.bin", false},       // stored with two sizes
        {"sizes_differ.zip", "b.bin", true},
        {"huge_entry.zip", "a.bin", false},         // over the entry limit
        {"bad_local.zip", "a.bin", true},
        {"bad_local.zip", "b.bin", false},          // local header past the end
    };
    std::vector<u8> out;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.entry);
        zip_reader z;
        ASSERT_TRUE(z.open(fixture(c.file)));
        const zip_entry* e = entry_named(z, c.entry);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(z.extract(*e, out), c.extracts);
    }
    zip_reader z;
    ASSERT_TRUE(z.open(fixture("methods.zip")));
    EXPECT_EQ(entry_named(z, "bzip2.bin")->method, 12);
    EXPECT_EQ(entry_named(z, "lzma.bin")->method, 14);
    EXPECT_EQ(entry_named(z, "empty_deflated.bin")->method, 8);
}

TEST(ZipReader, SurvivesEveryCutOfAnArchive) {
    const std::vector<u8> whole = read_file(fixture("infozip.zip"));
    ASSERT_GT(whole.size(), 22u);
    const std::vector<u8> end_record(whole.end() - 22, whole.end());
    std::vector<u8> out;
    for (std::size_t n = 0; n < whole.size(); ++n) {
        // Cut short: the end record is gone.
        zip_reader z;
        EXPECT_FALSE(z.open_memory(std::vector<u8>(whole.begin(), whole.begin() + n))) << n;
        // Cut in the middle with the end record kept: its offsets now point
        // anywhere. Whatever opens must extract only intact data.
        std::vector<u8> spliced(whole.begin(), whole.begin() + n);
        spliced.insert(spliced.end(), end_record.begin(), end_record.end());
        if (!z.open_memory(spliced)) continue;
        for (const zip_entry& e : z.entries) {
            if (z.extract(e, out)) {
                EXPECT_EQ(crc32(0, out.data(), static_cast<uInt>(out.size())), e.crc32);
            }
        }
    }
}

TEST(ZipReader, RefusesAnArchiveOverItsLimit) {
    temp_folder dir;
    const std::string path = dir / "big.zip";
    // Sparse: the end record of an empty archive at the end of 256 MiB + 1.
    std::vector<u8> end(22, 0);
    end[0] = 'P', end[1] = 'K', end[2] = 5, end[3] = 6;
    write_file(path, {});
    fs::resize_file(path, zip_archive_limit + 1 - 22);
    {
        std::ofstream f(path, std::ios::binary | std::ios::app);
        f.write(reinterpret_cast<const char*>(end.data()), 22);
    }
    ASSERT_EQ(fs::file_size(path), zip_archive_limit + 1);
    zip_reader z;
    EXPECT_FALSE(z.open(path));
    fs::resize_file(path, 21);
    EXPECT_FALSE(z.open(path));
}
