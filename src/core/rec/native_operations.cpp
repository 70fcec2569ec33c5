// The moves, the arithmetic and logic without carry, the compares, INC, DEC
// and TEST as native code: their operands decoded when the code is made (as
// the interpreter's quick decoders take them), the operation and its flags
// done in registers, and memory reached through the bus's direct pages with
// the data space's own calls for everything else. What they leave is what
// the interpreter's handlers leave in the registers, the flags and memory,
// with the same accesses in the same order.

#include "core/rec/native_operations.h"

#include "core/rec/native_generation.h"
#include "core/v60/v60_bus.h"
#include "core/v60/v60_cpu_private.h"

namespace rec {

namespace {

using v60_detail::operand_shape;
using v60_detail::shaped_operand;

constexpr sljit_s32 r2 = SLJIT_R2;
constexpr sljit_s32 r3 = SLJIT_R3;
/// The data bus's page tables: the read pages, the write pages after them.
constexpr sljit_s32 pages = pages_base;
/// Values that live across a memory access, which may call out: an
/// operand's address, operand 1's value, operand 2's value.
constexpr sljit_s32 keep_address = SLJIT_S3;
constexpr sljit_s32 keep_s = SLJIT_S4;
constexpr sljit_s32 keep_d = SLJIT_S5;

enum class operation : u8 { move, add, bit_or, bit_and, sub, bit_xor, compare, decrement, increment, test };

struct operation_form {
    operation op = operation::move;
    v60_size in = v60_size::word;   ///< operand 1's size (both operands' but for the moves)
    v60_size out = v60_size::word;  ///< what a move writes
    bool single = false;            ///< format III: one operand
};

std::optional<operation_form> form_of(u8 opcode) {
    constexpr v60_size B = v60_size::byte, H = v60_size::half, W = v60_size::word;
    switch (opcode) {
    case 0x09: return operation_form{operation::move, B, B};
    case 0x0B: return operation_form{operation::move, B, H};
    case 0x0D: return operation_form{operation::move, B, W};
    case 0x1B: return operation_form{operation::move, H, H};
    case 0x1D: return operation_form{operation::move, H, W};
    case 0x2D: return operation_form{operation::move, W, W};
    default: break;
    }
    // The operand size of the arithmetic and format III opcodes: bits 1-2.
    const auto z = static_cast<v60_size>((opcode >> 1) & 3);
    if (z > W) return std::nullopt;
    switch (opcode & 0xF8) {
    case 0x80: return operation_form{operation::add, z, z};
    case 0x88: return operation_form{operation::bit_or, z, z};
    case 0xA0: return operation_form{operation::bit_and, z, z};
    case 0xA8: return operation_form{operation::sub, z, z};
    case 0xB0: return operation_form{operation::bit_xor, z, z};
    case 0xB8: return operation_form{operation::compare, z, z};
    case 0xD0: return operation_form{operation::decrement, z, z, true};
    case 0xD8: return operation_form{operation::increment, z, z, true};
    case 0xF0: return operation_form{operation::test, z, z, true};
    default: return std::nullopt;
    }
}

constexpr u32 bytes_of(v60_size z) { return z == v60_size::byte ? 1 : z == v60_size::half ? 2 : 4; }
constexpr u32 mask_of(v60_size z) { return z == v60_size::byte ? 0xFF : z == v60_size::half ? 0xFFFF : 0xFFFFFFFF; }
constexpr u32 sign_of(v60_size z) { return z == v60_size::byte ? 0x80 : z == v60_size::half ? 0x8000 : 0x80000000; }
constexpr u32 bits_of(v60_size z) { return 8 * bytes_of(z); }

/// Loads zero-extend to the whole register, so that wide arithmetic sees the value.
sljit_s32 load_op(v60_size z) {
    return z == v60_size::byte ? SLJIT_MOV_U8 : z == v60_size::half ? SLJIT_MOV_U16 : SLJIT_MOV_U32;
}
sljit_s32 store_op(v60_size z) {
    return z == v60_size::byte ? SLJIT_MOV_U8 : z == v60_size::half ? SLJIT_MOV_U16 : SLJIT_MOV32;
}
sljit_sw immediate(u32 v) { return static_cast<sljit_sw>(v); }

// The data space's calls, for what no direct page serves.
u32 svc_read8_at(u32 a) { return bound_cpu()->m_data->read8(a); }
u32 svc_read16_at(u32 a) { return bound_cpu()->m_data->read16(a); }
u32 svc_read32_at(u32 a) { return bound_cpu()->m_data->read32(a); }
void svc_write8_at(u32 a, u32 v) { bound_cpu()->m_data->write8(a, static_cast<u8>(v)); }
void svc_write16_at(u32 a, u32 v) { bound_cpu()->m_data->write16(a, static_cast<u16>(v)); }
void svc_write32_at(u32 a, u32 v) { bound_cpu()->m_data->write32(a, v); }

sljit_sw read_service(v60_size z) {
    return z == v60_size::byte   ? function_address(&svc_read8_at)
           : z == v60_size::half ? function_address(&svc_read16_at)
                                 : function_address(&svc_read32_at);
}
sljit_sw write_service(v60_size z) {
    return z == v60_size::byte   ? function_address(&svc_write8_at)
           : z == v60_size::half ? function_address(&svc_write16_at)
                                 : function_address(&svc_write32_at);
}

/// A memory operand's address: fixed when the code is made, or in a
/// register (masked to 24 bits) when it is based on a register.
struct where {
    bool fixed = true;
    u32 address = 0;
    sljit_s32 reg = 0;
};

/// The data space's call for an access no direct page serves: the address
/// in R0 (from `at`), the value to write in R1; a read's result into `dst`.
void call_read(sljit_compiler* c, v60_size z, const where& at, sljit_s32 dst) {
    if (at.fixed) sljit_emit_op1(c, SLJIT_MOV32, r0, 0, imm, immediate(at.address));
    else if (at.reg != r0) sljit_emit_op1(c, SLJIT_MOV32, r0, 0, at.reg, 0);
    sljit_emit_icall(c, SLJIT_CALL, SLJIT_ARGS1(32, 32), imm, read_service(z));
    sljit_emit_op1(c, SLJIT_MOV_U32, dst, 0, r0, 0);
}
void call_write(sljit_compiler* c, v60_size z, const where& at) {
    if (at.fixed) sljit_emit_op1(c, SLJIT_MOV32, r0, 0, imm, immediate(at.address));
    else if (at.reg != r0) sljit_emit_op1(c, SLJIT_MOV32, r0, 0, at.reg, 0);
    sljit_emit_icall(c, SLJIT_CALL, SLJIT_ARGS2V(32, 32), imm, write_service(z));
}

class emitter {
public:
    explicit emitter(generation_state& s) : m_s(s), c(s.c), m_cpu(*s.cpu) {}

