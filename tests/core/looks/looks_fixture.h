#pragma once
// The looks tests' synthetic ROM set: the game's fighter data written in the
// layouts the looks read, into a main ROM image of any length (32 MiB by
// default, 0xFF where nothing lies) and a polygon ROM. No game ROM is needed:
// every record, table and model here is made up, and each model's polygons
// carry one colour code per fighter, so a test can tell which fighter gave a
// part.
//
// Layout of the main ROM image (V60 addresses; tables added later must keep
// clear of these, which `image::place` enforces):
//   0x2D0000 ...           model records, 16 bytes apart, in the order they are made
//   0xFC7000 + 0x300 f     fighter f's moves table (748 bytes); Oket's (f = 3) holds 3, 1 at 0xFC7ACC
//   0xFD2E8F-0xFD2EF6      the character record list (26 u32)
//   0xFD2F45-0xFD5570      the 26 character records of the name table (374 bytes each)
//   0xFD5600 + 0x230 row   a record's head record (548 bytes: +60 a word, model record words from +64)
//   0xFD9000 + 0x160 k     the row table of kind k (350 bytes)
//   0xFDB820-0xFDB84F      the kind table (12 u32)
// Polygon ROM: models from word 0x40 on, one after another.
//
// A character record as written: +0 a marker (0xC0DE0000 + row), +4 the
// moves pointer, +12 kind byte, +13 slot byte, +14 and the sixteen words
// +18..+78 model records, +94/+98 pointers to its two lists of 32 model
// records at +118 and +246 inside itself, +114 the head pointer (0 without).
//
// Extending it: a knob goes into `options` (or `record_knobs` for one
// record) and is applied in `build`; a new table is one more function that
// `place`s its bytes into the image (overlaps with anything placed throw),
// called from `build` or by the test after it; a test may `poke` any byte
// that was placed, to spoil a field. `harness` runs the looks' operations on
// plain vectors; `make_board` builds the whole board from the image.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/board/kestrel.h"
#include "core/common/byte_order.h"
#include "core/common/types.h"
#include "core/looks/cast.h"
#include "core/looks/looks_context.h"
#include "core/looks/looks_state.h"
#include "core/romset/regions.h"

namespace looks_fixture {

using kestrel_looks::record_size;

inline constexpr u32 default_rom_size = 0x2000000;
inline constexpr u32 model_records_base = 0x2D0000;
inline constexpr u32 model_record_stride = 16;
inline constexpr u32 moves_tables_base = 0xFC7000;
inline constexpr u32 moves_table_stride = 0x300;
inline constexpr u32 heads_base = 0xFD5600;
inline constexpr u32 head_stride = 0x230;
inline constexpr u32 head_record_size = 0x224;  ///< +64 and 121 model words
inline constexpr u32 head_models = 6;           ///< model words written from +64, then a 0
inline constexpr u32 row_tables_base = 0xFD9000;
inline constexpr u32 row_table_stride = 0x160;
inline constexpr u32 first_model_word = 0x40;
inline constexpr u32 list_words = 32;
inline constexpr u32 first_list = 118;   ///< the +94 list inside a record
inline constexpr u32 second_list = 246;  ///< the +98 list
/// The record's model-record words outside the lists: +14 and the sixteen from +18.
inline constexpr std::array<u32, 17> model_words{14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62, 66, 70, 74, 78};
/// Where preset 1's moves-table change lies: slot 115 of Oket's table.
inline constexpr u32 preset1_byte = 0xFC7ACC;
inline constexpr u32 preset1_slot = (preset1_byte - moves_tables_base - 3 * moves_table_stride) / 4;

/// The fighters in the order the name table first names them; a fighter's
/// index is its moves table and its colour code is the index + 1.
inline constexpr std::array<const char*, 15> fighters{"QEM",    "CORIN", "NUVO",   "OKET",  "VUSK",
                                                      "VEXEL",  "ILSAM", "SUV",    "TALVIN", "TALV",
                                                      "WENDOV", "ORVEK", "OSSIN",  "LEDRA", "FYOR"};

inline int fighter_index(const std::string& name) {
    for (std::size_t i = 0; i < fighters.size(); ++i)
        if (name == fighters[i]) return static_cast<int>(i);
    return -1;
}
inline u8 fighter_colour(const std::string& name) { return static_cast<u8>(fighter_index(name) + 1); }

/// A polygon's colour code from its first word.
inline u8 colour_code(u32 first_word) { return static_cast<u8>(((first_word >> 17) & 0x0F) | ((first_word >> 15) & 0x80)); }

/// The move id the fixture puts in fighter f's slot k.
inline u16 own_move(int f, u32 slot) { return static_cast<u16>(0x1000 | f << 8 | slot); }
/// The move id every fighter has in a shared slot.
inline u16 shared_move(u32 slot) { return static_cast<u16>(0x2000 | slot); }
/// The move id of row j of kind k's row table.
inline u16 row_move(u32 kind, u32 row) { return static_cast<u16>(0x3000 | kind << 6 | row); }

/// One of the 26 named records as the fixture writes it.
struct record_knobs {
    u32 address = 0;
    std::string fighter;
    bool present = true;  ///< written at all; absent records leave 0xFF
    bool head = true;     ///< has a head record (else +114 is 0)
    int moves = -2;       ///< its moves table: a fighter index, -1 none (0), -2 its own fighter's
    u8 kind = 0;
    u8 slot = 0;
    /// Polygons of the model behind each model word; 0: 1 + (row + word / 4) % 5.
    std::map<u32, int> polygons;
};

struct options {
    u32 rom_size = default_rom_size;
    std::array<record_knobs, 26> records = default_records();
    /// The character record list; default: the name table's rows in order.
    std::array<u32, 26> record_list = default_record_list();
    std::set<u32> unused_slots{};  ///< move slots that every moves table leaves 0
    std::set<u32> shared_slots{};  ///< move slots that hold the same id in every moves table
    /// Models made to be drawn in a picture: each starts with as many hidden
    /// entries as its colour code, each stepping the colour address (drawn
    /// from a draw command's colour address a, a fighter's parts take
    /// object-table colour a + its code), and stands on its origin.
    bool picture_models = false;

