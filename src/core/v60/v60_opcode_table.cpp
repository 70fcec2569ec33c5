// The first-byte opcode map. Unlisted opcodes, and the memory-management
// instructions this board never needs (GETRA, GETPTE, GETATE, UPDPTE, UPDATE,
// CAXI), end the run as unhandled opcodes.

#include <array>
#include <utility>

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"
#include "core/v60/v60_fatal.h"

namespace {
using c = v60_cpu;
}

// Maps the first instruction byte to its v60_cpu member handler by position alone: slot 0x20 is
// op_in_b, and slot 0x5B is op_group_5b, which dispatches again on m_sub_byte. The entries must
// stay in opcode order, because one inserted or dropped shifts each later opcode, and a list short
// of 256 would end in null pointers, so unused slots name unhandled_opcode. From 0xD0 up each even
// opcode and the odd one after it share a handler. A handler returns the instruction's length, or
// 0 when PC must stay as the handler left it. The templates below derive plain_handlers from this
// table, slot for slot.
const v60_handler v60_cpu::opcode_table[256] = {
    // 00-0F
    &c::op_halt, &c::op_ldtask, &c::op_stpr, &c::unhandled_opcode,
    &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode,
    &c::op_rvbit, &c::op_mov_b, &c::op_movs_bh, &c::op_movz_bh,
    &c::op_movs_bw, &c::op_movz_bw, &c::unhandled_opcode, &c::unhandled_opcode,
    // 10-1F
    &c::op_clrtlba, &c::unhandled_opcode, &c::op_ldpr, &c::op_updpsw_w,
    &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode,
    &c::unhandled_opcode, &c::op_movt_hb, &c::unhandled_opcode, &c::op_mov_h,
    &c::op_movs_hw, &c::op_movz_hw, &c::unhandled_opcode, &c::unhandled_opcode,
    // 20-2F
    &c::op_in_b, &c::op_out_b, &c::op_in_h, &c::op_out_h,
    &c::op_in_w, &c::op_out_w, &c::unhandled_opcode, &c::unhandled_opcode,
    &c::unhandled_opcode, &c::op_movt_wb, &c::unhandled_opcode, &c::op_movt_wh,
    &c::op_rvbyt, &c::op_mov_w, &c::unhandled_opcode, &c::unhandled_opcode,
    // 30-3F
    &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode,
    &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode,
    &c::op_not_b, &c::op_neg_b, &c::op_not_h, &c::op_neg_h,
    &c::op_not_w, &c::op_neg_w, &c::unhandled_opcode, &c::op_mov_d,
    // 40-4F
    &c::op_movea_b, &c::op_xch_b, &c::op_movea_h, &c::op_xch_h,
    &c::op_movea_w, &c::op_xch_w, &c::unhandled_opcode, &c::op_setf,
    &c::op_bsr, &c::op_call, &c::op_updpsw_h, &c::op_chlvl,
    &c::unhandled_opcode, &c::op_chkar, &c::op_chkaw, &c::op_chkae,
    // 50-5F
    &c::op_rem_b, &c::op_remu_b, &c::op_rem_h, &c::op_remu_h,
    &c::op_rem_w, &c::op_remu_w, &c::unhandled_opcode, &c::unhandled_opcode,
    &c::op_group_58, &c::op_group_59, &c::op_group_5a, &c::op_group_5b,
    &c::op_group_5c, &c::op_group_5d, &c::unhandled_opcode, &c::op_group_5f,
    // 60-6F
    &c::op_bv8, &c::op_bnv8, &c::op_bl8, &c::op_bnl8,
    &c::op_be8, &c::op_bne8, &c::op_bnh8, &c::op_bh8,
    &c::op_bn8, &c::op_bp8, &c::op_br8, &c::unhandled_opcode,
    &c::op_blt8, &c::op_bge8, &c::op_ble8, &c::op_bgt8,
    // 70-7F
    &c::op_bv16, &c::op_bnv16, &c::op_bl16, &c::op_bnl16,
    &c::op_be16, &c::op_bne16, &c::op_bnh16, &c::op_bh16,
    &c::op_bn16, &c::op_bp16, &c::op_br16, &c::unhandled_opcode,
    &c::op_blt16, &c::op_bge16, &c::op_ble16, &c::op_bgt16,
    // 80-8F
    &c::op_add_b, &c::op_mul_b, &c::op_add_h, &c::op_mul_h,
    &c::op_add_w, &c::op_mul_w, &c::op_mulx, &c::op_test1,
    &c::op_or_b, &c::op_rot_b, &c::op_or_h, &c::op_rot_h,
    &c::op_or_w, &c::op_rot_w, &c::unhandled_opcode, &c::unhandled_opcode,
    // 90-9F
    &c::op_addc_b, &c::op_mulu_b, &c::op_addc_h, &c::op_mulu_h,
    &c::op_addc_w, &c::op_mulu_w, &c::op_mulux, &c::op_set1,
    &c::op_subc_b, &c::op_rotc_b, &c::op_subc_h, &c::op_rotc_h,
    &c::op_subc_w, &c::op_rotc_w, &c::unhandled_opcode, &c::unhandled_opcode,
    // A0-AF
    &c::op_and_b, &c::op_div_b, &c::op_and_h, &c::op_div_h,
    &c::op_and_w, &c::op_div_w, &c::op_divx, &c::op_clr1,
    &c::op_sub_b, &c::op_shl_b, &c::op_sub_h, &c::op_shl_h,
    &c::op_sub_w, &c::op_shl_w, &c::unhandled_opcode, &c::unhandled_opcode,
    // B0-BF
    &c::op_xor_b, &c::op_divu_b, &c::op_xor_h, &c::op_divu_h,
    &c::op_xor_w, &c::op_divu_w, &c::op_divux, &c::op_not1,
    &c::op_cmp_b, &c::op_sha_b, &c::op_cmp_h, &c::op_sha_h,
    &c::op_cmp_w, &c::op_sha_w, &c::unhandled_opcode, &c::unhandled_opcode,
    // C0-CF
    &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode, &c::unhandled_opcode,
    &c::unhandled_opcode, &c::unhandled_opcode, &c::op_group_c6, &c::op_group_c7,
    &c::op_brk, &c::op_brkv, &c::op_rsr, &c::op_trapfl,
    &c::op_dispose, &c::op_nop, &c::unhandled_opcode, &c::unhandled_opcode,
    // D0-DF
    &c::op_dec_b, &c::op_dec_b, &c::op_dec_h, &c::op_dec_h,
    &c::op_dec_w, &c::op_dec_w, &c::op_jmp, &c::op_jmp,
    &c::op_inc_b, &c::op_inc_b, &c::op_inc_h, &c::op_inc_h,
    &c::op_inc_w, &c::op_inc_w, &c::op_prepare, &c::op_prepare,
    // E0-EF
    &c::op_tasi, &c::op_tasi, &c::op_ret, &c::op_ret,
    &c::op_popm, &c::op_popm, &c::op_pop, &c::op_pop,
    &c::op_jsr, &c::op_jsr, &c::op_reti, &c::op_reti,
    &c::op_pushm, &c::op_pushm, &c::op_push, &c::op_push,
    // F0-FF
    &c::op_test_b, &c::op_test_b, &c::op_test_h, &c::op_test_h,
    &c::op_test_w, &c::op_test_w, &c::op_getpsw, &c::op_getpsw,
    &c::op_trap, &c::op_trap, &c::op_reti, &c::op_reti,
    &c::op_sttask, &c::op_sttask, &c::op_clrtlb, &c::op_clrtlb,
};

