// Who may play whom: the version text the hello carries, the fingerprint of
// the state layout, the fighter choice codes both ways, the input words, and
// the round counter over the game's own RAM.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/board/board_fixture.h"
#include "netgame/adapter.h"
#include "netgame/identity.h"
#include "netgame/ports.h"
#include "netgame/probes.h"

namespace {

using namespace qk1net;

// A tag of v and three numbers, with or without a lowercase suffix, becomes the one shared
// version. A tag followed by a commit count and -g with hex digits, as git describe writes it,
// stays whole, and so does text that doesn't have the tag's form.
TEST(AdapterIdentity, ReleasesShareOneVersionAndDevelopmentBuildsKeepTheirs) {
    const struct {
        const char* version;
        const char* net;
    } cases[] = {
        {"v1.5.0", "v1.5.0"},
        {"v2.0.1", "v1.5.0"},
        {"v1.9.0", "v1.5.0"},
        {"v1.5.0-rc2", "v1.5.0"},
        {"v1.7.0-beta", "v1.5.0"},
        {"v1.5.0-rc2-3-gxyz", "v1.5.0"},       // not a commit's hex
        {"v1.5.0-rc-g", "v1.5.0"},              // nothing after -g
        {"v1.5.0-rc2-x-gabc", "v1.5.0"},        // not a count
        {"v1.5.0-gabc", "v1.5.0"},              // the tag's own dash
        {"v1.5.0-3-gdeadbee", "v1.5.0-3-gdeadbee"},
        {"v1.5.0-rc2-3-gdeadbee", "v1.5.0-rc2-3-gdeadbee"},
        {"v1.2.3-rc1-14-g1a2b3c", "v1.2.3-rc1-14-g1a2b3c"},
        {"v1.5", "v1.5"},
        {"1.5.0", "1.5.0"},
        {"v1.5.0x", "v1.5.0x"},
        {"v1.5.0-Beta", "v1.5.0-Beta"},
        {"v1.5.0-", "v1.5.0-"},
        {"v1.5.0-rc_2", "v1.5.0-rc_2"},
        {"v1..0", "v1..0"},
        {"v", "v"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(net_version(c.version), c.net) << c.version;
}

TEST(AdapterIdentity, TheFingerprintNamesTheLayoutAndNeverZero) {
    // The text carries the shared release version next to the sizes, so a change to either changes
    // the fingerprint.
    EXPECT_EQ(layout_text(16384, 65536, 262144), "qk1|v1.5.0|16384|65536|262144|8");
    board_test::clean_env env;
    auto board = board_test::make_board();
    Adapter a(*board, false);
    // The value is pinned: a change to the layout text or to the hash fails here. The two checks
    // below show that one size off by 1 is enough to give another fingerprint.
    EXPECT_EQ(a.fingerprint(), 0x0C6494D0u);
    EXPECT_NE(state_fingerprint(layout_text(16385, 65536, 262144)), a.fingerprint());
    EXPECT_NE(state_fingerprint(layout_text(16384, 65536, 262143)), a.fingerprint());
    EXPECT_EQ(state_fingerprint(""), 0x811C9DC5u);
    EXPECT_EQ(rom_identity(*board), board->rom_identity);
}

// Settings are read leniently and codes strictly. As a setting, #07x still gives X7, but as a code
// S12a is refused. Presets run from 1 to 7 and seeds from 1 to 32768 in both the look texts and
// the refusals.
TEST(AdapterIdentity, ChoiceCodesFromSettingsToLookTextsAndTexts) {
    const std::map<std::string, int> named{{"ASHVAR", 12}, {"ZELK", 900}};
    const struct {
        const char* setting;
        const char* code;
    } codes[] = {
        {"", ""},     {"*", "R"},      {" ", "R"},     {" *", "R"},     {"**", "R"},
        {"#3", "X3"}, {"# 7", "X7"},   {"#+2", "X2"},  {"#07x", "X7"},  {"#0", ""},
        {"#8", ""},   {"#", ""},       {"#-3", ""},    {"#99999999999999999999", ""},
        {"ashvar", "S12"}, {"Zel k", "S900"}, {"nobody", "R"},
    };
    // Names are matched without regard to case or spaces, so "Zel k" finds ZELK and gives S900. An
    // unknown name falls back to the random code R, but a preset out of range gives an empty code.
    for (const auto& c : codes) EXPECT_EQ(ziraved_choice_code(c.setting, named), c.code) << '"' << c.setting << '"';

    const struct {
        const char* code;
        bool ok;
        const char* look;
    } looks[] = {
        {"", true, ""},        {"R", true, "*"},         {"X1", true, "#1"},   {"X07", true, "#7"},
        {"S1", true, "S1"},    {"S32768", true, "S32768"}, {"S00012", true, "S12"},
        {"X", false, ""},      {"S", false, ""},         {"Q", false, ""},     {"X0", false, ""},
        {"X8", false, ""},     {"S0", false, ""},        {"S32769", false, ""}, {"Q1", false, ""},
        {"R2", false, ""},     {"S1234567", false, ""},  {"S12a", false, ""},   {"S-1", false, ""},
        {"S 1", false, ""},
    };
    for (const auto& c : looks) {
        std::string text = "unchanged";
        EXPECT_EQ(look_text_from_code(c.code, text), c.ok) << c.code;
        if (c.ok) {
            // An accepted code must replace the earlier text, even when the result is empty, as
            // for the empty code. Leading zeros are dropped on the way: S00012 becomes S12.
            EXPECT_EQ(text, c.look) << c.code;
        }
    }

    const struct {
        const char* code;
        const char* text;
    } texts[] = {
        {"R", "RANDOM"},          {"X1", "SECRET: OKET"},  {"X3", "SECRET: WENDOV"}, {"X7", "SECRET: VEXEL"},
        {"X0", ""},               {"X8", ""},              {"X", ""},               {"S", ""},
        {"S12", "ASHVAR"},        {"S77", "SEED 77"},      {"S0900", "ZELK"},       {"", ""},
        {"Q1", ""},               {"RR", ""},
    };
    // The name is looked up by number, not by the code's spelling, so S0900 finds ZELK at 900. A
    // seed without a name, such as 77, is shown as its number, and a code that can't be read gives
    // an empty text.
    for (const auto& c : texts) EXPECT_EQ(ziraved_choice_text(c.code, named), c.text) << c.code;
}

TEST(AdapterIdentity, LookTextsBecomeThePlayersLookAssignments) {
    board_test::clean_env env;
    auto board = board_test::make_board();
    // The rows share one board and build on each other, so their order matters. The {3, 3} that
    // the third row gives the second player is what the last three rows expect to find kept.
    const struct {
        std::string texts[2];
        kestrel::assigned_look first, second;
        bool result;
    } cases[] = {
        {{"S12", "*"}, {2, 12}, {1, 0}, true},
        {{"#3", "S32768"}, {3, 3}, {2, 32768}, true},
        {{"", " #3 "}, {0, 0}, {3, 3}, true},
        {{"S0", "S40000"}, {0, 0}, {3, 3}, true},   // seeds out of range change nothing
        {{"*", "#8"}, {1, 0}, {3, 3}, false},       // a bad preset keeps the last assignment
        {{"#3x", "NOBODY"}, {3, 3}, {3, 3}, false}, // no named looks to find it in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts[0] + "," + c.texts[1]);
        // The two texts are applied one by one: in the row with "*" and "#8" the result is false,
        // yet the first player's new {1, 0} stays.
        EXPECT_EQ(apply_look_texts(*board, c.texts), c.result);
        EXPECT_TRUE(board->look_assignment[0] == c.first);
        EXPECT_TRUE(board->look_assignment[1] == c.second);
    }
}

TEST(AdapterIdentity, InputWordsAndTheBoardsBytesGoBothWays) {
    // The ports are active low and the word is active high. Bits 0-7 are the player's byte
    // inverted, so 0x7E gives 0x81. Bit 8 is the start, from system bit 4 or 5, and bit 9 the
    // coin, from system bit 0 or 1.
    const struct {
        u8 system, player_byte;
        int player;
        u16 word;
    } words[] = {
        {0xFF, 0xFF, 0, 0},      {0xFF, 0xFF, 1, 0},      {0xEF, 0xFF, 0, 0x100},  {0xEF, 0xFF, 1, 0},
        {0xDF, 0xFF, 1, 0x100},  {0xFE, 0xFF, 0, 0x200},  {0xFD, 0xFF, 1, 0x200},  {0xFE, 0x7E, 1, 0x81},
        {0x00, 0x00, 0, 0x3FF},  {0x00, 0x00, 1, 0x3FF},  {0xF3, 0xFF, 0, 0},  // test and service are not inputs
    };
    for (const auto& c : words)
        EXPECT_EQ(input_from_ports(c.system, c.player_byte, c.player), c.word) << int{c.system} << " " << c.player;

    board_test::clean_env env;
    auto board = board_test::make_board();
    // The fourth port takes no part in the inputs; the odd value shows that it is left alone.
    board->input_ports[3] = 0x5A;
    const struct {
        std::uint16_t inputs[2];
        std::array<u8, 4> ports;
    } bytes[] = {
        {{0, 0}, {0xFF, 0xFF, 0xFF, 0x5A}},
        {{0x100, 0}, {0xEF, 0xFF, 0xFF, 0x5A}},
        {{0x200, 0x300}, {0xDC, 0xFF, 0xFF, 0x5A}},
        {{0x0081, 0xFC00}, {0xFF, 0x7E, 0xFF, 0x5A}},
        {{0xFFFF, 0xFFFF}, {0xCC, 0x00, 0x00, 0x5A}},
    };
    // Word bits above 0x3FF are ignored, so 0xFC00 presses nothing. For 0x200 and 0x300 the system
    // byte loses bit 0 for the first coin, bit 1 for the second and bit 5 for the second start:
    // 0xFF - 0x23 = 0xDC.
    for (const auto& c : bytes) {
        ports_from_inputs(c.inputs, *board);
        EXPECT_EQ(board->input_ports, c.ports) << c.inputs[0] << " " << c.inputs[1];
    }
    // Both players' words of the bytes give the bytes back.
    board->input_ports = {0xCA, 0x35, 0x9C, 0x5A};
    // The words come out as 0x3CA and 0x163. System bit 2 is low in 0xCA but has no place in
    // either word, so it returns high and the byte becomes 0xCE.
    const std::uint16_t again[2] = {input_from_ports(0xCA, 0x35, 0), input_from_ports(0xCA, 0x9C, 1)};
    ports_from_inputs(again, *board);
    EXPECT_EQ(board->input_ports, (std::array<u8, 4>{0xCE, 0x35, 0x9C, 0x5A})) << "the starts and player 1's coin; test and service released";
}

/// The probe of round bytes a and b with both players in.
probe rounds(u8 a, u8 b, u8 bits = 3) { return {static_cast<u16>(a | b << 8), bits}; }

/// Feeds each probe for its number of frames.
void feed(RoundCounter& c, std::initializer_list<std::pair<probe, int>> script) {
    // One call stands for one frame, so a count of 31 is a first sighting and 30 repeats, the
    // fewest that make a value act.
    for (const auto& [p, frames] : script)
        for (int i = 0; i < frames; ++i) c.feed(p);
}

// A stable rise by one is a round seen, and a return to 0-0 ends the match for whoever was ahead.
// In the first row, 1-0, 1-1 and 2-1 are three rounds, and the fall to 0-0 gives the first player
// the match. Rounds are credited only while both players have been in; after one without both, the
// rest of that match is seen but credited to nobody.
TEST(AdapterRounds, RoundsAndMatchesCountOnlyFromValuesThatStayed) {
    const struct {
        const char* what;
        std::initializer_list<std::pair<probe, int>> script;
        u32 seen;
        std::array<u32, 2> rounds, matches;
    } cases[] = {
        {"a match of two rounds to one", {{rounds(0, 0), 40}, {rounds(1, 0), 40}, {rounds(1, 1), 40}, {rounds(2, 1), 40}, {rounds(0, 0), 40}},
         3, {2, 1}, {1, 0}},
        {"a value gone within 30 frames", {{rounds(0, 0), 40}, {rounds(1, 0), 20}, {rounds(0, 0), 40}}, 0, {0, 0}, {0, 0}},
        {"exactly 30 repeats act", {{rounds(0, 0), 31}, {rounds(1, 0), 31}}, 1, {1, 0}, {0, 0}},
        {"29 repeats don't", {{rounds(0, 0), 31}, {rounds(1, 0), 30}, {rounds(0, 0), 31}}, 0, {0, 0}, {0, 0}},
        {"a rise by two counts nothing", {{rounds(0, 0), 40}, {rounds(2, 0), 40}}, 0, {0, 0}, {0, 0}},
        {"not both in at the first round", {{rounds(0, 0, 1), 40}, {rounds(1, 0, 1), 40}, {rounds(1, 0), 40}, {rounds(2, 0), 40}, {rounds(0, 0), 40}},
         2, {0, 0}, {0, 0}},
        {"stops counting at a round won without both", {{rounds(0, 0), 40}, {rounds(0, 1), 40}, {rounds(1, 1, 2), 40}, {rounds(1, 2), 40}, {rounds(0, 0), 40}},
         3, {0, 1}, {0, 0}},
        {"a level end adds no match", {{rounds(0, 0), 40}, {rounds(1, 0), 40}, {rounds(1, 1), 40}, {rounds(0, 0), 40}}, 2, {1, 1}, {0, 0}},
        {"254 rises to 255, 255 nowhere", {{rounds(254, 0), 40}, {rounds(255, 0), 40}, {rounds(0, 0), 40}}, 1, {0, 0}, {0, 0}},
        {"the same probe for 100 frames acts once", {{rounds(0, 0), 1}, {rounds(1, 0), 100}}, 1, {1, 0}, {0, 0}},
        {"two matches", {{rounds(1, 0), 40}, {rounds(2, 0), 40}, {rounds(0, 0), 40}, {rounds(0, 1), 40}, {rounds(0, 2), 40}, {rounds(0, 0), 40}},
         4, {2, 2}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new counter, since its tallies and last stable value carry on between
        // feeds. A new one starts from 0-0, which is why the last row's opening 1-0 already counts
        // as a round.
        RoundCounter counter;
        feed(counter, c.script);
        EXPECT_EQ(counter.rounds_seen, c.seen);
        EXPECT_EQ(counter.rounds_won, c.rounds);
        EXPECT_EQ(counter.matches_won, c.matches);
    }
}

TEST(AdapterRounds, TheProbeReadsTheRoundBytesAndBothPlayersStatus) {
    board_test::clean_env env;
    auto board = board_test::make_board();
    board->ram_b[0x1281] = 2;
    board->ram_b[0x1282] = 1;
    const struct {
        u8 first, second;
        u8 bits;
    } cases[] = {{0x18, 0x18, 3}, {0x18, 0x10, 1}, {0x08, 0xFF, 2}, {0xE7, 0x00, 0}};
    // A player is in only when bits 3 and 4 of the status byte are both set: 0x18 and 0xFF pass,
    // 0x08, 0x10 and 0xE7 don't. The first player gives bit 0 of the result and the second bit 1.
    for (const auto& c : cases) {
        board->ram_a[0x7483] = c.first;
        board->ram_a[0x7503] = c.second;
        probe p;
        EXPECT_TRUE(select_state(*board, p));
        // The first player's rounds are the low byte and the second's the high byte, so 2 and 1
        // read as 0x0102.
        EXPECT_EQ(p.word, 0x0102);
        EXPECT_EQ(p.bits, c.bits);
        EXPECT_EQ(select_bits(*board), c.bits);
    }
    RoundCounter counter;
    // 31 polls are the first sighting and its 30 repeats, just enough for the value to settle. The
    // RAM still holds the last row's status bytes, so the settled bits are 0.
    for (int i = 0; i < 31; ++i) counter.poll(*board);
    EXPECT_EQ(counter.stable_bits, 0);
    EXPECT_EQ(counter.last_stable, (std::array<u8, 2>{2, 1}));
}

} // namespace
