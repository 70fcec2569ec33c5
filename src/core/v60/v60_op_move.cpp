// Moves and conversions: MOV, MOVEA, MOVS, MOVZ, MOVT, MOV.D, XCH, RVBIT,
// RVBYT and SETF. None of them touches a flag except MOVT's overflow.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"
#include "core/v60/v60_op_inline.h"

namespace {
using v60_detail::bit;
using v60_detail::one_source;
using v60_detail::B;
using v60_detail::H;
using v60_detail::W;

using v60_ops::identity;
// Widens to all 32 bits: 0x80 becomes 0xFFFFFF80 and 0x7F stays 0x7F. A halfword destination needs
// just the low 16 bits, 0xFF80.
u32 sign_byte(u32 v) { return static_cast<u32>(sext8(v)); }
u32 sign_half(u32 v) { return static_cast<u32>(sext16(v)); }

[[gnu::always_inline]] inline u32 movea(v60_cpu& c, v60_size size) {
    // The size only scales an index and steps autoincrement; a register
    // operand yields its number.
    c.decode_first_operand(v60_kind::address, size);
    // The address itself is the result, written as a word whatever the size. write_second_operand
    // takes no value, so the result must be set before the call.
    c.set_result(W, c.m_arg1);
    c.write_second_operand(W);
    return 2 + c.m_arg1_len + c.m_arg2_len;
}

[[gnu::always_inline]] inline u32 exchange(v60_cpu& c, v60_size size) {
    c.decode_operands(v60_kind::address, size, v60_kind::address, size);
    // Both values are read before either store; loading the second operand after a store could
    // pick up the value just written.
    const u32 a = c.load_operand(c.m_arg1, c.m_arg1_isreg, size);
    const u32 b = c.load_operand(c.m_arg2, c.m_arg2_isreg, size);
    c.store_operand(c.m_arg1, c.m_arg1_isreg, size, b);
    c.store_operand(c.m_arg2, c.m_arg2_isreg, size, a);
    return 2 + c.m_arg1_len + c.m_arg2_len;
}
} // namespace

u32 v60_cpu::op_mov_b() { return one_source(*this, B, B, identity); }
u32 v60_cpu::op_mov_h() { return one_source(*this, H, H, identity); }
u32 v60_cpu::op_mov_w() { return one_source(*this, W, W, identity); }

u32 v60_cpu::op_mov_d() {
    decode_operands(v60_kind::address, v60_size::dword, v60_kind::address, v60_size::dword);
    // The 64-bit load finishes before the store begins, so overlapping locations still move the
    // original value.
    store_operand64(m_arg2, m_arg2_isreg, load_operand64(m_arg1, m_arg1_isreg));
    return 2 + m_arg1_len + m_arg2_len;
}

u32 v60_cpu::op_movea_b() { return movea(*this, B); }
u32 v60_cpu::op_movea_h() { return movea(*this, H); }
u32 v60_cpu::op_movea_w() { return movea(*this, W); }

u32 v60_cpu::op_movs_bh() { return one_source(*this, B, H, sign_byte); }
u32 v60_cpu::op_movs_bw() { return one_source(*this, B, W, sign_byte); }
u32 v60_cpu::op_movs_hw() { return one_source(*this, H, W, sign_half); }
u32 v60_cpu::op_movz_bh() { return one_source(*this, B, H, identity); }
u32 v60_cpu::op_movz_bw() { return one_source(*this, B, W, identity); }
u32 v60_cpu::op_movz_hw() { return one_source(*this, H, W, identity); }

// MOVT truncates; OV says the dropped bits were more than a sign extension.
u32 v60_cpu::op_movt_hb() {
    return one_source(*this, H, B, [this](u32 s) {
        // s is a zero-extended halfword, so the sign extension is cut to 16 bits before comparing.
        // 0xFF80 matches and clears OV; 0x0080 would read back as 0xFF80 and sets it.
        m_flag_ov = bit(static_cast<u32>(sext8(s) & 0xFFFF) != s);
        return s;
    });
}

u32 v60_cpu::op_movt_wb() {
    return one_source(*this, W, B, [this](u32 s) {
        // The kept bit 7 decides what the upper 24 bits must be: all ones or all zeros. 0xFFFFFF80
        // and 0x7F clear OV; 0x80 and 0x100 set it.
        m_flag_ov = bit((s & 0x80) ? s < 0xFFFFFF00 : s >= 0x100);
        return s;
    });
}

u32 v60_cpu::op_movt_wh() {
    return one_source(*this, W, H, [this](u32 s) {
        m_flag_ov = bit((s & 0x8000) ? s < 0xFFFF0000 : s > 0xFFFF);
        return s;
    });
}

u32 v60_cpu::op_xch_b() { return exchange(*this, B); }
u32 v60_cpu::op_xch_h() { return exchange(*this, H); }
u32 v60_cpu::op_xch_w() { return exchange(*this, W); }

u32 v60_cpu::op_rvbit() {
    return one_source(*this, B, B, [](u32 s) {
        u32 r = 0;
        // Bit i lands in bit 7 - i, so 0x13 becomes 0xC8.
        for (int i = 0; i < 8; ++i) r |= ((s >> i) & 1) << (7 - i);
        return r;
    });
}

u32 v60_cpu::op_rvbyt() { return one_source(*this, W, W, [](u32 s) { return __builtin_bswap32(s); }); }

u32 v60_cpu::op_setf() {
    // Only the low four bits of the source choose the condition, so 0x14 tests the same one as
    // 0x04.
    return one_source(*this, B, B, [this](u32 s) { return condition(s & 0xF) ? 1u : 0u; });
}
