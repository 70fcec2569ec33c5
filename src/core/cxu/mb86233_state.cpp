/*
 * Writes the core's registers to a state stream and reads them back in the same sequence. Nothing
 * here labels a field, so the saving and the loading list must change together, in order and in
 * width.
 */
#include "core/common/state_io.h"
#include "core/cxu/mb86233_cpu.h"

// 84 bytes, little-endian, in field order (the bus pointer excepted).

void mb86233_cpu::save_state(state_writer& out) const {
    // With a bool as one byte, the groups add up to 5 + 36 + 20 + 8 + 4 + 6 + 5 = 84.
    out.put_bool(stalled);
    out.put_s32(budget);
    for (u32 v : {st, opa, opb, dst, prd, alu_mask, alu_set, alu_r1, alu_r2}) out.put_u32(v);
    for (u16 v : {ppc, pc, sp, base[0], base[1], idx[0], idx[1], step[0], step[1], mask}) out.put_u16(v);
    for (u16 v : rstack) out.put_u16(v);
    out.put_u16(r60);
    out.put_u16(mode);
    for (u8 v : {rept, r52, cnt0, cnt1, shift, masksel}) out.put_u8(v);
    for (bool f : flag) out.put_bool(f);
    out.put_bool(retry);
}

void mb86233_cpu::load_state(state_reader& in) {
    in.get_bool(stalled);
    in.get_s32(budget);
    for (u32* v : {&st, &opa, &opb, &dst, &prd, &alu_mask, &alu_set, &alu_r1, &alu_r2}) in.get_u32(*v);
    for (u16* v : {&ppc, &pc, &sp, &base[0], &base[1], &idx[0], &idx[1], &step[0], &step[1], &mask})
        in.get_u16(*v);
    for (u16& v : rstack) in.get_u16(v);
    in.get_u16(r60);
    in.get_u16(mode);
    for (u8* v : {&rept, &r52, &cnt0, &cnt1, &shift, &masksel}) in.get_u8(*v);
    for (bool& f : flag) in.get_bool(f);
    in.get_bool(retry);
}
