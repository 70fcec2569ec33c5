// The looks' end-of-frame step on the fixture: a script writes work RAM and
// tile RAM between frames, as the game would, and checks what the step does
// with the players' looks, Orvek's records and the opponents met.

#include <gtest/gtest.h>

#include "core/looks/look_choice.h"
#include "core/looks/looks_driver.h"
#include "core/looks/player_looks.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::assigned_look;
using kestrel_looks::orvek_first;
using kestrel_looks::orvek_second;

// Offset in work RAM of player 0's character byte; player 1's lies 0x1800 further on, at 0x1EB5.
constexpr u32 choice = 0x6B5;

// The tables are built once for all the tests. The harness copies both images into vectors of its
// own, so a test may spoil its ROM without touching the next test's.
const table_set& driver_fixture() {
    static const table_set f = build_tables();
    return f;
}

/// The fixture's board memories with the looks on, and a frame runner.
struct script {
    harness h{driver_fixture().b};
    std::vector<u16> tiles = std::vector<u16>(0x8000, 0);
    int hud_calls = 0;

    // Work RAM starts filled with 0xFF, and a status byte of 0xFF has the bits for taking part and
    // for a choice made. Both players are therefore set to zeros first, so that only those a test
    // sets up count.
    script() {
        h.state.looks_on = true;
        h.state.code_patched = true;
        for (int p = 0; p < 2; ++p) set_player(h.ram_a, p, 0, 0, 0);
    }
    // Writes the marker that select_screen_shown looks for: two neighbouring words and a third 64
    // words on, in the row below. Hiding clears the same three words and leaves the rest of tile
    // RAM alone.
    void select_screen(bool shown) {
        tiles[0x120] = shown ? 0xB080 : 0;
        tiles[0x121] = shown ? 0xB081 : 0;
        tiles[0x120 + 64] = shown ? 0xB087 : 0;
    }
    // Sets a player's status, character and record pointer together. Arguments left out write 0,
    // so a call with a status alone also clears the character and the record set before.
    void player(int p, u8 status, u8 character = 0, u32 record = 0) {
        h.ram_a[0x7483 + 0x80 * static_cast<u32>(p)] = status;
        h.ram_a[choice + 0x1800 * static_cast<u32>(p)] = character;
        ram32(h.ram_a, 0x6B0 + 0x1800 * static_cast<u32>(p), record);
    }
    // Reads the byte back from work RAM, where the step may have changed what player() wrote.
    u8 character(int p) const { return h.ram_a[choice + 0x1800 * static_cast<u32>(p)]; }
    // Runs one end-of-frame step with the marker as it stands in tile RAM. The counter moves on
    // only after the step, so the first frame sees exactly the number a test has set.
    void frame() {
        kestrel_looks::context c = h.ctx();
        kestrel_looks::looks_frame(c, kestrel_looks::select_screen_shown(tiles), {[this] { ++hud_calls; }, {}});
        ++h.frame_counter;
    }
};

TEST(LooksDriver, TheSelectScreenAssignsTheLooksOnItsFirstFrameEachTime) {
    script s;
    s.h.state.look_assignment = {assigned_look{3, 1}, assigned_look{}};
    s.player(0, takes_part);
    s.h.frame_counter = 100;
    s.select_screen(true);
    s.frame();
    EXPECT_EQ(s.h.state.select_frame, 100);
    EXPECT_TRUE(s.h.state.select_seen);
    EXPECT_EQ(s.h.state.record_assignments.at(orvek_second), (assigned_look{3, 1}));
    // Still up: not assigned again (a changed assignment waits for the next visit).
    s.h.state.look_assignment[0] = assigned_look{3, 2};
    s.h.state.record_assignments.erase(orvek_first);
    for (int i = 0; i < 3; ++i) s.frame();
    EXPECT_EQ(s.h.state.select_frame, 100);
    // One call for the first frame and three from the loop: the callback runs on each frame, not
    // just on the one that assigns.
    EXPECT_EQ(s.hud_calls, 4);
    s.select_screen(false);
    s.frame();
    // -1 stands for no visit under way.
    EXPECT_EQ(s.h.state.select_frame, -1);
    EXPECT_FALSE(s.h.state.select_seen);
    s.select_screen(true);
    s.frame();
    // Frames 100 to 103 show the screen and 104 hides it, so the second visit starts at 105.
    EXPECT_EQ(s.h.state.select_frame, 105) << "coming back assigns them again";
    EXPECT_EQ(s.h.state.record_assignments.at(orvek_second), (assigned_look{3, 2}));
}

