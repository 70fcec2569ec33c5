// The looks' code patches: each site written only where it holds the game's
// or the patched form, the routines beside them, and the guard.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/looks/code_patches.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;

// One code site in its two forms. The stock and patched strings have equal length for each site
// listed below, so a test can read either size from the ROM and compare it with either form.
struct site_bytes {
    // The label is more than failure text: SiteOneInNeitherFormLeavesTheHooksOut compares it to
    // choose which form a site should have. The six special sites share "5k", so several messages
    // add the address.
    const char* what;
    u32 site;
    std::vector<u8> stock;
    std::vector<u8> patched;
};

/// Every site with its two forms, as the game and the looks have them.
std::vector<site_bytes> all_sites() {
    std::vector<site_bytes> s{
        {"G", 0xFFC4B6, {0x40, 0x26, 0xF2, 0x61, 0xE4, 0xFD, 0xFF}, {0x40, 0x26, 0xF2, 0x4A, 0x43, 0xF8, 0xFF}},
        {"1", 0xFEAB54, {0x0D, 0x63, 0x13, 0xB0, 0x0C, 0x44, 0x63, 0xC3, 0xF3, 0x20, 0xB8, 0xFD, 0x00},
         {0x0D, 0x63, 0x13, 0xB0, 0x0D, 0x44, 0x63, 0xC3, 0xF3, 0x00, 0x0C, 0xF8, 0x00}},
        {"2", 0xFFC7E6, {0xB8, 0x80, 0x13, 0xB4, 0xE2}, {0xB8, 0x80, 0x19, 0xA0, 0xE2}},
        {"3", 0xFCE87D, {0x09, 0x60, 0xCB, 0x6A, 0x48, 0xC6, 0x00}, {0xE8, 0xF2, 0x83, 0x1E, 0xFB, 0xFF, 0xCD}},
        {"4", 0xFEDDFE, {0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0C}, {0xE8, 0xF2, 0x42, 0x29, 0xF9, 0xFF, 0xCD, 0xCD}},
        {"6", 0xFF60F0, {0x2D, 0x62, 0x19, 0xB0, 0x04, 0x2D, 0x21, 0xEA, 0x44, 0x60, 0xC1, 0xF1, 0x77, 0xFE, 0xBC},
         {0x0D, 0x61, 0x19, 0xB0, 0x0D, 0x0D, 0x61, 0xC1, 0xF3, 0x00, 0x0B, 0xF8, 0x00, 0x6A, 0x08}},
    };
    // The words of the six special sites, low byte first: DC 6A FA FF is 0xFFFA6ADC, the first
    // value RelativeWords expects. A change to the sites' addresses or to the routines' base
    // changes both lists.
    const std::array<std::array<u8, 4>, 6> words{{{0xDC, 0x6A, 0xFA, 0xFF}, {0x7D, 0x6A, 0xFA, 0xFF},
                                                  {0xD5, 0x69, 0xFA, 0xFF}, {0x3D, 0x64, 0xFA, 0xFF},
                                                  {0x2B, 0x76, 0xFA, 0xFF}, {0xAD, 0x73, 0xFA, 0xFF}}};
    const std::array<u8, 6> last{0xEB, 0xE2, 0xE2, 0xE2, 0xE8, 0xE8};
    for (u32 k = 0; k < 6; ++k) {
        const auto& w = words[k];
        // The address comes from special_sites while the bytes are spelled out here, so a wrong
        // table entry shows as a mismatch. The six stock forms differ in their last byte alone. In
        // the patched form bytes 2 to 5 hold the word, and two 0xCD bytes fill it up to the stock
        // length of eight.
        s.push_back({"5k", kestrel_looks::special_sites[k].site, {0x09, 0x60, 0x13, 0xB0, 0x0C, 0xB8, 0x20, last[k]},
                     {0xE8, 0xF2, w[0], w[1], w[2], w[3], 0xCD, 0xCD}});
    }
    return s;
}

