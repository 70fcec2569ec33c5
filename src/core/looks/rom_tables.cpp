/*
 * Rewrites the ROM tables that depend on which head, name and kind each character record now has.
 * write_model_records saves the game's pointer table, writes the looks' version of it and then
 * calls write_model_list_rows, which takes its pointers from that saved copy. write_slot_tables
 * gives each held record its slot byte and fills the tables indexed by that byte.
 * update_kind_bytes sets the kind bytes of records with looks from the players' flags. Rows are
 * built from saved or held bytes compared with the current image, so repeated calls do not build
 * on their own output.
 */
#include "core/looks/rom_tables.h"

#include <algorithm>
#include <array>

#include "core/looks/cast.h"
#include "core/looks/player_looks.h"

namespace kestrel_looks {

namespace {

// The guards are addresses the image must reach past before the writes that depend on them are
// made.
constexpr u32 looks_table_guard = 0xFDA966;
constexpr u32 model_list_end = 0xFD2B79;  ///< the 0xFF after the model list table's rows
constexpr u32 model_list_bytes = 70;
constexpr u32 slot_tables_guard = 0xFDB84F;
constexpr u32 moves_list_guard = 0xFF5F96;
constexpr u32 kind_values_guard = 0xFD054B;
// Entry 9 of the kind table supplies the row table for slots that have none of their own.
constexpr u32 default_row_entry = kind_table + 4 * 9;
/// The pointer a replaced head's row takes in place of the game's.
constexpr u32 replaced_head_row = 0xFDAEE2;
// Marks a model list row as having no list; take_model_list accepts it in place of the usual key
// of rows 9 and 8.
constexpr u8 no_list_key = 0x19;
constexpr u8 row9_key = 0x16;
constexpr u8 row8_key = 0x0B;
constexpr u32 flag_bytes = 0x7483;   ///< work RAM: player p's flag byte at + 0x80 p
constexpr u8 kind_flag = 0x08;

// The held bytes must reach four bytes past head_pointer, as nothing is checked here.
u32 head_of(std::span<const u8> held) { return load_le32(held.data() + head_pointer); }

// Null when the catalogue does not hold the record, which callers must test before reading its
// bytes.
const std::vector<u8>* held_of(const cast_table& t, u32 r) {
    const auto it = t.held.find(r);
    return it == t.held.end() ? nullptr : &it->second;
}

/// Takes the game's pointer table rows and terminator once; false when it has none.
bool take_pointer_table(const context& c) {
    // A filled copy doubles as the mark that the table was taken, so the search runs until it
    // succeeds once.
    std::vector<u8>& saved = c.state.saved_pointer_table;
    if (!saved.empty()) return true;
    for (u32 k = 0; k <= pointer_rows_max; ++k) {
        // A row is a key byte and a four-byte pointer, so only every fifth byte can be the
        // terminator. With three rows it is at + 15 and 16 bytes are saved.
        const u32 end = pointer_table + 5 * k;
        if (c.stock_byte(end) != 0xFF) continue;
        const std::span<const u8> rows = c.stock(pointer_table, 5 * k + 1);
        saved.assign(rows.begin(), rows.end());
        return true;
    }
    return false;
}

/// The looks' table rows for the catalogue's records as they are now.
std::vector<u8> build_looks_table(const context& c, const cast_table& t) {
    const looks_state& s = c.state;
    const std::span<const u8> saved = s.saved_pointer_table;
    std::vector<u8> out;
    const auto record_of = [&](u32 l) { return c.rom_le32(record_list + 4 * l); };
    for (u32 l = 0; l < record_list_count; ++l) {
        const u32 rec = record_of(l);
        std::optional<u32> p;
        const std::vector<u8>* held = held_of(t, rec);
        u32 h = 0;
        // A record the catalogue does not hold keeps the game's row for its place in the list.
        if (held == nullptr) {
            p = saved_row(saved, static_cast<u8>(l));
        } else {
            h = c.rom_le32(rec + head_pointer);
            // Heads built in area 0xF8 get no row at all.
            if (area_of(h) == 0x00F8) continue;
            if (area_of(h) == 0x00FD) {
                bool found = false;
                // The head may now be another fighter's, so its row is looked up under the list
                // number of the fighter held with that head. The first match ends the search even
                // when it has no row.
                for (u32 ch = 0; ch < record_list_count && !found; ++ch) {
                    const std::vector<u8>* other = held_of(t, record_of(ch));
                    if (other == nullptr || head_of(*other) != h) continue;
                    found = true;
                    p = saved_row(saved, static_cast<u8>(ch));
                }
                // Orvek's records can own a head without being found through the list; their rows
                // go by the fixed keys 0x16 and 0x0B. Another held record with this head leaves
                // the entry without a row.
                for (auto it = t.held.begin(); it != t.held.end() && !found; ++it) {
                    if (head_of(it->second) != h) continue;
                    found = true;
                    const u32 key = it->first == orvek_second ? row9_key : it->first == orvek_first ? row8_key : 0xFF;
                    if (key != 0xFF) p = saved_row(saved, static_cast<u8>(key));
                }
            } else {
                p = saved_row(saved, static_cast<u8>(l));
                // A record that was held with a head but has none now loses its row.
                if (h == 0 && head_of(*held) != 0) continue;
            }
        }
        if (!p || *p == 0) continue;
        u32 pointer = *p;
        // A record without a head (0 now and as held) keeps the game's pointer.
        if (held != nullptr && h != 0 && pointer == own_head_row && (h != head_of(*held) || s.look_names.contains(rec)))
            pointer = replaced_head_row;
        // The pointer is stored low byte first: number 5 with 0xFDAEE2 becomes 05 E2 AE FD 00.
        out.push_back(static_cast<u8>(l));
        u8 le[4];
        store_le32(le, pointer);
        out.insert(out.end(), le, le + 4);
    }
    out.push_back(0xFF);
    return out;
}

/// Takes the model list table's rows once, with rows 9 and 8 keyed as the game has them.
bool take_model_list(const context& c) {
    std::optional<std::array<u8, 70>>& copy = c.state.model_list_copy;
    if (copy) return true;
    const std::span<const u8> b = c.stock(model_list_table, model_list_bytes + 1);
    // The byte after 14 rows of five must be the terminator; otherwise the table is not the
    // expected one and nothing is taken.
    if (b.empty() || b[model_list_bytes] != 0xFF) return false;
    // Row 9 starts at 5 * 9 = 45 and row 8 at 40. Either may already be marked as without a list,
    // and the copy puts the usual key back.
    if (b[45] != row9_key && b[45] != no_list_key) return false;
    if (b[40] != row8_key && b[40] != no_list_key) return false;
    copy.emplace();
    std::copy_n(b.begin(), model_list_bytes, copy->begin());
    (*copy)[45] = row9_key;
    (*copy)[40] = row8_key;
    return true;
}

/// The pointer of a look's model list row: the pointer table row of the
/// fighter whose head the record now shows; 0 for none.
u32 model_list_pointer(const context& c, const cast_table& t, u32 rec, u8 key) {
    const std::span<const u8> saved = c.state.saved_pointer_table;
    const u32 h = c.rom_le32(rec + head_pointer);
    // Only heads in area 0xFD lead to a list, so a built head in area 0xF8 gives 0.
    if (area_of(h) != 0x00FD) return 0;
    u32 e = 0;
    // The search goes on past a fighter that shares the head but has no row, until a pointer other
    // than 0 turns up.
    for (u32 ch = 0; ch < record_list_count && e == 0; ++ch) {
        const std::vector<u8>* other = held_of(t, c.rom_le32(record_list + 4 * ch));
        if (other == nullptr || head_of(*other) != h) continue;
        e = saved_row(saved, static_cast<u8>(ch)).value_or(0);
    }
    if (e != 0) return e;
    // Reached when no listed fighter gave a pointer: a head that belongs to one of Orvek's records
    // uses the row under the caller's key.
    for (const auto& [r, bytes] : t.held)
        if (head_of(bytes) == h && (r == orvek_second || r == orvek_first)) e = saved_row(saved, key).value_or(0);
    return e;
}

} // namespace

std::optional<u32> saved_row(std::span<const u8> table, u8 key) {
    // The first row with the key wins. A key of 0xFF is never found, because that byte ends the
    // table.
    for (std::size_t i = 0; i + 5 <= table.size() && table[i] != 0xFF; i += 5)
        if (table[i] == key) return load_le32(table.data() + i + 1);
    return std::nullopt;
}

void scan_model_records(const context& c, u64 from, u64 to, std::vector<u32>& out) {
    // Moves one byte at a time because a word may start at any address, so 10 bytes are tried at 7
    // places. Addresses of 0 are dropped and repeated ones are kept.
    for (u64 w = from; w + 4 <= to && c.holds(w, 4); ++w) {
        const u32 v = c.rom_le32(w);
        if (area_of(v) != 0x002D || !c.holds(v, 12)) continue;
        const u32 m = c.rom_le32(u64{v} + 8) & 0x7FFFFF;
        if (m != 0) out.push_back(m);
    }
}

// Works out the slot byte from the held one, or from the catalogue's slot once the hooks are in.
// Bit 1 is cleared for a changed head or a look, so 0x07 becomes 0x05, and set again for a preset
// without a look whose pointer field is not 0.
u8 look_record_flags(const context& c, u32 r, std::span<const u8> held) {
    const looks_state& s = c.state;
    u8 v = held[slot_byte];
    if (s.hooks_patched) {
        const auto it = s.catalogue.record_slots.find(r);
        if (it != s.catalogue.record_slots.end()) v = it->second;
    }
    const bool looked = s.look_names.contains(r);
    if (c.rom_le32(u64{r} + head_pointer) != load_le32(held.data() + head_pointer) || looked) v &= 0xFD;
    if (s.preset_names.contains(r) && !looked && c.rom_le32(u64{r} + preset_pointer_field) != 0) v |= 0x02;
    return v;
}

void write_model_records(context& c) {
    if (c.rom.size() <= looks_table_guard) return;
    const cast_table& t = cast(c);
    // Must come before anything is written, since both tables below are made from the saved rows.
    if (!take_pointer_table(c)) return;
    const looks_state& s = c.state;
    if (s.code_patched) {
        // The looks' table holds at most 26 rows and the terminator.
        const std::vector<u8> out = s.looks_on ? build_looks_table(c, t) : s.saved_pointer_table;
        // At most 5 * 26 + 1 = 131 bytes are written, whatever the length of the built table.
        c.write(looks_table, std::span<const u8>(out).first(std::min<std::size_t>(out.size(), 5 * 26 + 1)));
    }
    write_model_list_rows(c);
}

void write_model_list_rows(context& c) {
    if (c.rom.size() <= model_list_end) return;
    if (!take_model_list(c)) return;
    const cast_table& t = cast(c);
    looks_state& s = c.state;
    // Emptied first, so a record that no longer has a look or preset keeps no old model list.
    s.model_lists.clear();
    const std::array<u8, 70>& copy = *s.model_list_copy;
    const std::span<const u8> saved = s.saved_pointer_table;
    struct list_row {
        u32 row;
        u32 record;
        u8 key_override;
    };
    const std::array<list_row, 2> rows{{{9, orvek_second, s.row_key_overrides[0]}, {8, orvek_first, s.row_key_overrides[1]}}};
    for (const list_row& lr : rows) {
        const u32 h = model_list_table + 5 * lr.row;
        const u8 key = copy[5 * lr.row];
        std::array<u8, 5> bytes;
        std::copy_n(copy.begin() + 5 * lr.row, 5, bytes.begin());
        // An override of 0 means none. It lasts only for a row written back as the game's; a row
        // with a look's list takes the copy's key again below.
        if (lr.key_override != 0) bytes[0] = lr.key_override;
        const bool looked = s.look_names.contains(lr.record) || s.preset_names.contains(lr.record);
        if (!(s.code_patched && s.looks_on && looked)) {
            c.write(h, bytes);
            continue;
        }
        const u32 e = model_list_pointer(c, t, lr.record, key);
        // Without a pointer the rest of the row stays as copied and only its key changes to the
        // no-list mark.
        if (e == 0) {
            bytes[0] = no_list_key;
            c.write(h, bytes);
            continue;
        }
        bytes[0] = key;
        store_le32(bytes.data() + 1, e);
        c.write(h, bytes);
        // The list has no length of its own here, so it ends at the nearest saved pointer above e,
        // or at model_list_span when none is closer.
        u64 d = u64{e} + model_list_span;
        for (std::size_t i = 0; i + 5 <= saved.size() && saved[i] != 0xFF; i += 5) {
            const u32 u = load_le32(saved.data() + i + 1);
            if (u > e && u < d) d = u;
        }
        std::vector<u32> models;
        scan_model_records(c, e, d, models);
        if (!models.empty()) s.model_lists[lr.record] = std::move(models);
    }
}

void write_slot_tables(context& c) {
    if (c.rom.size() <= slot_tables_guard) return;
    const cast_table& t = cast(c);
    const looks_state& s = c.state;
    std::vector<std::pair<u32, u8>> slots;
    for (const auto& [r, held] : t.held) {
        const u8 v = look_record_flags(c, r, held);
        c.write_byte(u64{r} + slot_byte, v);
        slots.emplace_back(r, v);
    }
    // Slot bytes are written in either case; the tables indexed by them only once the hooks are
    // in.
    if (!s.hooks_patched) return;

    if (c.rom.size() > moves_list_guard) {
        // Slots that match no entry of the moves list stay at 0, the same value as a match with
        // its first entry.
        std::array<u8, 256> moves{};
        for (const auto& [r, sl] : slots) {
            const auto origin = s.look_moves_origin.find(r);
            // A preset notes its source's moves pointer in look_moves_origin; other records use
            // the pointer they were held with.
            const u32 v = origin != s.look_moves_origin.end() ? origin->second : held_le32(t, r, moves_pointer);
            for (u32 i = 0; i < 10; ++i)
                if (c.rom_le32(moves_list + 4 * i) == v) {
                    moves[sl] = static_cast<u8>(i);
                    break;
                }
        }
        c.write(slot_moves_table, moves);
    }

    std::array<u8, 256> kinds;
    kinds.fill(0x0B);
    // Six tables of 256 bytes lie one after the other: table 2, slot 5 is byte 256 * 2 + 5 = 517.
    std::vector<u8> specials(6 * 256, 0x0B);
    std::array<u8, 4 * 256> rows;
    const u32 default_row = c.rom_le32(default_row_entry);
    for (u32 i = 0; i < 256; ++i) store_le32(rows.data() + 4 * i, default_row);
    for (const auto& [r, sl] : slots) {
        const bool looked = s.look_names.contains(r);
        const u8 kind_now = c.rom_byte(u64{r} + kind_byte);
        const auto kind = s.look_kinds.find(r);
        // A kind set for a look counts only while the record has a look name; otherwise the
        // record's current byte is used.
        kinds[sl] = kind != s.look_kinds.end() && looked ? kind->second : kind_now;
        const auto special = s.look_specials.find(r);
        for (u32 j = 0; j < 6; ++j) {
            u8 b = kind_now;
            // For a record with a look, 0xFF or no entry means 0x0B; a record without one has its
            // current kind in all six tables.
            if (looked) b = special != s.look_specials.end() && special->second[j] != 0xFF ? special->second[j] : 0x0B;
            specials[256 * j + sl] = b;
        }
        const auto row = s.look_row_tables.find(r);
        u32 table = default_row;
        // A row table noted for the record comes first. The fallback goes by the held kind, not
        // the current byte, which update_kind_bytes may have changed.
        if (row != s.look_row_tables.end()) table = row->second;
        else if (const u8 k = t.held.at(r)[kind_byte]; k < kind_count) table = c.rom_le32(kind_table + 4 * k);
        store_le32(rows.data() + 4 * sl, table);
    }
    c.write(slot_kind_table, kinds);
    c.write(slot_special_tables, specials);
    c.write(slot_row_table, rows);
}

void update_kind_bytes(context& c) {
    const cast_table& t = cast(c);
    looks_state& s = c.state;
    const std::vector<u8>* second = held_of(t, orvek_second);
    // 0x7503 is the second player's flag byte, 0x7483 + 0x80, so work RAM must hold both flags.
    if (second == nullptr || c.ram_a.size() <= 0x7503) return;
    const std::span<const u8> ram = c.ram_a;
    const u8 f = ram[flag_bytes] | ram[flag_bytes + 0x80];
    const bool flagged = (f & kind_flag) != 0;
    for (const auto& [r, held] : t.held) {
        if (!s.look_names.contains(r) || !c.holds(u64{r} + kind_byte, 1)) continue;
        u8 k = held[kind_byte];
        // While either player's flag is set, looks take the held kind of Orvek's second record,
        // except the first record, which keeps its own.
        if (flagged) k = r == orvek_first ? held[kind_byte] : (*second)[kind_byte];
        c.write_byte(u64{r} + kind_byte, k);
    }
    if (c.rom.size() <= kind_values_guard) return;
    // Read before the first write below, so that the game's own value can be put back when no flag
    // is set.
    if (s.saved_kind_value < 0) s.saved_kind_value = c.rom_byte(kind_value_byte);
    u8 b = static_cast<u8>(s.saved_kind_value);
    if (flagged) {
        for (u32 p = 0; p < 2; ++p) {
            // Since one flag is set here, at most one player gets past this test and the two
            // cannot compete for b.
            if ((ram[flag_bytes + 0x80 * p] & kind_flag) != 0) continue;
            const u32 r = load_le32(ram.data() + player_record_word + 0x1800 * p);
            const std::vector<u8>* held = held_of(t, r);
            if (held == nullptr || !s.look_names.contains(r)) continue;
            const u8 g = (*held)[kind_byte];
            // Entries are four bytes apart, so kind 4 reads at + 16. Kind 11 and kinds above 20
            // leave the saved value in place.
            if (g <= 20 && g != 11) b = c.rom_byte(kind_values + 4 * g);
        }
    }
    c.write_byte(kind_value_byte, b);
}

} // namespace kestrel_looks
