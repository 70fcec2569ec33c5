// The ranking table's names (moved with their entries, a new entry named by
// the look that made it, drawn on the ranking screen) and the select
// screen's tiles for players with a look or a parameter preset.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/looks/ranking_names.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::orvek_second;

struct ranking_screen {
    std::vector<u16> tiles = std::vector<u16>(0x8000, 0);
    std::vector<u16> chars = std::vector<u16>(0x100, 0);
    std::vector<u8> tile_dirty = std::vector<u8>(0x4000, 0);
    std::vector<u8> char_dirty = std::vector<u8>(0x10, 0);
    bool tiles_changed = false;
    bool chars_changed = false;
    u64 char_changes = 0;
    harness h;
    std::array<std::string, 18> names;
    std::array<u8, 180> snapshot{};
    bool taken = false;
    u64 version = 0;

    explicit ranking_screen(const built& b) : h(b) {
        for (u32 i = 0; i < 18; ++i) put_entry(i, 1000 - 10 * i, static_cast<u8>(i % 4 == 0 ? 11 : 3), i);
        set_player(h.ram_a, 0, 0, 0);
        set_player(h.ram_a, 1, 0, 0);
    }
    void put_entry(u32 i, u32 score, u8 kind, u32 extra) {
        const u32 at = 0xF800 + 10 * i;
        ram32(h.ram_a, at, score);
        h.ram_a[at + 4] = 0x01;
        h.ram_a[at + 5] = kind;
        ram32(h.ram_a, at + 6, extra);
    }
    void track() {
        kestrel_looks::text_layer l{tiles, chars, tile_dirty, char_dirty, tiles_changed, chars_changed, char_changes};
        kestrel_looks::ranking_memory r{names, snapshot, taken, version};
        kestrel_looks::track_ranking_names(h.ctx(), l, r);
    }
    void hud() {
        kestrel_looks::text_layer l{tiles, chars, tile_dirty, char_dirty, tiles_changed, chars_changed, char_changes};
        kestrel_looks::patch_hud_tiles(h.ctx(), l);
    }
    u16& tile(s32 x, s32 y) { return tiles[static_cast<std::size_t>(64 * y + x)]; }
    /// A ranking row at r for the rank, with a blank where a name goes.
    void ranking_row(s32 r, int rank) {
        if (rank >= 10) tile(3, r) = static_cast<u16>(0x84E0 + 6 * (rank / 10));
        tile(5, r) = static_cast<u16>(0x84E0 + 6 * (rank % 10));
        tile(25, r) = 0x84E0;
        tile(45, r) = 0x0020;
        tile(42, r + 1) = 0x8546 + 6 * 3;  // a letter left from before
    }
};

const built& fixture() {
    static const built b = build(compact());
    return b;
}

TEST(RankingNames, ANewEntryMovesTheNamesDownAndTakesTheLooksName) {
    ranking_screen s(fixture());
    s.h.state.looks_on = true;
    s.h.state.look_names[orvek_second] = "ORVQEM";
    set_player(s.h.ram_a, 0, orvek_second, 0);
    s.track();
    EXPECT_TRUE(s.taken);
    for (u32 i = 0; i < 18; ++i) s.names[i] = std::string(1, static_cast<char>('A' + i));
    // The game inserts a kind 11 entry (Orvek's kind in the fixture) at rank 3.
    std::vector<u8> table(s.h.ram_a.begin() + 0xF800, s.h.ram_a.begin() + 0xF800 + 180);
    std::copy(table.begin() + 20, table.begin() + 170, s.h.ram_a.begin() + 0xF800 + 30);
    s.put_entry(2, 985, 11, 77);
    s.track();
    EXPECT_EQ(s.names[2], "ORVQEM");
    for (u32 i = 3; i < 18; ++i) EXPECT_EQ(s.names[i], std::string(1, static_cast<char>('A' + i - 1))) << i;
    EXPECT_EQ(s.names[0], "A");
    EXPECT_EQ(s.version, 1u);

    // A named entry's value changes: the name stays and the version goes up; an unnamed one: nothing.
    s.names[5].clear();
    s.track();
    const u64 v = s.version;
    s.h.ram_a[0xF800 + 10 * 1 + 8] ^= 1;
    s.track();
    EXPECT_EQ(s.names[1], "B");
    EXPECT_EQ(s.version, v + 1);
    s.h.ram_a[0xF800 + 10 * 5 + 8] ^= 1;
    s.track();
    EXPECT_EQ(s.version, v + 1);

    // Looks off: a new entry of a preset record takes its fighter's name.
    ranking_screen t(fixture());
    t.h.state.preset_records = {orvek_second, 0};
    set_player(t.h.ram_a, 1, orvek_second, 0);
    t.track();
    t.put_entry(0, 2000, 11, 1);
    t.track();
    EXPECT_EQ(t.names[0], "ORVEK");
    // A work RAM too short for the table: nothing happens.
    ranking_screen u(fixture());
    u.h.ram_a.resize(0xF8B3);
    u.track();
    EXPECT_FALSE(u.taken);
}