TEST(CodePatches, RelativeWords) {
    // The result is target minus site in 32 bits, counted from the site's first byte: 0xFDA917 -
    // 0xFFC4B6 is -0x21B9F, which wraps to 0xFFFDE461. This word and the next are bytes 3 to 6 of
    // site G's stock and patched forms.
    EXPECT_EQ(kestrel_looks::relative(0xFFC4B6, 0xFDA917), 0xFFFDE461u);
    EXPECT_EQ(kestrel_looks::relative(0xFFC4B6, 0xF80800), 0xFFF8434Au);
    const std::array<u32, 6> words{0xFFFA6ADC, 0xFFFA6A7D, 0xFFFA69D5, 0xFFFA643D, 0xFFFA762B, 0xFFFA73AD};
    for (u32 k = 0; k < 6; ++k)
        EXPECT_EQ(kestrel_looks::relative(kestrel_looks::special_sites[k].site, kestrel_looks::special_routines + 32 * k), words[k]);
}

TEST(CodePatches, OnPatchesEverySiteAndOffGivesTheGamesBytesBack) {
    const table_set f = build_tables();
    harness h(f.b);
    kestrel_looks::context c = h.ctx();
    EXPECT_TRUE(kestrel_looks::patch_looks_code(c, true));
    EXPECT_TRUE(h.state.code_patched);
    EXPECT_TRUE(h.state.hooks_patched);
    for (const site_bytes& s : all_sites()) EXPECT_EQ(rom_bytes(h.rom, s.site, s.patched.size()), s.patched) << s.what << std::hex << s.site;
    // The routines.
    EXPECT_EQ(h.rom[0xF80700], 0x2D);
    EXPECT_EQ(h.rom[0xF80700 + 27], 0xCA);
    // Site 4 leads here: its patched word 0xFFF92942 added to 0xFEDDFE wraps to 0xF80740. Site 3
    // reaches 0xF80700 the same way, from 0xFCE87D and 0xFFFB1E83.
    EXPECT_EQ(rom_bytes(h.rom, 0xF80740, 17), (std::vector<u8>{0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0D, 0x0D, 0x62, 0xC2,
                                                         0xF3, 0x00, 0x0A, 0xF8, 0x00, 0xCA}));
    for (u32 k = 0; k < 6; ++k) {
        const u8 b = kestrel_looks::special_sites[k].b;
        // The routines lie 32 bytes apart and differ in two of these 17 bytes: k at byte 10 and
        // 0xE0 | b at byte 15.
        EXPECT_EQ(rom_bytes(h.rom, 0xF90800 + 32 * k, 17),
                  (std::vector<u8>{0x0D, 0x60, 0x13, 0xB0, 0x0D, 0x09, 0x60, 0xC0, 0xF3, 0x00, static_cast<u8>(k), 0xF9, 0x00,
                                   0xB8, 0x20, static_cast<u8>(0xE0 | b), 0xCA}));
    }

    h.writer.writes.clear();
    // The result says whether bytes changed, not whether the patches are in: here the sites
    // already hold their patched form.
    EXPECT_FALSE(kestrel_looks::patch_looks_code(c, true)) << "a second call changes nothing";
    const std::vector<u8> once = h.rom;
    EXPECT_TRUE(kestrel_looks::patch_looks_code(c, false));
    EXPECT_FALSE(h.state.code_patched);
    for (const site_bytes& s : all_sites()) EXPECT_EQ(rom_bytes(h.rom, s.site, s.stock.size()), s.stock) << s.what << std::hex << s.site;
    // Only the looks' area and the slot bytes differ from the game's image.
    for (u32 a = 0; a < h.rom.size(); ++a) {
        // The harness patches its own copy, so the fixture still holds the game's image to compare
        // with. Switching off restores the sites but need not undo the looks' area or byte 13 of
        // the records.
        if (h.rom[a] == f.b.img.rom[a]) continue;
        const bool looks_area = a >= 0xF80000 && a < 0xFC0000;
        ASSERT_TRUE(looks_area || is_record_field(a, {13})) << std::hex << a;
    }
    EXPECT_FALSE(kestrel_looks::patch_looks_code(c, false));
}

TEST(CodePatches, SiteOneInNeitherFormLeavesTheHooksOut) {
    table_set f = build_tables();
    // Site 1 starts with 0x0D in both forms, so 0x00 matches neither. Sites G, 2 and 3 are still
    // patched and the call still returns true, but sites 4, 5k and 6 depend on site 1 and keep
    // their stock bytes.
    f.b.img.poke8(0xFEAB54, 0x00);
    harness h(f.b);
    kestrel_looks::context c = h.ctx();
    EXPECT_TRUE(kestrel_looks::patch_looks_code(c, true));
    EXPECT_TRUE(h.state.code_patched);
    EXPECT_FALSE(h.state.hooks_patched);
    for (const site_bytes& s : all_sites()) {
        if (std::string(s.what) == "1") continue;
        const bool patched = s.what == std::string("G") || s.what == std::string("2") || s.what == std::string("3");
        EXPECT_EQ(rom_bytes(h.rom, s.site, s.stock.size()), patched ? s.patched : s.stock) << s.what;
    }
    EXPECT_EQ(h.rom[0xFEAB54], 0x00);
    EXPECT_EQ(h.rom[0xF80740], 0xFF) << "no routine for site 4";
}

