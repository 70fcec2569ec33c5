#include "core/looks/state_ranges.h"

#include <algorithm>
#include <span>

#include "core/looks/cast.h"
#include "core/looks/looks_driver.h"
#include "core/looks/rom_tables.h"

namespace kestrel_looks {

namespace {

/// A fraction the looks draw: n / 1000 for n in 0..999 (NaN is none).
bool drawn_fraction(f32 v) { return v >= 0.0f && v <= 0.999f; }

bool fractions(const std::map<u32, f32>& m) {
    return std::all_of(m.begin(), m.end(), [](const auto& e) { return drawn_fraction(e.second); });
}

/// The character pointer table as it is taken: at most pointer_rows_max
/// whole rows, none keyed 0xFF, then the 0xFF that ends them; or nothing yet.
bool pointer_table_as_taken(std::span<const u8> t) {
    if (t.empty()) return true;
    if (t.size() % 5 != 1 || t.size() / 5 > pointer_rows_max || t.back() != 0xFF) return false;
    for (std::size_t i = 0; i + 1 < t.size(); i += 5)
        if (t[i] == 0xFF) return false;
    return true;
}

} // namespace

const char* loaded_state_fault(context& c) {
    const looks_state& s = c.state;
    // The lean choice picks a tint row; the outfit shift turns hues.
    if (!fractions(s.look_lean_choice)) return "look_lean_choice";
    if (!fractions(s.look_outfit_shift)) return "look_outfit_shift";
    for (const auto& [record, look] : s.opponent_archive) {
        if (!is_orvek(record) || (look.lean_choice && !drawn_fraction(*look.lean_choice)) ||
            (look.outfit_shift && !drawn_fraction(*look.outfit_shift)))
            return "opponent_archive";
    }
    // A held value goes back into its record at the end of the boot's window.
    const cast_table& t = cast(c);
    for (const auto& [record, value] : s.held_values)
        if (!t.held.contains(record)) return "held_values";
    for (const u32 record : s.player_look_records)
        if (record != 0 && !is_orvek(record)) return "player_look_records";
    if (s.idle_frames < 0 || s.idle_frames > idle_limit) return "idle_frames";
    for (const auto& [record, models] : s.model_lists)
        if (!is_orvek(record) || models.size() > model_list_most) return "model_lists";
    if (!pointer_table_as_taken(s.saved_pointer_table)) return "saved_pointer_table";
    for (const u32 record : s.met_records)
        if (area_of(record) != 0x00FD) return "met_records";
    return nullptr;
}

} // namespace kestrel_looks