    static std::array<record_knobs, 26> default_records() {
        std::array<record_knobs, 26> r;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const kestrel_looks::record_name& row = kestrel_looks::ziraved_record_names[i];
            r[i].address = row.record;
            r[i].fighter = row.name;
            r[i].kind = static_cast<u8>(fighter_index(row.name) % 12);
            r[i].slot = static_cast<u8>(i);
            // The boss and the unfinished bosses come without head records.
            const std::string name = row.name;
            r[i].head = name != "VEXEL" && name != "OSSIN" && name != "LEDRA" && name != "FYOR";
        }
        return r;
    }
    static std::array<u32, 26> default_record_list() {
        std::array<u32, 26> list;
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = kestrel_looks::ziraved_record_names[i].record;
        return list;
    }

    record_knobs& record(u32 address) {
        for (record_knobs& r : records)
            if (r.address == address) return r;
        throw std::logic_error("looks fixture: no such record");
    }
};

/// Options for the shortest image that still reaches the board's copied top
/// (16 MiB): quicker to make and copy where the length does not matter.
inline options compact() {
    options o;
    o.rom_size = 0x1000000;
    return o;
}

/// The two ROM images and what was placed in the main one.
class image {
public:
    image(u32 rom_size, u32 polygon_bytes) : rom(rom_size, 0xFF), polygons(polygon_bytes, 0) {}

    std::vector<u8> rom;       ///< the main ROM image, by V60 address
    std::vector<u8> polygons;  ///< the polygon ROM
    bool picture_models = false; ///< models made from now on are made to be drawn (options::picture_models)

    /// Claims [address, address + size) for one table and writes it there;
    /// throws when it overlaps anything placed before or passes the image.
    void place(u32 address, std::span<const u8> bytes, const std::string& what) {
        const u64 end = u64{address} + bytes.size();
        if (end > rom.size()) throw std::logic_error("looks fixture: " + what + " passes the image's end");
        auto next = m_claims.lower_bound(address);
        if (next != m_claims.end() && next->first < end)
            throw std::logic_error("looks fixture: " + what + " overlaps " + next->second.second);
        if (next != m_claims.begin() && std::prev(next)->second.first > address)
            throw std::logic_error("looks fixture: " + what + " overlaps " + std::prev(next)->second.second);
        m_claims.emplace(address, std::pair{end, what});
        std::copy(bytes.begin(), bytes.end(), rom.begin() + address);
    }
    /// Rewrites bytes inside what was placed (a knob after the build).
    void poke(u32 address, std::span<const u8> bytes) {
        auto at = m_claims.upper_bound(address);
        if (at == m_claims.begin() || std::prev(at)->second.first < u64{address} + bytes.size())
            throw std::logic_error("looks fixture: a poke outside what was placed");
        std::copy(bytes.begin(), bytes.end(), rom.begin() + address);
    }
    void poke32(u32 address, u32 value) {
        u8 b[4];
        store_le32(b, value);
        poke(address, b);
    }
    void poke8(u32 address, u8 value) { poke(address, std::span<const u8>(&value, 1)); }

