#pragma once
// A simulated coprocessor driven the way the V60 drives it: call words and
// arguments written as low then high halves of the FIFO port, results taken
// from the output queue.

#include <initializer_list>
#include <vector>

#include "core/common/types.h"
#include "core/cxu/cxu_calls.h"
#include "core/cxu/cxu_sim.h"
#include "float_bits.h"

struct cxu_rig {
    std::vector<u8> tables;
    cxu_sim sim;
    u32 fifo_latch = 0;

    cxu_rig() {
        sim.attach(tables);
        sim.power_on();
        sim.reset();
    }

    /// Replaces the table ROM with these little-endian words.
    void set_tables(const std::vector<u32>& words) {
        tables.clear();
        for (u32 w : words)
            for (int i = 0; i < 4; ++i) tables.push_back(static_cast<u8>(w >> (8 * i)));
        sim.attach(tables);
    }

    void write(u32 word, u32 pc = 0x1234) {
        sim.fifo_write(fifo_latch, false, trunc16(word), pc);
        sim.fifo_write(fifo_latch, true, trunc16(word >> 16), pc);
    }
    void writef(f32 v) { write(fbits(v)); }

    /// Writes one call; arguments are raw words.
    void call(u32 opcode, std::initializer_list<u32> args = {}) {
        write(cxu_call_word(opcode));
        for (u32 a : args) write(a);
    }
    /// Writes one call with float arguments.
    void callf(u32 opcode, std::initializer_list<f32> args) {
        write(cxu_call_word(opcode));
        for (f32 a : args) writef(a);
    }

    /// Takes every queued result.
    std::vector<u32> results() {
        std::vector<u32> r;
        while (!sim.out.empty()) r.push_back(sim.out.pop());
        return r;
    }
};
