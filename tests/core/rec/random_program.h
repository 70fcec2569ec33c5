#pragma once
// Seeded random V60 programs with structure, for running the interpreter and
// the varediiled code side by side: functions that call each other (BSR, JSR
// direct and through a register, CALL with RET), branches the native forms
// cover (BE, BNE, BR), jumps through a register with and without code-map
// edges, TRAP and RETIS, port input that asks for a retry, the byte load and
// the bit test, DBcc loops, and interrupts raised from inside a function or
// between runs. A rig pairs a CPU with a RAM bus whose ports do the work of a
// board: port 0x20 answers every third read with a retry, a write to port
// 0x30 raises a one-shot interrupt and a write to port 0x34 drops the line.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/rec/code_map.h"
#include "core/v60/test_bus.h"
#include "core/v60/v60_asm.h"
#include "core/v60/v60_cpu.h"

namespace rec_test {

inline constexpr u32 data_area = 0x300000;      ///< the programs' variables (RAM)
inline constexpr u32 data_size = 0x1000;
inline constexpr u32 vector_base = 0x1000;      ///< SBR
inline constexpr u32 stack_top = 0x80000;       ///< ISP, the one stack in use
inline constexpr u32 stack_room = 0x4000;
inline constexpr u32 irq_handler = 0x2F0000;
inline constexpr u32 trap_handler = 0x2F0100;
inline constexpr u32 irq_count = data_area + 0x800;
inline constexpr u32 trap_count = data_area + 0x804;
inline constexpr u32 retry_port = 0x20;
inline constexpr u32 raise_port = 0x30;
inline constexpr u32 ack_port = 0x34;

/// A bus whose ports act on the CPU the way the board's devices do.
class rig_bus : public test_bus {
public:
    v60_cpu* cpu = nullptr;
    u32 retry_reads = 0;

    u8 io_read8(u32 port) override {
        if (port == retry_port) {
            // Every third read finds nothing and asks for the instruction again;
            // each read charges a cycle, as board devices do through m_cycles_ptr.
            --*cpu->m_cycles_ptr;
            if (++retry_reads % 3 == 0) {
                cpu->m_retry = 1;
                return 0;
            }
            return static_cast<u8>(retry_reads * 37);
        }
        return test_bus::io_read8(port);
    }
    void io_write8(u32 port, u8 v) override {
        if (port == raise_port) cpu->set_irq_line(2);
        if (port == ack_port) cpu->set_irq_line(0);
        test_bus::io_write8(port, v);
    }
};

/// A CPU on its own bus, ready to run a generated program from `start`.
struct rig {
    rig_bus bus;
    v60_cpu cpu{bus};

    rig() {
        bus.cpu = &cpu;
        cpu.m_irq_ack = [] { return 1; };
    }
    rig(const rig&) = delete;
    rig& operator=(const rig&) = delete;