    u32 le32(u32 address) const { return load_le32(rom.data() + address); }

    /// A model of quads in the polygon ROM, each with the colour code; its word address.
    u32 add_model(u8 colour, int polygon_count) {
        const u32 at = m_next_word;
        const u32 steps = picture_models ? u32{colour} : 0;
        const u32 words = 6 + 10 * (steps + static_cast<u32>(polygon_count)) + 10;
        if (u64{at + words} * 4 > polygons.size()) throw std::logic_error("looks fixture: the polygon ROM is full");
        const f32 s = picture_models ? 0.0f : static_cast<f32>(at % 97) * 0.25f;
        const std::array<f32, 6> first{s, 0.0f, 0.0f, s + 1.0f, 0.0f, 0.0f};
        for (u32 i = 0; i < 6; ++i) word(at + i, std::bit_cast<u32>(first[i]));
        const u32 colour_bits = u32{colour & 0x0Fu} << 17 | u32{colour & 0x80u} << 15;
        // Hidden steps (link 0): their two points are the model's first two, so the quads after them keep theirs.
        for (u32 k = 0; k < steps; ++k) {
            const u32 e = at + 6 + 10 * k;
            word(e, 1 | 0x1000 | 0x4000 | colour_bits);
            const std::array<f32, 9> rest{0.0f, 0.0f, -1.0f, first[0], first[1], first[2], first[3], first[4], first[5]};
            for (u32 i = 0; i < 9; ++i) word(e + 1 + i, std::bit_cast<u32>(rest[i]));
        }
        // Two-sided quads, link mode 1, the nearest depth.
        const u32 flags = 1 | 0x100 | 0x400 | 0x4000 | colour_bits;
        for (int p = 0; p < polygon_count; ++p) {
            const u32 e = at + 6 + 10 * (steps + static_cast<u32>(p));
            const f32 y = static_cast<f32>(p + 1);
            const std::array<f32, 9> rest{0.0f, 0.0f, -1.0f, s + 1.0f, y, 0.0f, s, y, 0.0f};
            word(e, flags);
            for (u32 i = 0; i < 9; ++i) word(e + 1 + i, std::bit_cast<u32>(rest[i]));
        }
        m_next_word = at + words;  // the entry after the last stays 0: the model's end
        return at;
    }
    /// A model record (0x2Dxxxx) of a new model; its address.
    u32 add_model_record(u8 colour, int polygon_count) {
        const u32 m = m_next_record;
        std::array<u8, model_record_stride> bytes{};
        store_le32(bytes.data(), colour);
        store_le32(bytes.data() + 8, add_model(colour, polygon_count));
        place(m, bytes, "a model record");
        m_next_record += model_record_stride;
        return m;
    }

    /// The colour code of the first polygon of a model record's model; -1 for none.
    int model_colour(u32 model_record) const {
        if (u64{model_record} + 12 > rom.size()) return -1;
        const u64 w = (le32(model_record + 8) & 0x7FFFFF) + 6;
        if ((w + 1) * 4 > polygons.size()) return -1;
        return colour_code(load_le32(polygons.data() + w * 4));
    }

private:
    void word(u32 index, u32 value) { store_le32(polygons.data() + u64{index} * 4, value); }

    std::map<u32, std::pair<u64, std::string>> m_claims;  // start -> end, what
    u32 m_next_record = model_records_base;
    u32 m_next_word = first_model_word;
};

/// What the build made, for tests to look up.
struct built {
    image img;
    std::map<u32, u32> heads;          ///< record -> its head record
    std::array<u32, 15> moves_tables;  ///< fighter -> its moves table
    std::array<u32, 12> row_tables;    ///< kind -> its row table
};

/// The head record a row of the name table gets.
inline u32 head_of_row(std::size_t row) { return heads_base + head_stride * static_cast<u32>(row); }

