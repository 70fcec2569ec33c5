// Matrix calls. Products and sums are single precision one operation at a
// time, sums of products left to right: ((x·r0 + y·r1) + z·r2) + t.

#include "core/cxu/cxu_ops_private.h"

namespace cxu_ops {

namespace {

// Element c of x·r0 + y·r1 + z·r2.
f32 combine(const cxu_matrix& m, int c, f32 x, f32 y, f32 z) {
    return (x * m[c] + y * m[3 + c]) + z * m[6 + c];
}

// Element c of the point (x, y, z) mapped by m.
f32 map_point(const cxu_matrix& m, int c, f32 x, f32 y, f32 z) {
    return combine(m, c, x, y, z) + m[9 + c];
}

void translate_by(cxu_matrix& m, f32 x, f32 y, f32 z) {
    for (int c = 0; c < 3; ++c) m[9 + c] = map_point(m, c, x, y, z);
}

cxu_matrix raw_matrix_args(cxu_sim& sim) {
    cxu_matrix a;
    for (f32& v : a) v = farg(sim);
    return a;
}

void push_matrix_words(cxu_sim& sim, const cxu_matrix& m) {
    for (f32 v : m) push_float(sim, v);
}

// Bulk RAM transfers take an address from the game without a bound; each word
// index wraps at the end of the RAM.
u32 ram_index(u32 address) { return address & (cxu_ram_words - 1); }

void copy_from_ram(const cxu_sim& sim, u32 address, cxu_matrix& m) {
    for (u32 k = 0; k < 12; ++k) m[k] = std::bit_cast<f32>(sim.ram[ram_index(address + k)]);
}

void set_identity_rows(cxu_matrix& m) {
    for (int k = 0; k < 9; ++k) m[k] = k % 4 == 0 ? 1.0f : 0.0f;
}

} // namespace

void push_matrix(cxu_sim& sim, tables_t) {
    if (sim.depth >= cxu_stack_size) return;
    sim.stack[sim.depth++] = sim.m;
}

void pop_matrix(cxu_sim& sim, tables_t) {
    if (sim.depth == 0) return;
    sim.m = sim.stack[--sim.depth];
}

void set_matrix(cxu_sim& sim, tables_t) { sim.m = raw_matrix_args(sim); }

void clear_stack(cxu_sim& sim, tables_t) { sim.depth = 0; }

void multiply_matrix(cxu_sim& sim, tables_t) {
    const cxu_matrix a = raw_matrix_args(sim);
    const cxu_matrix old = sim.m;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            sim.m[3 * row + c] = combine(old, c, a[3 * row], a[3 * row + 1], a[3 * row + 2]);
    for (int c = 0; c < 3; ++c) sim.m[9 + c] = map_point(old, c, a[9], a[10], a[11]);
}

void identity(cxu_sim& sim, tables_t) {
    set_identity_rows(sim.m);
    sim.m[9] = sim.m[10] = sim.m[11] = 0.0f;
}

void identity_rows(cxu_sim& sim, tables_t) { set_identity_rows(sim.m); }

void read_matrix(cxu_sim& sim, tables_t) { push_matrix_words(sim, sim.m); }

void read_translation(cxu_sim& sim, tables_t) {
    for (int c = 9; c < 12; ++c) push_float(sim, sim.m[c]);
}

void translate(cxu_sim& sim, tables_t) {
    const f32 x = farg(sim), y = farg(sim), z = farg(sim);
    translate_by(sim.m, x, y, z);
}

void translate_from_ram(cxu_sim& sim, tables_t) {
    const u32 p = sim.ram_pointer;
    const f32 x = std::bit_cast<f32>(sim.ram[ram_index(p)]);
    const f32 y = std::bit_cast<f32>(sim.ram[ram_index(p + 1)]);
    const f32 z = std::bit_cast<f32>(sim.ram[ram_index(p + 2)]);
    translate_by(sim.m, x, y, z);
    sim.ram_pointer = trunc16(p + 3);
}

void translate_echo(cxu_sim& sim, tables_t) {
    u32 a[8];
    for (u32& w : a) w = arg(sim);
    translate_by(sim.m, std::bit_cast<f32>(a[0]), std::bit_cast<f32>(a[1]), std::bit_cast<f32>(a[2]));
    ++sim.call_count;
    for (int i = 2; i < 5; ++i) push_float(sim, std::bit_cast<f32>(a[i]));
    for (int i = 5; i < 8; ++i) push_raw(sim, a[i]);
}

void scale(cxu_sim& sim, tables_t) {
    for (int row = 0; row < 3; ++row) {
        const f32 f = farg(sim);
        for (int c = 0; c < 3; ++c) sim.m[3 * row + c] = f * sim.m[3 * row + c];
    }
}

void rotate_x(cxu_sim& sim, tables_t) {
    const auto [s, c] = angle_sin_cos(arg(sim));
    for (int k = 0; k < 3; ++k) {
        const f32 r1 = sim.m[3 + k], r2 = sim.m[6 + k];
        sim.m[3 + k] = c * r1 - s * r2;
        sim.m[6 + k] = s * r1 + c * r2;
    }
}

void rotate_y(cxu_sim& sim, tables_t) {
    const auto [s, c] = angle_sin_cos(arg(sim));
    for (int k = 0; k < 3; ++k) {
        const f32 r0 = sim.m[k], r2 = sim.m[6 + k];
        sim.m[k] = c * r0 + s * r2;
        sim.m[6 + k] = c * r2 - s * r0;
    }
}

void rotate_z(cxu_sim& sim, tables_t) {
    const auto [s, c] = angle_sin_cos(arg(sim));
    for (int k = 0; k < 3; ++k) {
        const f32 r0 = sim.m[k], r1 = sim.m[3 + k];
        sim.m[k] = c * r0 - s * r1;
        sim.m[3 + k] = s * r0 + c * r1;
    }
}

void transform_point(cxu_sim& sim, tables_t) {
    const f32 x = farg(sim), y = farg(sim), z = farg(sim);
    for (int c = 0; c < 3; ++c) push_float(sim, map_point(sim.m, c, x, y, z));
}

void box_test(cxu_sim& sim, tables_t) {
    const f32 x = farg(sim), y = farg(sim), z = farg(sim);
    const f32 px = map_point(sim.m, 0, x, y, z);
    const f32 pz = map_point(sim.m, 2, x, y, z);
    const auto bound = [&](int i) { return std::bit_cast<f32>(sim.box[i]); };
    // A NaN compares false both ways and so counts as inside.
    push_raw(sim, px < bound(0) || px > bound(1) ? 1 : 0);
    push_raw(sim, 1);
    push_raw(sim, pz < bound(2) || pz > bound(3) ? 1 : 0);
}

void set_box(cxu_sim& sim, tables_t) {
    u32 a[7];
    for (u32& w : a) w = arg(sim);
    sim.box = {a[4], a[3], a[6], a[5], a[1], a[0], a[2]};
}

void store_slot(cxu_sim& sim, tables_t) {
    const u32 i = arg(sim);
    if (i < cxu_slot_count) sim.slots[i] = sim.m;
}

void load_slot(cxu_sim& sim, tables_t) {
    const u32 i = arg(sim);
    if (i < cxu_slot_count) sim.m = sim.slots[i];
}

void read_slot(cxu_sim& sim, tables_t) {
    const u32 i = arg(sim);
    push_matrix_words(sim, i < cxu_slot_count ? sim.slots[i] : cxu_matrix{});
}

void slot_product(cxu_sim& sim, tables_t) {
    const u32 from = arg(sim), to = arg(sim);
    if (from >= cxu_slot_count || to >= cxu_slot_count) return;
    // Stored one element at a time: with from == to, the later elements of a
    // row are computed from its new earlier ones, as the hardware does.
    const f32* src = sim.slots[from].data();
    f32* dst = sim.slots[to].data();
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 3; ++c) {
            f32 v = combine(sim.m, c, src[3 * row], src[3 * row + 1], src[3 * row + 2]);
            if (row == 3) v = v + sim.m[9 + c];
            dst[3 * row + c] = v;
        }
    }
}

