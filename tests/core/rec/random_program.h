#pragma once
// Seeded random V60 programs with structure, for running the interpreter and
// the varediiled code side by side: functions that call each other (BSR, JSR
// direct and through a register, CALL with RET), branches the native forms
// cover (BE, BNE, BR) and the other short conditions, jumps through a
// register with and without code-map edges, TRAP and RETIS, port input that
// asks for a retry, the byte load and the bit test, DBcc loops, and
// interrupts raised from inside a function or between runs. Their simple
// instructions take the interpreter's in-place instructions (MOV, MOVZ.BW,
// ADD, SUB, AND, OR, XOR, CMP, INC, DEC, TEST) in the operand shapes their
// decoders know (format I both ways round, format II, format III; registers,
// short and long immediates, register indirect and displacements,
// PC-relative, direct addresses) and a few shapes they leave to the full
// decoders (autoincrement, autodecrement, index, double displacement,
// deferred); a sweep program runs each such shape on every pass. A rig
// pairs a CPU with a RAM bus whose ports do the work of a board: port 0x20
// answers every third read with a retry, a write to port 0x30 raises a
// one-shot interrupt and a write to port 0x34 drops the line.

#include <gtest/gtest.h>

#include <cassert>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/rec/analyser.h"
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
        // The code ranges are ROM, as on the board: read straight, written
        // through the calls.
        for (u32 page = 0; page < v60_bus::page_count; ++page)
            if (rec::in_code_range(page << v60_bus::page_shift)) bus.write_pages[page] = nullptr;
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

/// The interpreter's per-instruction scratch that a later instruction may
/// still read (one whose operand is invalid reads what the last decoder left).
inline void expect_same_scratch(const v60_cpu& a, const v60_cpu& b) {
    const auto scratch = [](const v60_cpu& c) {
        return std::make_tuple(c.m_arg1, c.m_arg2, c.m_arg1_isreg, c.m_arg2_isreg, c.m_arg1_len, c.m_arg2_len,
                               c.m_fmt_byte, c.m_amflag, c.m_amresult, c.m_opsize, c.m_wbyte, c.m_whalf, c.m_wword);
    };
    ASSERT_EQ(scratch(a), scratch(b)) << "m_arg1, m_arg2, m_arg1_isreg, m_arg2_isreg, m_arg1_len, m_arg2_len, "
                                         "m_fmt_byte, m_amflag, m_amresult, m_opsize, m_wbyte, m_whalf, m_wword";
}

/// Everything two rigs must agree on after a run; with `scratch`, the
/// decoders' leftovers too (when both ran every instruction through the
/// interpreter's handlers).
inline void expect_same_state(rig& a, rig& b, const std::string& where, bool scratch = false) {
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
    if (scratch) expect_same_scratch(a.cpu, b.cpu);
}

/// A generated program: its pieces, the code map a run of it would record,
/// and where it starts.
struct random_program {
    std::vector<v60asm::program> pieces;
    rec::code_map map;
    u32 start = 0;
    u32 seed = 0;

    static constexpr std::size_t image_size = 0x2000000;

    /// The main program image the varediiler reads: 32 MiB indexed by address.
    std::vector<u8> image() const {
        std::vector<u8> bytes(image_size, 0xFF);
        for (const v60asm::program& p : pieces) std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + p.origin);
        return bytes;
    }
};

/// Main program images of one program after another in a single buffer,
/// for tests of many seeds: a fresh 32 MiB image costs more than the run.
class image_buffer {
public:
    /// The program's image; the previous program's pieces are gone from it.
    const std::vector<u8>& of(const random_program& p) {
        for (const auto& [origin, size] : m_laid) std::fill_n(m_bytes.begin() + origin, size, 0xFF);
        m_laid.clear();
        for (const v60asm::program& piece : p.pieces) {
            std::copy(piece.bytes.begin(), piece.bytes.end(), m_bytes.begin() + piece.origin);
            m_laid.emplace_back(piece.origin, piece.bytes.size());
        }
        return m_bytes;
    }

private:
    std::vector<u8> m_bytes = std::vector<u8>(random_program::image_size, 0xFF);
    std::vector<std::pair<u32, std::size_t>> m_laid;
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
    /// Main starts 0x100 bytes before a 64 KiB page ends, so its later
    /// instructions lie across and past the page's end, where the
    /// interpreter's quick operand decoders give way to the full ones.
    static constexpr u32 function_base = 0x20FF00;
    static constexpr u32 function_stride = 0x1000;