TEST(RankingNames, NamesOnTheRankingScreen) {
    const struct {
        std::string name;
        s32 start;
    } cases[] = {
        {"ABCDEFGH", 45}, {"ABCDEFGHI", 43}, {"ABCDEFGHIJ", 41}, {"ABCDEFGHIJKLMNOP", 41}, {"A-B", 45},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ranking_screen s(fixture());
        s.track();
        s.names[0] = k.name;   // rank 1: kind 11
        s.names[1] = "LOST";   // rank 2: kind 3, not drawn
        s.ranking_row(10, 1);
        s.ranking_row(14, 2);
        s.ranking_row(61, 12);  // kind 3: nothing drawn, rows stop at 63
        s.track();
        if (k.start > 42) {
            EXPECT_EQ(s.tile(42, 11), 0x0020) << "old letters in columns 41..44 are blanked";
        }
        for (std::size_t n = 0; n < k.name.size(); ++n) {
            const s32 x = k.start + 2 * static_cast<s32>(n);
            if (x > 59) break;
            const char ch = k.name[n];
            for (s32 r = 0; r < 3; ++r) {
                const u16 left = ch >= 'A' && ch <= 'Z' ? static_cast<u16>(0x8546 + 6 * (ch - 'A') + 2 * r) : 0x0020;
                EXPECT_EQ(s.tile(x, 10 + r), left) << x;
                EXPECT_EQ(s.tile(x + 1, 10 + r), left == 0x0020 ? 0x0020 : left + 1) << x;
            }
        }
        EXPECT_EQ(s.tile(61, 10), 0);
        EXPECT_EQ(s.tile(45, 14), 0x0020);
        EXPECT_EQ(s.tile(46, 14), 0);
        // Nothing below row 63 of the text layer is touched.
        for (u32 i = 64 * 64; i < 0x8000; ++i) ASSERT_EQ(s.tiles[i], 0) << i;
    }
}

TEST(HudTiles, PresetsAndLooksOnTheSelectScreen) {
    const struct {
        const char* what;
        bool look;
        int preset;
        bool rows;
        bool rectangle;
    } cases[] = {
        {"preset 1", false, 1, false, false}, {"preset 2", false, 2, false, false},
        {"preset 3", false, 3, true, false},  {"preset 4", false, 4, true, true},
        {"preset 7", false, 7, true, true},   {"a look", true, 0, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ranking_screen s(fixture());
        set_player(s.h.ram_a, 0, 0, 0, 0x08);
        s.h.ram_a[0x749C] = 0;
        s.h.state.param_preset = k.preset;
        s.h.state.looks_on = k.look;
        s.h.state.look_assignment[0] = {k.look ? 1 : 0, 0};
        for (const auto& [x, y] : {std::pair{27, 7}, std::pair{58, 7}, std::pair{58, 29}}) s.tile(x, y) = 0x9800;
        s.tile(40, 40) = 0x1111;
        s.hud();
        EXPECT_EQ(s.tile(9, 31), k.rows ? 0x9E02 : 0) << "base + (9 - 4) mod 3";
        EXPECT_EQ(s.tile(19, 33), k.rows ? 0x9E28 + 0 : 0);
        EXPECT_EQ(s.tile(30, 20), k.rectangle ? 0x9800 : 0);
        EXPECT_EQ(s.tile(5, 40), k.look ? 0x0020 : 0);
        EXPECT_EQ(s.tile(40, 40), 0x1111);
        EXPECT_EQ(s.tile(41, 31), 0) << "player 1 does not take part";
    }
    // Player 1's rows; the block stays while the other player plays plainly on slot 0.
    ranking_screen s(fixture());
    set_player(s.h.ram_a, 0, 0, 0, 0x08);
    set_player(s.h.ram_a, 1, 0, 0, 0x08);
    s.h.ram_a[0x749C] = 0;
    s.h.ram_a[0x749C + 0x80] = 0;
    s.h.state.looks_on = true;
    s.h.state.look_assignment[1] = {1, 0};
    s.hud();
    EXPECT_EQ(s.tile(41, 31), 0x9FE5 - 15);
    EXPECT_EQ(s.tile(47, 32), 0x9FFD + 0);
    EXPECT_EQ(s.tile(5, 40), 0);
}

} // namespace
