// The looks' tables in the ROM image: the looks' copy of the character
// pointer table, the model list rows, the slot tables and the kind bytes.

#include <gtest/gtest.h>

#include "core/looks/cast.h"
#include "core/looks/rom_tables.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::looks_table;

/// The looks' table as rows {character, pointer}, up to its 0xFF.
std::vector<std::pair<u8, u32>> table_rows(const std::vector<u8>& rom) {
    std::vector<std::pair<u8, u32>> rows;
    // A row is five bytes, the character and then a little-endian pointer, so the next key lies at
    // +5. The loop has no other bound than a key of 0xFF. An unwritten table starts with 0xFF and
    // reads as no rows.
    for (u32 at = looks_table; rom[at] != 0xFF; at += 5) rows.emplace_back(rom[at], load_le32(rom.data() + at + 1));
    return rows;
}

/// The game's rows as the fixture has them, by character number.
std::map<u8, u32> game_rows() {
    // The map sorts by character number, so a list made from it can equal table_rows only if the
    // written table is in ascending order too.
    std::map<u8, u32> rows;
    for (u32 i = 0; i < pointer_keys.size(); ++i) rows.emplace(pointer_keys[i], chain_row(i));
    return rows;
}

// Both patch flags go together here. Tests that need just one of them, or neither, set the state
// by hand.
void patched(harness& h, bool on = true) {
    h.state.code_patched = true;
    h.state.hooks_patched = true;
    h.state.looks_on = on;
}

// With the looks off the copy has to match byte for byte, terminator included, and the same bytes
// are kept in the state.
TEST(LooksTable, LooksOffCopiesTheGamesTable) {
    const table_set f = build_tables();
    harness h(f.b);
    patched(h, false);
    kestrel_looks::context c = h.ctx();
    kestrel_looks::write_model_records(c);
    // Five bytes a row and one for the closing 0xFF, so fourteen rows would give 71 bytes.
    const u32 size = 5 * pointer_keys.size() + 1;
    EXPECT_TRUE(std::equal(h.rom.begin() + looks_table, h.rom.begin() + looks_table + size,
                           f.b.img.rom.begin() + kestrel_looks::pointer_table));
    EXPECT_EQ(h.state.saved_pointer_table.size(), size);
}

TEST(LooksTable, CodeNotPatchedWritesNoTable) {
    const table_set f = build_tables();
    harness h(f.b);
    // Only the looks' switch is set and patched() is not called, so the switch alone must not lead
    // to a looks' table.
    h.state.looks_on = true;
    kestrel_looks::context c = h.ctx();
    kestrel_looks::write_model_records(c);
    EXPECT_EQ(h.rom, f.b.img.rom) << "only the model list rows, as the game has them";
    // The game's pointer table is saved even when no looks' table is written.
    EXPECT_FALSE(h.state.saved_pointer_table.empty());
}

// The two hooks act at different times. What knobs changes is built into the game's own image,
// while act changes the harness afterwards and so appears as a difference from the game. A null
// hook is skipped.
struct table_case {
    const char* what;
    std::function<void(options&)> knobs;           // before the build
    std::function<void(table_set&, harness&)> act;  // on the harness' image
    std::map<u8, u32> changed;                      // rows that differ from the game's; 0: no row
};

