#pragma once
// The synthetic boot program on the looks fixture's images: a board whose
// program runs while the looks read and write the fixture's tables. The
// program's pieces claim their bytes like any table, so none lies under a
// table or a code site. The image is as long as the ROM folder's loader pads
// it to (a board refuses states whose banked ROM passes a shorter image).

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/board/boot_program.h"
#include "core/video/tile_layers.h"
#include "plate_font.h"
#include "rom_tables_fixture.h"

namespace looks_fixture {

/// The palette entries (from 0x1010 + 1) of the fighters' colours: fighter
/// f's parts, stepping f + 1 colours from the scene's colour address, take
/// object-table colour 3 + f + 1, which the scene points at entry 0x1011 + f.
/// Fifteen colours of full saturation, their hues 24 degrees apart, as
/// 5-bit red, green and blue: none grey, so silver and gold stand out.
inline constexpr std::array<std::array<u8, 3>, 15> fighter_rgb{{{31, 0, 0},
                                                                {31, 12, 0},
                                                                {31, 25, 0},
                                                                {25, 31, 0},
                                                                {12, 31, 0},
                                                                {0, 31, 0},
                                                                {0, 31, 12},
                                                                {0, 31, 25},
                                                                {0, 25, 31},
                                                                {0, 12, 31},
                                                                {0, 0, 31},
                                                                {12, 0, 31},
                                                                {25, 0, 31},
                                                                {31, 0, 25},
                                                                {31, 0, 12}}};

/// The fighter whose colour a pixel (0x00RRGGBB) shows, near enough for the
/// widening of 5-bit channels; -1 for any other colour.
inline int fighter_of_pixel(u32 rgb) {
    for (std::size_t f = 0; f < fighter_rgb.size(); ++f) {
        bool near = true;
        for (int k = 0; k < 3; ++k) {
            const int want = fighter_rgb[f][static_cast<std::size_t>(k)] * 255 / 31;
            const int got = static_cast<int>(rgb >> (16 - 8 * k) & 0xFF);
            near = near && got - want <= 12 && want - got <= 12;
        }
        if (near) return static_cast<int>(f);
    }
    return -1;
}

inline u16 palette_word(const std::array<u8, 3>& c) { return static_cast<u16>(c[0] | c[1] << 5 | c[2] << 10); }

/// Little-endian halfwords as a block's bytes.
inline std::vector<u8> halfwords(const std::vector<u16>& words) {
    std::vector<u8> b;
    for (const u16 w : words) {
        b.push_back(static_cast<u8>(w));
        b.push_back(static_cast<u8>(w >> 8));
    }
    return b;
}

/// The plates' columns in rows 6 and 7 of the text layer (player 1's, player 2's).
inline constexpr u32 plate_columns[2][2] = {{2, 12}, {50, 60}};
/// A word of the select screen's marker, at tile RAM word select_marker (and the one after, and the one below).
inline constexpr u32 select_marker = 40 * 64;

/// The text layer's rows 6 and 7 as the fight shows them: both players'
/// plates, and the three words that tell the looks a plate is up.
inline std::vector<u16> plate_rows() {
    std::vector<u16> rows(2 * 64, 0);
    for (u32 x = 0; x < 64; ++x) {
        const bool plate = (x >= plate_columns[0][0] && x <= plate_columns[0][1]) ||
                           (x >= plate_columns[1][0] && x <= plate_columns[1][1]);
        if (!plate) continue;
        rows[x] = static_cast<u16>(0x9A80 + (x & 15));
        rows[64 + x] = static_cast<u16>(0x9A90 + (x & 15));
    }
    for (const u32 j : {20u, 40u})
        for (u32 k = 0; k < 3; ++k) rows[64 + j + k] = static_cast<u16>(0x900 + k);
    return rows;
}

/// The program's looks variant, its blocks setting up a fight on Orvek's
/// records as the game would: each player's current record and character
/// number, and their flag bytes (taking part); the fighters' colours; the
/// plates in tile RAM and their fonts in character RAM; with select_screen,
/// the select screen's marker tiles too.
inline boot_program::extras looks_variant(bool select_screen = false) {
    boot_program::extras more;
    more.looks = true;
    const auto player = [&](u32 p, u32 record, u8 character) {
        std::vector<u8> current(8, 0);
        store_le32(current.data(), record);
        current[4] = character;
        more.blocks.push_back({boot_program::player_record + 0x1800 * p, current});
        more.blocks.push_back({0x407480 + 0x80 * p, {0, 0, 0, 0x08}});
    };
    player(0, kestrel_looks::orvek_second, 11);
    player(1, kestrel_looks::orvek_first, 22);

    std::vector<u16> colours(16, 0);
    for (std::size_t f = 0; f < fighter_rgb.size(); ++f) colours[f + 1] = palette_word(fighter_rgb[f]);
    more.blocks.push_back({0x902020, halfwords(colours)});
    // The text colours' pens 0-4 and pen 5 (unused), whole dwords.
    std::vector<u16> pens(std::begin(plate_font::pens), std::end(plate_font::pens));
    pens.push_back(0);
    for (u16& pen : pens) pen |= 0x8000;  // full brightness
    for (const u32 colour : plate_font::plate_colours) more.blocks.push_back({0x900000 + 2 * 16 * colour, halfwords(pens)});

    more.blocks.push_back({0x700000 + 2 * 6 * 64, halfwords(plate_rows())});
    tile_layers font;
    plate_font::draw_fonts(font);
    more.blocks.push_back({0x780000 + 32 * plate_font::first_pattern,
                           halfwords({font.char_ram.begin() + 16 * plate_font::first_pattern,
                                      font.char_ram.begin() + 16 * plate_font::end_pattern})});
    if (select_screen) {
        std::vector<u16> marker(64 + 2, 0);
        marker[0] = 0xB080;
        marker[1] = 0xB081;
        marker[64] = 0xB087;
        more.blocks.push_back({0x700000 + 2 * select_marker, halfwords(marker)});
    }
    return more;
}

/// The fixture's options for the looks variant: the game's record order, each fighter's models in its colour.
inline options looks_options() {
    options o = game_order(options{});
    o.picture_models = true;
    return o;
}

inline table_set boot_tables(const boot_program::extras& more = {}, const options& o = game_order(options{})) {
    table_set f = build_tables(o);
    for (const v60asm::program& p : boot_program::build(more).pieces) f.b.img.place(p.origin, p.bytes, "the boot program");
    return f;
}

/// A board on the tables, reset; its coprocessor program the simulation's (none) unless one is given.
inline std::unique_ptr<kestrel> fixture_board(const table_set& f, std::vector<u8> cxu_program = {}) {
    kestrel::regions r = regions(f.b);
    r.cxu_program = std::move(cxu_program);
    auto b = std::make_unique<kestrel>(std::move(r));
    b->reset();
    return b;
}

/// The looks on as the boards of the fuzzer and the benchmarks play them:
/// seed 77 (set first: the first draw would otherwise seed from the clock),
/// opponents' looks on, player 1 a random look, player 2 the reference look.
inline void play_looks(kestrel& b) {
    b.set_looks_seed(77);
    b.set_looks_enabled(true, true, true);
    b.set_look(0, "*");
    b.set_look(1, "#7");
}

/// The looks variant on its fixture.
inline table_set looks_tables(bool select_screen = false) { return boot_tables(looks_variant(select_screen), looks_options()); }

} // namespace looks_fixture