    /// The operation with its decoded operands; false (nothing emitted) when
    /// it has no native form.
    bool emit(const operation_form& f, const decoded_instruction& d) {
        const shaped_operand& a = d.first;
        const shaped_operand& b = d.second;
        if (f.single) return emit_single(f, a);
        if (b.shape == operand_shape::immediate) return false;
        switch (f.op) {
        case operation::move:
            value(a, f.in, r1);
            store(b, f.out, address(b, r0));
            return true;
        case operation::compare:
            value(a, f.in, keep_s);
            value(b, f.in, keep_d);
            add_sub(f.in, true);
            return true;
        default: {
            value(a, f.in, keep_s);
            const where at = address(b, keep_address);
            if (b.shape == operand_shape::reg) sljit_emit_op1(c, load_op(f.in), keep_d, 0, SLJIT_MEM1(cpu_base), regw(b.value));
            else read(f.in, at, keep_d);
            operate(f);
            store(b, f.in, at);
            return true;
        }
        }
    }

    /// SP less 4, then `value` as the word at SP.
    void push_word(u32 value) {
        const sljit_sw sp = regw(v60_sp);
        sljit_emit_op2(c, SLJIT_SUB32, SLJIT_MEM1(cpu_base), sp, SLJIT_MEM1(cpu_base), sp, imm, 4);
        const where at = address(stack_top(), keep_address);
        sljit_emit_op1(c, SLJIT_MOV32, r1, 0, imm, immediate(value));
        write(v60_size::word, at);
    }
    /// The word at SP into PC, then SP plus 4.
    void pop_pc() {
        const sljit_sw sp = regw(v60_sp);
        read(v60_size::word, address(stack_top(), keep_address), r1);
        sljit_emit_op2(c, SLJIT_ADD32, SLJIT_MEM1(cpu_base), sp, SLJIT_MEM1(cpu_base), sp, imm, 4);
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(cpu_base), m_s.pc(), r1, 0);
    }

private:
    static shaped_operand stack_top() { return {operand_shape::based, static_cast<u8>(v60_sp), 0}; }