TEST(CodePatches, Switches) {
    const table_set f = build_tables();
    {
        ::setenv("QK_STANCE_QK", "", 1);
        harness h(f.b);
        kestrel_looks::context c = h.ctx();
        kestrel_looks::patch_looks_code(c, true);
        ::unsetenv("QK_STANCE_QK");
        EXPECT_EQ(h.rom[0xFF60F0], 0x2D) << "site 6 stays the game's";
        EXPECT_EQ(h.rom[0xFEDDFE], 0xE8);
    }
    {
        ::setenv("QK_NUVO_SLOT_SHRINK", "1", 1);
        harness h(f.b);
        kestrel_looks::context c = h.ctx();
        // Site 2 patched beforehand stays patched when the looks go off.
        h.rom[0xFFC7E8] = 0x19;
        // Site 2's forms differ in bytes 2 and 3 alone, 13 B4 against 19 A0, so these two writes
        // complete the patched form.
        h.rom[0xFFC7E9] = 0xA0;
        kestrel_looks::patch_looks_code(c, true);
        kestrel_looks::patch_looks_code(c, false);
        ::unsetenv("QK_NUVO_SLOT_SHRINK");
        EXPECT_EQ(h.rom[0xFFC7E8], 0x19);
        harness h2(f.b);
        kestrel_looks::context c2 = h2.ctx();
        kestrel_looks::patch_looks_code(c2, true);
        EXPECT_EQ(h2.rom[0xFFC7E8], 0x19) << "without the switch site 2 is patched";
    }
}

TEST(CodePatches, AFailedGuardChangesNothing) {
    table_set f = build_tables();
    // The first, fourth and last of site G's seven bytes, each given a value found in neither form
    // there. One wrong byte must be enough to stop the whole call, not just site G.
    const std::vector<std::pair<u32, u8>> spoils{{0xFFC4B6, 0x41}, {0xFFC4B9, 0x62}, {0xFFC4BC, 0xFE}};
    for (const auto& [a, v] : spoils) {
        table_set g = f;
        g.b.img.poke8(a, v);
        harness h(g.b);
        // The flags start out unequal, so a guard that cleared or set both before giving up would
        // be noticed.
        h.state.code_patched = true;
        h.state.hooks_patched = false;
        kestrel_looks::context c = h.ctx();
        EXPECT_FALSE(kestrel_looks::patch_looks_code(c, true));
        EXPECT_TRUE(h.state.code_patched);
        EXPECT_FALSE(h.state.hooks_patched);
        EXPECT_EQ(h.rom, g.b.img.rom);
    }
    // 0xFFC4BC is the address of site G's last byte, so the site does not fit whole in the
    // shortened image.
    harness short_image(cut(f.b.img.rom, 0xFFC4BC));
    kestrel_looks::context c = short_image.ctx();
    EXPECT_FALSE(kestrel_looks::patch_looks_code(c, true));
    EXPECT_FALSE(short_image.state.code_patched);
}

TEST(CodePatches, OnTheBoardEachChangedSiteTellsTheCodeHook) {
    const table_set f = build_tables();
    auto board = make_board(f.b);
    std::vector<std::pair<u32, u32>> notified;
    board->code_hook = [&](u32 from, u32 to) { notified.emplace_back(from, to); };
    EXPECT_TRUE(board->patch_looks_code(true));
    for (const site_bytes& s : all_sites()) {
        // Reported ranges are half open and may cover part of a site or more than one, so an
        // overlap of a single byte counts as told.
        const bool told = std::any_of(notified.begin(), notified.end(), [&](const auto& r) {
            return r.first <= s.site + s.stock.size() - 1 && r.second > s.site;
        });
        EXPECT_TRUE(told) << s.what << std::hex << s.site;
    }
    notified.clear();
    EXPECT_FALSE(board->patch_looks_code(true));
    EXPECT_TRUE(notified.empty()) << "nothing changed on a second call";
}

} // namespace
