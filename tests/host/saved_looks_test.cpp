// The players' saved looks as start-up and every restart give them to the
// board: a text the board refuses becomes a random look in the settings.

#include <gtest/gtest.h>

#include "core/looks/looks_fixture.h"
#include "host/files/settings_file.h"
#include "host/game/saved_looks.h"

namespace {

// Each case starts from a fresh settings record on the same board, so one case's leftovers can't
// decide the next. The two sides of the result are checked together: the rewritten texts in the
// settings and the assignments on the board.
TEST(SavedLooks, ARefusedTextBecomesRandomAndTheSettingsChange) {
    const looks_fixture::built fighters = looks_fixture::build(looks_fixture::compact());
    const std::unique_ptr<kestrel> board = looks_fixture::make_board(fighters);
    ASSERT_FALSE(board->look_list().empty());
    const std::string listed = board->look_list().begin()->first;
    const s32 listed_seed = board->look_list().begin()->second;
    using mode = kestrel::assigned_look;

    // Expected results are pairs: a listed name gives {2, its seed}, the preset "#3" gives {3, 3},
    // a refused text gives {1, 0}, and an empty text or looks switched off gives {0, 0}.
    struct case_ {
        const char* what;
        std::string p1, p1_name, p2;
        int random_ziraved;
        std::string want_p1, want_p1_name, want_p2;
        bool changed;
        mode a0, a1;
    };
    const case_ cases[] = {
        {"both accepted", listed, listed, "#3", 1, listed, listed, "#3", false, {2, listed_seed}, {3, 3}},
        {"looks off: none", listed, listed, "*", 0, listed, listed, "*", false, {0, 0}, {0, 0}},
        {"an unlisted name, also the saved name", "NOSUCHLOOK", "NOSUCHLOOK", "", 1, "*", "", "", true, {1, 0}, {0, 0}},
        {"an unlisted name, another saved name", "NOSUCHLOOK", listed, "", 1, "*", listed, "", true, {1, 0}, {0, 0}},
        {"a bad preset for player 2", "", "", "#9", 1, "", "", "*", true, {0, 0}, {1, 0}},
    };
    for (const case_& k : cases) {
        user_settings s;
        s.random_p1 = k.p1;
        s.random_p1_name = k.p1_name;
        s.random_p2 = k.p2;
        s.random_ziraved = k.random_ziraved;
        // No case expects {9, 9}, so a player whose assignment is left unwritten fails the
        // comparison, even where {0, 0} is wanted.
        board->look_assignment = {mode{9, 9}, mode{9, 9}};
        apply_saved_looks(*board, s);
        EXPECT_EQ(s.random_p1, k.want_p1) << k.what;
        // The saved name is cleared only where it equals the refused text; a different saved name
        // stays.
        EXPECT_EQ(s.random_p1_name, k.want_p1_name) << k.what;
        EXPECT_EQ(s.random_p2, k.want_p2) << k.what;
        EXPECT_EQ(s.changed, k.changed) << k.what;
        EXPECT_EQ(board->look_assignment[0], k.a0) << k.what;
        EXPECT_EQ(board->look_assignment[1], k.a1) << k.what;
    }
}

// Both calls use one board, so the second has to clear what the first switched on, including
// opponent_looks while random_opponents is still true.
TEST(SavedLooks, TheSwitchesFollowTheSettings) {
    const looks_fixture::built fighters = looks_fixture::build(looks_fixture::compact());
    const std::unique_ptr<kestrel> board = looks_fixture::make_board(fighters);
    user_settings s;
    s.random_ziraved = 1;
    s.random_opponents = true;
    set_looks_switches(*board, s);
    EXPECT_TRUE(board->looks_on && board->looks_mix && board->opponent_looks);
    s.random_ziraved = 0;
    set_looks_switches(*board, s);
    EXPECT_FALSE(board->looks_on || board->looks_mix || board->opponent_looks);
    EXPECT_EQ(board->param_preset, 0);
}

} // namespace