TEST(LooksDriver, OrveksRecordsFollowThePlayersWhoCarryLooks) {
    struct case_ {
        const char* what;
        bool late_joiner;
    };
    for (const case_ k : {case_{"both at once", false}, case_{"player 2 joins later", true}}) {
        script s;
        s.h.state.look_assignment = {assigned_look{3, 1}, assigned_look{3, 2}};
        s.select_screen(true);
        s.player(0, takes_part | chosen, 0);
        s.player(1, k.late_joiner ? 0 : takes_part | chosen, 9);
        s.frame();
        if (k.late_joiner) {
            // Player 1 joins with character 0, which player 0 already has, and must end up with 9.
            // In the other row the byte is 9 from the start and must stay so.
            s.player(1, takes_part | chosen, 0);
            s.frame();
        }
        EXPECT_EQ(s.h.state.player_look_records[0], orvek_second) << k.what;
        EXPECT_EQ(s.h.state.player_look_records[1], orvek_first) << k.what;
        EXPECT_EQ(s.h.state.record_assignments.at(orvek_second), (assigned_look{3, 1})) << k.what;
        EXPECT_EQ(s.h.state.record_assignments.at(orvek_first), (assigned_look{3, 2})) << k.what;
        EXPECT_EQ(s.character(0), 0) << k.what;
        EXPECT_EQ(s.character(1), 9) << k.what << ": the costume of the record with the look";
    }
}

TEST(LooksDriver, APlayerWithoutALookIsMovedOffTheOthersCostume) {
    struct case_ {
        u8 picked, want;
    };
    // Player 0's look holds the record of costume 0. Picking 0 as well moves player 1 to 9, while
    // 9 itself and the unrelated character 3 are left as picked.
    for (const case_ k : {case_{0, 9}, case_{9, 9}, case_{3, 3}}) {
        script s;
        s.h.state.look_assignment = {assigned_look{3, 1}, assigned_look{}};
        s.select_screen(true);
        s.player(0, takes_part | chosen, 0);
        s.player(1, takes_part | chosen, k.picked);
        s.frame();
        EXPECT_EQ(s.h.state.player_look_records[0], orvek_second);
        EXPECT_EQ(s.character(1), k.want) << int{k.picked};
    }
}

TEST(LooksDriver, AnOrvekRecordWhoseOwnerLeftIsGivenBack) {
    for (const bool opponents : {false, true}) {
        script s;
        s.h.state.opponent_looks = opponents;
        s.h.state.look_assignment = {assigned_look{3, 1}, assigned_look{}};
        s.select_screen(true);
        s.player(0, takes_part | chosen, 0);
        s.frame();
        ASSERT_EQ(s.h.state.record_assignments.at(orvek_second), (assigned_look{3, 1}));
        // Play goes on without the look: player 1 plays another fighter, player 0 left.
        s.select_screen(false);
        s.player(0, 0);
        s.player(1, takes_part | chosen, 3, 0xFD2F45);
        // Clears by hand the records noted for the players in the first frame, so that neither
        // player holds orvek_second when the next step runs.
        s.h.state.player_look_records = {};
        s.frame();
        const auto it = s.h.state.record_assignments.find(orvek_second);
        // A missing entry counts as mode 0, so the step may either erase the assignment or store
        // an empty one.
        const s32 mode = it == s.h.state.record_assignments.end() ? 0 : it->second.mode;
        if (opponents) {
            EXPECT_TRUE(s.h.state.look_names.contains(orvek_second)) << "a random named look";
        } else {
            EXPECT_EQ(mode, 0) << "Orvek's own again";
            EXPECT_FALSE(s.h.state.preset_names.contains(orvek_second));
        }
    }
}

