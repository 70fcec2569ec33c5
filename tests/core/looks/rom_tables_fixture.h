#pragma once
// The tables and code the looks' ROM writers read, added to the looks
// fixture's images (looks_fixture.h), and work RAM writers for the players
// and the game's object tasks. Layout (V60 addresses):
//   0xFD04F8-0xFD054B      the kind value table (entry g's first byte 0x40 + g)
//   0xFD278B-0xFD279C      the parameter row (0x50, 0x51, ...)
//   0xFD2A73 ... 0xFD2AD4  parameter preset sites 2 to 5
//   0xFD2B33-0xFD2B79      the model list table: row 8 key 0x0B, row 9 key 0x16, the others 0x19
//   0xFD2B80, 0xFD2BA0     rows 8's and 9's lists (four model record words each)
//   0xFD2F1B-0xFD2F2C      the preset flags: 0x16 and 0x0B, each with 0x05 eight bytes on
//   0xFDA917-0xFDA95D      the character pointer table: 14 rows and 0xFF
//   0xFDA9BE + 0x292 i     row i's chain data (0xC8 bytes): rows 1 and 2 at 0xFDAC50 and 0xFDAEE2
//   0xFF5F6F               the moves list: fighters 0..9's moves tables
//   code sites G, 1..6     the game's forms
// In `game_order()` the character record list has Orvek's first record as
// character 11 and his second as 22, as the tables' keys 0x0B and 0x16 expect.

#include <array>
#include <initializer_list>
#include <bit>
#include <vector>

#include "core/looks/cast.h"
#include "core/looks/code_patches.h"
#include "core/looks/rom_tables.h"
#include "looks_fixture.h"