    /// INC, DEC and TEST.
    bool emit_single(const operation_form& f, const shaped_operand& a) {
        const v60_size z = f.in;
        if (f.op == operation::test) {
            value(a, z, keep_d);
            test_flags(z);
            return true;
        }
        if (a.shape == operand_shape::immediate) return false;
        const where at = address(a, keep_address);
        if (a.shape == operand_shape::reg) sljit_emit_op1(c, load_op(z), keep_d, 0, SLJIT_MEM1(cpu_base), regw(a.value));
        else read(z, at, keep_d);
        step_by_one(z, f.op == operation::increment);
        store(a, z, at);
        return true;
    }

    /// TEST of keep_d: R1 the value within its size; CY and OV 0, S and Z.
    void test_flags(v60_size z) {
        if (z != v60_size::word) sljit_emit_op2(c, SLJIT_AND32, r1, 0, keep_d, 0, imm, immediate(mask_of(z)));
        else sljit_emit_op1(c, SLJIT_MOV32, r1, 0, keep_d, 0);
        flag(&m_cpu.m_flag_cy, 0);
        flag(&m_cpu.m_flag_ov, 0);
        sign_and_zero(z);
    }

    /// INC (`up`) or DEC of keep_d into R1, with the flags.
    void step_by_one(v60_size z, bool up) {
        // INC: CY when d is all ones, OV when it is the largest positive value;
        // DEC: CY when d is 0, OV when it is the smallest negative value.
        sljit_emit_op2(c, up ? SLJIT_ADD32 : SLJIT_SUB32, r1, 0, keep_d, 0, imm, 1);
        if (z != v60_size::word) sljit_emit_op2(c, SLJIT_AND32, r1, 0, r1, 0, imm, immediate(mask_of(z)));
        if (stores(flag_cy)) {
            sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET_Z, keep_d, 0, imm, immediate(up ? mask_of(z) : 0));
            flag_if(&m_cpu.m_flag_cy, SLJIT_ZERO);
        }
        if (stores(flag_ov)) {
            sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET_Z, keep_d, 0, imm, immediate(up ? sign_of(z) - 1 : sign_of(z)));
            flag_if(&m_cpu.m_flag_ov, SLJIT_ZERO);
        }
        sign_and_zero(z);
    }

    /// Register n's offset from the bound CPU (its low bytes first).
    sljit_sw regw(u32 n) const { return m_s.reg(n % 32); }

    /// The address of a memory operand; a based one is computed into `into`
    /// from its register now. Nothing for a register operand.
    where address(const shaped_operand& o, sljit_s32 into) {
        switch (o.shape) {
        case operand_shape::address: return {true, o.value & 0xFFFFFF, 0};
        case operand_shape::based:
            sljit_emit_op2(c, SLJIT_ADD32, into, 0, SLJIT_MEM1(cpu_base), regw(o.base), imm,
                           static_cast<sljit_sw>(static_cast<s32>(o.value)));
            sljit_emit_op2(c, SLJIT_AND32, into, 0, into, 0, imm, 0xFFFFFF);
            return {false, 0, into};
        default: return {};
        }
    }

    /// Operand `o` as a value of size z into `dst`; a based address goes
    /// through R0 (dst may be R0).
    void value(const shaped_operand& o, v60_size z, sljit_s32 dst) {
        switch (o.shape) {
        case operand_shape::reg:
            sljit_emit_op1(c, load_op(z), dst, 0, SLJIT_MEM1(cpu_base), regw(o.value));
            return;
        case operand_shape::immediate:
            // As the decoders give it: the value as encoded.
            sljit_emit_op1(c, SLJIT_MOV, dst, 0, imm, immediate(o.value));
            return;
        default:
            read(z, address(o, r0), dst);
            return;
        }
    }

    /// R1's low z bytes into operand `o` at `at` (a register keeps its upper bits).
    void store(const shaped_operand& o, v60_size z, const where& at) {
        if (o.shape == operand_shape::reg) {
            sljit_emit_op1(c, store_op(z), SLJIT_MEM1(cpu_base), regw(o.value), r1, 0);
            return;
        }
        write(z, at);
    }

    /// The direct page of `at` into R2 (null when there is none) and, for a
    /// register address, its offset into R3; `edge` is taken when the access
    /// would run past the page's end. Table 0 reads, table 1 writes.
    void page_of(const where& at, u32 n, int table, sljit_jump*& none, sljit_jump*& edge, sljit_sw& offset) {
        const sljit_sw table_words = table == 0 ? 0 : m_write_table_words;
        edge = nullptr;
        if (at.fixed) {
            const u32 page = at.address >> v60_bus::page_shift;
            sljit_emit_op1(c, SLJIT_MOV_P, r2, 0, SLJIT_MEM1(pages),
                           static_cast<sljit_sw>((page + static_cast<u32>(table_words)) * sizeof(void*)));
            offset = at.address % v60_bus::page_size;
        } else {
            sljit_emit_op2(c, SLJIT_LSHR32, r2, 0, at.reg, 0, imm, v60_bus::page_shift);
            if (table_words) sljit_emit_op2(c, SLJIT_ADD, r2, 0, r2, 0, imm, table_words);
            sljit_emit_op1(c, SLJIT_MOV_P, r2, 0, SLJIT_MEM2(pages, r2), 3);
            sljit_emit_op2(c, SLJIT_AND32, r3, 0, at.reg, 0, imm, v60_bus::page_size - 1);
            offset = 0;
        }
        none = sljit_emit_cmp(c, SLJIT_EQUAL, r2, 0, imm, 0);
        if (!at.fixed && n > 1)
            edge = sljit_emit_cmp(c, SLJIT_GREATER | SLJIT_32, r3, 0, imm, static_cast<sljit_sw>(v60_bus::page_size - n));
    }

    /// Reads z bytes at `at` into `dst`, zero-extended.
    void read(v60_size z, const where& at, sljit_s32 dst) {
        const u32 n = bytes_of(z);
        if (at.fixed && at.address % v60_bus::page_size > v60_bus::page_size - n) {
            call_read(c, z, at, dst);
            return;
        }
        sljit_jump *none, *edge;
        sljit_sw offset;
        page_of(at, n, 0, none, edge, offset);
        if (at.fixed) sljit_emit_op1(c, load_op(z), dst, 0, SLJIT_MEM1(r2), offset);
        else sljit_emit_op1(c, load_op(z), dst, 0, SLJIT_MEM2(r2, r3), 0);
        sljit_label* back = sljit_emit_label(c);
        m_s.cold.push_back([z, at, dst, none, edge, back](generation_state& s) {
            sljit_label* here = sljit_emit_label(s.c);
            sljit_set_label(none, here);
            if (edge) sljit_set_label(edge, here);
            call_read(s.c, z, at, dst);
            sljit_set_label(sljit_emit_jump(s.c, SLJIT_JUMP), back);
        });
    }

    /// Writes R1's low z bytes at `at`.
    void write(v60_size z, const where& at) {
        const u32 n = bytes_of(z);
        if (at.fixed && at.address % v60_bus::page_size > v60_bus::page_size - n) {
            call_write(c, z, at);
            return;
        }
        sljit_jump *none, *edge;
        sljit_sw offset;
        page_of(at, n, 1, none, edge, offset);
        if (at.fixed) sljit_emit_op1(c, store_op(z), SLJIT_MEM1(r2), offset, r1, 0);
        else sljit_emit_op1(c, store_op(z), SLJIT_MEM2(r2, r3), 0, r1, 0);
        sljit_label* back = sljit_emit_label(c);
        m_s.cold.push_back([z, at, none, edge, back](generation_state& s) {
            sljit_label* here = sljit_emit_label(s.c);
            sljit_set_label(none, here);
            if (edge) sljit_set_label(edge, here);
            call_write(s.c, z, at);
            sljit_set_label(sljit_emit_jump(s.c, SLJIT_JUMP), back);
        });
    }

    bool stores(u8 bit) const { return (m_stored & bit) != 0; }
    u8 bit_of(const u8* f) const {
        return f == &m_cpu.m_flag_cy ? flag_cy : f == &m_cpu.m_flag_ov ? flag_ov : f == &m_cpu.m_flag_s ? flag_s : flag_z;
    }
    void flag(u8* f, u8 v) {
        if (stores(bit_of(f))) sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_MEM1(cpu_base), m_s.field(f), imm, v);
    }
    /// The flag byte as 1 when the condition of the last flag-setting operation holds, else 0.
    void flag_if(u8* f, sljit_s32 type) {
        if (!stores(bit_of(f))) return;
        sljit_emit_op_flags(c, SLJIT_MOV32, r3, 0, type);
        sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_MEM1(cpu_base), m_s.field(f), r3, 0);
    }
    /// S and Z of the result in R1 (within its size below the word).
    void sign_and_zero(v60_size z) {
        if (stores(flag_s)) {
            sljit_emit_op2(c, SLJIT_LSHR32, r3, 0, r1, 0, imm, static_cast<sljit_sw>(bits_of(z) - 1));
            if (z != v60_size::word) sljit_emit_op2(c, SLJIT_AND32, r3, 0, r3, 0, imm, 1);
            sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_MEM1(cpu_base), m_s.field(&m_cpu.m_flag_s), r3, 0);
        }
        if (stores(flag_z)) {
            sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET_Z, r1, 0, imm, 0);
            flag_if(&m_cpu.m_flag_z, SLJIT_ZERO);
        }
    }

    /// d (keep_d) + s (keep_s), or d - s, into R1 with every flag.
    void add_sub(v60_size z, bool subtract) {
        // In 64 bits: the carry or the borrow shows above the size.
        sljit_emit_op2(c, subtract ? SLJIT_SUB : SLJIT_ADD, r1, 0, keep_d, 0, keep_s, 0);
        if (!stores(flag_cy)) {
        } else if (subtract) {
            // CY: bit N of the wide difference.
            sljit_emit_op2(c, SLJIT_LSHR, r3, 0, r1, 0, imm, static_cast<sljit_sw>(bits_of(z)));
            sljit_emit_op2(c, SLJIT_AND32, r3, 0, r3, 0, imm, 1);
            sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_MEM1(cpu_base), m_s.field(&m_cpu.m_flag_cy), r3, 0);
        } else {
            // CY: the sum is above the size's largest value.
            sljit_emit_op2u(c, SLJIT_SUB | SLJIT_SET_GREATER, r1, 0, imm, immediate(mask_of(z)));
            flag_if(&m_cpu.m_flag_cy, SLJIT_GREATER);
        }
        if (z != v60_size::word) sljit_emit_op2(c, SLJIT_AND32, r1, 0, r1, 0, imm, immediate(mask_of(z)));
        if (stores(flag_ov)) {
            // OV at the sign bit: add (s ^ r) & (d ^ r), subtract (d ^ s) & (d ^ r).
            sljit_emit_op2(c, SLJIT_XOR32, r2, 0, keep_d, 0, r1, 0);
            if (subtract) sljit_emit_op2(c, SLJIT_XOR32, r3, 0, keep_d, 0, keep_s, 0);
            else sljit_emit_op2(c, SLJIT_XOR32, r3, 0, keep_s, 0, r1, 0);
            sljit_emit_op2(c, SLJIT_AND32, r2, 0, r2, 0, r3, 0);
            sljit_emit_op2(c, SLJIT_LSHR32, r2, 0, r2, 0, imm, static_cast<sljit_sw>(bits_of(z) - 1));
            sljit_emit_op2(c, SLJIT_AND32, r2, 0, r2, 0, imm, 1);
            sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_MEM1(cpu_base), m_s.field(&m_cpu.m_flag_ov), r2, 0);
        }
        sign_and_zero(z);
    }

    /// s in keep_s, d in keep_d: the result into R1, with the flags.
    void operate(const operation_form& f) {
        const v60_size z = f.in;
        switch (f.op) {
        case operation::add: add_sub(z, false); return;
        case operation::sub: add_sub(z, true); return;
        default: break;
        }
        const sljit_s32 op = f.op == operation::bit_and ? SLJIT_AND32 : f.op == operation::bit_or ? SLJIT_OR32 : SLJIT_XOR32;
        sljit_emit_op2(c, op, r1, 0, keep_d, 0, keep_s, 0);
        // An immediate wider than the size shows only within it; CY stays.
        if (z != v60_size::word) sljit_emit_op2(c, SLJIT_AND32, r1, 0, r1, 0, imm, immediate(mask_of(z)));
        flag(&m_cpu.m_flag_ov, 0);
        sign_and_zero(z);
    }