TEST(LooksDriver, OpponentsMetKeepTheirLooksUntilPlayHasStoppedFor121Frames) {
    script s;
    s.h.state.opponent_looks = true;
    s.player(0, takes_part | chosen, 3, 0xFD2F45);
    // The opponent is the side that does not take part: its status is 0, yet its record pointer is
    // set. That pointer is what puts 0xFD3987 among the records met.
    s.player(1, 0, 0, 0xFD3987);
    s.frame();
    EXPECT_TRUE(s.h.state.run_tracking);
    EXPECT_TRUE(s.h.state.met_records.contains(0xFD3987));
    EXPECT_TRUE(kestrel_looks::record_in_use(s.h.ctx(), 0xFD3987));
    s.player(0, 0, 3, 0xFD2F45);
    // Both statuses are now 0. The limit is checked from both sides: after 120 such frames the run
    // still counts, and one more ends it and empties the records met.
    for (int i = 0; i < 120; ++i) s.frame();
    EXPECT_TRUE(s.h.state.run_tracking) << "120 idle frames";
    EXPECT_TRUE(s.h.state.met_records.contains(0xFD3987));
    s.frame();
    EXPECT_FALSE(s.h.state.run_tracking) << "the 121st";
    EXPECT_TRUE(s.h.state.met_records.empty());
    EXPECT_FALSE(kestrel_looks::record_in_use(s.h.ctx(), 0xFD3987));
}

TEST(LooksDriver, TheSelectScreensMarker) {
    struct case_ {
        const char* what;
        u32 at;
        u16 a, b, below;
        bool shown;
    };
    const case_ cases[] = {
        {"marker", 0x100, 0xB080, 0xB081, 0xB087, true},
        {"no row below", 0x100, 0xB080, 0xB081, 0, false},
        {"wrong second", 0x100, 0xB080, 0xB082, 0xB087, false},
        {"last scanned word", 0x3DFE, 0xB080, 0xB081, 0xB087, true},
        {"past the scan", 0x3E00, 0xB080, 0xB081, 0xB087, false},
    };
    for (const case_& k : cases) {
        std::vector<u16> t(0x8000, 0);
        t[k.at] = k.a;
        t[k.at + 1] = k.b;
        t[k.at + 64] = k.below;
        EXPECT_EQ(kestrel_looks::select_screen_shown(t), k.shown) << k.what;
    }
    // Two words hold the pair but not the word 64 further on, so the answer has to be false
    // without a read past the end.
    EXPECT_FALSE(kestrel_looks::select_screen_shown(std::vector<u16>{0xB080, 0xB081})) << "short tile RAM";
}