// A record's head pointer, at offset 114, decides which row its character gets. Each case changes
// one head, name or list entry and lists only the rows that then differ. For example, character 4
// showing the head of row 2 gets chain_row(2) and the other rows stay as they are.
TEST(LooksTable, RowsFollowTheRecordsHeads) {
    const u32 head1 = head_of_row(1), head2 = head_of_row(2);
    const auto head_of = [](harness& h, u32 record, u32 head) { store_le32(h.rom.data() + record + 114, head); };
    // Looks records up in the default order, not in the case's own options, so it does not see a
    // record_list entry that knobs has replaced.
    const auto record = [](u32 c) { return game_order().record_list[c]; };
    const table_case cases[] = {
        {"untouched: the game's rows", nullptr, nullptr, {}},
        {"a head in the looks' area gives no row", nullptr,
         [&](table_set&, harness& h) { head_of(h, record(3), 0xF80200); }, {{3, 0}}},
        {"another fighter's head takes its row", nullptr,
         [&](table_set&, harness& h) { head_of(h, record(4), head2); }, {{4, chain_row(2)}}},
        {"0xFDAC50 turns into 0xFDAEE2 for a replaced head", nullptr,
         [&](table_set&, harness& h) { head_of(h, record(7), head1); }, {{7, 0xFDAEE2}}},
        {"... and for a record with a built look", nullptr,
         [&](table_set&, harness& h) { h.state.look_names[record(1)] = "QEMIN"; }, {{1, 0xFDAEE2}}},
        {"... but not for a record without a head", [](options& o) { o.records[1].head = false; },
         [&](table_set&, harness& h) { h.state.look_names[record(1)] = "QEMIN"; }, {}},
        {"a look elsewhere leaves it", nullptr,
         [&](table_set&, harness& h) { h.state.look_names[record(0)] = "QEMIN"; }, {}},
        {"a head taken away from a record that had one: no row", nullptr,
         [&](table_set&, harness& h) { head_of(h, record(5), 0); }, {{5, 0}}},
        {"Orvek's second head: character 22's row", nullptr,
         [&](table_set&, harness& h) { head_of(h, record(6), head_of_row(22)); }, {{6, chain_row(9)}}},
        {"a record the catalogue lacks keeps the game's row",
         [&](options& o) { o.record_list[12] = 0x00123456; }, nullptr, {}},
        {"... or has none", [&](options& o) { o.record_list[13] = 0x00123456; }, nullptr, {}},
    };
    for (const table_case& tc : cases) {
        SCOPED_TRACE(tc.what);
        options o = game_order();
        if (tc.knobs) tc.knobs(o);
        // The image is built anew for each case, after knobs, so no head or name carries over from
        // the case before.
        table_set f = build_tables(o);
        harness h(f.b);
        patched(h);
        if (tc.act) tc.act(f, h);
        kestrel_looks::context c = h.ctx();
        kestrel_looks::write_model_records(c);
        std::map<u8, u32> want = game_rows();
        for (const auto& [k, p] : tc.changed) {
            // A pointer of 0 marks a character without a row. The rows after it must close up,
            // because table_rows steps five bytes at a time and would misread a gap.
            if (p == 0) want.erase(k);
            else want[k] = p;
        }
        // The expected list comes from a sorted map, so this also checks that the characters
        // ascend and that none appears twice.
        EXPECT_EQ(table_rows(h.rom), (std::vector<std::pair<u8, u32>>(want.begin(), want.end())));
    }
}

TEST(LooksTable, TieBreaks) {
    // Characters 2 and 3 hold one head: a record showing it takes character 2's row.
    {
        options o = game_order();
        table_set f = build_tables(o);
        // Poked before the harness is made, so the shared head belongs to the game's own image.
        // The store into h.rom below comes later and counts as a changed head.
        f.b.img.poke32(o.record_list[3] + 114, head_of_row(2));
        harness h(f.b);
        patched(h);
        store_le32(h.rom.data() + o.record_list[8] + 114, head_of_row(2));
        kestrel_looks::context c = h.ctx();
        kestrel_looks::write_model_records(c);
        std::map<u8, u32> want = game_rows();
        want[3] = chain_row(2);  // character 3's own head is character 2's too
        want[8] = chain_row(2);
        EXPECT_EQ(table_rows(h.rom), (std::vector<std::pair<u8, u32>>(want.begin(), want.end())));
    }
    // Orvek's two records, out of the list, hold one head: the lower address (his first, key 0x0B) decides.
    {
        options o = game_order();
        // Characters 11 and 22 are pointed at character 0's record, which leaves neither of
        // Orvek's records in the list.
        o.record_list[11] = o.record_list[0];
        o.record_list[22] = o.record_list[0];
        table_set f = build_tables(o);
        const u32 shared = f.b.heads.at(kestrel_looks::orvek_first);
        // Gives the second record the first one's head, so the head alone cannot tell the two
        // apart.
        f.b.img.poke32(kestrel_looks::orvek_second + 114, shared);
        harness h(f.b);
        patched(h);
        store_le32(h.rom.data() + o.record_list[6] + 114, shared);
        kestrel_looks::context c = h.ctx();
        kestrel_looks::write_model_records(c);
        const std::vector<std::pair<u8, u32>> rows = table_rows(h.rom);
        // Finds character 6 by its key, since only its pointer matters here and not its place in
        // the table.
        const auto six = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.first == 6; });
        ASSERT_NE(six, rows.end());
        // Row 8 belongs to key 0x0B. Had the second record decided, this would be chain_row(9),
        // the row of character 22.
        EXPECT_EQ(six->second, chain_row(8));
    }
}

