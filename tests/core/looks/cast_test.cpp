// The catalogue of the game's fighters, built from the fixture's records.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "core/looks/cast.h"
#include "looks_fixture.h"
#include "scoped_env.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::cast_table;

/// The catalogue of a fixture built with the options, on plain vectors.
struct catalogue {
    explicit catalogue(const options& o = compact()) : b(build(o)), h(b) {}
    // The context ends with this call while the table is used afterwards, so the reference must be
    // to something the context does not own. Later calls return the catalogue built by the first.
    cast_table& table() {
        kestrel_looks::context c = h.ctx();
        return kestrel_looks::cast(c);
    }
    // Declared before the harness because members are initialised in this order and the harness is
    // made from it. Swapping the two would make the harness from an unbuilt fixture.
    built b;
    harness h;
};

// Keeps the order of the name table, which the tests rely on when they compare whole lists.
std::vector<u32> named_records_except(std::initializer_list<u32> left_out) {
    std::vector<u32> r;
    for (const auto& row : kestrel_looks::ziraved_record_names)
        if (std::find(left_out.begin(), left_out.end(), row.record) == left_out.end()) r.push_back(row.record);
    return r;
}

TEST(Cast, OrveksRecordsComeFirstThenTheListThenTheBosses) {
    catalogue f;
    const cast_table& t = f.table();
    ASSERT_TRUE(t.built);
    // Orvek's second before his first; the list names both again and every
    // boss: each record is taken once.
    std::vector<u32> expected{0xFD4F99, 0xFD3F6F};
    for (u32 r : named_records_except({0xFD4F99, 0xFD3F6F})) expected.push_back(r);
    EXPECT_EQ(t.records, expected);
    EXPECT_EQ(t.by_ziraved.at("ORVEK"), (std::vector<u32>{0xFD4F99, 0xFD3F6F}));
    EXPECT_EQ(t.by_ziraved.at("QEM"), (std::vector<u32>{0xFD2F45, 0xFD46CD}));
    EXPECT_EQ(t.by_ziraved.size(), fighters.size());
    EXPECT_FALSE(t.by_ziraved.contains("???"));

    std::vector<u32> headed;
    // Filtering the expected list keeps its order, so this checks the order of the records with
    // heads as well as their number.
    for (u32 r : expected)
        if (f.b.heads.contains(r)) headed.push_back(r);
    EXPECT_EQ(t.with_head, headed) << "every record but the bosses'";

    // One table per fighter, in the order their first records came.
    std::vector<u32> tables{f.b.moves_tables[static_cast<std::size_t>(fighter_index("ORVEK"))]};
    for (std::size_t i = 0; i < fighters.size(); ++i)
        if (fighters[i] != std::string("ORVEK")) tables.push_back(f.b.moves_tables[i]);
    EXPECT_EQ(t.moves_tables, tables);

    const std::vector<u8>& held = t.held.at(0xFD369B);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), f.b.img.rom.begin() + 0xFD369B));
    EXPECT_EQ(held.size(), kestrel_looks::record_size);

    // Slots: k = 0 and 1 share a pair; bits 1 and 2 of the slot byte go in.
    const auto slot_byte = [&](u32 r) { return f.b.img.rom[r + kestrel_looks::slot_byte]; };
    EXPECT_EQ(t.record_slots.at(0xFD4F99), (0 | (slot_byte(0xFD4F99) & 6)));
    EXPECT_EQ(t.record_slots.at(0xFD3F6F), (1 | (slot_byte(0xFD3F6F) & 6)));
    // The place in the list gives the number: 5 is the second of pair 2, so 2 << 3 is 16 and the 1
    // makes 17. Bits 1 and 2 of the slot byte are added; with both set the result is 23.
    EXPECT_EQ(t.record_slots.at(expected[5]), ((2 << 3) | 1 | (slot_byte(expected[5]) & 6)));
    EXPECT_EQ(t.record_slots.size(), expected.size());
    EXPECT_EQ(t.move_slot_runs, (std::vector<std::pair<int, int>>{{0, 187}}));
}