TEST(LooksDriver, TheOwnerOfADrawnModel) {
    kestrel_looks::looks_state s;
    // Model 0x200 is in both players' sets, so position and last owner must decide it. 0x100 and
    // 0x300 each belong to one player only.
    s.look_models[0] = {0x100, 0x200};
    s.look_models[1] = {0x200, 0x300};
    s.drawing_records[0] = {true, {0, 0, 0}};
    s.drawing_records[1] = {true, {10, 0, 0}};
    struct case_ {
        const char* what;
        u32 model;
        std::array<f32, 3> at;
        s32 last_before;
        bool valid1;
        int want;
        s32 last_after;
    };
    // The players stand at x = 0 and x = 10. With last owner 0, a model at x = 6 is 6 and 4 away;
    // 6 is less than twice 4, so player 0 keeps it. At x = 7 it is 7 and 3 away; 7 is more than
    // twice 3, so player 1 gets it. A choice between both leaves last_owner as it was; only a
    // model of one player, or of neither, changes it.
    const case_ cases[] = {
        {"player 0's only", 0x100, {9, 0, 0}, -1, true, 0, 0},
        {"player 1's only", 0x300, {0, 0, 0}, 0, true, 1, 1},
        {"neither resets the last owner", 0x999, {0, 0, 0}, 1, true, -1, -1},
        {"both, nearer player 1, no last owner", 0x200, {8, 0, 0}, -1, true, 1, -1},
        {"both, last owner 0, player 1 not twice as near", 0x200, {6, 0, 0}, 0, true, 0, 0},
        {"both, last owner 0, player 1 more than twice as near", 0x200, {7, 0, 0}, 0, true, 1, 0},
        {"both, a drawing record not valid: player 0", 0x200, {9, 0, 0}, 1, false, 0, 1},
    };
    for (const case_& k : cases) {
        // The state is shared by all rows and record_owner writes last_owner, so both inputs are
        // set again for each row.
        s.last_owner = k.last_before;
        s.drawing_records[1].valid = k.valid1;
        EXPECT_EQ(kestrel_looks::record_owner(s, k.model, k.at), k.want) << k.what;
        EXPECT_EQ(s.last_owner, k.last_after) << k.what;
    }

    // Build-up timing: 6 x order, 2 x order + 70, the count or 1.
    s.last_owner = -1;
    // The last row of the table left this record not valid.
    s.drawing_records[1].valid = true;
    s.player_builds[0].build_frame = 40;
    // Order 3 and a polygon count of 0. At frame 55, with the build begun at 40, this gives 55 -
    // 40 = 15 frames, 6 x 3 = 18, 2 x 3 + 70 = 76, and 1 polygon in place of the 0.
    s.player_builds[0].build_models[0x100] = {3, 0};
    kestrel_looks::build_progress b;
    ASSERT_TRUE(kestrel_looks::build_timing(s, 55, 0x100, {0, 0, 0}, b));
    EXPECT_EQ(b.frames, 15);
    EXPECT_EQ(b.first, 18);
    EXPECT_EQ(b.second, 76);
    EXPECT_EQ(b.polygons, 1);
    EXPECT_FALSE(kestrel_looks::build_timing(s, 55, 0x300, {10, 0, 0}, b)) << "player 1 builds nothing";
    // A build frame of -1 means that no build-up runs, even though the model is still listed.
    s.player_builds[0].build_frame = -1;
    EXPECT_FALSE(kestrel_looks::build_timing(s, 55, 0x100, {0, 0, 0}, b));
}

