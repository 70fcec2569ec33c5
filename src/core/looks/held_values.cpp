/*
 * Puts the game's own moves-table word back into each catalogued record that differs, parking the
 * look's word in held_values, and clears what is remembered of a tracked run.
 */
#include "core/looks/held_values.h"

#include <cstdio>

#include "core/looks/cast.h"

namespace kestrel_looks {

void hold_rom_values(context& c) {
    const cast_table& t = cast(c);
    looks_state& s = c.state;
    for (const auto& [r, bytes] : t.held) {
        if (!c.holds(r, 8)) continue;
        const u32 own = load_le32(bytes.data() + moves_pointer);
        const u32 now = c.rom_le32(r + moves_pointer);
        if (own == now) continue;
        // try_emplace keeps a word held earlier, so a second pass over a rebuilt record does not
        // replace it.
        const u32 held = s.held_values.try_emplace(r, now).first->second;
        c.write_le32(r + moves_pointer, own);
        if (s.switches.hold_log.on())
            std::fprintf(stderr, "HOLD %06x frame %llu boot %llu: %06x held, %02x%02x%02x back\n", r,
                         static_cast<unsigned long long>(c.frame_counter),
                         static_cast<unsigned long long>(c.boot_frame), held, c.rom_byte(r + 6),
                         c.rom_byte(r + 5), c.rom_byte(r + 4));
    }
}

void hold_if_booting(context& c) {
    // The subtraction is unsigned: after a reset at frame 1000, frame 1205 still holds and 1206
    // does not.
    if (c.state.looks_applied && c.frame_counter - static_cast<u64>(c.boot_frame) <= hold_window &&
        !env_defined("QK_STANCE_QK"))
        hold_rom_values(c);
}

void forget_boot_state(looks_state& s) {
    s.run_tracking = false;
    s.idle_frames = 0;
    s.met_records.clear();
    s.built_records.clear();
    s.opponent_archive.clear();
}

} // namespace kestrel_looks
