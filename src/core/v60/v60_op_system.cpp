// System and privileged instructions: PSW access, privileged registers, task
// switching, level changes, software exceptions and returns from them, and the
// instructions accepted as no-ops. There is no memory management on this
// board: the translation-table instructions do nothing or are unhandled.
//
// Every PSW read goes through compose_psw and every change through
// update_psw, which banks SP when the stack in use changes. The exception
// entries (TRAP, BRKV, CHLVL) and RETIU/RETIS set PC and return 0.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"
#include "core/v60/v60_fatal.h"

namespace {
using v60_detail::W;
using v60_detail::psw_interrupt_stack;
constexpr u32 last_privileged = 28;

/// Where an exception vector lives: vectors are words from the 4 KiB-aligned SBR.
u32 vector_address(const v60_cpu& c, u32 offset) { return (c.m_reg[v60_sbr] & 0xFFFFF000) + offset; }

/// Enters an exception: the new PSW first (so the frame lands on the stack it
/// selects), then the frame words in order, then PC from the vector. The
/// first word, when there is one, is pushed before the code word.
u32 enter_exception(v60_cpu& c, u32 new_psw, bool has_extra, u32 extra, u32 code, u32 return_pc, u32 vector_offset) {
    const u32 old = c.compose_psw();
    c.update_psw(new_psw);
    if (has_extra) c.push(extra);
    c.push(code);
    c.push(old);
    c.push(return_pc);
    c.m_reg[v60_pc] = c.m_data->read32(vector_address(c, vector_offset));
    return 0;
}

/// TRAP and BRKV: level 0, bits 16-18, 27 and 29 cleared, bit 31 set; IS kept.
u32 exception_psw(v60_cpu& c) { return (c.compose_psw() & 0xD4F8FFFF) | 0x80000000; }

/// UPDPSW: the masked bits of the value replace those of the PSW; the top
/// byte (level, stack, mode) is out of reach of both forms.
u32 update_psw_bits(v60_cpu& c, u32 reach) {
    c.decode_operands(v60_kind::value, W, v60_kind::value, W);
    const u32 value = c.m_arg1 & reach, mask = c.m_arg2 & reach;
    c.update_psw((c.compose_psw() & ~mask) | (value & mask));
    return 2 + c.m_arg1_len + c.m_arg2_len;
}

/// The level stack pointers a task control block carries, by SYCW bits 8-11.
template <typename F>
void for_each_task_stack(const v60_cpu& c, F f) {
    for (u32 level = 0; level < 4; ++level)
        if (c.m_reg[v60_sycw] & (0x100u << level)) f(v60_l0sp + level);
}
} // namespace

// HALT does not wait for anything here: it is a one-byte no-op.
u32 v60_cpu::op_halt() { return 1; }
u32 v60_cpu::op_nop() { return 1; }

u32 v60_cpu::op_brk() {
    v60_log("Skipping BRK opcode! PC=%x", m_reg[v60_pc]);
    return 1;
}

u32 v60_cpu::op_clrtlba() {
    v60_log("Skipping CLRTLBA opcode! PC=%x\n", m_reg[v60_pc]);
    return 1;
}

u32 v60_cpu::op_clrtlb() { return 1 + format3_operand(v60_kind::value, W); }

// A floating-point exception flag (PSW bits 8-12) whose trap TKCW enables
// (bits 4-8) would need the exception machinery this core does not have.
u32 v60_cpu::op_trapfl() {
    if ((compose_psw() >> 4) & m_reg[v60_tkcw] & 0x1F0) v60_fatal("Hit TRAPFL! PC=%x\n", m_reg[v60_pc]);
    return 1;
}

// The operand: a condition in bits 4-7, a vector 0x30 + (bits 0-3).
u32 v60_cpu::op_trap() {
    const u32 length = format3_operand(v60_kind::value, v60_size::byte);
    const u32 operand = m_amresult;
    if (!condition(operand >> 4)) return 1 + length;
    const u32 vector = 0x30 + (operand & 0xF);
    return enter_exception(*this, exception_psw(*this), false, 0, (vector << 24) | 4, m_reg[v60_pc] + 1 + length,
                           4 * vector);
}

// The frame carries the BRKV's own address as well as the next one.
u32 v60_cpu::op_brkv() {
    const u32 pc = m_reg[v60_pc];
    return enter_exception(*this, exception_psw(*this), true, pc, 0x15010004, pc + 1, 4 * 0x15);
}

