// Stand-ins for the fighter looks' board steps, until the looks land: the
// looks are never switched on, so these have nothing to do.

#include "core/board/kestrel.h"

void kestrel::looks_frame() {}

bool kestrel::select_screen_shown() { return false; }

void kestrel::patch_hud_tiles() {}

void kestrel::write_ziraved_names(const std::string* first, const std::string* second) {
    static_cast<void>(first);
    static_cast<void>(second);
}

void kestrel::track_ranking_names() {}

// TODO: fighter looks: applying a look's mode to a record. Until looks can
// be built, giving a record back is mode 0's part: its held bytes return and
// it forgets what it carried.
void kestrel::give_back_record(u32 record) {
    const auto held = catalogue.held.find(record);
    if (held == catalogue.held.end()) return;
    record_assignments[record] = assigned_look{};
    preset_names.erase(record);
    rewrite_program(record, held->second);
    look_names.erase(record);
    look_lean_choice.erase(record);
    look_outfit_shift.erase(record);
    look_outfit_theme.erase(record);
    look_moves_origin.erase(record);
    look_kinds.erase(record);
    look_specials.erase(record);
    look_row_tables.erase(record);
}
