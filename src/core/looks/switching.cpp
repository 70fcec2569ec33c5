/*
 * Flips the looks' switches and resets their state, and blanks their area of the image. The
 * functions that take a looks_state touch nothing else, while clear_looks_area alone writes to the
 * image. It reads looks_on and code_patched from the context's state, so it has an effect only
 * once both are false.
 */
#include "core/looks/switching.h"

#include <vector>

#include "core/looks/rom_tables.h"

namespace kestrel_looks {

namespace {
constexpr u32 looks_area = 0xF80000;
constexpr u32 looks_area_size = 0x40000;  // 256 KiB, to 0xFBFFFF
} // namespace

void set_switches(looks_state& s, bool on, bool mix, bool opponents) {
    s.looks_on = on;
    s.select_seen = false;
    s.looks_mix = on && mix;
    s.opponent_looks = on && opponents;
}

void restart_builds(looks_state& s) {
    s.player_builds = {};
    s.departed_looks = {};
}

void clear_looks_area(const context& c) {
    const looks_state& s = c.state;
    if (s.looks_on || s.code_patched) return;
    // The last byte written is 0xF80000 + 0x3FFFF = 0xFBFFFF, so a shorter image is left alone
    // rather than partly filled.
    if (c.rom.size() > 0xFBFFFF) c.write(looks_area, std::vector<u8>(looks_area_size, 0xFF));
    // This byte lies past the filled area, hence its own length check; a negative saved value
    // writes nothing.
    if (s.saved_kind_value >= 0 && c.rom.size() > kind_value_byte)
        c.write_byte(kind_value_byte, static_cast<u8>(s.saved_kind_value));
}

// Leaves saved_kind_value and code_patched alone, so clear_looks_area can still put the game's
// byte back afterwards.
void looks_clear(looks_state& s) {
    s.look_names.clear();
    s.preset_names.clear();
    s.look_lean_choice.clear();
    s.look_outfit_shift.clear();
    s.look_outfit_theme.clear();
    s.look_moves_origin.clear();
    s.look_row_tables.clear();
    s.look_kinds.clear();
    s.look_specials.clear();
    s.record_assignments.clear();
    s.held_values.clear();
    s.model_lists.clear();
    s.chain_roots.clear();
    s.met_records.clear();
    s.built_records.clear();
    s.opponent_archive.clear();
    s.player_builds = {};
    s.last_player_records = {};
    s.player_records = {};
    s.player_look_records = {};
    s.run_tracking = false;
    s.idle_frames = 0;
    s.select_seen = false;
    s.looks_applied = false;
    s.opponents_pending = false;
    s.applying_at_select = false;
    s.last_at_select = false;
    s.last_head_is_torso = false;
    s.select_frame = -1;
    s.last_dominance = 1.0f;
}

} // namespace kestrel_looks