inline void place_moves_tables(built& b, const options& o) {
    for (std::size_t f = 0; f < fighters.size(); ++f) {
        const u32 at = moves_tables_base + moves_table_stride * static_cast<u32>(f);
        std::vector<u8> bytes(kestrel_looks::moves_table_size, 0);
        for (u32 k = 0; k < kestrel_looks::moves_slots; ++k) {
            u32 v = 0;
            if (o.unused_slots.contains(k)) v = 0;
            else if (f == 3 && k == preset1_slot) v = 0x00000103;  // bytes 3, 1
            else if (o.shared_slots.contains(k)) v = shared_move(k);
            else v = u32{k} << 16 | own_move(static_cast<int>(f), k);
            store_le32(bytes.data() + 4 * k, v);
        }
        b.img.place(at, bytes, std::string(fighters[f]) + "'s moves table");
        b.moves_tables[f] = at;
    }
}

inline void place_row_tables(built& b) {
    std::vector<u8> kinds(4 * kestrel_looks::kind_count);
    for (u32 k = 0; k < kestrel_looks::kind_count; ++k) {
        const u32 at = row_tables_base + row_table_stride * k;
        std::vector<u8> rows(kestrel_looks::row_table_size, 0);
        for (u32 j = 0; j < kestrel_looks::row_count; ++j) {
            u8* row = rows.data() + kestrel_looks::row_size * j;
            // Every tenth row is empty, row 0 among them.
            store_le32(row, j % 10 == 0 ? 0xFFFFFFFF : row_move(k, j));
            row[4] = static_cast<u8>(j);
            row[5] = static_cast<u8>(k);
        }
        b.img.place(at, rows, "a row table");
        b.row_tables[k] = at;
        store_le32(kinds.data() + 4 * k, at);
    }
    b.img.place(kestrel_looks::kind_table, kinds, "the kind table");
}

inline void place_record(built& b, const options& o, std::size_t row) {
    const record_knobs& k = o.records[row];
    image& img = b.img;
    const u8 colour = fighter_colour(k.fighter);
    const auto polygons_of = [&](u32 word) {
        const auto it = k.polygons.find(word);
        return it != k.polygons.end() ? it->second : 1 + static_cast<int>((row + word / 4) % 5);
    };
    std::vector<u8> bytes(record_size, 0);
    store_le32(bytes.data(), 0xC0DE0000 | static_cast<u32>(row));
    const int moves = k.moves == -2 ? fighter_index(k.fighter) : k.moves;
    store_le32(bytes.data() + kestrel_looks::moves_pointer, moves >= 0 ? b.moves_tables[static_cast<std::size_t>(moves)] : 0);
    bytes[kestrel_looks::kind_byte] = k.kind;
    bytes[kestrel_looks::slot_byte] = k.slot;
    for (u32 w : model_words) store_le32(bytes.data() + w, img.add_model_record(colour, polygons_of(w)));
    store_le32(bytes.data() + 94, k.address + first_list);
    store_le32(bytes.data() + 98, k.address + second_list);
    for (u32 i = 0; i < 2 * list_words; ++i) {
        const u32 w = first_list + 4 * i;
        store_le32(bytes.data() + w, img.add_model_record(colour, polygons_of(w)));
    }
    if (k.head) {
        const u32 h = head_of_row(row);
        std::vector<u8> head(head_record_size, 0);
        store_le32(head.data() + 60, 0x6000 | static_cast<u32>(row));
        for (u32 i = 0; i < head_models; ++i) store_le32(head.data() + 64 + 4 * i, img.add_model_record(colour, 2));
        img.place(h, head, k.fighter + "'s head record");
        store_le32(bytes.data() + kestrel_looks::head_pointer, h);
        b.heads[k.address] = h;
    }
    img.place(k.address, bytes, k.fighter + "'s record");
}

/// The fixture's images for the options.
inline built build(const options& o = {}) {
    built b{image(std::max<u32>(o.rom_size, 0x1000000), 0x400000), {}, {}, {}};
    b.img.picture_models = o.picture_models;
    place_moves_tables(b, o);
    place_row_tables(b);
    for (std::size_t row = 0; row < o.records.size(); ++row)
        if (o.records[row].present) place_record(b, o, row);
    std::vector<u8> list(4 * o.record_list.size());
    for (std::size_t i = 0; i < o.record_list.size(); ++i) store_le32(list.data() + 4 * i, o.record_list[i]);
    b.img.place(kestrel_looks::record_list, list, "the character record list");
    if (o.rom_size < b.img.rom.size()) b.img.rom.resize(o.rom_size);
    return b;
}