    explicit program_maker(u32 seed, const program_layout& at = {}) : m_at(at), m_rng(seed) { m_out.seed = seed; }

    random_program make() {
        using namespace v60asm;
        start_up(entry(0));
        for (int f = 0; f < function_count; ++f) {
            m_out.map.entries.insert(entry(f));
            program p(entry(f));
            const u32 loop = p.here();
            body(p, f, f == 0 ? 40 : 4 + static_cast<int>(pick(14)));
            if (f == 0) p.b16(op::br16, loop);          // main runs for ever
            else if (returns_with_ret(f)) p.f3(op::ret, quick(0));
            else p.op(op::rsr);
            assert(p.here() <= entry(f + 1));
            m_out.pieces.push_back(p);
        }
        return m_out;
    }

    /// Every instruction of shaped_ops in every operand shape, one function
    /// per instruction, which main calls in turn for ever: each shape runs on
    /// every pass, with the register and data values it meets, and the flags
    /// it leaves are kept in the data area. A few of the functions lie across
    /// the end of a 64 KiB page.
    random_program make_sweep() {
        using namespace v60asm;
        start_up(sweep_main);
        program main(sweep_main);
        const u32 loop = main.here();
        for (std::size_t k = 0; k < std::size(shaped_ops); ++k) {
            const u32 at = sweep_base + sweep_stride * static_cast<u32>(k);
            main.f3(op::jsr, direct(at));
            m_out.map.entries.insert(at);
            program p(at);
            p.f2(op::mov_w, imm32(r13_value()), reg(13));
            sweep(p, shaped_ops[k]);
            p.op(op::rsr);
            assert(p.here() <= at + sweep_stride);
            m_out.pieces.push_back(p);
        }
        main.b16(op::br16, loop);
        m_out.pieces.push_back(main);
        m_out.map.entries.insert(sweep_main);
        return m_out;
    }

private:
    static constexpr u32 sweep_main = 0x21F000;
    static constexpr u32 sweep_base = 0x21FF80;
    static constexpr u32 sweep_stride = 0x2000;

    /// The reset code, the board's start-up when there is a board, and the
    /// interrupt and trap handlers; `main` is where the program starts.
    void start_up(u32 main) {
        using namespace v60asm;
        m_out.start = main;
        program reset(0xFFFFF0);
        reset.f3(op::jmp, direct(m_at.board_start ? m_at.board_start : main));  // too far for a branch
        m_out.pieces.push_back(reset);
        if (m_at.board_start) board_start(main);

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
    }

    // The board's interrupt controller and timer 0.
    static constexpr u32 board_end_level = 0xE00000;
    static constexpr u32 board_mask = 0xE00002;
    static constexpr u32 board_timer0 = 0xE00008;