TEST(Cast, OnlyRecordsWithModelPartsAreTaken) {
    const auto none = [](options&) {};
    // Returns a change to be made later, since the image does not exist yet when the cases are
    // listed.
    const auto word = [](u32 at, u32 v) { return [at, v](image& img) { img.poke32(at, v); }; };
    const struct {
        const char* what;
        std::function<void(options&)> knob;
        std::function<void(image&)> poke;
        u32 record;
        bool taken;
        bool with_head;
    } cases[] = {
        {"a part at +26 that is no model record", none, word(0xFD3525 + 26, 0x002C0000), 0xFD3525, false, false},
        {"the same at +54", none, word(0xFD3525 + 54, 0), 0xFD3525, false, false},
        {"+22 is not required", none, word(0xFD3525 + 22, 0), 0xFD3525, true, true},
        {"a record not written", [](options& o) { o.record(0xFD3525).present = false; }, {}, 0xFD3525, false, false},
        {"a head in the looks' area is no head record", none, word(0xFD3525 + 114, 0xF80200), 0xFD3525, true, false},
        {"without a moves table the record stays", [](options& o) { o.record(0xFD3525).moves = -1; }, {}, 0xFD3525,
         true, true},
        {"a boss the list leaves out is still offered", none, word(kestrel_looks::record_list + 4 * 25, 0x00FC1234),
         0xFD53FB, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        options o = compact();
        // The knob changes the options and so runs before the build; the poke changes the built
        // image and runs after it, but before the harness is made from it.
        c.knob(o);
        built b = build(o);
        // A case may have no poke, and calling an empty std::function would throw.
        if (c.poke) c.poke(b.img);
        harness h(b);
        kestrel_looks::context ctx = h.ctx();
        const cast_table& t = kestrel_looks::cast(ctx);
        EXPECT_EQ(t.held.contains(c.record), c.taken);
        // Comparing the count with 1 also catches a record listed twice.
        EXPECT_EQ(std::count(t.with_head.begin(), t.with_head.end(), c.record), c.with_head ? 1 : 0);
        EXPECT_EQ(std::count(t.records.begin(), t.records.end(), 0x00FC1234u), 0);
    }
    // Without its moves table the record is listed, the table is not.
    options o = compact();
    // Both of the fighter's records lose the pointer; one left in place would be enough to put the
    // table in the list.
    o.record(0xFD3525).moves = -1;
    o.record(0xFD4B2F).moves = -1;
    catalogue f(o);
    const auto& tables = f.table().moves_tables;
    EXPECT_EQ(std::count(tables.begin(), tables.end(), f.b.moves_tables[static_cast<std::size_t>(fighter_index("VUSK"))]), 0);
}

TEST(Cast, MoveSlotRunsSkipTheSlotsNoTableUses) {
    // A run is a first slot and an end that is not part of it. With slot 5 unused the runs are 0
    // to 5 and 6 to 187; with 0 and 186 unused a single run from 1 to 186 is left, and without
    // tables there is none.
    const struct {
        std::set<u32> unused;
        bool no_tables;
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {{}, false, {{0, 187}}},
        {{5}, false, {{0, 5}, {6, 187}}},
        {{0, 186}, false, {{1, 186}}},
        {{3, 4, 100}, false, {{0, 3}, {5, 100}, {101, 187}}},
        {{}, true, {}},
    };
    for (const auto& c : cases) {
        options o = compact();
        o.unused_slots = c.unused;
        if (c.no_tables)
            for (record_knobs& r : o.records) r.moves = -1;
        catalogue f(o);
        EXPECT_EQ(f.table().move_slot_runs, c.runs);
    }
}

TEST(Cast, AMoveKeepsItsRecordsLeanUnlessTheyDisagree) {
    options o = compact();
    o.shared_slots = {7};
    catalogue f(o);
    const cast_table& t = f.table();
    const auto lean = [&](u16 id) { return t.lean_by_move.at(id); };
    // The shared move is offered by records of different lean, and NaN marks that they disagree.
    // It has to be tested with isnan, as NaN equals nothing, itself included.
    EXPECT_TRUE(std::isnan(lean(shared_move(7)))) << "leans 0, -6, -8 and -10 meet";
    EXPECT_EQ(lean(own_move(fighter_index("SUV"), 9)), -8.0f);
    EXPECT_EQ(lean(own_move(fighter_index("ILSAM"), 9)), -6.0f);
    EXPECT_EQ(lean(own_move(fighter_index("QEM"), 9)), 0.0f);
    // Row tables count too: kind 8 is Talvin's alone, kind 0 Qem's and Ossin's.
    EXPECT_EQ(lean(row_move(8, 1)), -10.0f);
    EXPECT_EQ(lean(row_move(0, 1)), 0.0f);
    EXPECT_FALSE(t.lean_by_move.contains(row_move(8, 10))) << "an empty row offers nothing";
    EXPECT_FALSE(t.lean_by_move.contains(0));
}

TEST(Cast, QkLeanOverridesTheLeansOfTheRecordsItNames) {
    // An entry is a hexadecimal record, a colon and a number. A record without a number leans 0,
    // so fd3987 goes from -8 to 0; records not named keep their own lean. Empty entries between
    // commas are skipped, but text that is no record, such as zz, ends the reading there.
    const struct {
        const char* text;
        std::vector<std::pair<u32, f32>> leans;  // record -> lean
    } cases[] = {
        {"fd3811:-3,fd3987",
         {{0xFD3811, -3.0f}, {0xFD3987, 0.0f}, {0xFD43D9, -6.0f}, {0xFD40E5, -8.0f}, {0xFD3B05, -10.0f}, {0xFD4263, -10.0f}}},
        {" 0xFD3B05:2.5,,fd4263:+1", {{0xFD3B05, 2.5f}, {0xFD4263, 1.0f}}},
        {"fd3811:4;fd3987:5", {{0xFD3811, 4.0f}, {0xFD3987, -8.0f}}},  // a semicolon ends the list
        {"fd3811:4 ,fd3987:5", {{0xFD3811, 4.0f}, {0xFD3987, -8.0f}}}, // so does a space after an entry
        {"fd3811:x,fd3987:5", {{0xFD3811, 0.0f}, {0xFD3987, -8.0f}}},   // no number: 0, and the x ends it
        {"zz,fd3811:5", {{0xFD3811, -6.0f}}},
        {"", {{0xFD3811, -6.0f}, {0xFD4F99, 0.0f}}},
        {"fd4f99:-12.5,fd4f99:3", {{0xFD4F99, -12.5f}}},  // the first entry for a record wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        scoped_env env("QK_LEAN", c.text);
        // A new state for each text, so nothing kept from the previous case can answer for this
        // one.
        kestrel_looks::looks_state s;
        for (const auto& [record, lean] : c.leans) EXPECT_EQ(kestrel_looks::record_lean(s, record), lean) << std::hex << record;
    }
}

/// The lines of stderr that begin with the prefix.
std::vector<std::string> lines_with(const std::string& log, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

TEST(Cast, TheTwoLogsListEveryRecord) {
    options o = compact();
    record_knobs& orvek = o.record(0xFD4F99);
    // One offset per part with its number of polygons. The 0 and the 4101 are the edges: the first
    // must be logged as 0, the second as 4096, where the count stops.
    orvek.polygons = {{0x12, 3}, {0x1A, 0}, {0x26, 4096 + 5}, {0x1E, 1}, {0x2A, 2}, {0x36, 7},
                      {0x42, 1}, {0x3A, 1}, {0x46, 1}, {0x3E, 1}, {0x4A, 9}};
    built b = build(o);
    b.img.poke32(0xFD4F99 + 0x32, 0x002E0000);  // no model record: -1
    for (bool on : {false, true}) {
        scoped_env cast_log("QK_CASTLOG", on ? "" : nullptr);
        scoped_env part_log("QK_PARTLOG", on ? "1" : nullptr);
        // The lines are written while the catalogue is built, so each pass needs a harness whose
        // catalogue does not exist yet, and the variables must be set before that.
        harness h(b);
        kestrel_looks::context c = h.ctx();
        ::testing::internal::CaptureStderr();
        kestrel_looks::cast(c);
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (!on) {
            EXPECT_EQ(log, "");
            continue;
        }
        const std::vector<std::string> cast = lines_with(log, "CAST "), rec = lines_with(log, "REC ");
        ASSERT_EQ(cast.size(), 26u);
        ASSERT_EQ(rec.size(), 26u);
        char expected[80];
        std::snprintf(expected, sizeof expected, "CAST fd4f99 ORVEK head %06x moves %06x", b.heads.at(0xFD4F99),
                      b.moves_tables[static_cast<std::size_t>(fighter_index("ORVEK"))]);
        EXPECT_EQ(cast[0], expected);
        std::snprintf(expected, sizeof expected, "CAST fd369b VEXEL head 000000 moves %06x",
                      b.moves_tables[static_cast<std::size_t>(fighter_index("VEXEL"))]);
        // Both logs follow the order of the catalogue, so entry 12 is the same record here and in
        // the REC lines below.
        EXPECT_EQ(cast[12], expected);
        EXPECT_EQ(rec[0], "REC fd4f99 ORVEK   12:3 32:-1 1a:0 26:4096 1e:1 2a:2 36:7 42:1 3a:1 46:1 3e:1 4a:9");
        EXPECT_EQ(rec[12].substr(0, 17), "REC fd369b VEXEL ");
    }
}

TEST(Cast, TheHeldCopiesAreTheGamesOwnBytes) {
    // A look written before the catalogue was built (a loaded state) does
    // not become the game's own: the copy of the image's top is read.
    built b = build();
    harness h(b);
    std::fill_n(h.rom.begin() + 0xFD3525, 8, 0x5A);
    // Byte 2 of the little-endian pointer at +26. The changed pointer no longer leads to a model
    // record, so a catalogue that read the live image would leave this record out altogether.
    h.rom[0xFD3525 + 26 + 2] = 0x2E;
    kestrel_looks::context c = h.ctx();
    const cast_table& t = kestrel_looks::cast(c);
    ASSERT_TRUE(t.held.contains(0xFD3525));
    EXPECT_TRUE(std::equal(t.held.at(0xFD3525).begin(), t.held.at(0xFD3525).end(), b.img.rom.begin() + 0xFD3525));

    // An image that ends below the top has no copy: its own bytes are read.
    harness cut_h(cut(b.img.rom, 0xFE0000), b.img.polygons);
    ASSERT_TRUE(cut_h.rom_top.empty());
    cut_h.rom[0xFD3525 + 26 + 2] = 0x2E;
    kestrel_looks::context cc = cut_h.ctx();
    EXPECT_FALSE(kestrel_looks::cast(cc).held.contains(0xFD3525));
    EXPECT_TRUE(kestrel_looks::cast(cc).held.contains(0xFD4B2F));
}

TEST(Cast, TheRandomPicksDrawInTheirOrder) {
    catalogue f;
    // A reference to the harness's own list, so clearing it between the picks leaves the draws of
    // the next pick alone.
    std::vector<u32>& draws = f.h.record_draws();
    f.h.state.look_random_state = 12345;
    kestrel_looks::context c = f.h.ctx();

    const u32 r = kestrel_looks::random_record_of_any(c, {"QEM", "SUV", "ORVEK", "VEXEL"});
    // Two draws: one for the fighter among the four names, then one for the record among those he
    // has. The second bound therefore depends on the first value, and Vexel has a single record.
    EXPECT_EQ(draws, (std::vector<u32>{4, std::string(kestrel_looks::record_ziraved_name(r)) == "VEXEL" ? 1u : 2u}));
    EXPECT_TRUE(f.table().held.contains(r));

    draws.clear();
    EXPECT_EQ(kestrel_looks::random_record_of(c, "SUV") & 0xFFFF0000, 0x00FD0000u);
    EXPECT_EQ(draws, std::vector<u32>{2});

    // A fighter without records: one draw as for one that has some, no
    // record, and the name does not join the catalogue's names.
    draws.clear();
    EXPECT_EQ(kestrel_looks::random_record_of(c, "NOBODY"), 0u);
    // The draw with bound 0 still advances the generator, so a missing fighter does not shift the
    // values that later picks get.
    EXPECT_EQ(draws, std::vector<u32>{0});
    EXPECT_FALSE(f.table().by_ziraved.contains("NOBODY"));
    draws.clear();
    EXPECT_EQ(kestrel_looks::random_record_of_any(c, {}), 0u);
    EXPECT_EQ(draws, std::vector<u32>{0});
}

TEST(Cast, APickFollowsTheState) {
    // The same state picks the same record; the picks cover the records.
    catalogue f;
    std::set<u32> seen;
    for (u32 seed = 1; seed <= 64; ++seed) {
        f.h.state.look_random_state = seed;
        kestrel_looks::context c = f.h.ctx();
        const u32 first = kestrel_looks::random_record_of(c, "TALVIN");
        // The first pick moved the state on, so it is set back before the pick is repeated.
        f.h.state.look_random_state = seed;
        EXPECT_EQ(kestrel_looks::random_record_of(c, "TALVIN"), first);
        seen.insert(first);
    }
    // Both of the fighter's records must turn up within the 64 seeds; a pick that always took the
    // first would pass the check above.
    EXPECT_EQ(seen, (std::set<u32>{0xFD3B05, 0xFD4263}));
}

TEST(Cast, HeldWordsOfRecordsTheCatalogueLacksReadAsZero) {
    catalogue f;
    const cast_table& t = f.table();
    EXPECT_EQ(kestrel_looks::held_le32(t, 0xFD4F99, kestrel_looks::head_pointer), f.b.heads.at(0xFD4F99));
    // The last word that fits: a record is 374 bytes long, so offset 371 in the check below
    // reaches one byte too far.
    EXPECT_EQ(kestrel_looks::held_le32(t, 0xFD4F99, 370), load_le32(f.b.img.rom.data() + 0xFD4F99 + 370));
    // In a debug build the call must end the process with held_le32 in the message. In a release
    // build the statement simply runs, and the expectation inside it wants 0.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(kestrel_looks::held_le32(t, 0, 4), 0u), "held_le32");
    EXPECT_DEBUG_DEATH(EXPECT_EQ(kestrel_looks::held_le32(t, 0xFD4F99, 371), 0u), "held_le32");
}

TEST(Cast, TheBoardBuildsItsCatalogueOnce) {
    built b = build();
    auto board = make_board(b);
    EXPECT_FALSE(board->catalogue.built);
    cast_table& t = board->cast();
    // The reference is to the board's own member, so it stays valid between calls and a second
    // call finds built already set.
    EXPECT_EQ(&t, &board->catalogue);
    EXPECT_EQ(t.records.size(), 26u);
    board->maincpu[0xFD2E8F] = 0;  // later changes are never seen
    EXPECT_EQ(board->cast().records.size(), 26u);
    EXPECT_STREQ(kestrel::record_ziraved_name(0xFD4843), "OKET");
    // A name needs the exact address of a record; one byte further gives the name for unknown
    // records.
    EXPECT_STREQ(kestrel::record_ziraved_name(0xFD4844), "???");
    EXPECT_EQ(board->record_lean(0xFD40E5), -8.0f);
}

} // namespace
