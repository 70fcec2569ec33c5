// Branches, calls, returns and stack frames.
//
// Every handler that moves PC itself returns 0: the taken branches, BR, BSR,
// JMP, JSR, CALL, RET and RSR. The native code's run time counts call depth by
// exactly these, so a handler must not set PC and return a length, or the
// reverse. The stack grows down a word at a time; nothing checks its bounds.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_cpu_private.h"
#include "core/v60/v60_fatal.h"
#include "core/v60/v60_op_inline.h"

namespace {
using v60_detail::W;

using v60_ops::branch8;

template <u32 Code>
u32 branch16(v60_cpu& c) {
    if (!c.condition(Code)) return 3;
    c.m_reg[v60_pc] += static_cast<u32>(sext16(c.fetch16(1)));
    return 0;
}

/// The target of JMP and JSR: the operand's effective address. A register has
/// none; the encoding is invalid and stops the processor.
u32 jump_target(v60_cpu& c, const char* mnemonic, u32& length) {
    length = c.format3_operand(v60_kind::address, v60_size::byte);
    if (c.m_amflag) v60_fatal("%s with a register operand, PC=%x\n", mnemonic, c.m_reg[v60_pc]);
    return c.m_amresult;
}
} // namespace

u32 v60_cpu::op_bv8() { return branch8<0>(*this); }
u32 v60_cpu::op_bnv8() { return branch8<1>(*this); }
u32 v60_cpu::op_bl8() { return branch8<2>(*this); }
u32 v60_cpu::op_bnl8() { return branch8<3>(*this); }
u32 v60_cpu::op_be8() { return branch8<4>(*this); }
u32 v60_cpu::op_bne8() { return branch8<5>(*this); }
u32 v60_cpu::op_bnh8() { return branch8<6>(*this); }
u32 v60_cpu::op_bh8() { return branch8<7>(*this); }
u32 v60_cpu::op_bn8() { return branch8<8>(*this); }
u32 v60_cpu::op_bp8() { return branch8<9>(*this); }
u32 v60_cpu::op_br8() { return branch8<10>(*this); }
u32 v60_cpu::op_blt8() { return branch8<12>(*this); }
u32 v60_cpu::op_bge8() { return branch8<13>(*this); }
u32 v60_cpu::op_ble8() { return branch8<14>(*this); }
u32 v60_cpu::op_bgt8() { return branch8<15>(*this); }

u32 v60_cpu::op_bv16() { return branch16<0>(*this); }
u32 v60_cpu::op_bnv16() { return branch16<1>(*this); }
u32 v60_cpu::op_bl16() { return branch16<2>(*this); }
u32 v60_cpu::op_bnl16() { return branch16<3>(*this); }
u32 v60_cpu::op_be16() { return branch16<4>(*this); }
u32 v60_cpu::op_bne16() { return branch16<5>(*this); }
u32 v60_cpu::op_bnh16() { return branch16<6>(*this); }
u32 v60_cpu::op_bh16() { return branch16<7>(*this); }
u32 v60_cpu::op_bn16() { return branch16<8>(*this); }
u32 v60_cpu::op_bp16() { return branch16<9>(*this); }
u32 v60_cpu::op_br16() { return branch16<10>(*this); }
u32 v60_cpu::op_blt16() { return branch16<12>(*this); }
u32 v60_cpu::op_bge16() { return branch16<13>(*this); }
u32 v60_cpu::op_ble16() { return branch16<14>(*this); }
u32 v60_cpu::op_bgt16() { return branch16<15>(*this); }

u32 v60_cpu::op_bsr() {
    push(m_reg[v60_pc] + 3);
    m_reg[v60_pc] += static_cast<u32>(sext16(fetch16(1)));
    return 0;
}

u32 v60_cpu::op_jmp() {
    u32 length;
    m_reg[v60_pc] = jump_target(*this, "JMP", length);
    return 0;
}

u32 v60_cpu::op_jsr() {
    u32 length;
    const u32 target = jump_target(*this, "JSR", length);
    push(m_reg[v60_pc] + 1 + length);
    m_reg[v60_pc] = target;
    return 0;
}

// The frame: the caller's AP above the return address. AP then names the
// argument block (operand 2's address, or a register operand's number).
u32 v60_cpu::op_call() {
    decode_operands(v60_kind::address, v60_size::byte, v60_kind::address, W);
    push(m_reg[v60_ap]);
    m_reg[v60_ap] = m_arg2;
    push(m_reg[v60_pc] + 2 + m_arg1_len + m_arg2_len);
    m_reg[v60_pc] = m_arg1;
    return 0;
}

// The operand is the size of the arguments to release after the frame.
u32 v60_cpu::op_ret() {
    format3_operand(v60_kind::value, W);
    const u32 release = m_amresult;
    m_reg[v60_pc] = pop();
    m_reg[v60_ap] = pop();
    m_reg[v60_sp] += release;
    return 0;
}

u32 v60_cpu::op_rsr() {
    m_reg[v60_pc] = pop();
    return 0;
}

u32 v60_cpu::op_prepare() {
    const u32 length = format3_operand(v60_kind::value, W);
    const u32 frame = m_amresult;
    push(m_reg[v60_fp]);
    m_reg[v60_fp] = m_reg[v60_sp];
    m_reg[v60_sp] -= frame;
    return 1 + length;
}

u32 v60_cpu::op_dispose() {
    m_reg[v60_sp] = m_reg[v60_fp];
    m_reg[v60_fp] = pop();
    return 1;
}

// The operand is read before the push, so PUSH SP pushes SP as it was.
u32 v60_cpu::op_push() {
    const u32 length = format3_operand(v60_kind::value, W);
    push(m_amresult);
    return 1 + length;
}

// The pop comes first, so an operand that uses SP sees it after the pop.
u32 v60_cpu::op_pop() {
    m_wword = pop();
    return 1 + format3_write(W);
}

// Bit i of the list names R(i), bit 31 the PSW. R0 ends at the lowest address
// and the PSW at the highest; POPM takes back only the PSW's low half.
u32 v60_cpu::op_pushm() {
    const u32 length = format3_operand(v60_kind::value, W);
    const u32 list = m_amresult;
    if (list & 0x80000000) push(compose_psw());
    for (int i = 30; i >= 0; --i)
        if (list & (1u << i)) push(m_reg[i]);
    return 1 + length;
}

u32 v60_cpu::op_popm() {
    const u32 length = format3_operand(v60_kind::value, W);
    const u32 list = m_amresult;
    for (int i = 0; i <= 30; ++i)
        if (list & (1u << i)) m_reg[i] = pop();
    if (list & 0x80000000) {
        const u32 low = m_data->read16(m_reg[v60_sp]);
        update_psw((compose_psw() & 0xFFFF0000) | low);
        m_reg[v60_sp] += 4;
    }
    return 1 + length;
}