    /// What a game does first: the interrupt stack, the vectors, the timer
    /// and vertical-blank levels unmasked, timer 0 started, then main with
    /// interrupts on.
    void board_start(u32 main) {
        using namespace v60asm;
        program start(m_at.board_start);
        start.f2(op::mov_w, imm32(m_at.stack_top), reg(v60_sp))  // the interrupt stack since the reset
            .f2(op::ldpr, imm32(m_at.vector_base), imm32(v60_sbr - v60_privileged_base))
            .f2(op::mov_b, imm8(0xFC), direct(board_mask))
            .f2(op::mov_h, imm16(3), direct(board_timer0))  // every 6,144 cycles: within functions
            .f3(op::push, imm32(0x10040000))
            .f3(op::push, imm32(main))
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

    /// One instruction without control flow of its own (two when an
    /// operand needs a register or pointer set up first).
    void simple(v60asm::program& p) {
        using namespace v60asm;
        static constexpr u8 alu[] = {op::add_w, op::sub_w, op::xor_w, op::and_w, op::or_w, op::cmp_w, op::shl_w};
        switch (pick(26)) {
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
        case 11: p.f1(op::mov_b, data_reg(), direct(m_at.data_area + pick(256))); break;
        case 12: p.f2(op::mov_w, imm32(r13_value()), reg(13)); break;  // the base moves within a function
        case 13: p.f3(op::getpsw, writable()); break;                 // the flags into a register or memory
        case 14: unusual_shape(p); break;
        default: shaped(p); break;
        }
    }

    // ---- Operand shapes. R13 stays in data_area + 0x80 .. + 0x17F, so a
    // displacement of -0x80 .. 0x1FF from it, and every direct address and
    // pointer used, lies in the first 0x400 bytes of the data area, below
    // the interrupt and trap counts. Word operands there are aligned or not
    // as it falls.
    static constexpr u32 data_used = 0x400;

    u32 r13_value() { return m_at.data_area + 0x80 + pick(0x100); }
    u32 data_address() { return m_at.data_area + pick(data_used - 4); }
    s32 displacement8() { return static_cast<s32>(pick(256)) - 128; }
    s32 displacement() { return static_cast<s32>(pick(0x280)) - 0x80; }
    /// Registers an instruction may change: R0-R8 and R14-R28 (R9-R13 and
    /// SP hold the program's counters, targets and base).
    int writable_reg() { return pick(3) ? static_cast<int>(pick(9)) : 14 + static_cast<int>(pick(15)); }
    /// Any general register, read only.
    int readable_reg() { return pick(3) ? static_cast<int>(pick(9)) : static_cast<int>(pick(32)); }

    /// A value of `size` bytes, often one where flags turn (sign, carry, zero).
    u32 value(int size) {
        static constexpr u32 edges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        const u32 v = pick(3) ? m_rng() : edges[pick(std::size(edges))];
        return size == 1 ? v & 0xFF : size == 2 ? v & 0xFFFF : v;
    }

    static constexpr int writable_shapes = 6;
    static constexpr int readable_shapes = writable_shapes + 6;
    static constexpr int unusual_shapes = 8;

    /// A general operand an instruction may write: a register or data
    /// memory, of shape `shape` (0 .. writable_shapes - 1) or one at random.
    v60asm::operand writable(int shape = -1) {
        using namespace v60asm;
        switch (shape < 0 ? static_cast<int>(pick(writable_shapes)) : shape) {
        case 0: return reg(writable_reg());
        case 1: return ind(13);
        case 2: return disp8(13, displacement8());
        case 3: return disp16(13, displacement());
        case 4: return disp32(13, displacement());
        default: return direct(data_address());
        }
    }

    /// A general operand an instruction at `at` may read as a value of
    /// `size` bytes, of shape `shape` (0 .. readable_shapes - 1: the
    /// writable ones first) or one at random.
    v60asm::operand readable(u32 at, int size, int shape = -1) {
        using namespace v60asm;
        if (shape < 0) shape = static_cast<int>(pick(readable_shapes));
        switch (shape - writable_shapes) {
        case 0: return quick(pick(16));
        case 1: return size == 1 ? imm8(value(1)) : size == 2 ? imm16(value(2)) : imm32(value(4));
        case 2: return pc8(static_cast<s32>(pick(256)) - 128);  // the code around it
        case 3: return pc16(pick(4) ? static_cast<s32>(pick(0x100)) - 0x80 : static_cast<s32>(pick(0x10000)) - 0x8000);
        case 4: return pc32(static_cast<s32>(data_address() - at));  // the data area
        case 5: return reg(readable_reg());
        default: return writable(shape);
        }
    }

    /// A memory operand in a mode the quick decoders leave to the full ones,
    /// of shape `shape` (0 .. unusual_shapes - 1), after the instruction that
    /// sets it up: autoincrement and autodecrement through R10, an index in
    /// R10, a pointer in memory read through R13, an address or the pointer
    /// itself.
    v60asm::operand unusual(v60asm::program& p, int shape) {
        using namespace v60asm;
        const u32 pointer = m_at.data_area + 0x80 + pick(0x2F8);  // room for d2 either way
        const s32 d = static_cast<s32>(pick(128));
        switch (shape) {
        case 0: case 1:
            p.f2(op::mov_w, imm32(m_at.data_area + 4 + pick(data_used - 8)), reg(10));
            return shape == 0 ? inc(10) : dec(10);
        case 2: case 3: {
            p.f2(op::mov_w, imm32(pick(16)), reg(10));
            const operand base = shape == 2 ? disp8(13, d) : direct(m_at.data_area + pick(0x300));
            return idx(base, 10);
        }
        case 4:
            p.f2(op::mov_w, imm32(pointer), disp8(13, d));
            return disp_ind8(13, d);
        case 5:
            p.f2(op::mov_w, imm32(pointer), disp8(13, d));
            return dbl8(13, d, displacement8());
        case 6: {
            const u32 slot = m_at.data_area + 4 * pick(data_used / 4);
            p.f2(op::mov_w, imm32(pointer), direct(slot));
            return direct_ind(slot);
        }
        default:
            p.f2(op::mov_w, imm32(pointer), disp16(13, d));
            return disp_ind16(13, d);
        }
    }

    enum class use { move, modify, compare, modify_one, read_one };
    struct shaped_op {
        u8 opcode;
        int size1, size2;  ///< operand sizes in bytes (format III: size1)
        use how;
        bool one() const { return how == use::modify_one || how == use::read_one; }
        bool writes2() const { return how == use::move || how == use::modify; }
        bool flags_only() const { return how == use::compare || how == use::read_one; }
    };
    /// The instructions the interpreter runs in place, and format III
    /// neighbours of other sizes.
    static constexpr shaped_op shaped_ops[] = {
        {v60asm::op::mov_b, 1, 1, use::move},     {v60asm::op::movz_bw, 1, 4, use::move},
        {v60asm::op::mov_h, 2, 2, use::move},     {v60asm::op::mov_w, 4, 4, use::move},
        {v60asm::op::add_w, 4, 4, use::modify},   {v60asm::op::or_w, 4, 4, use::modify},
        {v60asm::op::and_w, 4, 4, use::modify},   {v60asm::op::sub_h, 2, 2, use::modify},
        {v60asm::op::sub_w, 4, 4, use::modify},   {v60asm::op::xor_w, 4, 4, use::modify},
        {v60asm::op::cmp_b, 1, 1, use::compare},  {v60asm::op::cmp_w, 4, 4, use::compare},
        {v60asm::op::dec_w, 4, 4, use::modify_one}, {v60asm::op::inc_w, 4, 4, use::modify_one},
        {v60asm::op::test_b, 1, 1, use::read_one},  {v60asm::op::test_w, 4, 4, use::read_one},
        {v60asm::op::dec_b, 1, 1, use::modify_one}, {v60asm::op::inc_b, 1, 1, use::modify_one},
        {v60asm::op::dec_h, 2, 2, use::modify_one}, {v60asm::op::inc_h, 2, 2, use::modify_one},
        {v60asm::op::test_h, 2, 2, use::read_one},
    };

    enum form { format2, reg_first, reg_second };

    /// One of shaped_ops with operand 1 `a` and operand 2 `b` (format III: `a`),
    /// in format II or format I with register `n` as operand 1 or 2.
    static void emit_shaped(v60asm::program& p, const shaped_op& o, form f, const v60asm::operand& a,
                            const v60asm::operand& b, int n) {
        if (o.one()) p.f3(o.opcode, a);
        else if (f == format2) p.f2(o.opcode, a, b);
        else if (f == reg_first) p.f1(o.opcode, n, b);
        else p.f1(o.opcode, a, n);
    }

    /// The format I register for operand 1 or 2 of `o`.
    int format1_reg(const shaped_op& o, form f) { return f == reg_second && o.writes2() ? writable_reg() : readable_reg(); }

    /// Operand 1 and operand 2 of `o` in shapes `s1` and `s2` (or at random)
    /// for an instruction at `at`.
    v60asm::operand first(const shaped_op& o, u32 at, int s1 = -1) {
        return o.how == use::modify_one ? writable(s1) : readable(at, o.size1, s1);
    }
    v60asm::operand second(const shaped_op& o, u32 at, int s2 = -1) {
        return o.writes2() ? writable(s2) : readable(at, o.size2, s2);
    }

    /// An in-place instruction with operands of shapes picked at random.
    void shaped(v60asm::program& p) {
        const shaped_op& o = shaped_ops[pick(std::size(shaped_ops))];
        const u32 at = p.here();
        const form f = static_cast<form>(pick(3));
        emit_shaped(p, o, f, first(o, at), second(o, at), format1_reg(o, f));
        if (pick(4) < (o.flags_only() ? 3u : 1u)) keep_flags(p);
    }

    /// The same with one operand in a shape the quick decoders leave to the full ones.
    void unusual_shape(v60asm::program& p) {
        const shaped_op& o = shaped_ops[pick(std::size(shaped_ops))];
        unusual_one(p, o, static_cast<int>(pick(unusual_shapes)), static_cast<int>(pick(4)));
        if (pick(4) < (o.flags_only() ? 3u : 1u)) keep_flags(p);
    }

    /// `o` with the unusual operand of shape `shape` as operand 1 in format
    /// II (`where` 0) or I (1), or as operand 2 in format II (2) or I (3).
    void unusual_one(v60asm::program& p, const shaped_op& o, int shape, int where) {
        const v60asm::operand m = unusual(p, shape);
        const u32 at = p.here();
        if (o.one()) emit_shaped(p, o, format2, m, m, 0);
        else if (where < 2) emit_shaped(p, o, where == 0 ? format2 : reg_second, m, second(o, at), format1_reg(o, reg_second));
        else emit_shaped(p, o, where == 2 ? format2 : reg_first, first(o, at), m, format1_reg(o, reg_first));
    }

    /// The flags the last instruction left, into the data area, where they
    /// outlast the next instruction that sets flags.
    void keep_flags(v60asm::program& p) { p.f3(v60asm::op::getpsw, v60asm::direct(data_address())); }

    /// Every shape of `o` once (-2: the operand format I does not take),
    /// each with its flags kept, registers and data given new values now
    /// and then.
    void sweep(v60asm::program& p, const shaped_op& o) {
        using namespace v60asm;
        const auto emit = [&](form f, int s1, int s2) {
            if (pick(2)) p.f2(op::mov_w, imm32(value(4)), reg(writable_reg()));
            if (pick(4) == 0) p.f2(op::mov_w, imm32(value(4)), direct(data_address()));
            const u32 at = p.here();
            emit_shaped(p, o, f, s1 == -2 ? v60asm::operand{} : first(o, at, s1),
                        s2 == -2 ? v60asm::operand{} : second(o, at, s2), format1_reg(o, f));
            keep_flags(p);
        };
        const int shapes1 = o.how == use::modify_one ? writable_shapes : readable_shapes;
        const int shapes2 = o.writes2() ? writable_shapes : readable_shapes;
        if (o.one()) {
            for (int s1 = 0; s1 < shapes1; ++s1) emit(format2, s1, -2);
        } else {
            for (int s1 = 0; s1 < shapes1; ++s1)
                for (int s2 = 0; s2 < shapes2; ++s2) emit(format2, s1, s2);
            for (int s2 = 0; s2 < shapes2; ++s2) emit(reg_first, -2, s2);
            for (int s1 = 0; s1 < shapes1; ++s1) emit(reg_second, s1, -2);
        }
        for (int shape = 0; shape < unusual_shapes; ++shape) {
            for (int where = 0; where < (o.one() ? 1 : 4); ++where) {
                unusual_one(p, o, shape, where);
                keep_flags(p);
            }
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
        p.f2(op::mov_w, imm32(r13_value()), reg(13));
        for (int i = 0; i < items; ++i) {
            switch (pick(16)) {
            case 0: case 1: case 2: case 3: case 4: simple(p); break;
            case 5: case 6: {  // BE or BNE (native forms) or another condition over a block
                static constexpr u8 others[] = {op::bv8,  op::bnv8, op::bl8,  op::bnl8, op::bnh8, op::bh8,
                                                op::bn8,  op::bp8,  op::blt8, op::bge8, op::ble8, op::bgt8};
                const u32 at = p.here();
                const program b = block(at + 2);
                p.b8(pick(3) ? (pick(2) ? op::be8 : op::bne8) : others[pick(std::size(others))], b.here());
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

/// Every operand shape of the in-place instructions, with values from `seed`.
inline random_program make_shape_sweep(u32 seed, const program_layout& at = {}) {
    return program_maker(seed, at).make_sweep();
}

} // namespace rec_test