TEST(LooksDriver, WhatTheObjectBuilderIsToldOfAPlayersRecord) {
    constexpr u32 vexel = 0xFD369B;
    // The reference bits: a player on the boss's own record, not one the looks wrote.
    struct case_ {
        const char* what;
        u32 first, second;
        bool named;
        bool spoiled;  // the record's +54 no longer the game's
        std::size_t ram;
        // Bit 0 stands for player 0 and bit 1 for player 1, so both together give 3.
        u8 want;
    };
    const case_ cases[] = {
        {"player 0 on the boss", vexel, orvek_first, false, false, 0x10000, 1},
        {"both", vexel, vexel, false, false, 0x10000, 3},
        {"player 1 only", 0, vexel, false, false, 0x10000, 2},
        {"a record the looks wrote", vexel, vexel, true, false, 0x10000, 0},
        {"identifying words changed", vexel, vexel, false, true, 0x10000, 0},
        {"work RAM too small for player 1's record", vexel, vexel, false, false, 0x1EFF, 0},
        {"a record past the image", 0xFDFFF0, 0, false, false, 0x10000, 0},
    };
    for (const case_& k : cases) {
        script t;
        t.player(0, takes_part, 0, k.first);
        t.player(1, takes_part, 0, k.second);
        if (k.named) t.h.state.look_names[vexel] = "NAMED";
        // Flipping all bits of one byte makes the word differ from the game's whatever it held.
        if (k.spoiled) t.h.rom[vexel + 54] ^= 0xFF;
        // The cut comes after the player() calls, which write up to 0x7503 and would run past a
        // vector of 0x1EFF bytes. Both record pointers, at 0x6B0 and 0x1EB0, still lie inside the
        // shorter memory, yet neither player may get a bit.
        t.h.ram_a.resize(k.ram);
        EXPECT_EQ(kestrel_looks::reference_bits(t.h.ctx()), k.want) << k.what;
    }

    // A drawn model: its owner's outfit, build-up and silver look; a departed look's outfit for its frames.
    script t;
    kestrel_looks::looks_state& s = t.h.state;
    s.look_models[0] = {0x100};
    s.player_builds[0].record = orvek_first;
    s.look_outfit_shift[orvek_first] = 0.25f;
    s.look_outfit_theme[orvek_first] = 5;
    s.player_builds[0].build_frame = 10;
    s.player_builds[0].build_models[0x100] = {1, 12};
    s.reference_models = {0x300};
    // In order: the record, the last frame it is drawn, its models, outfit shift, theme and
    // generation. Frame 20 still finds it and frame 21 does not.
    s.departed_looks[1] = {orvek_second, 20, {0x200}, 0.5f, 6, 4};
    s.look_generations[orvek_first] = 3;
    // The list's start works out each player's record, outfit and generation.
    kestrel_looks::context list_start = t.h.ctx();
    // Has to run before describe_model, which takes the owner's record, outfit and generation from
    // what is worked out here.
    kestrel_looks::drawing_facts(list_start);
    EXPECT_EQ(s.drawing_looks[1].record, 0u);
    // A negative shift means no outfit; player 1 has no build record to take one from.
    EXPECT_LT(s.drawing_looks[1].outfit_shift, 0.0f);
    // Set by hand only after drawing_facts, because that call works these flags out anew and would
    // overwrite them.
    s.plays_reference_look = {true, false};
    kestrel_looks::drawn_model d;
    kestrel_looks::describe_model(s, 15, 0x100, {0, 0, 0}, d);
    EXPECT_EQ(d.owner, 0);
    EXPECT_FLOAT_EQ(d.outfit_shift, 0.25f);
    EXPECT_EQ(d.outfit_theme, 5);
    EXPECT_TRUE(d.building);
    EXPECT_EQ(d.progress.frames, 5);
    EXPECT_EQ(d.progress.polygons, 12);
    EXPECT_TRUE(d.silver);
    EXPECT_FALSE(d.reference);
    EXPECT_EQ(d.look_record, orvek_first);
    EXPECT_EQ(d.look_generation, 3u);
    kestrel_looks::describe_model(s, 20, 0x200, {0, 0, 0}, d);
    // No player's set holds 0x200, so it has no owner and the departed look alone supplies its
    // outfit, record and generation.
    EXPECT_EQ(d.owner, -1);
    EXPECT_FLOAT_EQ(d.outfit_shift, 0.5f);
    EXPECT_EQ(d.outfit_theme, 6);
    EXPECT_EQ(d.look_record, orvek_second);
    EXPECT_EQ(d.look_generation, 4u);
    kestrel_looks::describe_model(s, 21, 0x200, {0, 0, 0}, d);
    EXPECT_LT(d.outfit_shift, 0.0f) << "the departed look is drawn for its frames only";
    kestrel_looks::describe_model(s, 21, 0x300, {0, 0, 0}, d);
    EXPECT_TRUE(d.reference);
    // The same d is filled again for each model, so these also show that the silver and building
    // flags set for 0x100 do not linger.
    EXPECT_FALSE(d.silver);
    EXPECT_FALSE(d.building);

    // Made from the reference fighter: a preset 7 look, only with the looks on.
    t.player(0, takes_part, 0, orvek_first);
    s.record_assignments[orvek_first] = {kestrel_looks::mode_preset, 7};
    // Player 1's record has no preset 7 assignment, so only player 0's flag may be set.
    s.player_builds[1].record = orvek_second;
    kestrel_looks::context c = t.h.ctx();
    kestrel_looks::drawing_facts(c);
    EXPECT_EQ(s.plays_reference_look, (std::array<bool, 2>{true, false}));
    // The assignment stays in place; switching the looks off is enough to clear both flags.
    s.looks_on = false;
    kestrel_looks::drawing_facts(c);
    EXPECT_EQ(s.plays_reference_look, (std::array<bool, 2>{false, false}));

    // A record's new look or new extras start the drawing's per-look data again.
    const u32 before = s.look_generations[orvek_first];
    // Taking a look away counts as a new look too. The generation must rise by exactly one here,
    // and by one more when only the extras are rolled again.
    kestrel_looks::set_record_look(c, orvek_first, kestrel_looks::mode_none, 0);
    EXPECT_EQ(s.look_generations[orvek_first], before + 1);
    kestrel_looks::reroll_look_extras(c, orvek_first);
    EXPECT_EQ(s.look_generations[orvek_first], before + 2);
}

} // namespace
