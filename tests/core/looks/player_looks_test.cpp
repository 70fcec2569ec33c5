// The players' looks: Orvek's records taking the players' assignments, the
// build-up effect's bookkeeping, and the part entries of the players' models.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/looks/cast.h"
#include "core/looks/look_choice.h"
#include "core/looks/player_looks.h"
#include "core/looks/reference_models.h"
#include "core/looks/rom_tables.h"
#include "rom_tables_fixture.h"
#include "scoped_env.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::assigned_look;
using kestrel_looks::orvek_first;
using kestrel_looks::orvek_second;
using kestrel_looks::part_entry;

// The record constants are addresses used directly as offsets into the harness's ROM image, as
// rom32 and the comparisons against h.rom.begin() show.
constexpr u32 suv = 0xFD3987;
constexpr u32 talvin = 0xFD3B05;
constexpr u32 corin = 0xFD30BB;
// Status bit read from the byte at 0x7483 together with takes_part. The keep test shows that a
// player's look survives an apply when both bits are set and is rebuilt when either one is
// missing.
constexpr u8 has_chosen = 0x10;

/// A harness over the whole fixture with the looks on and nobody playing.
struct looks_bench {
    // Each bench gets a harness of its own over the shared tables. Both players start with record
    // 0 and status 0, so a test has to call set_player before anyone counts as playing.
    explicit looks_bench(const table_set& f) : h(f.b) {
        h.state.looks_on = true;
        h.state.code_patched = true;
        set_player(h.ram_a, 0, 0, 0, 0);
        set_player(h.ram_a, 1, 0, 0, 0);
        // This is the byte the keep test calls the choice byte; player 1's lies 0x1800 further on.
        // Zero is a multiple of 9, so a bench starts with a value that does not by itself force a
        // rebuild.
        h.ram_a[0x6B5] = 0;
        h.ram_a[0x6B5 + 0x1800] = 0;
    }
    kestrel_looks::context ctx() { return h.ctx(); }
    // Runs one apply and, when given a counter, adds one for each call of the rebuild callback.
    // With a null counter the callback is still passed and simply does nothing.
    void apply(int* rebuilds = nullptr) {
        kestrel_looks::context c = ctx();
        kestrel_looks::apply_looks(c, [rebuilds] {
            if (rebuilds) ++*rebuilds;
        });
    }
    void build(bool at_select) {
        kestrel_looks::context c = ctx();
        kestrel_looks::build_players(c, at_select);
    }
    void leans() {
        kestrel_looks::context c = ctx();
        kestrel_looks::set_leans(c);
    }
    u32 rom32(u32 a) const { return load_le32(h.rom.data() + a); }
    // Reads the word at the offset inside a record and follows it to the model's address. Tests
    // use that address as the key into build_models, look_models and lean_entries, while the raw
    // word is what model_polygon_count takes.
    u32 model_at(u32 record, u32 offset) const { return kestrel_looks::look_record_link(h.rom, rom32(record + offset)); }
    // Collects the links of a head record's table from offset 0x40 on, four bytes apart. An entry
    // can come out as 0, so callers that walk the whole list have to skip those.
    std::vector<u32> head_models(u32 head) const {
        std::vector<u32> out;
        for (u32 k = 0; k < head_models_count; ++k) out.push_back(kestrel_looks::look_record_link(h.rom, rom32(head + 0x40 + 4 * k)));
        return out;
    }
    static constexpr u32 head_models_count = looks_fixture::head_models;
    harness h;
};

// Built on first use and then shared by the tests here. It is handed out const and each harness
// changes its own ROM, so no test sees what another one wrote.
const table_set& player_fixture() {
    static const table_set f = build_tables();
    return f;
}