TEST(LooksTable, PointerTableWithoutTerminatorWritesNothing) {
    table_set f = build_tables();
    // Skips fourteen five-byte rows and overwrites the byte where the next key is read, so the
    // table no longer ends there.
    f.b.img.poke8(kestrel_looks::pointer_table + 5 * 14, 0x0D);
    harness h(f.b);
    patched(h);
    kestrel_looks::context c = h.ctx();
    kestrel_looks::write_model_records(c);
    // An unterminated table is not saved even in part, so later writes cannot take a cut copy for
    // the game's table.
    EXPECT_TRUE(h.state.saved_pointer_table.empty());
    EXPECT_EQ(h.rom[looks_table], 0xFF) << "the looks' table stays unwritten";
}

// A saved table may have a length that is no multiple of five. With the looks off its bytes go
// back as they are; with them on only complete rows count.
TEST(LooksTable, SavedTableFromAStateReadsWholeRowsOnly) {
    const table_set f = build_tables();
    // Seven bytes make one row and two left over; one byte and four bytes make no row. In the
    // first, 50 AC FD 00 reads as 0x00FDAC50.
    for (const std::vector<u8>& saved : {std::vector<u8>{0, 0x50, 0xAC, 0xFD, 0x00, 3, 1}, std::vector<u8>{0x07},
                                         std::vector<u8>{1, 0x50, 0xAC, 0xFD}}) {
        harness h(f.b);
        patched(h, false);
        // Filled before the first write, so the table comes from these bytes and not from the
        // game's table in the image.
        h.state.saved_pointer_table = saved;
        kestrel_looks::context c = h.ctx();
        kestrel_looks::write_model_records(c);
        EXPECT_TRUE(std::equal(saved.begin(), saved.end(), h.rom.begin() + looks_table));
        patched(h, true);
        // The second write goes over the bytes copied just before. Where no whole row was saved,
        // the first byte must become 0xFF, or the old copy would be read as a row.
        kestrel_looks::write_model_records(c);
        const auto rows = table_rows(h.rom);
        if (saved.size() >= 5 && saved[0] == 0) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], (std::pair<u8, u32>{0, 0xFDAC50}));
        } else {
            EXPECT_TRUE(rows.empty());
        }
    }
}

