// The players' plate names: the setter and the match-end clearing.
#include "board_fixture.h"

namespace board_test {
namespace {

using BoardNames = BoardTest;

TEST_F(BoardNames, TheSetterTakesNamesFlagsAndTextsAndForgetsThePlates) {
    // A fresh board starts with both x values at -1, which the later checks take to mean that no
    // place is known.
    EXPECT_EQ(b.plate_pos[0].x.load(), -1);
    EXPECT_EQ(b.plate_pos[1].x.load(), -1);
    // Values other than -1 go in first; without them the checks after the setter would pass even
    // if it never touched plate_pos.
    b.plate_pos[0].x = 0x120;
    b.plate_pos[1].x = 0x340;
    const std::array<bool, 2> flags{true, false};
    const std::array<std::string, 2> texts{"one", "two"};
    b.set_player_names({"ALICE", "BOB"}, &flags, &texts);
    EXPECT_EQ(b.plate_names, (std::array<std::string, 2>{"ALICE", "BOB"}));
    EXPECT_EQ(b.plate_flags, flags);
    EXPECT_EQ(b.plate_texts, texts);
    EXPECT_EQ(b.plate_pos[0].x.load(), -1);
    EXPECT_EQ(b.plate_pos[1].x.load(), -1);

    b.plate_pos[0].x = 0x120;
    b.plate_pos[1].x = 0x340;
    // Names equal to the stored ones must not cut the call short. With both pointers left out, the
    // earlier {true, false} and "one", "two" have to be overwritten, not kept.
    b.set_player_names({"ALICE", "BOB"});
    EXPECT_EQ(b.plate_pos[0].x.load(), -1) << "the same names forget the marks' places";
    EXPECT_EQ(b.plate_pos[1].x.load(), -1);
    EXPECT_EQ(b.plate_flags, (std::array<bool, 2>{false, false})) << "absent flags are false";
    EXPECT_EQ(b.plate_texts, (std::array<std::string, 2>{"", ""})) << "absent texts are empty";

    b.plate_pos[0].x = 1;
    b.plate_pos[1].x = 2;
    // Clearing must reset the places too, so 1 and 2 both have to become -1.
    b.clear_player_names();
    EXPECT_EQ(b.plate_names, (std::array<std::string, 2>{"", ""}));
    EXPECT_EQ(b.plate_pos[0].x.load(), -1);
    EXPECT_EQ(b.plate_pos[1].x.load(), -1);
}

TEST_F(BoardNames, ANameIsCutToAPlayersNameWhereItComesIn) {
    // Every picture lays the plates out from these: a name past a player
    // name's 10 characters costs nothing there, and shows its first 10.
    const std::string long_name = "ABCDEFGHIJ" + std::string(100000, 'K');
    b.set_player_names({"ALICE", long_name});
    EXPECT_EQ(b.plate_names, (std::array<std::string, 2>{"ALICE", "ABCDEFGHIJ"}));
    // Both sides of the limit: 10 characters stay whole, 11 lose the last one.
    b.set_player_names({std::string(10, 'Z'), std::string(11, 'Y')});
    EXPECT_EQ(b.plate_names, (std::array<std::string, 2>{std::string(10, 'Z'), std::string(10, 'Y')}));
}

} // namespace
} // namespace board_test