// Pins down which player feeds which record: player 0's assignment lands on Orvek's second record
// and player 1's on his first. Later tests lean on this when they expect player 0's look on
// orvek_second.
TEST(ApplyLooks, WithNobodyCarryingALookEachOrvekRecordTakesItsPlayersAssignment) {
    looks_bench t(player_fixture());
    t.h.state.look_assignment = {assigned_look{2, 41}, assigned_look{2, 977}};
    t.apply();
    EXPECT_TRUE(t.h.state.looks_applied);
    EXPECT_EQ(t.h.state.record_assignments.at(orvek_second), (assigned_look{2, 41}));
    EXPECT_EQ(t.h.state.record_assignments.at(orvek_first), (assigned_look{2, 977}));
    EXPECT_TRUE(t.h.state.look_names.contains(orvek_second));
    EXPECT_TRUE(t.h.state.look_names.contains(orvek_first));

    // Someone plays without a look record of his own: both records go back to the game's.
    t.h.ram_a[0x7483] = takes_part;
    // Both assignments are emptied along with the status change, so the second apply has no look
    // left to place and must undo the first one, names included.
    t.h.state.look_assignment = {assigned_look{}, assigned_look{}};
    t.apply();
    EXPECT_EQ(t.h.state.record_assignments.at(orvek_second), assigned_look{});
    EXPECT_TRUE(t.h.state.look_names.empty());
    kestrel_looks::context c = t.ctx();
    // The cast keeps each record's bytes as the game had them. Comparing them with the ROM proves
    // the record was really put back, not just dropped from the bookkeeping maps.
    const std::vector<u8>& own = kestrel_looks::cast(c).held.at(orvek_second);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), t.h.rom.begin() + orvek_second));
}

// Each case applies a look once, marks the ROM, changes at most one condition and applies again.
// The mark survives if the look was kept and is overwritten if it was rebuilt.
TEST(ApplyLooks, APlayersLookIsKeptOnlyWhileEverythingStaysTheSame) {
    struct keep_case {
        const char* what;
        u8 status;
        u8 choice;
        assigned_look now;
        bool kept;
    };
    // The first case changes the choice byte to 18, which is 2 * 9, and still keeps the look, so
    // the byte need not stay equal; 5 is no multiple of 9 and forces a rebuild.
    const keep_case cases[] = {
        {"all the same", takes_part | has_chosen, 18, {2, 41}, true},
        {"choice byte not a multiple of 9", takes_part | has_chosen, 5, {2, 41}, false},
        {"not chosen yet", takes_part, 0, {2, 41}, false},
        {"another seed", takes_part | has_chosen, 0, {2, 42}, false},
        {"not taking part", has_chosen, 0, {2, 41}, false},
    };
    for (const keep_case& k : cases) {
        SCOPED_TRACE(k.what);
        looks_bench t(player_fixture());
        t.h.state.look_assignment[0] = {2, 41};
        // The status bits and the player's record have to be in place before the first apply, so
        // that the second one finds a look that already belongs to this player.
        t.h.ram_a[0x7483] = takes_part | has_chosen;
        t.h.state.player_look_records[0] = orvek_second;
        t.apply();
        // Checked as a precondition: had the first apply not put the look on the record, the
        // comparison with the mark below would say nothing about keeping.
        ASSERT_EQ(t.h.state.record_assignments.at(orvek_second), (assigned_look{2, 41}));
        const std::string name = t.h.state.look_names.at(orvek_second);
        // A mark the look's rebuild would overwrite, and data of another record.
        t.h.rom[orvek_second] ^= 0x5A;
        const u8 marked = t.h.rom[orvek_second];
        t.h.state.look_names[qem] = "STRAY";
        t.h.ram_a[0x7483] = k.status;
        t.h.ram_a[0x6B5] = k.choice;
        t.h.state.look_assignment[0] = k.now;
        t.apply();
        EXPECT_EQ(t.h.rom[orvek_second] == marked, k.kept);
        EXPECT_FALSE(t.h.state.look_names.contains(qem));  // everything else is rebuilt
        if (k.kept) {
            EXPECT_EQ(t.h.state.look_names.at(orvek_second), name);
            EXPECT_EQ(t.h.state.record_assignments.at(orvek_second), (assigned_look{2, 41}));
        }
    }
}

