/*
 * Works on the fighters' object tasks in work RAM against the rows the image gives for the
 * players' characters. A pass scans RAM for two routine words, marks each task found, sets its
 * routine to task_read_row when its row needs reading again, and otherwise repairs its chains of
 * points. The repair compares chain roots with those kept in the state from the last complete
 * pass, so the pass has to run repeatedly to notice a jump. The same row lookup serves the
 * collection of a character's model addresses.
 */
#include "core/looks/object_tasks.h"

#include <bit>

#include "core/looks/player_looks.h"
#include "core/looks/rom_tables.h"

namespace kestrel_looks {

namespace {

constexpr u32 character_number = 0x6B4;  ///< work RAM: player p's character at + 0x1800 p
constexpr u32 row_guard = 0xF80804;
constexpr u32 model_span = 0x300;
constexpr u32 chain_span = 0x400;
constexpr u32 first_task = 0xC8;
constexpr u32 task_reach = 0x202;
constexpr u32 point_size = 24;
constexpr u32 entry_size = 14;
constexpr u32 group_size = 0x46;
// Both limits are compared with a squared distance: a moving chain's root may travel 1 unit
// between passes, a resting one's only 0.05.
constexpr f32 moving_jump = 1.0f;
constexpr f32 resting_jump = 0.0025f;
constexpr f32 droop_step = 0.02f;
constexpr f32 velocity_step = 0.012f;

u32 ram_le32(std::span<const u8> ram, u64 at) { return load_le32(ram.data() + at); }
f32 ramf(std::span<const u8> ram, u64 at) { return std::bit_cast<f32>(ram_le32(ram, at)); }
void put32(std::span<u8> ram, u64 at, u32 v) { store_le32(ram.data() + at, v); }
void putf(std::span<u8> ram, u64 at, f32 v) { put32(ram, at, std::bit_cast<u32>(v)); }
f32 romf(const context& c, u64 at) { return std::bit_cast<f32>(c.rom_le32(at)); }

using roots_map = std::map<u32, std::vector<chain_root>>;

/// Repairs the chains of the task at o under row T; false stops the whole pass.
bool repair_chains(context& c, u32 o, u32 t, bool mirrored, roots_map& fresh) {
    const std::span<u8> ram = c.ram_a;
    const u32 key = o + 0x4C;
    const auto old_it = c.state.chain_roots.find(key);
    const std::vector<chain_root>* old = old_it == c.state.chain_roots.end() ? nullptr : &old_it->second;
    std::vector<chain_root>& roots = fresh[key];
    const u64 end = u64{t} + chain_span;
    // RAM and ROM are walked in step: a follows the task's 24-byte points (position, then
    // velocity), cur the row's groups, entries and points.
    u64 a = u64{o} + 0x32;
    u64 cur = u64{t} + 4;
    const u32 groups = c.rom_byte(cur);
    ++cur;
    for (u32 g = 0; g < groups && cur < end; ++g) {
        cur += group_size;
        if (cur >= end) return false;
        const u32 entries = c.rom_byte(cur);
        ++cur;
        for (u32 e = 0; e < entries && cur < end; ++e) {
            if (cur + entry_size > end) return false;
            const u32 n = c.rom_byte(cur + 0x0D);
            // An entry needs at least its root point, which is read below; a zero count means the
            // bytes are not a chain list.
            if (n == 0) return false;
            const u64 points = cur + entry_size;
            if (points + u64{point_size} * n > end || a + u64{point_size} * n > ram.size()) return false;
            const f32 x0 = ramf(ram, a), y0 = ramf(ram, a + 4), z0 = ramf(ram, a + 8);
            bool rest = true;
            for (u32 j = 0; j < n && rest; ++j)
                for (u32 w = 12; w < 24; w += 4) rest = rest && ram_le32(ram, a + point_size * j + w) == 0;
            // Single-point and resting chains are recorded too, so index i names the same chain in
            // the next pass.
            const std::size_t i = roots.size();
            roots.push_back({x0, y0, z0, rest ? 1.0f : 0.0f});
            if (n > 1 && !rest) {
                if (old != nullptr && i < old->size()) {
                    const chain_root& was = (*old)[i];
                    const f32 dx = x0 - was.x, dy = y0 - was.y, dz = z0 - was.z;
                    const f32 d2 = dx * dx + dy * dy + dz * dz;
                    // A root that moved 0.06 gives 0.0036, over the limit if the chain was at rest
                    // but far below it if it was moving.
                    const f32 limit = was.rest != 0.0f ? resting_jump : moving_jump;
                    if (d2 > limit) {
                        const f32 s = mirrored ? -1.0f : 1.0f;
                        // The ROM's root is subtracted so the chain keeps its stored shape around
                        // the current root; the second player's is turned half round, negating x
                        // and z but not y.
                        const f32 tx = romf(c, points + 0x0C), ty = romf(c, points + 0x10), tz = romf(c, points + 0x14);
                        for (u32 j = 1; j < n; ++j) {
                            const u64 rp = points + u64{point_size} * j;
                            const u64 wp = a + u64{point_size} * j;
                            putf(ram, wp, (romf(c, rp + 0x0C) - tx) * s + x0);
                            putf(ram, wp + 4, (romf(c, rp + 0x10) - ty) + y0);
                            putf(ram, wp + 8, (romf(c, rp + 0x14) - tz) * s + z0);
                        }
                        for (u32 j = 0; j < n; ++j)
                            for (u32 w = 12; w < 24; w += 4) put32(ram, a + point_size * j + w, 0);
                    }
                }
                // Also runs after a reset: point j higher than 0.02 * j below the root gets extra
                // downward velocity, so point 3 is pushed until it hangs 0.06 below.
                for (u32 j = 1; j < n; ++j) {
                    const u64 wp = a + u64{point_size} * j;
                    if (ramf(ram, wp + 4) > y0 - droop_step * static_cast<f32>(j))
                        putf(ram, wp + 16, ramf(ram, wp + 16) - velocity_step);
                }
            }
            a += u64{point_size} * n;
            cur = points + u64{point_size} * n;
        }
    }
    return true;
}

} // namespace

// Rows are five bytes, a character number and a little-endian address; the first match wins, and
// 0xFF or the image's end stops the search.
std::optional<u32> player_row(const context& c, int player) {
    const u8 ch = c.ram_a[character_number + player_stride * static_cast<u32>(player)];
    for (u32 i = 0; i < record_list_count; ++i) {
        const u64 at = looks_table + 5 * i;
        if (!c.holds(at, 1) || c.rom_byte(at) == 0xFF) return std::nullopt;
        if (c.rom_byte(at) != ch) continue;
        if (!c.holds(at + 1, 4)) return std::nullopt;
        return c.rom_le32(at + 1);
    }
    return std::nullopt;
}

void character_models(const context& c, int player, std::vector<u32>& out) {
    if (!c.state.code_patched || c.ram_a.size() <= 0x1EFF || c.rom.size() <= row_guard) return;
    const std::optional<u32> t = player_row(c, player);
    if (!t || area_of(*t) != 0x00FD) return;
    // The scan ends at the nearest higher row address in the saved table, or after 0x300 bytes if
    // none is closer, so it does not run into the next character's data.
    u64 d = u64{*t} + model_span;
    const std::vector<u8>& saved = c.state.saved_pointer_table;
    for (std::size_t i = 0; i + 5 <= saved.size() && saved[i] != 0xFF; i += 5) {
        const u32 u = load_le32(saved.data() + i + 1);
        if (u > *t && u < d) d = u;
    }
    scan_model_records(c, *t, d, out);
}

void patch_object_tasks(context& c) {
    if (!c.state.code_patched || c.ram_a.size() <= 0xFFFF) return;
    const std::span<u8> ram = c.ram_a;
    roots_map fresh;
    const bool rows = c.rom.size() > row_guard;
    for (u32 o = first_task;; o += 2) {
        const u32 routine = ram_le32(ram, o);
        if (routine == task_took_row || routine == task_with_chains) {
            const u32 p_word = ram_le32(ram, o + 4);
            const bool second = (ram[o - 0x30] & 1) != 0;
            ram[o - 0x14] = p_word == own_head_row ? 2 : 0;
            const std::optional<u32> t = rows ? player_row(c, second ? 1 : 0) : std::nullopt;
            if (routine == task_took_row) {
                if (t && *t != 0) put32(ram, o, task_read_row);
            } else {
                // A task holding another row than its player's, or any row when the player has
                // none, must not have its chains repaired from it.
                if ((t && p_word != *t) || (!t && p_word != 0)) put32(ram, o, task_read_row);
                if (t && p_word == *t && area_of(*t) == 0x00FD && c.rom.size() >= u64{*t} + chain_span &&
                    !repair_chains(c, o, *t, second, fresh))
                    return;
            }
        }
        if (u64{o} + task_reach >= ram.size()) break;
    }
    // Replaced only after a full scan; an early return keeps the earlier roots, though RAM already
    // written stays changed.
    c.state.chain_roots = std::move(fresh);
}

} // namespace kestrel_looks