namespace {
// Each entry calls its member handler directly, so the interpreter loop makes
// one plain indirect call instead of a member-pointer call.
template <std::size_t N>
u32 call_handler(v60_cpu& cpu) {
    // N is fixed for each instance and the table is defined above in the same source, so the
    // compiler can turn this lookup into a direct call. The handler's return value passes through
    // unchanged, including the 0 of a taken exception or a port retry.
    return (cpu.*v60_cpu::opcode_table[N])();
}
// The unnamed argument serves only to deduce N... as 0, 1, 2 and so on; its value is never read.
template <std::size_t... N>
constexpr std::array<v60_detail::plain_handler, 256> plain_table(std::index_sequence<N...>) {
    // Slot k receives the address of call_handler<k>: slot 0x20 holds call_handler<32>, which runs
    // op_in_b. Only function addresses are taken here, opcode_table itself is not read, so this
    // can be evaluated at compile time.
    return {&call_handler<N>...};
}
} // namespace

// The sequence length must equal the size of both tables, as a shorter one would leave null
// entries at the end. With constinit the array is filled before any dynamic initialisation runs,
// and a change to opcode_table needs no matching edit here.
constinit const std::array<v60_detail::plain_handler, 256> v60_detail::plain_handlers = plain_table(std::make_index_sequence<256>{});

// Has no return statement, so it relies on v60_fatal not coming back. PC is still that of the
// opcode when it is logged. The two digits of the format are a minimum: bytes 03 12 print as 1203,
// bytes 03 00 as 03.
u32 v60_cpu::unhandled_opcode() {
    // The opcode in the low byte, the byte after it in the high byte.
    v60_fatal("Unhandled OpCode found : %02x at %08x\n", static_cast<unsigned>(fetch16(0)), m_reg[v60_pc]);
}
