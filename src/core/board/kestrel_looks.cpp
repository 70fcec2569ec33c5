// The board's side of the fighter looks: the context their operations work
// on, and the members the frame runner, the reset and the looks' callers use.

#include "core/board/kestrel.h"
#include "core/looks/cast.h"
#include "core/looks/held_values.h"
#include "core/looks/look_names.h"
#include "core/looks/looks_random.h"
#include "core/looks/preset_looks.h"

void kestrel::looks_writer::write(u32 address, std::span<const u8> bytes) { m_board.rewrite_program(address, bytes); }

kestrel_looks::context kestrel::looks_context() {
    return kestrel_looks::context{
        .rom = maincpu,
        .rom_top = rom_top_copy,
        .polygon_rom = polygons,
        .ram_a = ram_a,
        .frame_counter = frame_counter,
        .boot_frame = boot_frame,
        .state = *this,
        .writer = m_looks_writer,
    };
}

kestrel::cast_table& kestrel::cast() {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::cast(c);
}

u32 kestrel::looks_random(u32 n) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::looks_random(c, n);
}

void kestrel::set_looks_seed(u32 seed) { kestrel_looks::set_looks_seed(*this, seed); }

u32 kestrel::random_record_of(const std::string& fighter) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::random_record_of(c, fighter);
}

u32 kestrel::random_record_of_any(const std::vector<std::string>& fighters) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::random_record_of_any(c, fighters);
}

f32 kestrel::record_lean(u32 record) { return kestrel_looks::record_lean(*this, record); }

u32 kestrel::held_le32(u32 record, u32 offset) { return kestrel_looks::held_le32(catalogue, record, offset); }

const char* kestrel::record_ziraved_name(u32 record) { return kestrel_looks::record_ziraved_name(record); }

std::string kestrel::look_name(const std::map<std::string, int>& contributions) {
    return kestrel_looks::look_name(contributions, switches.short_names.on());
}

void kestrel::hold_rom_values() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::hold_rom_values(c);
}

void kestrel::hold_if_booting() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::hold_if_booting(c);
}

void kestrel::forget_looks_boot_state() { kestrel_looks::forget_boot_state(*this); }

void kestrel::apply_preset_look(u32 record, int preset) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::apply_preset_look(c, record, preset);
}

void kestrel::make_orvek_head(u32 record, u32 head_model) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::make_orvek_head(c, record, head_model);
}

int kestrel::record_preset(u32 record) { return kestrel_looks::record_preset(looks_context(), record); }