/// The game's character pointer table of n rows as the looks take it (and a
/// saved state carries it): n rows {character, pointer}, then the 0xFF that ends them.
inline std::vector<u8> pointer_table_rows(u32 n) {
    std::vector<u8> t;
    for (u32 i = 0; i < n; ++i)
        for (const u8 v : {static_cast<u8>(i), u8{0x50}, u8{0xAC}, u8{0xFD}, u8{0}}) t.push_back(v);
    t.push_back(0xFF);
    return t;
}

/// The image cut to its first `length` bytes.
inline std::vector<u8> cut(const std::vector<u8>& rom, u64 length) {
    return std::vector<u8>(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(std::min<u64>(length, rom.size())));
}

/// Takes the looks' ROM writes into a vector, noting each range written.
class recording_writer final : public kestrel_looks::rom_writer {
public:
    explicit recording_writer(std::vector<u8>& rom) : m_rom(rom) {}
    void write(u32 address, std::span<const u8> bytes) override {
        if (u64{address} + bytes.size() > m_rom.size()) throw std::logic_error("a looks write past the image");
        std::copy(bytes.begin(), bytes.end(), m_rom.begin() + address);
        writes.emplace_back(address, address + static_cast<u32>(bytes.size()));
    }
    std::vector<std::pair<u32, u32>> writes;  ///< [from, to) of each write

private:
    std::vector<u8>& m_rom;
};

/// The board's memories as plain vectors, with a looks state: the looks'
/// operations run on `ctx()` without a board.
class harness {
public:
    explicit harness(std::vector<u8> main_rom, std::vector<u8> polygon_rom = {})
        : rom(std::move(main_rom)), polygons(std::move(polygon_rom)) {
        // As the board takes its copy: only of an image that reaches the top.
        if (rom.size() > 0xFFFFFF) rom_top.assign(rom.begin() + kestrel_looks::rom_top_base, rom.begin() + 0x1000000);
    }
    explicit harness(const built& b) : harness(b.img.rom, b.img.polygons) {}
    harness(const harness&) = delete;
    harness& operator=(const harness&) = delete;

    kestrel_looks::context ctx() {
        return kestrel_looks::context{
            .rom = rom,
            .rom_top = rom_top,
            .polygon_rom = polygons,
            .ram_a = ram_a,
            .frame_counter = frame_counter,
            .boot_frame = boot_frame,
            .state = state,
            .writer = writer,
        };
    }
    /// Records the argument of every draw of the random source.
    std::vector<u32>& record_draws() {
        state.draw_observer = [this](u32 n) { draws.push_back(n); };
        return draws;
    }

    std::vector<u8> rom;
    std::vector<u8> rom_top;
    std::vector<u8> polygons;
    std::vector<u8> ram_a = std::vector<u8>(0x10000, 0xFF);
    u64 frame_counter = 0;
    s64 boot_frame = 0;
    kestrel_looks::looks_state state;
    recording_writer writer{rom};
    std::vector<u32> draws;
};

/// The board's ROM set with the fixture's images: the main image at its own
/// length, the polygon ROM and the other images at the sizes the loader pads to.
inline kestrel::regions regions(const built& b) {
    kestrel::regions r;
    for (int i = 0; i < rom_required_regions; ++i) {
        const rom_region_info& info = rom_region_table[static_cast<std::size_t>(i)];
        r.*info.member = std::vector<u8>(info.size, info.fill);
    }
    r.maincpu = b.img.rom;
    std::copy(b.img.polygons.begin(), b.img.polygons.end(), r.polygons.begin());
    return r;
}

inline std::unique_ptr<kestrel> make_board(const built& b) { return std::make_unique<kestrel>(regions(b)); }

/// A board that runs no hooks and draws nothing.
inline std::unique_ptr<kestrel> quiet_board(const built& b) {
    auto board = make_board(b);
    board->run_hook = [](int) {};
    board->draw_enabled = false;
    return board;
}

/// Records the tests pick by hand.
inline constexpr u32 orvek = 0xFD4F99;
inline constexpr u32 qem = 0xFD2F45;
/// A player's status byte: taking part, and with a choice made.
inline constexpr u8 takes_part = 0x08;
inline constexpr u8 chosen = 0x10 | 0x80;

} // namespace looks_fixture