TEST(ModelListRows, ALookTakesItsHeadsRowAndList) {
    const table_set f = build_tables();
    // Model list rows are five bytes as well, key first and pointer after it: 45 is row 9 and 40
    // is row 8.
    const u32 row9 = kestrel_looks::model_list_table + 45, row8 = kestrel_looks::model_list_table + 40;
    {
        harness h(f.b);
        patched(h);
        kestrel_looks::context c = h.ctx();
        kestrel_looks::write_model_list_rows(c);
        EXPECT_EQ(h.rom, f.b.img.rom) << "no look: the game's rows";
        EXPECT_TRUE(h.state.model_lists.empty());
    }
    {
        // Orvek's second record carries a look showing his own head: row 9
        // names the pointer table's row of character 22, and the list is the
        // model records found there, at odd addresses too.
        harness h(f.b);
        patched(h);
        h.state.look_names[kestrel_looks::orvek_second] = "ORVAL";
        h.state.preset_names[kestrel_looks::orvek_first] = "OKET";
        // Puts the first record's head in the looks' area, where no row of the pointer table can
        // be found for it.
        store_le32(h.rom.data() + kestrel_looks::orvek_first + 114, 0xF80300);
        kestrel_looks::context c = h.ctx();
        // The call is write_model_records, yet the model list rows change too, so one call brings
        // both tables up to date.
        kestrel_looks::write_model_records(c);
        EXPECT_EQ(h.rom[row9], 0x16);
        EXPECT_EQ(load_le32(h.rom.data() + row9 + 1), chain_row(9));
        // The lists are keyed by record address, and this one must equal the models the fixture
        // placed in row 9.
        EXPECT_EQ(h.state.model_lists.at(kestrel_looks::orvek_second), f.t.row_models[9]);
        EXPECT_EQ(h.rom[row8], 0x19) << "a head outside 0xFDxxxx: no list";
        EXPECT_EQ(load_le32(h.rom.data() + row8 + 1), list8);
        EXPECT_FALSE(h.state.model_lists.contains(kestrel_looks::orvek_first));
        // Looks off: the rows go back, with the preset's key overrides.
        h.state.looks_on = false;
        // The first override is for row 9 and the second for row 8. A zero overrides nothing, so
        // row 8 gets 0x0B back while row 9 gets 0x19.
        h.state.row_key_overrides = {0x19, 0x00};
        kestrel_looks::write_model_list_rows(c);
        EXPECT_EQ(h.rom[row9], 0x19);
        EXPECT_EQ(load_le32(h.rom.data() + row9 + 1), list9);
        EXPECT_EQ(h.rom[row8], 0x0B);
    }
}

// Each record has a slot number in its byte 13, and the slot tables are indexed by it. Three
// records are followed: one with a look of its own values, one with a preset and one with neither.
TEST(SlotTables, RecordsSlotsAndTables) {
    const table_set f = build_tables();
    harness h(f.b);
    patched(h);
    kestrel_looks::context c = h.ctx();
    const kestrel_looks::cast_table& t = kestrel_looks::cast(c);
    const u32 looked = kestrel_looks::orvek_second, preset = kestrel_looks::orvek_first, plain = 0xFD2F45;
    h.state.look_names[looked] = "ORVAL";
    h.state.look_kinds[looked] = 7;
    // The third special is 0xFF, which must not reach the table: the check below expects 0x0B
    // there and the other five values unchanged.
    h.state.look_specials[looked] = {1, 2, 0xFF, 4, 5, 6};
    h.state.look_row_tables[looked] = 0xFD1234;
    // The origin is an address, but the slot's moves table holds a single byte: the table's index,
    // here 4.
    h.state.look_moves_origin[looked] = f.b.moves_tables[4];
    h.state.preset_names[preset] = "OKET";
    store_le32(h.rom.data() + preset + 0x56, 1);
    kestrel_looks::write_slot_tables(c);

    for (const auto& [r, held] : t.held) {
        SCOPED_TRACE(r);
        // A slot assigned by the cast table wins over the record's own byte 13. After that the
        // looked record has bit 1 cleared and the preset one has it set.
        u8 s = t.record_slots.contains(r) ? t.record_slots.at(r) : held[13];
        if (r == looked) s &= 0xFD;
        if (r == preset) s |= 0x02;
        EXPECT_EQ(h.rom[r + 13], s);
        const u8 kind = h.rom[r + 12];
        if (r == looked) {
            EXPECT_EQ(h.rom[kestrel_looks::slot_kind_table + s], 7);
            EXPECT_EQ(h.rom[kestrel_looks::slot_moves_table + s], 4);
            // Row table entries are four-byte pointers, so slot 3 would be at +12; the kind and
            // moves tables take one byte a slot.
            EXPECT_EQ(load_le32(h.rom.data() + kestrel_looks::slot_row_table + 4 * s), 0xFD1234u);
            // The six special tables follow one another, 256 bytes each, so special 2 of slot 3 is
            // at 512 + 3.
            for (u32 j = 0; j < 6; ++j)
                EXPECT_EQ(h.rom[kestrel_looks::slot_special_tables + 256 * j + s], j == 2 ? 0x0B : j + 1);
        } else if (r == plain) {
            EXPECT_EQ(h.rom[kestrel_looks::slot_kind_table + s], kind);
            EXPECT_EQ(h.rom[kestrel_looks::slot_moves_table + s], 0) << "Qem's moves table is entry 0";
            EXPECT_EQ(load_le32(h.rom.data() + kestrel_looks::slot_row_table + 4 * s), f.b.row_tables[held[12]]);
            // Without a look, all six specials fall back to the record's kind byte.
            for (u32 j = 0; j < 6; ++j) EXPECT_EQ(h.rom[kestrel_looks::slot_special_tables + 256 * j + s], kind);
        }
    }
    // Without the hooks only the slot bytes are written.
    harness h2(f.b);
    // Only code_patched is set. The range checked below must then stay 0xFF, and ASSERT stops at
    // the first byte that does not.
    h2.state.code_patched = true;
    kestrel_looks::context c2 = h2.ctx();
    kestrel_looks::write_slot_tables(c2);
    for (u32 a = 0xF80000; a < 0xFA0000; ++a) ASSERT_EQ(h2.rom[a], 0xFF) << std::hex << a;
}