// A first apply gives the opponents their looks, then a second one runs with three records marked
// as met. Corin's look must come through unchanged, Orvek's first record must move into the
// archive, and qem's name must be gone.
TEST(ApplyLooks, MetOpponentsAreKeptAndOrveksGoIntoTheArchive) {
    for (const bool at_select : {false, true}) {
        looks_bench t(player_fixture());
        // Frame 1000 lies past the boot frames, which end at 205 as the next test shows, so values
        // go straight into the ROM and can be compared there.
        t.h.frame_counter = 1000;
        t.h.state.opponent_looks = true;
        // Player 1's assignment goes to Orvek's first record, so that record carries a look when
        // it is listed as met and there is something to archive.
        t.h.state.look_assignment[1] = {2, 5};
        int rebuilds = 0;
        t.apply(&rebuilds);
        EXPECT_EQ(rebuilds, 1);
        EXPECT_TRUE(t.h.state.opponents_pending);
        kestrel_looks::context c = t.ctx();
        // Corin gets mode 2 with seed 300 by hand. His bytes and name are then copied, because the
        // second apply works on the same ROM and could otherwise not be compared with anything.
        kestrel_looks::set_record_look(c, corin, 2, 300);
        const std::vector<u8> corin_look(t.h.rom.begin() + corin, t.h.rom.begin() + corin + record_size);
        const std::string corin_name = t.h.state.look_names.at(corin);
        t.h.state.run_tracking = true;
        t.h.state.met_records = {corin, orvek_first, qem};
        t.h.state.applying_at_select = at_select;
        t.apply(&rebuilds);
        // The counter carries on from the first apply. At the select screen the callback is not
        // called again, so it stays at 1; elsewhere the second apply raises it to 2.
        EXPECT_EQ(rebuilds, at_select ? 1 : 2);
        EXPECT_EQ(t.h.state.look_names.at(corin), corin_name);
        // Past the boot, so nothing is held back; the slot byte follows the slot tables.
        for (u32 i = 0; i < record_size; ++i) {
            if (i == kestrel_looks::slot_byte) continue;
            EXPECT_EQ(t.h.rom[corin + i], corin_look[i]) << i;
        }
        // Three records were met but one is archived: Corin's look stays in place and qem's leaves
        // no entry. The entry keeps the name and the lean choice along with the look.
        ASSERT_EQ(t.h.state.opponent_archive.size(), 1u);
        const kestrel::saved_look& a = t.h.state.opponent_archive.at(orvek_first);
        EXPECT_FALSE(a.name.empty());
        EXPECT_TRUE(a.lean_choice.has_value());
        EXPECT_FALSE(t.h.state.look_names.contains(qem));
    }
}

// Frames 205 and 206 sit on either side of the boundary: at 205 values are still held back, at 206
// nothing is held.
TEST(ApplyLooks, HoldsValuesWhileBootingAndWritesNothingWithoutACatalogue) {
    for (const u64 frame : {u64{10}, u64{205}, u64{206}, u64{5000}}) {
        looks_bench t(player_fixture());
        t.h.state.looks_mix = true;
        t.h.frame_counter = frame;
        t.h.state.look_assignment = {assigned_look{2, 41}, assigned_look{2, 977}};
        t.apply();
        EXPECT_EQ(!t.h.state.held_values.empty(), frame <= 205) << frame;
    }
    // The image is cut at 0xFD2E00, below the lowest record used here, qem's at 0xFD2F45. An apply
    // then has no records to work on, yet it must still clear stale names and assignments without
    // writing a byte.
    harness h(cut(player_fixture().b.img.rom, 0xFD2E00));
    h.state.looks_on = true;
    h.state.look_names[qem] = "STRAY";
    h.state.record_assignments[qem] = {2, 1};
    kestrel_looks::context c = h.ctx();
    kestrel_looks::apply_looks(c, {});
    EXPECT_TRUE(h.writer.writes.empty());
    EXPECT_TRUE(h.state.look_names.empty());
    EXPECT_TRUE(h.state.record_assignments.empty());
    EXPECT_FALSE(h.state.looks_applied);
}

/// A bench with player 0's fighter on Orvek's second record, carrying a look.
struct playing_bench : looks_bench {
    // The order matters: apply runs while nobody plays, so the assignment lands on orvek_second as
    // in the first test, and only then is player 0 put on that record. The frame is set last,
    // which makes 1000 the base for the expected build frames.
    explicit playing_bench(const table_set& f) : looks_bench(f) {
        h.state.look_assignment[0] = {2, 41};
        apply();
        set_player(h.ram_a, 0, orvek_second, 0, takes_part);
        h.frame_counter = 1000;
    }
};