void flat_slot_products(cxu_sim& sim, tables_t) {
    for (u32 i = 0; i < 16; ++i) {
        // Each slot onto itself, stored element by element like op 77 in
        // place: y and z of a row are computed from its new x.
        f32* s = sim.slots[i].data();
        for (int row = 0; row < 4; ++row) {
            // The middle element counts as a multiplied zero: an infinite or
            // NaN r1 still poisons the result.
            for (int c = 0; c < 3; ++c) {
                f32 v = combine(sim.m, c, s[3 * row], 0.0f, s[3 * row + 2]);
                if (row == 3) v = v + sim.m[9 + c];
                s[3 * row + c] = v;
            }
        }
    }
}

void store_slots(cxu_sim& sim, tables_t) {
    const u32 base = arg(sim);
    for (u32 i = 0; i < 16; ++i)
        for (u32 k = 0; k < 12; ++k)
            sim.ram[ram_index(base + 16 * i + k)] = std::bit_cast<u32>(sim.slots[i][k]);
}

void load_slots(cxu_sim& sim, tables_t) {
    const u32 base = arg(sim);
    for (u32 i = 0; i < 16; ++i) copy_from_ram(sim, base + 16 * i, sim.slots[i]);
}

void matrix_from_ram(cxu_sim& sim, tables_t) { copy_from_ram(sim, arg(sim), sim.m); }

void pointer_8000(cxu_sim& sim, tables_t) { sim.ram_pointer = trunc16(arg(sim) - 0x8000); }

void pointer_7fff(cxu_sim& sim, tables_t) { sim.ram_pointer = trunc16(arg(sim) - 0x7FFF); }

} // namespace cxu_ops
