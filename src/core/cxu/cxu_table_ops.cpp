// Calls that read the coprocessor's data tables: block selection, record
// words and the ground lookup. Index arithmetic is 32-bit and wraps; an index
// is taken as signed, so a negative one is out of range, and every word out of
// range reads as 0.

#include "core/common/byte_order.h"
#include "core/cxu/cxu_ops_private.h"

namespace cxu_ops {

namespace {

// Block words: B + 16 holds a list base, B + 32 the record base.
u32 record_base(const cxu_sim& sim, tables_t t) { return table_word(t, static_cast<u32>(sim.block) + 32); }
u32 list_base(const cxu_sim& sim, tables_t t) { return table_word(t, static_cast<u32>(sim.block) + 16); }

bool in_range(tables_t t, u32 index) {
    const s32 i = static_cast<s32>(index);
    return i >= 0 && static_cast<u64>(i) < t.size() / 4;
}

struct point {
    f32 x, y, z;
};

point table_point(tables_t t, u32 index) {
    return {std::bit_cast<f32>(table_word(t, index)), std::bit_cast<f32>(table_word(t, index + 1)),
            std::bit_cast<f32>(table_word(t, index + 2))};
}

struct ground_hit {
    f32 best = -1.0f; // squared height difference of the hit kept; -1: none yet
    f32 height = 0.0f;
    u32 number = 0;
};

// Tries the four triangles (centre, corner k, corner k + 1) of one record.
void try_record(tables_t t, u32 base, f32 y0, f32 x, f32 z, u32 number, ground_hit& hit) {
    const point centre = table_point(t, base + 12);
    point corner[4];
    for (u32 k = 0; k < 4; ++k) corner[k] = table_point(t, base + 3 * k);
    for (int k = 0; k < 4; ++k) {
        const point& v = corner[k];
        const point& w = corner[(k + 1) % 4];
        const f32 x1 = v.x - centre.x, z1 = v.z - centre.z;
        const f32 x2 = w.x - centre.x, z2 = w.z - centre.z;
        const f32 px = x - centre.x, pz = z - centre.z;
        const f32 d = x1 * z2 - x2 * z1;
        const f32 u = (z2 * px - x2 * pz) / d;
        if (!(u >= 0.0f)) continue;
        const f32 s = (x1 * pz - z1 * px) / d;
        if (!(s >= 0.0f && u + s <= 1.0f)) continue;
        const f32 y = s * (w.y - centre.y) + (u * (v.y - centre.y) + centre.y);
        const f32 dy = y0 - y;
        const f32 e = dy * dy;
        // Only a strictly nearer candidate replaces an earlier one.
        if (hit.best == -1.0f || hit.best > e) {
            hit.best = e;
            hit.height = y;
            hit.number = number;
        }
    }
}

} // namespace

u32 table_word(tables_t t, u32 index) {
    if (!in_range(t, index)) return 0;
    return load_le32(t.data() + std::size_t{index} * 4);
}

void select_block(cxu_sim& sim, tables_t) { sim.block = static_cast<s32>(arg(sim)); }

void record_corners(cxu_sim& sim, tables_t t) {
    const u32 base = record_base(sim, t) + 16 * arg(sim);
    for (u32 k = 0; k < 12; ++k) push_raw(sim, table_word(t, base + k));
}

void record_centre(cxu_sim& sim, tables_t t) {
    const u32 base = record_base(sim, t) + 16 * arg(sim);
    for (u32 k = 12; k < 15; ++k) push_raw(sim, table_word(t, base + k));
}

void record_attribute(cxu_sim& sim, tables_t t) {
    const u32 base = record_base(sim, t) + 16 * (arg(sim) & 0xFFFF);
    push_raw(sim, table_word(t, base + 15));
}

void ground_lookup(cxu_sim& sim, tables_t t) {
    const f32 y0 = farg(sim);
    const u32 list = arg(sim) + list_base(sim, t);
    const f32 x = farg(sim), z = farg(sim);
    const u32 records = record_base(sim, t);
    ground_hit hit;
    const s32 n = static_cast<s32>(table_word(t, list));
    if (in_range(t, list) && n > 0) {
        for (u32 j = 0; j < static_cast<u32>(n); ++j) {
            const u32 entry = list + 1 + j;
            const u32 m = table_word(t, entry);
            try_record(t, records + 16 * m, y0, x, z, j + m, hit);
            // Past the table every entry reads as record 0 again, which can
            // never be strictly nearer than itself: the rest changes nothing.
            if (!in_range(t, entry)) break;
        }
    }
    sim.ram[0] = 0;
    sim.ram[1] = float_word(hit.height);
    sim.ram[2] = hit.number;
}

} // namespace cxu_ops