TEST(BuildPlayers, ListsTheLooksModelsWithOrdersAndPolygonCounts) {
    playing_bench t(player_fixture());
    t.build(false);
    const kestrel_looks::player_build& b = t.h.state.player_builds[0];
    EXPECT_EQ(b.record, orvek_second);
    // The build-up starts 8 frames after the frame in which the record was first seen: 1000 + 8.
    EXPECT_EQ(b.build_frame, 1008);
    // The listed offsets are the part pointers in the order the build-up takes them, so the model
    // behind 0x3E comes first and the one behind 0x22 eighth.
    const struct {
        u32 offset;
        s32 order;
    } parts[] = {{0x3E, 0}, {0x3A, 1}, {0x36, 2}, {0x32, 3}, {0x0E, 4}, {0x1A, 5}, {0x2A, 6}, {0x22, 7}, {0x16, 8}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.offset);
        const u32 w = t.rom32(orvek_second + p.offset);
        const u32 m = kestrel_looks::look_record_link(t.h.rom, w);
        kestrel_looks::context c = t.ctx();
        ASSERT_TRUE(b.build_models.contains(m));
        // The map is keyed by the followed link, but the polygons are counted from the unfollowed
        // word, so both forms are needed here.
        EXPECT_EQ(b.build_models.at(m).polygons, kestrel_looks::model_polygon_count(c, w));
        EXPECT_TRUE(t.h.state.look_models[0].contains(m));
        // A model met again later keeps its first order.
        if (p.offset != 0x16) {
            EXPECT_EQ(b.build_models.at(m).order, p.order);
        }
    }
    for (u32 m : t.head_models(t.rom32(orvek_second + kestrel_looks::head_pointer)))
        if (m != 0) {
            EXPECT_TRUE(b.build_models.contains(m));
        }
    // Equal sizes rule out extra models in one list, which the single lookups above would not
    // notice.
    EXPECT_EQ(b.build_models.size(), t.h.state.look_models[0].size());
}

TEST(BuildPlayers, WhenTheBuildUpStarts) {
    struct start_case {
        const char* what;
        const char* no_build;
        const char* delay;
        bool at_select;
        // The expected build_frame, counted from frame 1000: 1000 + 8 = 1008, a delay of 12 makes
        // it 1020, and -1 stands for no build-up.
        s64 start;
    };
    const start_case cases[] = {
        {"plain", nullptr, nullptr, false, 1008},
        {"with a delay", nullptr, "12", false, 1020},
        {"at the select screen", nullptr, nullptr, true, -1},
        {"switched off", "", nullptr, false, -1},
    };
    for (const start_case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both variables are set before the bench is made, so they already hold while it applies
        // the look and through the build.
        scoped_env no_build("QK_NO_BUILD", k.no_build);
        scoped_env delay("QK_BUILD_DELAY", k.delay);
        playing_bench t(player_fixture());
        t.build(k.at_select);
        EXPECT_EQ(t.h.state.player_builds[0].build_frame, k.start);
        EXPECT_FALSE(t.h.state.look_models[0].empty());
        // At the select screen the models are listed although the start is -1. When the build-up
        // is switched off the list is empty as well, while look_models is filled in every case.
        EXPECT_EQ(t.h.state.player_builds[0].build_models.empty(), k.start < 0 && !k.at_select);
    }
    // A record without a look lists its models but builds nothing.
    playing_bench t(player_fixture());
    set_player(t.h.ram_a, 0, qem, 0, takes_part);
    t.build(false);
    EXPECT_EQ(t.h.state.player_builds[0].build_frame, -1);
    EXPECT_FALSE(t.h.state.look_models[0].empty());
}

