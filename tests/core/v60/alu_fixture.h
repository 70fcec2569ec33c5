#pragma once
// Table checks of two-operand instructions on a register destination:
// `op source, R5` with R5's bits beyond the operand size holding garbage that
// must survive.

#include "core/v60/v60_fixture.h"

/// One case of `op #s, R5` with R5 = d. Flags in {cy, ov, s, z}.
struct alu_case {
    const char* name;
    u8 opcode;
    int size;  // 0 byte, 1 halfword, 2 word
    u32 s, d;
    v60_flags in;
    u32 r;  // R5's operand bits afterwards
    v60_flags out;
};

class V60AluFixture : public V60Test {
protected:
    static constexpr u32 upper_garbage = 0xA5A5A5A5;

    static u32 mask_of(int size) { return size == 0 ? 0xFF : size == 1 ? 0xFFFF : 0xFFFFFFFF; }

    /// An immediate of the operand size (0 byte, 1 halfword, 2 word).
    static v60asm::operand imm_of(int size, u32 v) {
        return size == 0 ? v60asm::imm8(v) : size == 1 ? v60asm::imm16(v) : v60asm::imm32(v);
    }

    /// Runs `opcode source, R5` with R5 = d of the size and the flags `in`;
    /// checks the length, R5's operand bits r, its upper bits and the flags `out`.
    void check(const char* name, u8 opcode, int size, const v60asm::operand& source, u32 d, v60_flags in, u32 r,
               v60_flags out) {
        SCOPED_TRACE(name);
        prog = v60asm::program(code);
        prog.f2(opcode, source, v60asm::reg(5));
        const u32 mask = mask_of(size);
        cpu.m_reg[5] = (upper_garbage & ~mask) | d;
        set_flags(cpu, in);
        EXPECT_EQ(run_one(), 2u + static_cast<u32>(source.bytes.size()) + 1);
        EXPECT_EQ(cpu.m_reg[5] & mask, r);
        EXPECT_EQ(cpu.m_reg[5] & ~mask, upper_garbage & ~mask);
        EXPECT_EQ(flags_of(cpu), out);
    }

    /// A case whose source is an immediate of the operand size.
    void check(const alu_case& c) { check(c.name, c.opcode, c.size, imm_of(c.size, c.s), c.d, c.in, c.r, c.out); }
};