TEST(KindBytes, FollowThePlayersFlags) {
    options o = game_order();
    // Kinds are set before the build, so they are the values the game's image holds and the update
    // can go back to.
    const auto set_kind = [&](u32 record, u8 kind) { o.record(record).kind = kind; };
    set_kind(kestrel_looks::orvek_second, 2);
    set_kind(kestrel_looks::orvek_first, 3);
    set_kind(0xFD2F45, 5);
    set_kind(0xFD30BB, 11);
    set_kind(0xFD3231, 21);
    const table_set f = build_tables(o);
    struct kind_case {
        const char* what;
        u8 flags0, flags1;
        u32 record1;  // player 2's record
        u8 kind_value;
    };
    const kind_case cases[] = {
        {"no flag: the saved value", 0, 0, 0xFD2F45, 0x4B},
        {"player 1's flag, player 2 with a look of kind 5", 0x08, 0, 0xFD2F45, 0x45},
        {"kind 11 never changes it", 0x08, 0, 0xFD30BB, 0x4B},
        {"nor a kind above 20", 0x08, 0, 0xFD3231, 0x4B},
        {"both flags: nobody qualifies", 0x08, 0x08, 0xFD2F45, 0x4B},
        {"a record without a look", 0x08, 0, 0xFD49B9, 0x4B},
    };
    for (const kind_case& kc : cases) {
        SCOPED_TRACE(kc.what);
        harness h(f.b);
        for (u32 r : {0xFD2F45u, 0xFD30BBu, 0xFD3231u, kestrel_looks::orvek_first, kestrel_looks::orvek_second}) {
            h.state.look_names[r] = "LOOK";
            // A value none of the expectations uses, so a kind byte that the update failed to
            // write would show up as 9.
            h.rom[r + 12] = 9;  // a look's kind byte
        }
        set_player(h.ram_a, 0, 0xFD46CD, 1, kc.flags0);
        set_player(h.ram_a, 1, kc.record1, 2, kc.flags1);
        kestrel_looks::context c = h.ctx();
        kestrel_looks::update_kind_bytes(c);
        // Bit 3 of either player's flags counts for the record kinds, even when both are set. The
        // kind value byte is stricter and stays 0x4B in that case.
        const bool flagged = ((kc.flags0 | kc.flags1) & 8) != 0;
        // Built with kind 5, this record shows 2 while a flag is set and returns to 5 without one.
        // Orvek's two records keep their built kinds either way.
        EXPECT_EQ(h.rom[0xFD2F45 + 12], flagged ? 2 : 5);
        EXPECT_EQ(h.rom[kestrel_looks::orvek_first + 12], 3);
        EXPECT_EQ(h.rom[kestrel_looks::orvek_second + 12], 2);
        EXPECT_EQ(h.rom[kestrel_looks::kind_value_byte], kc.kind_value);
        // The saved value stays 0x4B even when the image holds 0x45, so the original is still
        // there to put back.
        EXPECT_EQ(h.state.saved_kind_value, 0x4B);
    }
}

} // namespace
