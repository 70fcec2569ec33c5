#pragma once
// The V60 tests' shared set-up: a RAM bus, a CPU with its code at 0x1000 and a
// stack at 0x80000, and helpers to run instructions and look at the flags.
//
//   TEST_F(V60Test, Example) {
//       prog.f2(v60asm::op::add_w, v60asm::imm32(5), v60asm::reg(3));
//       cpu.m_reg[3] = 1;
//       EXPECT_EQ(run_one(), 7u);                 // the instruction's length
//       EXPECT_EQ(cpu.m_reg[3], 6u);
//       EXPECT_EQ(flags_of(cpu), (v60_flags{0, 0, 0, 0}));   // CY, OV, S, Z
//   }

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

#include "core/v60/test_bus.h"
#include "core/v60/v60_asm.h"
#include "core/v60/v60_cpu.h"
#include "core/v60/v60_fatal.h"
#include "scoped_env.h"

/// PSW bits: interrupt enable, interrupt stack.
inline constexpr u32 psw_ie = 1u << 18;
inline constexpr u32 psw_is = 1u << 28;

/// The four condition flags as set (1) or clear (0), whatever non-zero value a byte holds.
struct v60_flags {
    int cy = 0, ov = 0, s = 0, z = 0;
    bool operator==(const v60_flags&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const v60_flags& f) {
        return o << "{cy " << f.cy << ", ov " << f.ov << ", s " << f.s << ", z " << f.z << "}";
    }
};

inline v60_flags flags_of(const v60_cpu& c) {
    return {c.m_flag_cy != 0, c.m_flag_ov != 0, c.m_flag_s != 0, c.m_flag_z != 0};
}

inline void set_flags(v60_cpu& c, v60_flags f) {
    c.m_flag_cy = static_cast<u8>(f.cy);
    c.m_flag_ov = static_cast<u8>(f.ov);
    c.m_flag_s = static_cast<u8>(f.s);
    c.m_flag_z = static_cast<u8>(f.z);
}

/// Calls f under a recovery point of its own; true when a fatal core error
/// ended it. For calling handlers or addressing functions outside a run.
template <typename F>
bool stops_with_fatal(F&& f) {
    return !v60_guarded_call(std::forward<F>(f));
}

class V60Test : public ::testing::Test {
protected:
    static constexpr u32 code = 0x1000;
    static constexpr u32 stack = 0x80000;

    test_bus bus;
    v60_cpu cpu{bus};
    v60asm::program prog{code};

    V60Test() {
        cpu.m_reg[v60_pc] = code;
        cpu.m_reg[v60_sp] = stack;
    }

    /// Copies the program into RAM and points PC at it.
    void load() {
        bus.load(prog.origin, prog.bytes);
        cpu.m_reg[v60_pc] = prog.origin;
    }

    /// Loads the program and runs its first instruction; returns how far PC moved.
    u32 run_one() {
        load();
        return run_next();
    }

    /// Runs the instruction at PC (8 cycles from a count of 0); returns how far PC moved.
    u32 run_next() {
        const u32 pc = cpu.m_reg[v60_pc];
        cpu.run(8);
        return cpu.m_reg[v60_pc] - pc;
    }

    /// Runs one instruction with stderr captured; returns what it printed.
    std::string run_one_captured() {
        load();
        ::testing::internal::CaptureStderr();
        cpu.run(8);
        return ::testing::internal::GetCapturedStderr();
    }
};
