#pragma once
// Runs one program on the interpreter and on the run time side by side and
// compares the two after every line.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "core/rec/runtime.h"
#include "random_program.h"

namespace rec_test {

/// Attaches the run time to a CPU for the life of the object.
class attached {
public:
    explicit attached(v60_cpu& cpu) : m_cpu(cpu) { rec::attach(cpu); }
    ~attached() { rec::detach(m_cpu); }
    attached(const attached&) = delete;
    attached& operator=(const attached&) = delete;

private:
    v60_cpu& m_cpu;
};

/// Line lengths and outside interrupts from a seed: mostly full lines, some
/// short ones (down to a single cycle), now and then the level-held line.
class line_plan {
public:
    explicit line_plan(u32 seed) : m_rng(seed) {}

    int next_cycles() {
        const u32 r = m_rng() % 16;
        if (r < 10) return 656;
        if (r < 14) return 1 + static_cast<int>(m_rng() % 40);
        return 8 * static_cast<int>(m_rng() % 4);
    }
    bool raise_line() { return m_rng() % 9 == 0; }

private:
    std::mt19937 m_rng;
};

/// The interpreter rig and the run-time rig on the same program.
struct lockstep {
    rig interp;
    rig native;

    explicit lockstep(const random_program& p) {
        interp.load(p.pieces, p.start);
        native.load(p.pieces, p.start);
    }

    /// Runs `lines` lines on both, `run_line` doing the run time's side;
    /// false after the first difference (reported through gtest).
    bool run(u32 seed, int lines, const std::function<void(int)>& run_line = [](int c) { rec::run(c); }) {
        line_plan plan(seed);
        for (int line = 0; line < lines; ++line) {
            if (plan.raise_line()) {
                interp.cpu.set_irq_line(1);
                native.cpu.set_irq_line(1);
            }
            const int cycles = plan.next_cycles();
            interp.cpu.run(cycles);
            run_line(cycles);
            expect_same_state(interp, native, "seed " + std::to_string(seed) + ", line " + std::to_string(line));
            if (testing::Test::HasFatalFailure()) return false;
        }
        return true;
    }
};

} // namespace rec_test