    void load(const std::vector<v60asm::program>& pieces, u32 start) {
        for (const v60asm::program& p : pieces) bus.load(p.origin, p.bytes);
        bus.poke32(vector_base + 4 * 65, irq_handler);
        bus.poke32(vector_base + 4 * 0x30, trap_handler);
        cpu.m_reg[v60_pc] = start;
        cpu.m_reg[v60_psw] = 0x10040000;  // interrupt stack, interrupts on
        cpu.m_reg[v60_sp] = stack_top;
        cpu.m_reg[v60_isp] = stack_top;
        cpu.m_reg[v60_sbr] = vector_base;
    }
};

/// Everything two rigs must agree on after a run.
inline void expect_same_state(rig& a, rig& b, const std::string& where) {
    SCOPED_TRACE(where);
    for (int i = 0; i < v60_register_count; ++i) ASSERT_EQ(a.cpu.m_reg[i], b.cpu.m_reg[i]) << "register " << i;
    // Compared as set or clear: the native BE and BNE store a flag read
    // back from a PSW (8, 4, 2 or 1) as 1.
    ASSERT_EQ(a.cpu.m_flag_cy != 0, b.cpu.m_flag_cy != 0);
    ASSERT_EQ(a.cpu.m_flag_ov != 0, b.cpu.m_flag_ov != 0);
    ASSERT_EQ(a.cpu.m_flag_s != 0, b.cpu.m_flag_s != 0);
    ASSERT_EQ(a.cpu.m_flag_z != 0, b.cpu.m_flag_z != 0);
    ASSERT_EQ(a.cpu.m_irq_line, b.cpu.m_irq_line);
    ASSERT_EQ(a.cpu.m_retry, b.cpu.m_retry);
    ASSERT_EQ(a.cpu.m_stopped, b.cpu.m_stopped);
    ASSERT_EQ(*a.cpu.m_cycles_ptr, *b.cpu.m_cycles_ptr) << "cycle budget";
    ASSERT_EQ(0, std::memcmp(&a.bus.ram()[data_area], &b.bus.ram()[data_area], data_size)) << "data";
    ASSERT_EQ(0, std::memcmp(&a.bus.ram()[stack_top - stack_room], &b.bus.ram()[stack_top - stack_room], stack_room))
        << "stack";
    ASSERT_EQ(a.bus.io_writes, b.bus.io_writes);
}

/// A generated program: its pieces, the code map a run of it would record,
/// and where it starts.
struct random_program {
    std::vector<v60asm::program> pieces;
    rec::code_map map;
    u32 start = 0;
    u32 seed = 0;

    /// The main program image the varediiler reads: 32 MiB indexed by address.
    std::vector<u8> image() const {
        std::vector<u8> bytes(0x2000000, 0xFF);
        for (const v60asm::program& p : pieces) std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + p.origin);
        return bytes;
    }
};

/// Where a program keeps its variables, stack, vectors and handlers, and
/// how it reaches its machine's ports. The defaults are the rig's.
struct program_layout {
    u32 data_area = rec_test::data_area;
    u32 stack_top = rec_test::stack_top;
    u32 vector_base = rec_test::vector_base;
    u32 irq_handler = rec_test::irq_handler;
    u32 trap_handler = rec_test::trap_handler;
    u32 retry_port = rec_test::retry_port;  ///< an I/O-space read that charges a cycle
    /// The board: the program sets up its stack, vectors (in ROM, as a
    /// piece), interrupt mask and timer itself from a start-up piece here,
    /// and its handler ends the level at the interrupt controller. 0: the
    /// rig, which a test sets up.
    u32 board_start = 0;

    u32 irq_count() const { return data_area + 0x800; }
    u32 trap_count() const { return data_area + 0x804; }
};

/// The board's memory map: variables in RAM A, the stack at RAM B's top,
/// code and vectors in ROM, the system input port of the I/O area.
inline program_layout board_layout() {
    program_layout at;
    at.data_area = 0x400000;
    at.stack_top = 0x540000;
    at.retry_port = 0xC00010;
    at.board_start = 0x2E0000;
    return at;
}

class program_maker {
public:
    static constexpr int function_count = 7;
    static constexpr u32 function_base = 0x200000;
    static constexpr u32 function_stride = 0x1000;

    explicit program_maker(u32 seed, const program_layout& at = {}) : m_at(at), m_rng(seed) { m_out.seed = seed; }