public:
    /// The flags an operation with the operands in keep_s and keep_d leaves
    /// (what m_stored lets through), computed again from them.
    void flags_again(const operation_form& f) {
        switch (f.op) {
        case operation::compare: add_sub(f.in, true); return;
        case operation::test: test_flags(f.in); return;
        case operation::increment:
        case operation::decrement: step_by_one(f.in, f.op == operation::increment); return;
        default: operate(f); return;
        }
    }

    /// Where the write pages lie after the read pages, in table entries.
    sljit_sw m_write_table_words = 0;
    /// The flags the operation's code stores; the others are left to a
    /// settling path (flags_again).
    u8 m_stored = flag_cy | flag_ov | flag_s | flag_z;

private:
    generation_state& m_s;
    sljit_compiler* c;
    v60_cpu& m_cpu;
};

} // namespace

sljit_jump* emit_branch_condition(generation_state& s, u32 code) {
    sljit_compiler* c = s.c;
    v60_cpu& cpu = *s.cpu;
    const auto byte = [&](sljit_s32 r, const u8* f) {
        sljit_emit_op1(c, SLJIT_MOV32_U8, r, 0, SLJIT_MEM1(cpu_base), s.field(f));
    };
    // A flag byte as 0 or 1 into `r`.
    const auto flag = [&](sljit_s32 r, const u8* f) {
        byte(r, f);
        sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET_Z, r, 0, imm, 0);
        sljit_emit_op_flags(c, SLJIT_MOV32, r, 0, SLJIT_NOT_ZERO);
    };
    switch (code & 0xE) {
    case 0: byte(r0, &cpu.m_flag_ov); break;
    case 2: byte(r0, &cpu.m_flag_cy); break;
    case 4: byte(r0, &cpu.m_flag_z); break;
    case 6:
        byte(r0, &cpu.m_flag_cy);
        byte(r1, &cpu.m_flag_z);
        sljit_emit_op2(c, SLJIT_OR32, r0, 0, r0, 0, r1, 0);
        break;
    case 8: byte(r0, &cpu.m_flag_s); break;
    case 10: return code & 1 ? nullptr : sljit_emit_jump(c, SLJIT_JUMP);
    default:  // 12, 14: S differs from OV (or Z is set)
        flag(r0, &cpu.m_flag_s);
        flag(r1, &cpu.m_flag_ov);
        sljit_emit_op2(c, SLJIT_XOR32, r0, 0, r0, 0, r1, 0);
        if ((code & 0xE) == 14) {
            byte(r1, &cpu.m_flag_z);
            sljit_emit_op2(c, SLJIT_OR32, r0, 0, r0, 0, r1, 0);
        }
        break;
    }
    // R0 is non-zero when the even code's condition holds; odd codes are the opposites.
    return sljit_emit_cmp(c, (code & 1 ? SLJIT_EQUAL : SLJIT_NOT_EQUAL) | SLJIT_32, r0, 0, imm, 0);
}

