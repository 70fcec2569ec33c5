// The hook block, the parameter row and the parameter presets.

#include <gtest/gtest.h>

#include "core/looks/cast.h"
#include "core/looks/code_patches.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::hook_block;

/// Orvek's first head record with a +0x3C word that lets a record be hooked.
table_set hookable_tables() {
    table_set f = build_tables();
    // A record is hooked only when this head's word has the form 0x00FDxxxx, so the tests that
    // expect a hook start from these tables.
    f.b.img.poke32(f.b.heads.at(kestrel_looks::orvek_first) + 0x3C, 0x00FD1234);
    return f;
}

TEST(HookData, HooksOneHeadlessRecord) {
    const table_set f = hookable_tables();
    harness h(f.b);
    kestrel_looks::context c = h.ctx();
    kestrel_looks::write_hook_data(c, 0xFD510F);
    // A record's head pointer is its u32 at +0x72, and hooking puts the block's address there.
    EXPECT_EQ(load_le32(h.rom.data() + 0xFD510F + 0x72), hook_block);
    std::vector<u8> want(256, 0);
    store_le32(want.data(), 0xF80080);
    store_le32(want.data() + 0x3C, 0x00FD1234);
    // The block's second half, 0x80 to 0xFF, is 32 copies of the record's word at +0x16. Apart
    // from the words at 0 and 0x3C, the first half must be zero.
    for (u32 w = 0; w < 32; ++w) store_le32(want.data() + 0x80 + 4 * w, f.b.img.le32(0xFD510F + 0x16));
    EXPECT_EQ(rom_bytes(h.rom, hook_block, 256), want);
    // The other headless records keep their pointer of 0, since a call hooks just the record it is
    // given.
    for (u32 g : {0xFD369Bu, 0xFD5285u, 0xFD53FBu}) EXPECT_EQ(load_le32(h.rom.data() + g + 0x72), 0u);

    // A record with a built look is left alone; no record hooked fills the block.
    h.state.look_names[0xFD510F] = "OSSAM";
    // The pointer stays as the first call left it, while the block itself goes back to 0xFF.
    kestrel_looks::write_hook_data(c, 0xFD510F);
    EXPECT_EQ(load_le32(h.rom.data() + 0xFD510F + 0x72), hook_block);
    EXPECT_EQ(rom_bytes(h.rom, hook_block, 256), std::vector<u8>(256, 0xFF));
}

TEST(HookData, NoHookWithoutTheHeadsWord) {
    struct hook_case {
        const char* what;
        u32 head_pointer;  // the u32 at 0xFD3FE1
        u32 word;          // at its + 0x3C
    };
    const hook_case cases[] = {
        {"a word outside 0x00FDxxxx", 0, 0x00123456},
        {"a head pointer past the image", 0x7FFFFFF0, 0},
        {"a head pointer near the u32's end", 0xFFFFFFF0, 0},
    };
    for (const hook_case& hc : cases) {
        SCOPED_TRACE(hc.what);
        table_set f = build_tables();
        const u32 head = f.b.heads.at(kestrel_looks::orvek_first);
        // A head_pointer of 0 keeps the fixture's pointer and changes the word behind it instead.
        // 0xFFFFFFF0 + 0x3C wraps to 0x2C in 32 bits, so a bounds check on the wrapped sum would
        // take it for an address inside the image.
        if (hc.head_pointer) f.b.img.poke32(kestrel_looks::orvek_first + 0x72, hc.head_pointer);
        else f.b.img.poke32(head + 0x3C, hc.word);
        harness h(f.b);
        kestrel_looks::context c = h.ctx();
        kestrel_looks::write_hook_data(c, 0xFD369B);
        EXPECT_EQ(load_le32(h.rom.data() + 0xFD369B + 0x72), 0u);
        EXPECT_EQ(rom_bytes(h.rom, hook_block, 256), std::vector<u8>(256, 0xFF));
    }
}

TEST(PresetRow, RowsAndTheGamesBytes) {
    const table_set f = build_tables();
    harness h(f.b);
    kestrel_looks::context c = h.ctx();
    const std::vector<u8> own(f.t.param_row.begin(), f.t.param_row.end());
    const std::vector<u8> row7{0xCD, 0xCC, 0xCC, 0xBC, 0x0A, 0xD7, 0xA3, 0xBD, 0xAE, 0x47, 0x61, 0x3F, 0x28, 0x3C, 0x00, 0x7D, 0xF0, 0xA6};
    const std::vector<u8> row1{0x42, 0x60, 0xE5, 0xBC, 0x9A, 0x99, 0x99, 0xBD, 0x00, 0x00, 0x80, 0x3F, 0xF8, 0x43, 0x00, 0x7D, 0x03, 0xA4};
    struct row_case {
        int n;
        const std::vector<u8>& bytes;
        s32 row;
    };
    // The cases share one harness, so each row is written over the one before: 1 twice shows that
    // a repeat is harmless, and 0 after 9 must bring the game's bytes back. Numbers are clamped to
    // 0-7, so 9 gives row 7 and -3 gives row 0.
    const row_case cases[] = {{1, row1, 1}, {1, row1, 1}, {9, row7, 7}, {0, own, 0}, {-3, own, 0}, {7, row7, 7}, {-1, own, 0}};
    for (const row_case& rc : cases) {
        SCOPED_TRACE(rc.n);
        kestrel_looks::write_preset_row(c, rc.n);
        EXPECT_EQ(rom_bytes(h.rom, kestrel_looks::param_row, 18), rc.bytes);
        EXPECT_EQ(h.state.preset_row, rc.row);
    }
}