TEST(BuildPlayers, DepartedLooksLapsesAndOneBuildPerRecordInATrackedRun) {
    playing_bench t(player_fixture());
    t.build(false);
    // Copied because the next build replaces the player's list with the new record's models, and
    // the departed look has to be compared with the old one.
    const std::unordered_set<u32> models = t.h.state.look_models[0];
    t.h.state.look_outfit_shift[orvek_second] = 0.25f;
    t.h.frame_counter = 1050;
    set_player(t.h.ram_a, 0, qem, 0, takes_part);
    t.build(false);
    const kestrel_looks::departed_look& d = t.h.state.departed_looks[0];
    EXPECT_EQ(d.record, orvek_second);
    // The departed look lasts 12 frames past the change: 1050 + 12 = 1062. It takes the models,
    // outfit shift and theme along, since the player's own lists now describe the new record.
    EXPECT_EQ(d.last_frame, 1062u);
    EXPECT_EQ(d.models, models);
    EXPECT_EQ(d.outfit_shift, 0.25f);
    EXPECT_EQ(d.outfit_theme, t.h.state.look_outfit_theme.at(orvek_second));

    // The build-up lapses 100 frames after its start.
    set_player(t.h.ram_a, 0, orvek_second, 0, takes_part);
    t.build(false);
    EXPECT_EQ(t.h.state.player_builds[0].build_frame, 1058);
    t.h.frame_counter = 1158;
    t.build(false);
    // 1158 is exactly 1058 + 100 and still counts as running; 1159 is the first frame on which the
    // build has lapsed and its model list is emptied.
    EXPECT_EQ(t.h.state.player_builds[0].build_frame, 1058);
    t.h.frame_counter = 1159;
    t.build(false);
    EXPECT_EQ(t.h.state.player_builds[0].build_frame, -1);
    EXPECT_TRUE(t.h.state.player_builds[0].build_models.empty());

    // In a tracked run, a player whose bit 3 is clear sees each record's build once.
    t.h.state.run_tracking = true;
    set_player(t.h.ram_a, 1, 0, 0, takes_part);
    // Going through qem makes orvek_second a changed record in both rounds. The first return
    // starts a build and enters the record in built_records; the second finds it there and gets
    // -1.
    for (const int round : {0, 1}) {
        set_player(t.h.ram_a, 0, qem, 0, 0);
        t.build(false);
        set_player(t.h.ram_a, 0, orvek_second, 0, 0);
        t.build(false);
        EXPECT_EQ(t.h.state.player_builds[0].build_frame >= 0, round == 0) << round;
    }
    EXPECT_TRUE(t.h.state.built_records.contains(orvek_second));
    // Leaving the select screen forgets the records seen, without a departed look.
    t.h.state.departed_looks[0] = {};
    t.build(true);
    t.build(false);
    EXPECT_EQ(t.h.state.player_builds[0].record, orvek_second);
    EXPECT_EQ(t.h.state.departed_looks[0].record, 0u);
}

TEST(BuildPlayers, LogLines) {
    scoped_env log("QK_RANDLOG", "1");
    playing_bench t(player_fixture());
    // Read before the capture starts, because the expected BLOCK line contains the name.
    const std::string name = t.h.state.look_names.at(orvek_second);
    ::testing::internal::CaptureStderr();
    t.build(false);
    const std::string out = ::testing::internal::GetCapturedStderr();
    const std::string block = "BLOCK pl0 fd4f99 " + name + " frame 1000\n";
    const std::string build =
        "BUILD pl0 fd4f99 frame 1000: " + std::to_string(t.h.state.player_builds[0].build_models.size()) + " models\n";
    // Compared as a whole, so the order counts too: the BLOCK line for the changed record comes
    // before the BUILD line. A record without a look prints \"-\" for its name and no BUILD line.
    EXPECT_EQ(out, block + build);
    set_player(t.h.ram_a, 0, qem, 0, takes_part);
    ::testing::internal::CaptureStderr();
    t.build(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "BLOCK pl0 fd2f45 - frame 1000\n");
}

/// Player 0 on Orvek's second record with a look whose head is `head_of`'s.
struct lean_bench : looks_bench {
    // The name alone marks the record as carrying a look here; no apply runs, so the rest of the
    // record stays the game's and the head is the one thing a test swaps.
    explicit lean_bench(const table_set& f) : looks_bench(f) {
        h.state.look_names[orvek_second] = "TEST";
        set_player(h.ram_a, 0, orvek_second, 0, takes_part);
        // A move id no record has a lean for.
        h.ram_a[0x6C8] = 0xFE;
        h.ram_a[0x6C9] = 0xFF;
    }
    // Copies another record's head pointer into Orvek's second record, so that record keeps its
    // body but shows a foreign head.
    void head_of(u32 record) { h.writer.write(orvek_second + kestrel_looks::head_pointer, le(rom32(record + kestrel_looks::head_pointer))); }
    static std::array<u8, 4> le(u32 v) {
        std::array<u8, 4> b;
        store_le32(b.data(), v);
        return b;
    }
    u32 head() const { return rom32(orvek_second + kestrel_looks::head_pointer); }
};