namespace {

/// An emitter for the bound CPU's data space; none when it is I/O or has no
/// bus whose page tables generated code can reach.
/// The flags the native form of `f` writes before it reads any, or 0 when
/// it has none or no native form (emit's own cases).
u8 flags_written(const operation_form& f, const decoded_instruction& d) {
    constexpr u8 all = flag_cy | flag_ov | flag_s | flag_z;
    if (f.single) return f.op != operation::test && d.first.shape == operand_shape::immediate ? u8{0} : all;
    if (d.second.shape == operand_shape::immediate) return 0;
    switch (f.op) {
    case operation::move: return 0;
    case operation::bit_and:
    case operation::bit_or:
    case operation::bit_xor: return flag_ov | flag_s | flag_z;
    default: return all;
    }
}

std::optional<emitter> memory_emitter(generation_state& s) {
    const v60_space& space = *s.cpu->m_data;
    if (space.io || space.bus == nullptr) return std::nullopt;
    // The write pages are found from the read pages' register.
    const auto* reads = reinterpret_cast<const u8*>(space.bus->read_pages.data());
    const auto* writes = reinterpret_cast<const u8*>(space.bus->write_pages.data());
    if ((writes - reads) % static_cast<std::ptrdiff_t>(sizeof(void*)) != 0) return std::nullopt;
    std::optional<emitter> e(std::in_place, s);
    e->m_write_table_words = (writes - reads) / static_cast<std::ptrdiff_t>(sizeof(void*));
    return e;
}

} // namespace

