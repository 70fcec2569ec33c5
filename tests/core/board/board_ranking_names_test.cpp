// The ranking names as text: the lines written for named entries, and the
// reading that matches lines to entries by their 10 bytes, then by 6.
#include <array>
#include <string>

#include "board_fixture.h"

namespace board_test {
namespace {

constexpr u32 table = 0xF800;
using entry = std::array<u8, 10>;

class RankingNames : public BoardTest {
protected:
    RankingNames() {
        // Every entry different by default: byte 0 is the entry's number.
        for (u32 i = 0; i < kestrel::ranking_entries; ++i) set_entry(i, {static_cast<u8>(i), 0xAA, 0, 0, 0, 0, 1, 2, 3, 4});
    }
    void set_entry(u32 i, const entry& bytes) {
        std::copy(bytes.begin(), bytes.end(), b.ram_a.begin() + table + 10 * i);
    }
};

TEST_F(RankingNames, TextHasOneLinePerNamedEntryInLowerCaseHex) {
    EXPECT_EQ(b.ranking_names_text(), "");
    set_entry(3, {0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x06, 0x07, 0x08, 0x0A});
    b.ranking_names[3] = "ABC";
    b.ranking_names[17] = "Q?";
    EXPECT_EQ(b.ranking_names_text(), "0102030405000607080a ABC\n11aa0000000001020304 Q?\n");
}

TEST_F(RankingNames, ATextRoundTripGivesBackEveryName) {
    for (u32 i = 0; i < kestrel::ranking_entries; i += 2) b.ranking_names[i] = std::string(1 + i % 10, 'A' + i);
    const std::array<std::string, 18> names = b.ranking_names;
    const std::string text = b.ranking_names_text();
    b.ranking_names = {};
    b.load_ranking_names(text);
    EXPECT_EQ(b.ranking_names, names);
    EXPECT_EQ(b.ranking_names_text(), text);
}

TEST_F(RankingNames, LinesAreCleanedOrSkipped) {
    const std::string key = "00aa0000000001020304"; // entry 0
    const struct {
        std::string line;
        std::string name;  // entry 0's name afterwards; empty: skipped
    } cases[] = {
        {key + " ABC", "ABC"},
        {key + " Abc-1", "A"},
        {key + " ABCDEFGHIJKL", "ABCDEFGHIJ"},
        {key + " A B?C\r", "AB?C"},
        {key + " abc", ""},               // no letter left
        {key + " ", ""},                  // shorter than 22
        {key + "XABC", ""},               // no space at index 20
        {"zz" + key.substr(2) + " ABC", ""},
        {"00aa00000000010203zz ABC", ""},
        {"00aa0000000001020 04 ABC", ""}, // the pair "0 " stops before its end
        {"00aa00000000010203 4 ABC", "ABC"}, // strtoul skips a leading blank: " 4" is 4
        {"+0aa0000000001020304 ABC", "ABC"}, // strtoul takes a sign
        {"0xaa0000000001020304 ABC", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        b.load_ranking_names(c.line);
        EXPECT_EQ(b.ranking_names[0], c.name);
    }
}

TEST_F(RankingNames, GarbageLinesAroundValidOnesAreIgnored) {
    b.load_ranking_names("garbage\n\n05aa0000000001020304 FIVE\n\x01\x02\xff not a line\n"
                         "07aa0000000001020304 SEVEN\r\n99\n09aa0000000001020304 NINE");
    for (u32 i = 0; i < kestrel::ranking_entries; ++i) {
        SCOPED_TRACE(i);
        const char* want = i == 5 ? "FIVE" : i == 7 ? "SEVEN" : i == 9 ? "NINE" : "";
        EXPECT_EQ(b.ranking_names[i], want);
    }
}

TEST_F(RankingNames, EqualEntriesTakeTheLinesInFileOrder) {
    set_entry(4, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    set_entry(11, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    b.load_ranking_names("09090909090909090909 FIRST\n09090909090909090909 SECOND\n09090909090909090909 THIRD\n");
    EXPECT_EQ(b.ranking_names[4], "FIRST");
    EXPECT_EQ(b.ranking_names[11], "SECOND");
    EXPECT_EQ(b.ranking_names_text(), "09090909090909090909 FIRST\n09090909090909090909 SECOND\n")
        << "the third line found no entry and was dropped";
}

TEST_F(RankingNames, SixByteMatchesComeAfterEveryExactOne) {
    set_entry(2, {7, 7, 7, 7, 7, 7, 1, 1, 1, 1});
    set_entry(6, {7, 7, 7, 7, 7, 7, 2, 2, 2, 2});
    // The first line matches entry 6 only by its first six bytes, and would
    // take entry 2 if it were placed at once; the exact line for entry 2 comes later.
    b.load_ranking_names("07070707070703030303 LOOSE\n07070707070701010101 EXACT\n");
    EXPECT_EQ(b.ranking_names[2], "EXACT");
    EXPECT_EQ(b.ranking_names[6], "LOOSE");
}

TEST_F(RankingNames, LoadingReplacesTheNamesAndTakesTheSnapshot) {
    b.ranking_names[1] = "OLD";
    b.ranking_snapshot.valid = false;
    b.load_ranking_names("");
    EXPECT_EQ(b.ranking_names[1], "");
    EXPECT_TRUE(b.ranking_snapshot.valid) << "an empty text still takes the snapshot";
    EXPECT_TRUE(std::equal(b.ranking_snapshot.table.begin(), b.ranking_snapshot.table.end(), b.ram_a.begin() + table));
}

} // namespace
} // namespace board_test