// The first call sets the lean straight to its target of -8. After the head changes, each call
// covers 35% of the remaining way: from -8 towards -10 gives -8.7, and then -8.7 - 1.3 * 0.35 =
// -9.155.
TEST(SetLeans, AForeignHeadIsTiltedAndFollowsItsTarget) {
    lean_bench t(player_fixture());
    t.head_of(suv);
    t.leans();
    EXPECT_FLOAT_EQ(t.h.state.lean_delta[0], -8.0f);
    const std::vector<u32> models = t.head_models(t.head());
    ASSERT_FALSE(t.h.state.lean_entries.empty());
    const part_entry& e = t.h.state.lean_entries.at(models[0]);
    // lean_delta is in degrees and the factor is pi / 180, so the entry holds the cosine and sine
    // of the angle in radians.
    EXPECT_FLOAT_EQ(e.cos, std::cos(-8.0f * 0.017453292f));
    EXPECT_FLOAT_EQ(e.sin, std::sin(-8.0f * 0.017453292f));
    EXPECT_EQ(e.hue, -1.0f);
    EXPECT_EQ(e.neck_slot, 0);
    EXPECT_EQ(e.fit, 0);
    EXPECT_EQ(e.side, -1);
    EXPECT_EQ(t.h.state.torso_model[0], t.model_at(orvek_second, 0x12));
    t.head_of(talvin);
    t.leans();
    EXPECT_FLOAT_EQ(t.h.state.lean_delta[0], -8.0f + (-10.0f + 8.0f) * 0.35f);
    t.leans();
    const f32 d1 = -8.0f + (-10.0f + 8.0f) * 0.35f;
    EXPECT_FLOAT_EQ(t.h.state.lean_delta[0], d1 + (-10.0f - d1) * 0.35f);

    // A head with Orvek's own lean and no lean choice: no entries.
    lean_bench u(player_fixture());
    u.head_of(qem);
    u.leans();
    EXPECT_TRUE(u.h.state.lean_entries.empty());
    // With a lean choice the head still gets untilted entries.
    u.h.state.look_lean_choice[orvek_second] = 0.4f;
    u.leans();
    const part_entry& g = u.h.state.lean_entries.at(u.head_models(u.head())[0]);
    EXPECT_EQ(g.cos, 1.0f);
    EXPECT_EQ(g.sin, 0.0f);
    EXPECT_EQ(g.hue, 0.4f);
}

// Each call of leans() stands for one frame. The old head's tilted entries stay for calls 0 to 3
// after the record changes and are gone from call 4 on, when the new record's neutral ones are in
// place.
TEST(SetLeans, ANewRecordKeepsThePreviousEntriesForFourFrames) {
    lean_bench t(player_fixture());
    t.head_of(suv);
    t.leans();
    const u32 tilted = t.head_models(t.head())[0];
    set_player(t.h.ram_a, 0, corin, 0, takes_part);
    for (int frame = 0; frame < 6; ++frame) {
        t.leans();
        const auto it = t.h.state.lean_entries.find(tilted);
        ASSERT_EQ(it != t.h.state.lean_entries.end(), frame < 4) << frame;
        if (frame < 4) {
            EXPECT_NE(it->second.sin, 0.0f);
        }
    }
    // Corin carries no look: neutral entries for his own head.
    const part_entry& n = t.h.state.lean_entries.at(t.head_models(t.rom32(corin + kestrel_looks::head_pointer))[0]);
    EXPECT_EQ(n, (part_entry{1.0f, 0.0f, -1.0f, -1.0f, 1.0f, -1, 0, -1}));
}

// The entries are keyed by model, so two players on one record collide. Player 0's goes into
// lean_entries and player 1's into lean_entries_shared, told apart by neck_slot.
TEST(SetLeans, AModelBothPlayersUseHasASharedEntry) {
    lean_bench t(player_fixture());
    t.head_of(suv);
    set_player(t.h.ram_a, 1, orvek_second, 0, takes_part);
    t.h.ram_a[0x6C8 + 0x1800] = 0xFE;
    t.h.ram_a[0x6C9 + 0x1800] = 0xFF;
    t.leans();
    const u32 m = t.head_models(t.head())[0];
    EXPECT_EQ(t.h.state.lean_entries.at(m).neck_slot, 0);
    EXPECT_EQ(t.h.state.lean_entries_shared.at(m).neck_slot, 1);
}