bool emit_native_operation(generation_state& s, const instruction& ins, const decoded_instruction& d, u8 unread,
                           settle_path* settle) {
    const std::optional<operation_form> f = form_of(ins.opcode);
    if (!f) return false;
    std::optional<emitter> e = memory_emitter(s);
    if (!e) return false;
    const u8 left = settle ? static_cast<u8>(unread & flags_written(*f, d)) : u8{0};
    e->m_stored = static_cast<u8>(e->m_stored & ~left);
    if (!e->emit(*f, d)) return false;
    if (left) {
        const operation_form form = *f;
        const sljit_sw table_words = e->m_write_table_words;
        *settle = [form, left, table_words](generation_state& g) {
            emitter again(g);
            again.m_write_table_words = table_words;
            again.m_stored = left;
            again.flags_again(form);
        };
    }
    return true;
}

u8 native_flag_writes(generation_state& s, const instruction& ins, const decoded_instruction& d) {
    const std::optional<operation_form> f = form_of(ins.opcode);
    if (!f || !memory_emitter(s)) return 0;
    return flags_written(*f, d);
}

bool emit_native_push(generation_state& s, u32 value) {
    std::optional<emitter> e = memory_emitter(s);
    if (!e) return false;
    e->push_word(value);
    return true;
}

bool emit_native_pop_pc(generation_state& s) {
    std::optional<emitter> e = memory_emitter(s);
    if (!e) return false;
    e->pop_pc();
    return true;
}

} // namespace rec