    random_program make() {
        using namespace v60asm;
        m_out.start = entry(0);
        program reset(0xFFFFF0);
        reset.f3(op::jmp, direct(m_at.board_start ? m_at.board_start : entry(0)));  // too far for a branch
        m_out.pieces.push_back(reset);
        if (m_at.board_start) board_start();

        program irq(m_at.irq_handler);
        irq.f3(op::inc_w, direct(m_at.irq_count()));
        if (m_at.board_start) irq.f2(op::mov_b, imm8(0x20), direct(board_end_level));
        else irq.f1(op::out_b, 0, direct(ack_port));
        irq.f3(op::retis, quick(0));
        program trap(m_at.trap_handler);
        trap.f3(op::inc_w, direct(m_at.trap_count())).f3(op::retis, quick(4));  // the TRAP frame's code word
        m_out.pieces.push_back(irq);
        m_out.pieces.push_back(trap);
        m_out.map.entries.insert(m_at.irq_handler);
        m_out.map.entries.insert(m_at.trap_handler);

        for (int f = 0; f < function_count; ++f) {
            m_out.map.entries.insert(entry(f));
            program p(entry(f));
            const u32 loop = p.here();
            body(p, f, f == 0 ? 40 : 4 + static_cast<int>(pick(14)));
            if (f == 0) p.b16(op::br16, loop);          // main runs for ever
            else if (returns_with_ret(f)) p.f3(op::ret, quick(0));
            else p.op(op::rsr);
            m_out.pieces.push_back(p);
        }
        return m_out;
    }

private:
    // The board's interrupt controller and timer 0.
    static constexpr u32 board_end_level = 0xE00000;
    static constexpr u32 board_mask = 0xE00002;
    static constexpr u32 board_timer0 = 0xE00008;

    /// What a game does first: the interrupt stack, the vectors, the timer
    /// and vertical-blank levels unmasked, timer 0 started, then main with
    /// interrupts on.
    void board_start() {
        using namespace v60asm;
        program start(m_at.board_start);
        start.f2(op::mov_w, imm32(m_at.stack_top), reg(v60_sp))  // the interrupt stack since the reset
            .f2(op::ldpr, imm32(m_at.vector_base), imm32(v60_sbr - v60_privileged_base))
            .f2(op::mov_b, imm8(0xFC), direct(board_mask))
            .f2(op::mov_h, imm16(3), direct(board_timer0))  // every 6,144 cycles: within functions
            .f3(op::push, imm32(0x10040000))
            .f3(op::push, imm32(entry(0)))
            .f3(op::retis, quick(0));
        m_out.pieces.push_back(start);
        m_out.map.entries.insert(m_at.board_start);
        program vectors(m_at.vector_base + 4 * 0x30);
        vectors.word(m_at.trap_handler);
        program levels(m_at.vector_base + 4 * 64);
        levels.word(m_at.irq_handler).word(m_at.irq_handler);  // the timer, the vertical blank
        m_out.pieces.push_back(vectors);
        m_out.pieces.push_back(levels);
    }

    static u32 entry(int f) { return function_base + function_stride * static_cast<u32>(f); }
    /// Odd functions are entered by CALL and leave with RET; even ones by BSR or JSR and RSR.
    static bool returns_with_ret(int f) { return f % 2 == 1; }

    u32 pick(u32 n) { return static_cast<u32>(m_rng() % n); }
    int data_reg() { return static_cast<int>(pick(8)); }
    u32 data_word() { return m_at.data_area + 4 * pick(64); }

    /// One instruction without control flow of its own.
    void simple(v60asm::program& p) {
        using namespace v60asm;
        static constexpr u8 alu[] = {op::add_w, op::sub_w, op::xor_w, op::and_w, op::or_w, op::cmp_w, op::shl_w};
        switch (pick(12)) {
        case 0: case 1: {
            const u8 o = alu[pick(std::size(alu))];
            // A shift count is a byte operand; the others are words.
            p.f2(o, o == op::shl_w ? imm8(pick(40)) : imm32(m_rng() % 3 ? pick(16) : m_rng()), reg(data_reg()));
            break;
        }
        case 2: p.f2(alu[pick(std::size(alu) - 1)], reg(data_reg()), reg(data_reg())); break;
        case 3: p.f2(op::mov_b, direct(m_at.data_area + pick(256)), reg(data_reg())); break;   // the native byte load
        case 4: p.f2(op::test1, imm32(pick(40)), reg(data_reg())); break;                 // bit numbers past 31 too
        case 5: p.f2(op::test1, quick(pick(16)), reg(data_reg())); break;
        case 6: p.f2(op::mov_w, reg(data_reg()), direct(data_word())); break;
        case 7: p.f3(op::inc_w, direct(data_word())); break;
        case 8: p.f1(op::in_b, direct(m_at.retry_port), data_reg()); break;
        case 9: p.f2(op::mov_b, ind(13), reg(data_reg())); break;                         // byte load, not native
        case 10: p.f2(op::cmp_w, imm32(pick(4)), reg(data_reg())); break;
        default: p.f1(op::mov_b, data_reg(), direct(m_at.data_area + pick(256))); break;
        }
    }