TEST(SetLeans, TintRowsForALookWithoutAHeadRecord) {
    struct tint_case {
        std::optional<f32> choice;
        std::array<f32, 3> row;
    };
    // The finite choices from 0 to 0.999 fall into six equal steps: 0.17, 0.34, 0.5 and 0.67 lie
    // on or just past a sixth, and each gives another row. No choice, minus infinity and NaN give
    // the first row, values far too large the last.
    const tint_case cases[] = {
        {std::nullopt, {0.0f, 0.0f, 1.0f}}, {0.0f, {0.0f, 0.0f, 1.0f}},    {0.17f, {0.13f, 0.55f, 1.0f}},
        {0.34f, {0.08f, 0.6f, 0.85f}},      {0.5f, {0.04f, 0.65f, 0.9f}},  {0.67f, {0.6f, 0.35f, 1.0f}},
        {0.999f, {0.6f, 0.08f, 0.6f}},
        // Choices no look draws (a crafted state's): never an index past the rows.
        {std::numeric_limits<f32>::infinity(), {0.6f, 0.08f, 0.6f}}, {1e12f, {0.6f, 0.08f, 0.6f}},
        {-std::numeric_limits<f32>::infinity(), {0.0f, 0.0f, 1.0f}},
        {std::numeric_limits<f32>::quiet_NaN(), {0.0f, 0.0f, 1.0f}},
    };
    for (const tint_case& k : cases) {
        lean_bench t(player_fixture());
        t.h.writer.write(orvek_second + kestrel_looks::head_pointer, lean_bench::le(0));
        if (k.choice) t.h.state.look_lean_choice[orvek_second] = *k.choice;
        t.leans();
        // With the head pointer at 0 there is no table to walk, so the single entry belongs to the
        // model at offset 0x16. It is untilted and carries the tint row.
        ASSERT_EQ(t.h.state.lean_entries.size(), 1u);
        const part_entry& e = t.h.state.lean_entries.at(t.model_at(orvek_second, 0x16));
        EXPECT_EQ(e, (part_entry{1.0f, 0.0f, k.row[0], k.row[1], k.row[2], 0, 0, -1})) << k.choice.value_or(-1);
    }
}

TEST(SetLeans, ANaNBodyLeanGivesATargetOfNone) {
    scoped_env by_move("QK_LEAN_BY_MOVE", "1");
    lean_bench t(player_fixture());
    t.h.state.looks_mix = true;
    t.head_of(suv);
    t.h.state.lean_record[0] = orvek_second;
    t.h.state.body_lean[0] = std::numeric_limits<f32>::quiet_NaN();
    t.leans();
    // A NaN would fail this exact comparison. It must not get into lean_delta, because each later
    // call builds on the previous value and would carry it along.
    EXPECT_EQ(t.h.state.lean_delta[0], 0.0f);
    EXPECT_TRUE(t.h.state.lean_entries.empty());
    // The same head with a number for a body lean: the difference.
    t.h.state.body_lean[0] = 2.0f;
    t.leans();
    // The target is now -8 - 2 = -10 and the lean starts from 0, so one call covers 35% of the way
    // and gives -3.5.
    EXPECT_FLOAT_EQ(t.h.state.lean_delta[0], (-8.0f - 2.0f) * 0.35f);
}

TEST(SetLeans, TheSelectScreenShowsTheLookUnderEachCursor) {
    lean_bench t(player_fixture());
    t.h.state.select_seen = true;
    t.h.state.look_assignment[0] = {2, 41};
    t.h.state.player_look_records[0] = orvek_second;
    t.h.ram_a[0x7483] = takes_part | has_chosen;
    t.h.state.look_lean_choice[orvek_second] = 0.3f;
    // Player 0's cursor 0 shows character 0x16: Orvek's second record in the game's order.
    t.h.ram_a[0x749C] = 0;
    t.h.ram_a[0x749C + 0x80] = 9;  // off the row: nothing
    t.leans();
    // Asserted first, since the loop below would pass on an empty map. Side 0 names player 0's
    // cursor, where entries outside the select screen have -1.
    ASSERT_FALSE(t.h.state.lean_entries.empty());
    for (const auto& [m, e] : t.h.state.lean_entries) {
        EXPECT_EQ(e.side, 0);
        EXPECT_EQ(e.hue, 0.3f);
    }
    EXPECT_TRUE(t.h.state.lean_entries_shared.empty());
    t.h.state.looks_on = false;
    t.leans();
    EXPECT_TRUE(t.h.state.lean_entries.empty());
}

} // namespace
