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

/// Attaches the run time to a CPU for the life of the object, with no
/// native code installed until the test varediiles its own program.
class attached {
public:
    explicit attached(v60_cpu& cpu) : m_cpu(cpu) {
        rec::install_table(nullptr, 0);
        rec::attach(cpu);
    }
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
    /// Compares the decoders' leftovers too: for runs in which every
    /// instruction goes through the interpreter's handlers.
    bool compare_scratch = false;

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
            // Generated programs are valid throughout: a stop would hide the rest.
            EXPECT_FALSE(interp.cpu.m_stopped) << "the interpreter stopped at line " << line;
            expect_same_state(interp, native, "seed " + std::to_string(seed) + ", line " + std::to_string(line),
                              compare_scratch);
            if (testing::Test::HasFatalFailure()) return false;
        }
        return true;
    }
};

/// Runs a while, saves the stack blob with the state a board keeps, runs on
/// recording every line, then restores both and expects the same lines again.
/// The rig runs on the attached run time.
inline void expect_load_resumes(rig& r) {
    line_plan plan(5);
    for (int i = 0; i < 150; ++i) rec::run(plan.next_cycles());

    // The board's state carries the registers, the flags, the line and the
    // budget; the blob carries the coroutine.
    std::vector<u8> blob;
    rec::save_stack(blob);
    ASSERT_GT(blob.size(), 8u + 64u);
    const std::vector<u8> ram = r.bus.ram();
    u32 regs[v60_register_count];
    std::copy(std::begin(r.cpu.m_reg), std::end(r.cpu.m_reg), regs);
    const u8 flags[] = {r.cpu.m_flag_cy, r.cpu.m_flag_ov, r.cpu.m_flag_s, r.cpu.m_flag_z, r.cpu.m_irq_line};
    const s32 budget = rec::budget;
    const u32 retry_reads = r.bus.retry_reads;
    const u32 retry = r.cpu.m_retry;

    const auto record = [&] {
        std::vector<std::vector<u32>> trace;
        line_plan later(6);
        for (int i = 0; i < 150; ++i) {
            rec::run(later.next_cycles());
            std::vector<u32> s(std::begin(r.cpu.m_reg), std::end(r.cpu.m_reg));
            s.push_back(static_cast<u32>(rec::budget));
            s.push_back(r.cpu.m_flag_z);
            s.push_back(r.bus.peek32(irq_count));
            s.push_back(static_cast<u32>(rec::stack_in_use()));
            trace.push_back(s);
        }
        return trace;
    };
    const auto first = record();

    r.bus.ram() = ram;
    std::copy(std::begin(regs), std::end(regs), std::begin(r.cpu.m_reg));
    r.cpu.m_flag_cy = flags[0];
    r.cpu.m_flag_ov = flags[1];
    r.cpu.m_flag_s = flags[2];
    r.cpu.m_flag_z = flags[3];
    r.cpu.m_irq_line = flags[4];
    rec::budget = budget;
    r.bus.retry_reads = retry_reads;
    r.cpu.m_retry = retry;
    r.bus.io_writes.clear();
    ASSERT_TRUE(rec::load_stack(blob.data(), blob.size()));
    EXPECT_EQ(rec::stack_in_use(), blob.size() - 8);
    EXPECT_EQ(record(), first);
}

} // namespace rec_test
