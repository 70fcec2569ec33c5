// Decrement and branch (groups C6 and C7) and TB. The second byte names the
// condition in bits 7-5 and the counter register in bits 4-0; a signed 16-bit
// displacement from the instruction's first byte follows.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"

namespace {
using db_handler = u32 (v60_cpu::*)(u32);
using c = v60_cpu;

// Index = bits 7-5 of the second byte. C6 holds the even conditions of the
// condition table, C7 the odd ones (TB in place of "never").
const db_handler group_c6[8] = {
    &c::op_dbv, &c::op_dbl, &c::op_dbe, &c::op_dbnh, &c::op_dbn, &c::op_dbr, &c::op_dblt, &c::op_dble,
};
const db_handler group_c7[8] = {
    &c::op_dbnv, &c::op_dbnl, &c::op_dbne, &c::op_dbh, &c::op_dbp, &c::op_tb, &c::op_dbge, &c::op_dbgt,
};

constexpr u32 length = 4;

u32 branch(v60_cpu& cpu) {
    cpu.m_reg[v60_pc] += static_cast<u32>(sext16(cpu.fetch16(2)));
    return 0;
}

/// Decrements the counter whatever the flags; branches while it has not
/// reached zero and the condition holds.
u32 decrement_and_branch(v60_cpu& cpu, u32 reg, u32 condition) {
    if (--cpu.m_reg[reg] == 0) return length;
    return cpu.condition(condition) ? branch(cpu) : length;
}

/// The signed comparisons store the flags they test back as 0 or 1.
u32 signed_decrement_and_branch(v60_cpu& cpu, u32 reg, u32 condition) {
    cpu.m_flag_cy = v60_detail::bit(cpu.m_flag_cy);
    cpu.m_flag_ov = v60_detail::bit(cpu.m_flag_ov);
    cpu.m_flag_s = v60_detail::bit(cpu.m_flag_s);
    cpu.m_flag_z = v60_detail::bit(cpu.m_flag_z);
    return decrement_and_branch(cpu, reg, condition);
}
} // namespace

u32 v60_cpu::op_group_c6() {
    const u8 second = fetch8(1);
    return (this->*group_c6[second >> 5])(second & 0x1F);
}

u32 v60_cpu::op_group_c7() {
    const u8 second = fetch8(1);
    return (this->*group_c7[second >> 5])(second & 0x1F);
}

u32 v60_cpu::op_dbv(u32 reg) { return decrement_and_branch(*this, reg, 0); }
u32 v60_cpu::op_dbnv(u32 reg) { return decrement_and_branch(*this, reg, 1); }
u32 v60_cpu::op_dbl(u32 reg) { return decrement_and_branch(*this, reg, 2); }
u32 v60_cpu::op_dbnl(u32 reg) { return decrement_and_branch(*this, reg, 3); }
u32 v60_cpu::op_dbe(u32 reg) { return decrement_and_branch(*this, reg, 4); }
u32 v60_cpu::op_dbne(u32 reg) { return decrement_and_branch(*this, reg, 5); }
u32 v60_cpu::op_dbnh(u32 reg) { return decrement_and_branch(*this, reg, 6); }
u32 v60_cpu::op_dbh(u32 reg) { return decrement_and_branch(*this, reg, 7); }
u32 v60_cpu::op_dbn(u32 reg) { return decrement_and_branch(*this, reg, 8); }
u32 v60_cpu::op_dbp(u32 reg) { return decrement_and_branch(*this, reg, 9); }
u32 v60_cpu::op_dbr(u32 reg) { return decrement_and_branch(*this, reg, 10); }
u32 v60_cpu::op_dblt(u32 reg) { return signed_decrement_and_branch(*this, reg, 12); }
u32 v60_cpu::op_dbge(u32 reg) { return signed_decrement_and_branch(*this, reg, 13); }
u32 v60_cpu::op_dble(u32 reg) { return signed_decrement_and_branch(*this, reg, 14); }
u32 v60_cpu::op_dbgt(u32 reg) { return signed_decrement_and_branch(*this, reg, 15); }

// TB: no decrement; branches when the register is zero.
u32 v60_cpu::op_tb(u32 reg) { return m_reg[reg] == 0 ? branch(*this) : length; }
