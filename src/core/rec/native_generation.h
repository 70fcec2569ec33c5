#pragma once
// What native code generation keeps while it makes one function, shared by
// the files that emit its parts.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/rec/analyser.h"
#include "core/rec/decoded_steps.h"
#include "core/rec/native_code.h"
#include "core/v60/v60_cpu.h"

extern "C" {
#include "sljitLir.h"
}

namespace rec {

inline constexpr sljit_s32 r0 = SLJIT_R0;
inline constexpr sljit_s32 r1 = SLJIT_R1;
/// The bound CPU's address, so its fields are short displacements.
inline constexpr sljit_s32 cpu_base = SLJIT_S0;
/// rec::budget's address.
inline constexpr sljit_s32 budget_base = SLJIT_S1;
/// The bound CPU's data bus's page tables (native_operations.cpp).
inline constexpr sljit_s32 pages_base = SLJIT_S2;
/// Registers generated code uses: R0 to R3; S0 to S5.
inline constexpr sljit_s32 scratch_registers = 4;
inline constexpr sljit_s32 saved_registers = 6;
inline constexpr sljit_s32 imm = SLJIT_IMM;

inline sljit_sw address_of(const void* p) { return reinterpret_cast<sljit_sw>(p); }

template <typename F>
sljit_sw function_address(F* f) {
    return reinterpret_cast<sljit_sw>(f);
}

struct generation_state {
    sljit_compiler* c = nullptr;
    v60_cpu* cpu = nullptr;
    u64 row = 0;
    std::map<u32, sljit_label*> labels;
    const std::set<u32>* addresses = nullptr;  ///< the function's instructions
    /// The entries of the functions being made, ascending, and where each
    /// one's native code will be.
    const std::vector<u32>* entries = nullptr;
    native_function* callees = nullptr;
    /// The main program image, and where decoded instructions' operands go.
    const std::vector<u8>* image = nullptr;
    std::deque<decoded_instruction>* decoded = nullptr;
    std::vector<std::pair<sljit_jump*, u32>> pending;
    std::vector<sljit_jump*> leaves;
    /// A yield point's call, placed after the function's body so that the
    /// common case runs straight on: the jumps that reach it, where it goes
    /// back to, and what has to be looked at once the yield returns (an
    /// interrupt handler may have returned elsewhere).
    struct yield_call {
        sljit_jump* spent = nullptr;
        sljit_jump* line = nullptr;
        sljit_label* back = nullptr;
        /// After a native form that goes on to the next instruction: the PC
        /// check of `ins` (going on at `on_next`, or `back` when null).
        const instruction* ins = nullptr;
        bool with_targets = false;
        sljit_label* on_next = nullptr;
        /// After BR: its target when inside the function, else out.
        std::optional<u32> branch_target{};
        bool branch = false;
        /// Stores flags the instruction left for the next one to write,
        /// before anything outside the generated code can see them.
        std::function<void(generation_state&)> settle{};
    };
    std::vector<yield_call> yields;
    /// BE and BNE forms whose flag bytes need rewriting as 0 or 1: the jump
    /// there and the label to come back to with the flags in R1.
    struct flag_fix {
        sljit_jump* from;
        sljit_label* back;
    };
    std::vector<flag_fix> flag_fixes;
    /// Paths the common case jumps over (memory no direct page serves),
    /// emitted after the function's body.
    std::vector<std::function<void(generation_state&)>> cold;
    /// The flags the instruction after the one being made writes before it
    /// reads any, when it follows it straight on (0 when unknown).
    u8 next_writes = 0;
    /// Operations made so far that leave flags to the next one.
    u64 flags_left = 0;

    /// A field of the bound CPU as a memory operand off cpu_base.
    sljit_sw field(const void* p) const {
        return static_cast<sljit_sw>(static_cast<const u8*>(p) - reinterpret_cast<const u8*>(cpu));
    }
    sljit_sw pc() const { return field(&cpu->m_reg[v60_pc]); }
    sljit_sw reg(u32 n) const { return field(&cpu->m_reg[n]); }