u32 v60_cpu::op_chlvl() {
    decode_operands(v60_kind::value, v60_size::byte, v60_kind::value, v60_size::byte);
    const u32 level = m_arg1;
    if (level > 3) v60_fatal("Illegal data field on opCHLVL, PC=%x\n", m_reg[v60_pc]);
    const u32 psw = (((level << 24) | (compose_psw() & 0xFCFFFFFF)) & 0xD7F8FFFF) | 0x80000000;
    const u32 vector = 24 + level;
    return enter_exception(*this, psw, true, m_arg2, (vector << 24) | 8, m_reg[v60_pc] + 2 + m_arg1_len + m_arg2_len,
                           4 * vector);
}

// RETIU and RETIS: the operand releases what the entry pushed beyond PC and
// PSW (0 after an interrupt, 4 after TRAP, 8 after BRKV and CHLVL). The PSW is
// applied last, so the adjusted SP is the one banked if the stack changes.
u32 v60_cpu::op_reti() {
    format3_operand(v60_kind::value, v60_size::half);
    const u32 release = m_amresult;
    m_reg[v60_pc] = pop();
    const u32 psw = pop();
    m_reg[v60_sp] += release;
    update_psw(psw);
    return 0;
}

u32 v60_cpu::op_getpsw() {
    m_wword = compose_psw();
    return 1 + format3_write(W);
}
u32 v60_cpu::op_updpsw_w() { return update_psw_bits(*this, 0xFFFFFF); }
u32 v60_cpu::op_updpsw_h() { return update_psw_bits(*this, 0xFFFF); }

// Operand 1 as an address: a register gives its contents, an immediate its
// value, memory its address. Loading a stack register, SBR or a control word
// has no effect beyond the register itself.
u32 v60_cpu::op_ldpr() {
    decode_operands(v60_kind::address, W, v60_kind::value, W);
    const u32 number = m_arg2;
    if (number > last_privileged) v60_fatal("Invalid operand on LDPR PC=%x\n", m_reg[v60_pc]);
    m_reg[v60_privileged_base + number] = m_arg1_isreg ? m_reg[m_arg1 % 32] : m_arg1;
    return 2 + m_arg1_len + m_arg2_len;
}

u32 v60_cpu::op_stpr() {
    decode_first_operand(v60_kind::value, W);
    const u32 number = m_arg1;
    if (number > last_privileged) v60_fatal("Invalid operand on STPR PC=%x\n", m_reg[v60_pc]);
    m_wword = m_reg[v60_privileged_base + number];
    write_second_operand(W);
    return 2 + m_arg1_len + m_arg2_len;
}

// LDTASK: operand 1 is the register list (taken as an address: an immediate's
// value, a register operand's number), operand 2 the task control block.
u32 v60_cpu::op_ldtask() {
    decode_operands(v60_kind::address, W, v60_kind::value, W);
    const u32 list = m_arg1;
    const u32 block = m_arg2;
    update_psw(compose_psw() & ~psw_interrupt_stack);
    m_reg[v60_tr] = block;
    m_reg[v60_tkcw] = m_data->read32(block);
    u32 a = block + 4;
    for_each_task_stack(*this, [this, &a](u32 reg) {
        m_reg[reg] = m_data->read32(a);
        a += 4;
    });
    m_reg[v60_sp] = m_reg[v60_detail::stack_register(m_reg[v60_psw])];
    for (u32 i = 0; i <= 30; ++i) {
        if (!(list & (1u << i))) continue;
        m_reg[i] = m_data->read32(a);
        a += 4;
    }
    return 2 + m_arg1_len + m_arg2_len;
}

u32 v60_cpu::op_sttask() {
    const u32 length = format3_operand(v60_kind::value, W);
    const u32 list = m_amresult;
    const u32 block = m_reg[v60_tr];
    update_psw(compose_psw() | psw_interrupt_stack);
    m_data->write32(block, m_reg[v60_tkcw]);
    u32 a = block + 4;
    for_each_task_stack(*this, [this, &a](u32 reg) {
        m_data->write32(a, m_reg[reg]);
        a += 4;
    });
    for (u32 i = 0; i <= 30; ++i) {
        if (!(list & (1u << i))) continue;
        m_data->write32(a, m_reg[i]);
        a += 4;
    }
    return 1 + length;
}
