// Preset looks: a further fighter's record copied whole into a record, with
// a head record built for Orvek's records when the fighter has none.

#include <gtest/gtest.h>

#include "core/looks/cast.h"
#include "core/looks/preset_looks.h"
#include "looks_fixture.h"

namespace {

using namespace looks_fixture;

/// The ranges where two images differ, as [from, to).
std::vector<std::pair<u32, u32>> changes(const std::vector<u8>& a, const std::vector<u8>& b) {
    // Neighbouring differing bytes are joined into one range, but a byte that happens to be equal
    // splits a run. A copied block can therefore show up as several ranges, so callers test
    // whether each lies inside an allowed area. The second image must be at least as long as the
    // first.
    std::vector<std::pair<u32, u32>> out;
    for (u32 i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (!out.empty() && out.back().second == i) out.back().second = i + 1;
        else out.emplace_back(i, i + 1);
    }
    return out;
}

/// The bytes of a range, for comparing copies.
std::vector<u8> bytes_at(const std::vector<u8>& rom, u32 at, u32 n) {
    return std::vector<u8>(rom.begin() + at, rom.begin() + at + n);
}

// One preset applied to one record. A source of 0 means the call must leave the ROM and the state
// untouched, as for presets outside 1 to 7 or an unknown record.
struct preset_case {
    const char* what;
    u32 record;
    int preset;
    u32 source;     // the record copied in; 0 none
    u32 built_head; // the head record built; 0 none
};

TEST(PresetLooks, APresetCopiesItsFightersRecord) {
    // The same preset can have two sources: Orvek's second record takes column A and other records
    // column B. A head is built just for Orvek's two records, each at its own address, 0x100
    // apart.
    const preset_case cases[] = {
        {"Wendov on Orvek's second record: column A", 0xFD4F99, 3, 0xFD3DF9, 0},
        {"on his first: column B", 0xFD3F6F, 3, 0xFD4E23, 0},
        {"on any other record: column B", 0xFD2F45, 3, 0xFD4E23, 0},
        {"Oket", 0xFD4F99, 1, 0xFD33AF, 0},
        {"Talv", 0xFD3F6F, 2, 0xFD4CA5, 0},
        {"Vexel, headless: a head built at 0xF80200", 0xFD4F99, 7, 0xFD369B, 0xF80200},
        {"and for the first record at 0xF80300", 0xFD3F6F, 7, 0xFD369B, 0xF80300},
        {"Ossin", 0xFD4F99, 4, 0xFD510F, 0xF80200},
        {"Fyor", 0xFD3F6F, 6, 0xFD53FB, 0xF80300},
        {"Vexel on another record: no head", 0xFD2F45, 7, 0xFD369B, 0},
        {"preset 0", 0xFD4F99, 0, 0, 0},
        {"preset 8", 0xFD4F99, 8, 0, 0},
        {"preset -1", 0xFD4F99, -1, 0, 0},
        {"a record the catalogue lacks", 0xFD4F9A, 3, 0, 0},
    };
    const built b = build(compact());
    for (const preset_case& c : cases) {
        SCOPED_TRACE(c.what);
        harness h(b);
        kestrel_looks::context ctx = h.ctx();
        kestrel_looks::apply_preset_look(ctx, c.record, c.preset);
        const kestrel_looks::looks_state& s = h.state;
        if (!c.source) {
            // The whole image is compared, so a write anywhere fails the case, not just one inside
            // the record.
            EXPECT_EQ(h.rom, b.img.rom);
            EXPECT_TRUE(s.preset_names.empty() && s.look_moves_origin.empty() && s.look_row_tables.empty());
            continue;
        }
        // The word at offset 114 is the head pointer. It is the one part of the copy that may
        // differ from the source, namely when a head had to be built.
        const u32 head = c.built_head ? c.built_head : load_le32(b.img.rom.data() + c.source + 114);
        std::vector<u8> expected = bytes_at(b.img.rom, c.source, record_size);
        store_le32(expected.data() + 114, head);
        EXPECT_EQ(bytes_at(h.rom, c.record, record_size), expected);
        // Name, moves origin and row table follow the record copied in, not the one written to.
        // They are read from the unchanged image, because the harness's ROM already holds the
        // copy.
        EXPECT_EQ(s.preset_names.at(c.record), kestrel_looks::record_ziraved_name(c.source));
        EXPECT_EQ(s.look_moves_origin.at(c.record), load_le32(b.img.rom.data() + c.source + 4));
        EXPECT_EQ(s.look_row_tables.at(c.record), b.row_tables[b.img.rom[c.source + 12]]);

        // Collects the ranges that may change in this case, and the loop at the end checks every
        // difference against them.
        std::vector<std::pair<u32, u32>> changed{{c.record, c.record + record_size}};
        if (c.preset == 1) changed.emplace_back(preset1_byte, preset1_byte + 1);  // 3, 1 becomes 0x7D, 1
        if (c.built_head) {
            // Zeros but for its table's address, the word kept from Orvek's own
            // head record and 32 copies of the fighter's head model.
            std::vector<u8> block(256, 0);
            // The block's first word points at its own second half, where the table of 32 links
            // starts: 128 + 32 * 4 = 256, so the table fills the block to its end.
            store_le32(block.data(), c.built_head + 0x80);
            store_le32(block.data() + 60, load_le32(b.img.rom.data() + b.heads.at(c.record) + 60));
            for (u32 i = 0; i < 32; ++i) store_le32(block.data() + 128 + 4 * i, load_le32(b.img.rom.data() + c.source + 22));
            EXPECT_EQ(bytes_at(h.rom, c.built_head, 256), block);
            changed.insert(changed.begin(), {c.built_head, c.built_head + 256});
        }
        // Only the record and the built head change (byte runs inside them).
        for (const auto& [from, to] : changes(b.img.rom, h.rom)) {
            const bool inside = std::any_of(changed.begin(), changed.end(),
                                            [&](const auto& r) { return from >= r.first && to <= r.second; });
            EXPECT_TRUE(inside) << std::hex << from << ".." << to;
        }
    }
}

// The byte pair is shared ROM data, not part of a record, so it outlives the preset that changed
// it and the preset can meet its own earlier change on another record.
TEST(PresetLooks, PresetOneChangesItsMovesSlotOnlyFromThreeOne) {
    const built b = build(compact());
    harness h(b);
    kestrel_looks::context c = h.ctx();
    ASSERT_EQ(h.rom[preset1_byte], 3);
    ASSERT_EQ(h.rom[preset1_byte + 1], 1);
    kestrel_looks::apply_preset_look(c, 0xFD4F99, 1);
    EXPECT_EQ(h.rom[preset1_byte], 0x7D);
    kestrel_looks::apply_preset_look(c, 0xFD3F6F, 1);
    EXPECT_EQ(h.rom[preset1_byte], 0x7D) << "found as 0x7D, 1: left";
    EXPECT_EQ(h.rom[preset1_byte + 1], 1);
    kestrel_looks::apply_preset_look(c, 0xFD4F99, 2);
    EXPECT_EQ(h.rom[preset1_byte], 0x7D) << "the change stays after the preset is gone";

    harness other(b);
    // With 3, 2 in place of 3, 1 the pair does not match, and the first byte has to stay as it
    // was.
    other.rom[preset1_byte + 1] = 2;
    kestrel_looks::context oc = other.ctx();
    kestrel_looks::apply_preset_look(oc, 0xFD4F99, 1);
    EXPECT_EQ(other.rom[preset1_byte], 3);
}

TEST(PresetLooks, AKindPastTheTableUsesEntryNine) {
    built b = build(compact());
    // The kind is the source record's byte at offset 12. It is set before the harness is made, so
    // the harness's own ROM contains it.
    b.img.poke8(0xFD3DF9 + 12, 200);
    harness h(b);
    kestrel_looks::context c = h.ctx();
    kestrel_looks::apply_preset_look(c, 0xFD4F99, 3);
    EXPECT_EQ(h.state.look_row_tables.at(0xFD4F99), b.row_tables[9]);
}

// Column A's record is taken out of the catalogue. The preset does not fall back to column B for
// Orvek's second record, while his first record, which uses column B anyway, still gets it.
TEST(PresetLooks, NothingWhenTheSourceIsNotCatalogued) {
    options o = compact();
    o.record(0xFD3DF9).present = false;
    const built b = build(o);
    harness h(b);
    kestrel_looks::context c = h.ctx();
    kestrel_looks::apply_preset_look(c, 0xFD4F99, 3);
    EXPECT_EQ(h.rom, b.img.rom);
    EXPECT_TRUE(h.state.preset_names.empty());
    kestrel_looks::apply_preset_look(c, 0xFD3F6F, 3);  // column B is there
    EXPECT_EQ(h.state.preset_names.at(0xFD3F6F), "WENDOV");
}

TEST(PresetLooks, OrveksHeadIsBuiltOnlyForHisRecordsFromAModelRecord) {
    const built b = build(compact());
    // A link that is known to lead to a model, taken from offset 22 of the headless fighter's
    // record. The last two cases pass words that are no such link, one of them a record's own
    // address.
    const u32 model = load_le32(b.img.rom.data() + 0xFD369B + 22);
    const struct {
        u32 record;
        u32 model;
        bool builds;
    } cases[] = {
        {0xFD4F99, model, true},
        {0xFD3F6F, model, true},
        {0xFD2F45, model, false},
        {0xFD4F99, 0x002C0000, false},
        {0xFD4F99, 0xFD4F99, false},
    };
    for (const auto& t : cases) {
        harness h(b);
        kestrel_looks::context c = h.ctx();
        kestrel_looks::make_orvek_head(c, t.record, t.model);
        EXPECT_EQ(h.rom != b.img.rom, t.builds) << std::hex << t.record << " " << t.model;
    }
}

TEST(PresetLooks, ThePresetARecordShows) {
    const built b = build(compact());
    harness h(b);
    kestrel_looks::context c = h.ctx();
    // The cast is read while the ROM is still unchanged. The lambda then overwrites the head
    // pointer directly, so heads are matched against the fighters' original ones.
    kestrel_looks::cast(c);
    const auto with_head = [&](u32 head) {
        store_le32(h.rom.data() + 0xFD4F99 + 114, head);
        return kestrel_looks::record_preset(c, 0xFD4F99);
    };
    // A foreign head alone is not enough: without a name in look_names or an assignment, the
    // record counts as showing no preset.
    EXPECT_EQ(with_head(b.heads.at(0xFD4CA5)), 0) << "no built look, no assignment";
    h.state.look_names[0xFD4F99] = "ORVIN";
    EXPECT_EQ(with_head(b.heads.at(0xFD4CA5)), 2) << "a built look with Talv's head";
    EXPECT_EQ(with_head(b.heads.at(0xFD33AF)), 1);
    EXPECT_EQ(with_head(b.heads.at(0xFD4E23)), 3);
    EXPECT_EQ(with_head(b.heads.at(0xFD4F99)), 0) << "Orvek's own";
    EXPECT_EQ(with_head(b.heads.at(0xFD3987)), 0);
    // The first test builds heads at this address for presets 4 and 7 alike, so the address cannot
    // tell which one was applied. Without a preset assignment the answer is 7.
    EXPECT_EQ(with_head(0xF80200), 7) << "a head in the looks' own area";
    EXPECT_EQ(with_head(0xFD0001), 0);
    h.state.record_assignments[0xFD4F99] = {kestrel_looks::mode_preset, 5};
    EXPECT_EQ(with_head(b.heads.at(0xFD4CA5)), 5) << "a preset assignment first";
    // The number is still 5, but in another mode it is no preset, so the answer comes from the
    // head again.
    h.state.record_assignments[0xFD4F99] = {kestrel_looks::mode_named, 5};
    EXPECT_EQ(with_head(b.heads.at(0xFD4CA5)), 2);
}

TEST(PresetLooks, TheBoardForwardsThroughItsProgramRewrite) {
    auto board = make_board(build(compact()));
    std::vector<std::pair<u32, u32>> notified;
    // Has to be set before the preset is applied, because it gathers the ranges reported during
    // that call. Each must lie inside the record or the 256 bytes of the built head.
    board->code_hook = [&](u32 from, u32 to) { notified.emplace_back(from, to); };
    board->apply_preset_look(0xFD4F99, 7);
    // Without this the loop below would pass even if nothing had been reported.
    ASSERT_FALSE(notified.empty());
    for (const auto& [from, to] : notified)
        EXPECT_TRUE((from >= 0xFD4F99 && to <= 0xFD4F99 + record_size) || (from >= 0xF80200 && to <= 0xF80300))
            << std::hex << from << ".." << to;
    // The assignment is stored by hand here, and record_preset puts it before the head's address.
    board->record_assignments[0xFD4F99] = {kestrel_looks::mode_preset, 7};
    EXPECT_EQ(board->record_preset(0xFD4F99), 7);
    EXPECT_EQ(load_le32(board->maincpu.data() + 0xFD4F99 + 114), 0xF80200u);
}

} // namespace