    void load_pc() { sljit_emit_op1(c, SLJIT_MOV32, r0, 0, SLJIT_MEM1(cpu_base), pc()); }
    /// The function entry, and the saved registers every piece of generated
    /// code works from: the CPU the code was made for (whatever the argument
    /// says), the budget, the data bus's page tables.
    void enter() {
        sljit_emit_enter(c, 0, SLJIT_ARGS1V(P), scratch_registers, saved_registers, 0);
        sljit_emit_op1(c, SLJIT_MOV, cpu_base, 0, imm, address_of(cpu));
        sljit_emit_op1(c, SLJIT_MOV, budget_base, 0, imm, address_of(&budget));
        const v60_bus* data_bus = cpu->m_data->bus;
        sljit_emit_op1(c, SLJIT_MOV, pages_base, 0, imm, data_bus ? address_of(data_bus->read_pages.data()) : 0);
    }
    /// Where the native code of the function a call names will be, or null
    /// when it names none made in this pass.
    const native_function* callee(const instruction& ins) const {
        if (ins.static_targets.size() != 1) return nullptr;
        const auto it = std::lower_bound(entries->begin(), entries->end(), ins.static_targets[0]);
        if (it == entries->end() || *it != ins.static_targets[0]) return nullptr;
        return callees + (it - entries->begin());
    }
    void store_pc(u32 value) {
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(cpu_base), pc(), imm, static_cast<sljit_sw>(value));
    }
    /// A jump to `target`'s label when R0 equals it.
    void jump_if_r0(u32 target) {
        pending.emplace_back(sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, r0, 0, imm, static_cast<sljit_sw>(target)),
                             target);
    }
    void jump_to(u32 target) { pending.emplace_back(sljit_emit_jump(c, SLJIT_JUMP), target); }
    void leave() { leaves.push_back(sljit_emit_jump(c, SLJIT_JUMP)); }
    void leave_unless_r0(u32 value) {
        leaves.push_back(sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, r0, 0, imm, static_cast<sljit_sw>(value)));
    }
    void call0(sljit_s32 types, sljit_sw function) { sljit_emit_icall(c, SLJIT_CALL, types, imm, function); }
    void call1(sljit_s32 types, sljit_sw function, sljit_sw argument) {
        sljit_emit_op1(c, SLJIT_MOV, r0, 0, imm, argument);
        sljit_emit_icall(c, SLJIT_CALL, types, imm, function);
    }

    /// The charge and the yield point: 8 cycles off the budget, and a call of
    /// svc_yield (out of line) when it is spent or the IRQ line is set.
    /// Returns the call's record for what follows the yield.
    yield_call& cycle_check(yield_call after) {
        sljit_emit_op2(c, SLJIT_SUB32 | SLJIT_SET_SIG_LESS_EQUAL, SLJIT_MEM1(budget_base), 0, SLJIT_MEM1(budget_base),
                       0, imm, 8);
        after.spent = sljit_emit_jump(c, SLJIT_SIG_LESS_EQUAL);
        sljit_emit_op1(c, SLJIT_MOV32_U8, r1, 0, SLJIT_MEM1(cpu_base), field(&cpu->m_irq_line));
        after.line = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, r1, 0, imm, 0);
        after.back = sljit_emit_label(c);
        yields.push_back(std::move(after));
        return yields.back();
    }
    /// The flag rewrites of BE and BNE, out of line.
    void emit_flag_fixes() {
        for (const flag_fix& f : flag_fixes) {
            sljit_set_label(f.from, sljit_emit_label(c));
            for (u8* flag : {&cpu->m_flag_cy, &cpu->m_flag_ov, &cpu->m_flag_s, &cpu->m_flag_z}) {
                sljit_emit_op1(c, SLJIT_MOV32_U8, r1, 0, SLJIT_MEM1(cpu_base), field(flag));
                sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET_Z, r1, 0, imm, 0);
                sljit_emit_op_flags(c, SLJIT_MOV32, r1, 0, SLJIT_NOT_ZERO);
                sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_MEM1(cpu_base), field(flag), r1, 0);
            }
            sljit_emit_op1(c, SLJIT_MOV32, r1, 0, SLJIT_MEM1(cpu_base), field(&cpu->m_flag_cy));
            sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), f.back);
        }
    }
    /// The yield calls of the cycle checks: one call site serves both conditions.
    void emit_yield_calls() {
        for (const yield_call& y : yields) {
            sljit_label* here = sljit_emit_label(c);
            sljit_set_label(y.spent, here);
            sljit_set_label(y.line, here);
            if (y.settle) y.settle(*this);
            call0(SLJIT_ARGS0V(), function_address(&svc_yield));
            if (y.ins) {
                emit_pc_dispatch(*this, *y.ins, *addresses, y.with_targets);
                sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), y.on_next ? y.on_next : y.back);
                continue;
            }
            if (y.branch) {
                load_pc();
                if (y.branch_target) jump_if_r0(*y.branch_target);
                leave();
                continue;
            }
            sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), y.back);
        }
    }
};

} // namespace rec
