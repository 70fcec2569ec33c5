#pragma once
// A RAM-backed bus for MB86233 tests and benchmarks. Program, data and
// external memory are each 64K words; data word 0x100 reads an input FIFO that
// stalls the core when empty, data word 0x400 writes an output FIFO, like the
// board's glue. Stores to the external space are also logged in order.

#include <deque>
#include <utility>
#include <vector>

#include "core/common/state_io.h"
#include "core/cxu/mb86233_bus.h"
#include "core/cxu/mb86233_cpu.h"
#include "float_bits.h"

/// The status flags under the short names the ALU tests' tables use.
inline constexpr u32 Z = mb86233_st_z;
inline constexpr u32 N = mb86233_st_n;

class mb86233_test_bus : public mb86233_bus {
public:
    static constexpr u32 fifo_in = 0x100;
    static constexpr u32 fifo_out = 0x400;

    std::vector<u32> prog = std::vector<u32>(0x10000);
    std::vector<u32> data = std::vector<u32>(0x10000);
    std::vector<u32> ext = std::vector<u32>(0x10000);
    std::deque<u32> in;
    std::vector<u32> out;
    std::vector<std::pair<u32, u32>> ext_writes;
    u32 io[16] = {};
    mb86233_cpu* cpu = nullptr;

    /// Places words in program memory from `at`.
    void load(const std::vector<u32>& words, u32 at = 0) {
        for (u32 w : words) prog[at++ & 0xFFFF] = w;
    }

    u32 program_read(u32 a) override { return prog[a & 0xFFFF]; }
    u32 data_read(u32 a) override {
        a &= 0xFFFF;
        if (a != fifo_in) return data[a];
        if (in.empty()) {
            cpu->retry = true;
            cpu->stalled = true;
            cpu->budget = 0;
            return 0;
        }
        const u32 v = in.front();
        in.pop_front();
        return v;
    }
    void data_write(u32 a, u32 v) override {
        a &= 0xFFFF;
        if (a == fifo_out) out.push_back(v);
        else data[a] = v;
    }
    u32 external_read(u32 p) override { return ext[p & 0xFFFF]; }
    void external_write(u32 p, u32 v) override {
        ext[p & 0xFFFF] = v;
        ext_writes.emplace_back(p, v);
    }
    u32 io_reg_read(u32 i) override { return io[i & 15]; }
    void io_reg_write(u32 i, u32 v) override { io[i & 15] = v; }
};

/// A core on its own test bus.
struct mb86233_rig {
    mb86233_test_bus bus;
    mb86233_cpu cpu{&bus};

    mb86233_rig() { bus.cpu = &cpu; }
    mb86233_rig(const mb86233_rig&) = delete;
    mb86233_rig& operator=(const mb86233_rig&) = delete;

    /// Runs one slice the way the board's glue does.
    void run(s32 budget) {
        cpu.stalled = false;
        cpu.budget = budget;
        cpu.execute();
    }
};

/// The core's state stream.
inline std::vector<u8> mb86233_saved(const mb86233_cpu& c) {
    std::vector<u8> bytes;
    state_writer w(bytes);
    c.save_state(w);
    return bytes;
}
