/*
 * Switches the game's program between its own bytes and the looks' bytes, and lays parameter
 * presets over the image. patch_looks_code checks a guard, sets the state flags, writes the
 * tables, then turns each site to the wanted form, with a called routine written before the site
 * that calls it. apply_param_preset works from copies of the stock bytes, so presets replace one
 * another instead of piling up, and it finishes through write_hook_data and write_preset_row. The
 * state carries the flags, the stock copies and the current preset between calls.
 */
#include "core/looks/code_patches.h"

#include <algorithm>
#include <vector>

#include "core/looks/cast.h"
#include "core/looks/rom_tables.h"

namespace kestrel_looks {

namespace {

using bytes_t = std::vector<u8>;

// Joins head, value in little-endian order and tail; used for code that carries an address or a
// displacement inside it.
bytes_t with_le32(bytes_t head, u32 value, bytes_t tail = {}) {
    u8 le[4];
    store_le32(le, value);
    head.insert(head.end(), le, le + 4);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

constexpr u32 guard_site = 0xFFC4B6;
const bytes_t guard_prefix{0x40, 0x26, 0xF2};
constexpr u32 guard_stock = relative(guard_site, pointer_table);
constexpr u32 guard_patched = relative(guard_site, looks_table);

constexpr u32 site1 = 0xFEAB54;
const bytes_t site1_stock{0x0D, 0x63, 0x13, 0xB0, 0x0C, 0x44, 0x63, 0xC3, 0xF3, 0x20, 0xB8, 0xFD, 0x00};
const bytes_t site1_patched{0x0D, 0x63, 0x13, 0xB0, 0x0D, 0x44, 0x63, 0xC3, 0xF3, 0x00, 0x0C, 0xF8, 0x00};
constexpr u32 site2 = 0xFFC7E6;
const bytes_t site2_stock{0xB8, 0x80, 0x13, 0xB4, 0xE2};
const bytes_t site2_patched{0xB8, 0x80, 0x19, 0xA0, 0xE2};
constexpr u32 site3 = 0xFCE87D;
constexpr u32 routine3 = 0xF80700;
const bytes_t site3_stock{0x09, 0x60, 0xCB, 0x6A, 0x48, 0xC6, 0x00};
// The displacement is counted from the site's first byte and wraps as a u32: 0xF80700 - 0xFCE87D
// is 0xFFFB1E83, stored as 83 1E FB FF. Two bytes before it and one 0xCD after it make seven, the
// length of the stock form.
const bytes_t site3_patched = with_le32({0xE8, 0xF2}, relative(site3, routine3), {0xCD});
const bytes_t routine3_bytes{0x2D, 0x4B, 0x60, 0x87, 0x80, 0xF4, 0x19, 0x00, 0x00, 0x00, 0x13, 0x80, 0x64, 0x05,
                             0x84, 0x20, 0xE9, 0x09, 0x60, 0xC0, 0x6A, 0xE8, 0xF2, 0x32, 0xE2, 0x04, 0x00, 0xCA};
constexpr u32 site4 = 0xFEDDFE;
constexpr u32 routine4 = 0xF80740;
const bytes_t site4_stock{0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0C};
const bytes_t site4_patched = with_le32({0xE8, 0xF2}, relative(site4, routine4), {0xCD, 0xCD});
// Repeats the bytes the call displaced, with the last 0x0C turned into 0x0D, then goes on with the
// address of slot_kind_table.
const bytes_t routine4_bytes = with_le32({0x0D, 0x60, 0x89, 0x0D, 0x62, 0x19, 0xB0, 0x0D, 0x0D, 0x62, 0xC2, 0xF3},
                                         slot_kind_table, {0xCA});
constexpr u32 site6 = 0xFF60F0;
const bytes_t site6_stock{0x2D, 0x62, 0x19, 0xB0, 0x04, 0x2D, 0x21, 0xEA, 0x44, 0x60, 0xC1, 0xF1, 0x77, 0xFE, 0xBC};
// This one is patched in place without a routine: 9 + 4 + 2 bytes fill the 15 of the stock form
// exactly.
const bytes_t site6_patched = with_le32({0x0D, 0x61, 0x19, 0xB0, 0x0D, 0x0D, 0x61, 0xC1, 0xF3}, slot_moves_table,
                                        {0x6A, 0x08});

// The sites differ only in the last byte, which carries b in its low bits: 0x0B gives 0xEB. The
// routine for the site must end its work with the same byte.
bytes_t special_stock(const special_site& s) { return {0x09, 0x60, 0x13, 0xB0, 0x0C, 0xB8, 0x20, static_cast<u8>(0xE0 | s.b)}; }
bytes_t special_patched(u32 k) {
    return with_le32({0xE8, 0xF2}, relative(special_sites[k].site, special_routines + 32 * k), {0xCD, 0xCD});
}
bytes_t special_routine(u32 k) {
    // A routine is 9 + 4 + 4 = 17 bytes, so it fits its 32-byte place; a longer one would run into
    // the next. Each routine addresses a 256-byte table of its own.
    return with_le32({0x0D, 0x60, 0x13, 0xB0, 0x0D, 0x09, 0x60, 0xC0, 0xF3}, slot_special_tables + 256 * k,
                     {0xB8, 0x20, static_cast<u8>(0xE0 | special_sites[k].b), 0xCA});
}

/// Which form a site holds: 0 neither (or past the image), 1 the game's, 2 the patched.
int form_at(const context& c, u32 site, const bytes_t& stock, const bytes_t& patched) {
    // The compared length is that of the stock form, so both forms of a site must be equally long.
    // A patched form of another length would never be recognised again and could not be taken out.
    if (!c.holds(site, stock.size())) return 0;
    const std::span<const u8> now = c.rom.subspan(site, stock.size());
    if (std::ranges::equal(now, stock)) return 1;
    if (std::ranges::equal(now, patched)) return 2;
    return 0;
}

/// Writes the wanted form at a site holding either form; true when bytes changed.
bool set_site(const context& c, u32 site, const bytes_t& stock, const bytes_t& patched, bool want) {
    const int form = form_at(c, site, stock, patched);
    // Unknown bytes are left alone, and a site already in the wanted form is not rewritten, so
    // calling again with the same setting reports no change.
    if (form == 0 || form == (want ? 2 : 1)) return false;
    c.write(site, want ? patched : stock);
    return true;
}

constexpr u32 hook_guard = 0xF800FF;
constexpr u32 hook_head_record = orvek_first + head_pointer;  ///< 0xFD3FE1
constexpr u32 hook_word = 0x3C;
constexpr u32 param_row_guard = 0xFD279C;
constexpr u32 preset_guard = 0xFD2EEA;

using param_row_bytes = std::array<u8, param_row_size>;
// Row q - 1 belongs to preset q; preset 0 has no row here and uses the saved stock bytes.
constexpr std::array<param_row_bytes, 7> param_rows{{
    {0x42, 0x60, 0xE5, 0xBC, 0x9A, 0x99, 0x99, 0xBD, 0x00, 0x00, 0x80, 0x3F, 0xF8, 0x43, 0x00, 0x7D, 0x03, 0xA4},
    {0xE3, 0xA5, 0x9B, 0xBC, 0xAA, 0xF1, 0xD2, 0xBD, 0x00, 0x00, 0x80, 0x3F, 0xF8, 0x43, 0x00, 0x7D, 0x03, 0xA4},
    {0xCD, 0xCC, 0xCC, 0xBC, 0xCD, 0xCC, 0xCC, 0xBD, 0x66, 0x66, 0x66, 0x3F, 0xF8, 0x43, 0x00, 0x7D, 0x03, 0xA4},
    {0xA6, 0x9B, 0x44, 0xBB, 0x7B, 0x14, 0xAE, 0xBD, 0x33, 0x33, 0x73, 0x3F, 0xF8, 0x43, 0x00, 0x7D, 0x03, 0xA4},
    {0xA6, 0x9B, 0x44, 0xBB, 0x7B, 0x14, 0xAE, 0xBD, 0x33, 0x33, 0x73, 0x3F, 0xF8, 0x43, 0x00, 0x7D, 0x03, 0xA4},
    {0xBC, 0x74, 0x93, 0xBC, 0xA8, 0xC6, 0xCB, 0xBD, 0x33, 0x33, 0x73, 0x3F, 0xF8, 0x43, 0x00, 0x7D, 0x03, 0xA4},
    {0xCD, 0xCC, 0xCC, 0xBC, 0x0A, 0xD7, 0xA3, 0xBD, 0xAE, 0x47, 0x61, 0x3F, 0x28, 0x3C, 0x00, 0x7D, 0xF0, 0xA6},
}};

/// The preset table; -1: the game's own bytes.
constexpr s64 own = -1;
// Columns follow the order of preset_sites. The first two are the low halves of record addresses,
// so 0x33AF stands for 0xFD33AF. The cells are signed 64-bit so that -1 cannot collide with a
// value to be written.
constexpr std::array<std::array<s64, 10>, 8> presets{{
    {own, own, own, own, own, own, own, own, own, own},
    {0x33AF, 0x4843, 0x1D1A8F, 0x0B37, 0x14F7, 0xD773, 0x19, 0x19, 0x19, 0x19},
    {0x3C7B, 0x4CA5, own, 0x09FF, 0x11EB, 0xC95B, 0x19, 0x19, 0x19, 0x19},
    {0x3DF9, 0x4E23, own, own, own, 0xB437, own, own, own, own},
    {0x510F, 0x510F, own, own, own, own, 0x19, 0x19, 0x19, 0x19},
    {0x5285, 0x5285, own, own, own, own, 0x19, 0x19, 0x19, 0x19},
    {0x53FB, 0x53FB, own, own, own, own, 0x19, 0x19, 0x19, 0x19},
    {0x369B, 0x369B, own, own, own, own, 0x19, 0x19, 0x19, 0x19},
}};
constexpr u32 preset_base = 0xFD0000;

/// The bytes at 0xFD2F1B and 0xFD2F24 a preset sets, each guarded by a 0x05 nine bytes on.
struct preset_flag {
    u32 address;
    u8 own;
};
constexpr std::array<preset_flag, 2> preset_flags{{{0xFD2F1B, 0x16}, {0xFD2F24, 0x0B}}};
constexpr u32 preset1_byte = 0xFC7ACC;

int clamp_preset(int n) { return std::clamp(n, 0, 7); }

} // namespace

bool patch_looks_code(context& c, bool on) {
    looks_state& s = c.state;
    if (!c.holds(guard_site, 7) || !std::ranges::equal(c.rom.subspan(guard_site, 3), guard_prefix)) return false;
    const u32 g = c.rom_le32(guard_site + 3);
    // Any other displacement means an image this code does not know, and the function leaves
    // before touching either the state or the image.
    if (g != guard_stock && g != guard_patched) return false;

    bool changed = false;
    const bool site1_known = form_at(c, site1, site1_stock, site1_patched) != 0;
    s.code_patched = on;
    // The later hook sites depend on site 1: if its bytes are unknown, hooks stays false and sites
    // 4, 6 and the special ones are put back to stock even when the patches are wanted.
    s.hooks_patched = site1_known && on;
    write_model_records(c);
    write_slot_tables(c);
    if (site1_known) changed |= set_site(c, site1, site1_stock, site1_patched, on);

    // With this switch on, site 2 is left as it stands, in both directions.
    if (!s.nuvo_slot_shrink.on()) changed |= set_site(c, site2, site2_stock, site2_patched, on);

    // The routine goes in first, so the site never calls an address that has not been filled.
    // Switching off restores the site but leaves the routine's bytes, and writing a routine does
    // not count as a change.
    if (on && form_at(c, site3, site3_stock, site3_patched) != 0) c.write(routine3, routine3_bytes);
    changed |= set_site(c, site3, site3_stock, site3_patched, on);

    const bool hooks = on && s.hooks_patched;
    if (hooks && form_at(c, site4, site4_stock, site4_patched) != 0) c.write(routine4, routine4_bytes);
    changed |= set_site(c, site4, site4_stock, site4_patched, hooks);

    for (u32 k = 0; k < special_sites.size(); ++k) {
        const u32 site = special_sites[k].site;
        if (c.rom.size() <= site + 8) continue;
        const bytes_t stock = special_stock(special_sites[k]);
        const bytes_t patched = special_patched(k);
        if (hooks && form_at(c, site, stock, patched) != 0) c.write(special_routines + 32 * k, special_routine(k));
        changed |= set_site(c, site, stock, patched, hooks);
    }

    // Defining QK_STANCE_QK keeps this site in the game's form while the other hooks stay in.
    changed |= set_site(c, site6, site6_stock, site6_patched, hooks && !env_defined("QK_STANCE_QK"));

    // The guard is a patch site too: its displacement selects either pointer_table or looks_table.
    // That is why both values are accepted on entry.
    const u32 want = on ? guard_patched : guard_stock;
    if (g != want) {
        c.write_le32(guard_site + 3, want);
        changed = true;
    }
    return changed;
}

void write_hook_data(context& c, u32 record) {
    if (c.rom.size() <= hook_guard) return;
    looks_state& s = c.state;
    // Whether a record lacks a head is decided once, from stock bytes. The current image would
    // mislead, since the code below stores hook_block in that very field.
    if (!s.hookable) {
        s.hookable.emplace();
        for (std::size_t i = 0; i < hookable_records.size(); ++i)
            (*s.hookable)[i] = c.stock_le32(u64{hookable_records[i]} + head_pointer) == 0;
    }
    // Read through the bounded reader: a head pointer off the image hooks nothing.
    const u32 x = c.rom_le32(u64{c.rom_le32(hook_head_record)} + hook_word);
    bool hooked = false;
    for (std::size_t i = 0; i < hookable_records.size(); ++i) {
        const u32 g = hookable_records[i];
        // A record carrying a look is passed over, so its head pointer is not overwritten here.
        if (!(*s.hookable)[i] || s.look_names.contains(g)) continue;
        if (g != record || area_of(x) != 0x00FD) {
            // Zero is the stock value of every hookable record's head pointer, so this also undoes
            // an earlier hook.
            c.write_le32(u64{g} + head_pointer, 0);
            continue;
        }
        c.write_le32(u64{g} + head_pointer, hook_block);
        // The first half stays zero except for word 0, which points at the second half, and the
        // word at 0x3C, which holds x. The second half repeats the record's head model 32 times,
        // ending exactly at byte 256. One block is enough because at most one record matches.
        std::array<u8, 256> block{};
        store_le32(block.data(), hook_block + 0x80);
        store_le32(block.data() + hook_word, x);
        const u32 model = c.rom_le32(u64{g} + head_model);
        for (u32 w = 0; w < 32; ++w) store_le32(block.data() + 0x80 + 4 * w, model);
        c.write(hook_block, block);
        hooked = true;
    }
    if (!hooked) {
        std::array<u8, 256> none;
        none.fill(0xFF);
        c.write(hook_block, none);
    }
}

void write_preset_row(context& c, int n) {
    if (c.rom.size() <= param_row_guard) return;
    looks_state& s = c.state;
    if (!s.param_row_stock) {
        const std::span<const u8> b = c.stock(param_row, param_row_size);
        s.param_row_stock.emplace();
        std::copy(b.begin(), b.end(), s.param_row_stock->begin());
    }
    const int q = clamp_preset(n);
    if (q != s.preset_row) {
        s.preset_row = q;
        // A positive n clamps to at least 1, so q - 1 is a valid index: n = 9 gives q = 7 and the
        // last row.
        c.write(param_row, n > 0 ? param_rows[static_cast<std::size_t>(q - 1)] : *s.param_row_stock);
    } else if (n <= 0) {
        // Reached when row 0 is asked for and already current: the stock bytes are written again
        // anyway, whereas repeating a positive row writes nothing.
        s.preset_row = 0;
        c.write(param_row, *s.param_row_stock);
    }
}

void apply_param_preset(context& c, int n, const std::function<void(u32 record)>& give_back) {
    // The result is not used; the call makes sure the catalogue exists before the writes below.
    cast(c);
    if (c.rom.size() <= preset_guard) return;
    looks_state& s = c.state;
    if (!s.preset_site_stock) {
        looks_state::preset_site_copy copy;
        for (std::size_t i = 0; i < preset_sites.size(); ++i) {
            const std::span<const u8> b = c.stock(preset_sites[i].address, preset_sites[i].length);
            copy.bytes[i].assign(b.begin(), b.end());
        }
        // Sites 8 and 9 must hold 0x16 and 0x0B in the stock image. If they do, those values also
        // become the base bytes of sites 6 and 7. If not, the last four columns of the presets are
        // ignored and the four sites get their stock copies.
        copy.keys_allowed = copy.bytes[8] == bytes_t{0x16} && copy.bytes[9] == bytes_t{0x0B};
        if (copy.keys_allowed) {
            copy.bytes[6] = {0x16};
            copy.bytes[7] = {0x0B};
        }
        s.preset_site_stock = std::move(copy);
    }
    const looks_state::preset_site_copy& stock = *s.preset_site_stock;
    const int p = clamp_preset(n);
    const std::array<s64, 10>& cells = presets[static_cast<std::size_t>(p)];
    for (std::size_t i = 0; i < preset_sites.size(); ++i) {
        if (stock.bytes[i].empty()) continue;  // past the image
        bytes_t b = stock.bytes[i];
        // A cell is spread low byte first over the site's length: 0x1D1A8F over four bytes becomes
        // 8F 1A 1D 00. An own cell leaves the stock copy, which clears what an earlier preset put
        // there.
        if (cells[i] >= 0 && (i < 6 || stock.keys_allowed))
            for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<u8>(static_cast<u64>(cells[i]) >> (8 * k));
        c.write(preset_sites[i].address, b);
    }

    // Read back from the image, so this has to follow the loop above; the overrides then match
    // what the sites now hold.
    s.row_key_overrides = {c.rom_byte(preset_sites[6].address), c.rom_byte(preset_sites[7].address)};
    write_model_list_rows(c);
    const auto record_of = [](s64 cell) { return cell >= 0 ? preset_base + static_cast<u32>(cell) : 0u; };
    const u32 r1 = record_of(cells[0]);
    // Only presets 4 to 7 name a hookable record. For the others, r1 matches none and any hook is
    // taken out.
    write_hook_data(c, r1);
    s.preset_records = n >= 1 ? std::array<u32, 2>{r1, record_of(cells[1])} : std::array<u32, 2>{};
    s.param_preset = p;

    if (s.looks_applied) {
        for (const u32 r : s.preset_records) {
            if (r == 0 || !s.look_names.contains(r)) continue;
            give_back(r);
            // Giving a record back changes what the looks cover, so the model records and slot
            // tables are written again after each one.
            write_model_records(c);
            write_slot_tables(c);
        }
    }

    for (const preset_flag& f : preset_flags) {
        if (c.rom.size() <= f.address + 8 || c.rom_byte(f.address + 8) != 0x05) continue;
        const u8 now = c.rom_byte(f.address);
        if (now != f.own && now != 0x05) continue;
        // Only preset 7 and numbers above it set 0x05. The test above accepts both values, so the
        // flag can be switched back later.
        c.write_byte(f.address, n <= 6 ? f.own : 0x05);
    }

    if (c.rom.size() > preset1_byte + 3 && c.rom_byte(preset1_byte + 1) == 0x01) {
        const u8 now = c.rom_byte(preset1_byte);
        if (now == 0x7D || now == 0x03) {
            const assigned_look preset1{mode_preset, 1};
            // The byte is also wanted when looks are on and either player's assignment is preset
            // 1, even if the parameter preset itself is another one.
            const bool wanted = n == 1 || (s.looks_on && (s.look_assignment[0] == preset1 || s.look_assignment[1] == preset1));
            c.write_byte(preset1_byte, wanted ? 0x7D : 0x03);
        }
    }

    write_preset_row(c, p);
}

} // namespace kestrel_looks