    /// A few simple instructions assembled where they will lie.
    v60asm::program block(u32 origin) {
        v60asm::program b(origin);
        for (u32 n = 1 + pick(3); n > 0; --n) simple(b);
        return b;
    }

    void append(v60asm::program& p, const v60asm::program& b) { p.bytes.insert(p.bytes.end(), b.bytes.begin(), b.bytes.end()); }

    void call(v60asm::program& p, int callee) {
        using namespace v60asm;
        const u32 to = entry(callee);
        if (returns_with_ret(callee)) {
            if (pick(2)) {
                p.f2(op::call, direct(to), ind(v60_sp));
            } else {
                p.f2(op::mov_w, imm32(to), reg(12));
                m_out.map.edges[p.here()].insert(to);
                p.f2(op::call, ind(12), ind(v60_sp));
            }
            return;
        }
        switch (pick(3)) {
        case 0: p.b16(op::bsr, to); break;
        case 1: p.f3(op::jsr, direct(to)); break;
        default:
            p.f2(op::mov_w, imm32(to), reg(12));
            m_out.map.edges[p.here()].insert(to);
            p.f3(op::jsr, ind(12));
            break;
        }
    }

    void body(v60asm::program& p, int f, int items) {
        using namespace v60asm;
        p.f2(op::mov_w, imm32(m_at.data_area + pick(256)), reg(13));
        for (int i = 0; i < items; ++i) {
            switch (pick(16)) {
            case 0: case 1: case 2: case 3: case 4: simple(p); break;
            case 5: case 6: {  // BE or BNE over a block
                const u32 at = p.here();
                const program b = block(at + 2);
                p.b8(pick(2) ? op::be8 : op::bne8, b.here());
                append(p, b);
                break;
            }
            case 7: {  // BR over a block nothing else reaches
                const program b = block(p.here() + 2);
                p.b8(op::br8, b.here());
                append(p, b);
                break;
            }
            case 8: case 9:
                if (f + 1 < function_count) call(p, f + 1 + static_cast<int>(pick(static_cast<u32>(function_count - f - 1))));
                break;
            case 10: {  // a DBcc loop: up to four more passes
                p.f2(op::mov_w, imm32(1 + pick(5)), reg(9));
                const u32 top = p.here();
                simple(p);
                simple(p);
                p.dbcc(op::group_c6, 5, 9, top);  // DBR
                break;
            }
            case 11: {  // JMP [R11] forward, known to the code map most of the time
                program sized(p.here());
                sized.f2(op::mov_w, imm32(0), reg(11)).f3(op::jmp, ind(11));
                program b(sized.here());
                for (u32 n = 1 + pick(2); n > 0; --n) simple(b);
                p.f2(op::mov_w, imm32(b.here()), reg(11));
                if (pick(4) != 0) m_out.map.edges[p.here()].insert(b.here());
                p.f3(op::jmp, ind(11));
                append(p, b);
                break;
            }
            case 12: p.f3(op::trap, imm8(pick(3) ? 0xA0 : 0x40)); break;  // always, or only when Z
            case 13:  // an interrupt from inside; the board's timer interrupts wherever a line ends
                if (m_at.board_start) simple(p);
                else p.f1(op::out_b, 0, direct(raise_port));
                break;
            case 14:  // a tail call: BR to a later function that returns the same way
                if (f > 0 && f + 2 < function_count && pick(2) == 0) {
                    p.b16(op::br16, entry(f + 2));
                    return;
                }
                simple(p);
                break;
            default: simple(p); break;
            }
        }
    }

    program_layout m_at;
    std::mt19937 m_rng;
    random_program m_out;
};

inline random_program make_random_program(u32 seed, const program_layout& at = {}) {
    return program_maker(seed, at).make();
}

} // namespace rec_test