TEST(ParamPresets, PresetsOverTheSites) {
    const table_set f = hookable_tables();
    harness h(f.b);
    kestrel_looks::context c = h.ctx();
    std::vector<u32> given_back;
    const auto give_back = [&](u32 r) { given_back.push_back(r); };

    kestrel_looks::apply_param_preset(c, 1, give_back);
    // The site holds only the low half of the record's address. Loading from two bytes earlier and
    // shifting by 16 leaves the bytes at 0xFD2EE7 and 0xFD2EE8, the 0x33AF of 0xFD33AF.
    EXPECT_EQ(load_le32(h.rom.data() + 0xFD2EE7 - 2) >> 16, 0x33AFu) << "entry 22 is preset 1's first record";
    EXPECT_EQ(h.rom[0xFD2A73], 0x8F);
    EXPECT_EQ(h.rom[0xFD2A76], 0x00);
    for (u32 a : {0xFD2B60u, 0xFD2B5Bu, 0xFDA944u, 0xFDA93Fu}) EXPECT_EQ(h.rom[a], 0x19) << std::hex << a;
    EXPECT_EQ(h.state.row_key_overrides, (std::array<u8, 2>{0x19, 0x19}));
    EXPECT_EQ(h.state.preset_records, (std::array<u32, 2>{0xFD33AF, 0xFD4843}));
    EXPECT_EQ(h.state.param_preset, 1);
    EXPECT_EQ(h.state.preset_row, 1);
    EXPECT_EQ(h.rom[preset1_byte], 0x7D);
    EXPECT_EQ(rom_bytes(h.rom, hook_block, 256), std::vector<u8>(256, 0xFF)) << "Oket's record has a head: nothing hooked";

    // 9 is clamped to 7. Going there straight from preset 1 must undo that preset's sites first:
    // 0xFD2A73 goes from 0x8F back to 0xC0.
    kestrel_looks::apply_param_preset(c, 9, give_back);
    EXPECT_EQ(h.state.param_preset, 7);
    EXPECT_EQ(h.state.preset_records, (std::array<u32, 2>{0xFD369B, 0xFD369B}));
    EXPECT_EQ(load_le32(h.rom.data() + 0xFD369B + 0x72), hook_block) << "Vexel's record hooked";
    EXPECT_EQ(h.rom[0xFD2F1B], 0x05);
    EXPECT_EQ(h.rom[0xFD2F24], 0x05);
    EXPECT_EQ(h.rom[preset1_byte], 0x03);
    EXPECT_EQ(h.rom[0xFD2A73], 0xC0) << "preset 7 leaves site 2 the game's";

    // A negative number acts as preset 0, which clears the records and empties the hook block.
    kestrel_looks::apply_param_preset(c, -4, give_back);
    EXPECT_EQ(h.state.param_preset, 0);
    EXPECT_EQ(h.state.preset_records, (std::array<u32, 2>{}));
    EXPECT_EQ(h.state.preset_row, 0);
    EXPECT_EQ(rom_bytes(h.rom, hook_block, 256), std::vector<u8>(256, 0xFF));
    // Every byte is the game's again but for the hooked record's head pointer, now 0.
    for (u32 a = 0; a < h.rom.size(); ++a) {
        if (h.rom[a] == f.b.img.rom[a] || (a >= hook_block && a < hook_block + 256)) continue;
        // The four bytes allowed to differ are 0xFD370D to 0xFD3710. ASSERT ends the test at the
        // first stray byte, where EXPECT would report each one.
        ASSERT_TRUE(a >= 0xFD369B + 0x72 && a < 0xFD369B + 0x76) << std::hex << a;
    }
    EXPECT_TRUE(given_back.empty()) << "the players' looks are not in the image";
}

TEST(ParamPresets, GivesThePresetsLookedRecordsBack) {
    const table_set f = build_tables();
    harness h(f.b);
    h.state.looks_applied = true;
    // Preset 1's records are 0xFD33AF and 0xFD4843. Only the second has a look's name, so the
    // callback gets that one alone, and once.
    h.state.look_names[0xFD4843] = "OKAL";
    kestrel_looks::context c = h.ctx();
    std::vector<u32> given_back;
    kestrel_looks::apply_param_preset(c, 1, [&](u32 r) { given_back.push_back(r); });
    EXPECT_EQ(given_back, std::vector<u32>{0xFD4843});
}

TEST(ParamPresets, KeysOnlyWhereTheGamesKeysStand) {
    table_set f = build_tables();
    // With a foreign key at one site, the preset must leave that site at 0x17 and still write its
    // own key, 0x16, at 0xFD2B60.
    f.b.img.poke8(0xFDA944, 0x17);
    harness h(f.b);
    kestrel_looks::context c = h.ctx();
    kestrel_looks::apply_param_preset(c, 4, [](u32) {});
    EXPECT_EQ(h.rom[0xFD2B60], 0x16);
    EXPECT_EQ(h.rom[0xFDA944], 0x17);
    // The foreign key does not stop the rest of the preset: the low half of the record's address,
    // 0x510F, is still written, low byte first.
    EXPECT_EQ(h.rom[0xFD2EE7], 0x0F);
    EXPECT_EQ(h.rom[0xFD2EE8], 0x51);
}

TEST(ParamPresets, OnTheBoard) {
    const table_set f = hookable_tables();
    auto board = make_board(f.b);
    // The board's method takes the number alone, with no callback for the records given back.
    board->apply_param_preset(5);
    EXPECT_EQ(board->preset_records, (std::array<u32, 2>{0xFD5285, 0xFD5285}));
    board->apply_param_preset(0);
    EXPECT_EQ(board->preset_records, (std::array<u32, 2>{}));
    EXPECT_EQ(board->param_preset, 0);
}

} // namespace