namespace looks_fixture {

/// The pointer table rows' keys (character numbers); rows 8 and 9 are 0x0B and 0x16.
inline constexpr std::array<u8, 14> pointer_keys{0, 1, 2, 3, 4, 5, 6, 7, 0x0B, 0x16, 8, 9, 10, 12};
inline constexpr u32 chain_base = 0xFDA9BE;
inline constexpr u32 chain_stride = 0x292;
inline constexpr u32 chain_bytes = 0xC8;
inline u32 chain_row(u32 i) { return chain_base + chain_stride * i; }
inline constexpr u32 list8 = 0xFD2B80;
inline constexpr u32 list9 = 0xFD2BA0;
/// The rest points of each row's first chain entry (three points) and second (one).
inline constexpr std::array<std::array<f32, 3>, 3> rest_shape{{{0.0f, 0.0f, 0.0f}, {1.0f, -0.5f, 0.25f}, {2.0f, -1.0f, 0.5f}}};

/// Options with Orvek's records at characters 11 and 22.
inline options game_order(options o = compact()) {
    std::swap(o.record_list[11], o.record_list[21]);
    return o;
}

/// What the ROM tables added: the model addresses each row's chain data names.
struct rom_tables {
    std::array<std::vector<u32>, 14> row_models;
    std::array<std::vector<u32>, 2> list_models;  ///< of rows 8 and 9's lists
    std::array<u8, 18> param_row;
};

inline u32 model_of(const image& img, u32 model_record) { return img.le32(model_record + 8) & 0x7FFFFF; }

inline void place_code_sites(built& b) {
    using bytes = std::vector<u8>;
    b.img.place(0xFFC4B6, bytes{0x40, 0x26, 0xF2, 0x61, 0xE4, 0xFD, 0xFF}, "site G");
    b.img.place(0xFEAB54, bytes{0x0D, 0x63, 0x13, 0xB0, 0x0C, 0x44, 0x63, 0xC3, 0xF3, 0x20, 0xB8, 0xFD, 0x00}, "site 1");
    b.img.place(0xFFC7E6, bytes{0xB8, 0x80, 0x13, 0xB4, 0xE2}, "site 2");
    b.img.place(0xFCE87D, bytes{0x09, 0x60, 0xCB, 0x6A, 0x48, 0xC6, 0x00}, "site 3");
    b.img.place(0xFEDDFE, bytes{0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0C}, "site 4");
    for (const kestrel_looks::special_site& s : kestrel_looks::special_sites)
        b.img.place(s.site, bytes{0x09, 0x60, 0x13, 0xB0, 0x0C, 0xB8, 0x20, static_cast<u8>(0xE0 | s.b)}, "a site 5");
    b.img.place(0xFF60F0, bytes{0x2D, 0x62, 0x19, 0xB0, 0x04, 0x2D, 0x21, 0xEA, 0x44, 0x60, 0xC1, 0xF1, 0x77, 0xFE, 0xBC},
                "site 6");
}

/// Row i's chain data: three model record words at odd addresses in its
/// group, then entries of three points and of one.
inline std::vector<u32> place_chain(built& b, u32 i, u8 colour) {
    std::vector<u8> d(chain_bytes, 0);
    std::vector<u32> models;
    d[4] = 1;
    for (u32 k = 0; k < 3; ++k) {
        const u32 m = b.img.add_model_record(colour, 1);
        store_le32(d.data() + 7 + 4 * k, m);
        models.push_back(model_of(b.img, m));
    }
    d[0x4B] = 2;
    u32 e = 0x4C;
    for (const u32 n : {3u, 1u}) {
        d[e + 0x0D] = static_cast<u8>(n);
        for (u32 j = 0; j < n; ++j)
            for (u32 a = 0; a < 3; ++a)
                store_le32(d.data() + e + 14 + 24 * j + 0x0C + 4 * a, std::bit_cast<u32>(rest_shape[j][a]));
        e += 14 + 24 * n;
    }
    b.img.place(chain_row(i), d, "a chain");
    return models;
}

inline rom_tables place_rom_tables(built& b) {
    rom_tables t;
    std::vector<u8> pointers;
    for (u32 i = 0; i < pointer_keys.size(); ++i) {
        pointers.push_back(pointer_keys[i]);
        u8 le[4];
        store_le32(le, chain_row(i));
        pointers.insert(pointers.end(), le, le + 4);
        t.row_models[i] = place_chain(b, i, static_cast<u8>(0x40 + i));
    }
    pointers.push_back(0xFF);
    b.img.place(kestrel_looks::pointer_table, pointers, "the character pointer table");

    std::vector<u8> rows(71, 0);
    for (u32 r = 0; r < 14; ++r) rows[5 * r] = 0x19;
    rows[40] = 0x0B;
    store_le32(rows.data() + 41, list8);
    rows[45] = 0x16;
    store_le32(rows.data() + 46, list9);
    rows[70] = 0xFF;
    b.img.place(kestrel_looks::model_list_table, rows, "the model list table");
    for (u32 l = 0; l < 2; ++l) {
        std::vector<u8> list(16);
        for (u32 k = 0; k < 4; ++k) {
            const u32 m = b.img.add_model_record(static_cast<u8>(0x60 + l), 1);
            store_le32(list.data() + 4 * k, m);
            t.list_models[l].push_back(model_of(b.img, m));
        }
        b.img.place(l == 0 ? list8 : list9, list, "a model list");
    }

    std::vector<u8> moves(40);
    for (u32 i = 0; i < 10; ++i) store_le32(moves.data() + 4 * i, b.moves_tables[i]);
    b.img.place(kestrel_looks::moves_list, moves, "the moves list");
    std::vector<u8> kinds(84, 0);
    for (u32 g = 0; g < 21; ++g) kinds[4 * g] = static_cast<u8>(0x40 + g);
    b.img.place(kestrel_looks::kind_values, kinds, "the kind value table");

    for (u32 i = 2; i < 6; ++i) {
        const kestrel_looks::preset_site& s = kestrel_looks::preset_sites[i];
        std::vector<u8> stock(s.length);
        for (u32 k = 0; k < s.length; ++k) stock[k] = static_cast<u8>(0xA0 + 0x10 * i + k);
        b.img.place(s.address, stock, "a preset site");
    }
    for (u32 k = 0; k < 18; ++k) t.param_row[k] = static_cast<u8>(0x50 + k);
    b.img.place(kestrel_looks::param_row, t.param_row, "the parameter row");
    std::vector<u8> flags(18, 0);
    flags[0] = 0x16;
    flags[8] = 0x05;
    flags[9] = 0x0B;
    flags[17] = 0x05;
    b.img.place(0xFD2F1B, flags, "the preset flags");

    place_code_sites(b);
    return t;
}

/// The fixture with every table the looks' ROM writers read.
struct table_set {
    built b;
    rom_tables t;
};
inline table_set build_tables(const options& o = game_order()) {
    table_set s{build(o), {}};
    s.t = place_rom_tables(s.b);
    return s;
}

/// Whether the address is one of the fields (offsets) of the 26 named records.
inline bool is_record_field(u32 a, std::initializer_list<u32> fields) {
    for (const kestrel_looks::record_name& r : kestrel_looks::ziraved_record_names)
        for (u32 f : fields)
            if (a == r.record + f) return true;
    return false;
}

/// The code sites and routines with their lengths.
inline constexpr std::array<std::pair<u32, u32>, 15> code_areas{{
    {0xFFC4B6, 7}, {0xFEAB54, 13}, {0xFFC7E6, 5}, {0xFCE87D, 7}, {0xFEDDFE, 8}, {0xFE9D24, 8}, {0xFE9DA3, 8},
    {0xFE9E6B, 8}, {0xFEA423, 8}, {0xFE9255, 8}, {0xFE94F3, 8}, {0xFF60F0, 15}, {0xF80700, 28}, {0xF80740, 17},
    {0xF90800, 6 * 32},
}};

/// Where the looks' ROM writers may change the image.
inline bool looks_may_write(u32 a) {
    if (a >= 0xF80000 && a < 0xFC0000) return true;
    for (const auto& [from, n] : code_areas)
        if (a >= from && a < from + n) return true;
    if (is_record_field(a, {0x0C, 0x0D, 0x72, 0x73, 0x74, 0x75})) return true;
    if (a == kestrel_looks::kind_value_byte || a == 0xFD2F1B || a == 0xFD2F24 || a == preset1_byte) return true;
    if (a >= kestrel_looks::model_list_table && a < kestrel_looks::model_list_table + 70) return true;
    for (const kestrel_looks::preset_site& s : kestrel_looks::preset_sites)
        if (a >= s.address && a < s.address + s.length) return true;
    return a >= kestrel_looks::param_row && a < kestrel_looks::param_row + kestrel_looks::param_row_size;
}

// Work RAM (offsets from 0x400000).

inline void ram32(std::vector<u8>& ram, u32 at, u32 v) { store_le32(ram.data() + at, v); }
inline void ramf(std::vector<u8>& ram, u32 at, f32 v) { ram32(ram, at, std::bit_cast<u32>(v)); }
inline f32 ramf(const std::vector<u8>& ram, u32 at) { return std::bit_cast<f32>(load_le32(ram.data() + at)); }

/// Player p's current record, character number and flag byte.
inline void set_player(std::vector<u8>& ram, int p, u32 record, u8 character, u8 flags = 0) {
    const u32 q = static_cast<u32>(p);
    ram32(ram, 0x6B0 + 0x1800 * q, record);
    ram[0x6B4 + 0x1800 * q] = character;
    ram[0x7483 + 0x80 * q] = flags;
}

/// An object task at o: its routine word, the row pointer it took and its player.
inline void set_task(std::vector<u8>& ram, u32 o, u32 routine, u32 pointer, bool second = false) {
    ram32(ram, o, routine);
    ram32(ram, o + 4, pointer);
    ram[o - 0x30] = second ? 1 : 0;
    ram[o - 0x14] = 0x77;
}

/// Point k of a task's chains (counted over all entries): position and motion words.
inline void set_point(std::vector<u8>& ram, u32 o, u32 k, std::array<f32, 3> at, std::array<f32, 3> motion = {}) {
    const u32 p = o + 0x32 + 24 * k;
    for (u32 a = 0; a < 3; ++a) {
        ramf(ram, p + 4 * a, at[a]);
        ramf(ram, p + 12 + 4 * a, motion[a]);
    }
}

/// n bytes of the image from the address.
inline std::vector<u8> rom_bytes(const std::vector<u8>& rom, u32 a, std::size_t n) {
    return {rom.begin() + a, rom.begin() + a + n};
}

} // namespace looks_fixture
