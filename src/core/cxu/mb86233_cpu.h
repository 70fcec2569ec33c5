#pragma once
// The MB86233 DSP core of the geometry coprocessor: a plain record of its
// registers that its owner reaches directly (bus, stalled, budget, retry, pc),
// run instruction by instruction against an `mb86233_bus`.

#include "core/common/types.h"

class mb86233_bus;
class state_writer;
class state_reader;

/// Status register bits.
inline constexpr u32 mb86233_st_z = 1u << 1;      ///< zero
inline constexpr u32 mb86233_st_n = 1u << 3;      ///< negative
inline constexpr u32 mb86233_st_cnt0 = 1u << 30;  ///< counter 0 done
inline constexpr u32 mb86233_st_cnt1 = 1u << 31;  ///< counter 1 done
/// The status bits every flag-setting ALU operation clears first.
inline constexpr u32 mb86233_alu_flags = 0x8AA;

/// The core. Fields are in their fixed order; the state stream follows it.
struct mb86233_cpu {
    mb86233_bus* bus = nullptr;  ///< not owned
    bool stalled = false;        ///< set by the bus when the core must wait
    s32 budget = 0;              ///< instructions left in this run

    u32 st = 0;
    u32 opa = 0;
    u32 opb = 0;
    u32 dst = 0;
    u32 prd = 0;
    u32 alu_mask = 0;  ///< status bits the pending ALU result clears
    u32 alu_set = 0;   ///< status bits it sets
    u32 alu_r1 = 0;    ///< pending results
    u32 alu_r2 = 0;

    u16 ppc = 0;       ///< address of the instruction being executed
    u16 pc = 0;        ///< address of the next one
    u16 sp = 0;        ///< written by register 8, read by nothing
    u16 base[2] = {};  ///< address units 0 and 1
    u16 idx[2] = {};
    u16 step[2] = {};
    u16 mask = 0;        ///< modulo mask, (8 << masksel) - 1
    u16 rstack[4] = {};  ///< return stack, entry 0 on top
    u16 r60 = 0;         ///< written by register 60, read by nothing
    u16 mode = 0;        ///< bits 2..1: rounding of the float-to-integer operation

    u8 rept = 0;  ///< repeat count, 1 = no repeat
    u8 r52 = 0;
    u8 cnt0 = 0;
    u8 cnt1 = 0;
    u8 shift = 0;
    u8 masksel = 0;
    bool flag[4] = {};  ///< external condition inputs; nothing drives them
    bool retry = false; ///< set by the bus when a read has to wait

    /// Builds a core already reset, on the given bus.
    explicit mb86233_cpu(mb86233_bus* b = nullptr) : bus(b) { reset(); }

    // mb86233_cpu.cpp
    /// Power-on values of the registers; stalled, budget and the flags are kept.
    void reset();
    /// Register n (6 bits) as instructions read it.
    u32 read_reg(u32 n);
    /// Register n (6 bits) as instructions write it.
    void write_reg(u32 n, u32 value);

    /// The address a 9-bit field selects through address unit `unit` (0 or 1).
    u16 address(unsigned unit, u32 f) const {
        const u16 b = base[unit];
        const u16 i = idx[unit];
        switch ((f >> 7) & 3) {
        case 0: return static_cast<u16>(f & 0x7F);
        case 1:
        case 2: return static_cast<u16>((f & 0x7F) + b + i);
        default:
            switch ((f >> 5) & 3) {
            case 0: return static_cast<u16>(b + i);
            case 1: return i;
            case 2: return static_cast<u16>(b + (i & mask));
            default: return static_cast<u16>(i & mask);
            }
        }
    }
    /// The index update after an access through a field with bit 8 set:
    /// by the signed 5-bit number of bits 4..0 when bit 7 is set, else by STEP.
    void post_modify(unsigned unit, u32 f) {
        if (!(f & 0x100)) return;
        const u32 by = (f & 0x80) ? static_cast<u32>(static_cast<s32>(f << 27) >> 27) : step[unit];
        idx[unit] = static_cast<u16>(idx[unit] + by);
    }

    // mb86233_alu.cpp
    /// Evaluates ALU operation `op` (5 bits) into the pending results.
    void alu_eval(u32 op);
    /// The early write-back of `op`, when it has one.
    void alu_early(u32 op);
    /// The late write-back of `op`, when it has one; it costs one unit of budget.
    void alu_late(u32 op);

    // mb86233_execute.cpp
    /// Runs instructions while the budget is above 0.
    void execute();

    // mb86233_state.cpp
    /// Appends the core's 84-byte state.
    void save_state(state_writer& out) const;
    /// Reads the 84-byte state back; bad bytes clear the reader's ok flag.
    void load_state(state_reader& in);
};
