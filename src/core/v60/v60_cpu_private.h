#pragma once
// Inline helpers the instruction handlers share: instruction-stream fetches,
// the format I/II decoders, read-modify-write of decoded locations, flags,
// the condition table and the stack. Included only by the core's own files.

#include <array>

#include "core/v60/v60_cpu.h"

namespace v60_detail {
/// Mask, sign bit and bit count of a byte, halfword or word operand.
constexpr u32 size_mask(v60_size s) {
    return s == v60_size::byte ? 0xFFu : s == v60_size::half ? 0xFFFFu : 0xFFFFFFFFu;
}
constexpr u32 size_sign(v60_size s) {
    return s == v60_size::byte ? 0x80u : s == v60_size::half ? 0x8000u : 0x80000000u;
}
constexpr u32 size_bits(v60_size s) {
    return s == v60_size::byte ? 8 : s == v60_size::half ? 16 : 32;
}
constexpr u8 bit(bool b) { return b ? 1 : 0; }
/// The operand sizes as the handlers' tables name them.
inline constexpr v60_size B = v60_size::byte, H = v60_size::half, W = v60_size::word;

/// PSW bits the core acts on: interrupt enable, interrupt stack, execution level.
constexpr u32 psw_interrupt_enable = 1u << 18;
constexpr u32 psw_interrupt_stack = 1u << 28;
constexpr u32 psw_level_shift = 24;
constexpr u32 psw_level_mask = 3u << psw_level_shift;

/// The banked register that holds SP while the PSW selects another stack:
/// ISP for the interrupt stack, else L0SP-L3SP by the execution level.
constexpr u32 stack_register(u32 psw) {
    if (psw & psw_interrupt_stack) return v60_isp;
    return v60_l0sp + ((psw >> psw_level_shift) & 3);
}
} // namespace v60_detail

namespace v60_detail {
/// opcode_table as plain functions, for the interpreter loop (v60_opcode_table.cpp).
using plain_handler = u32 (*)(v60_cpu&);
extern const std::array<plain_handler, 256> plain_handlers;
} // namespace v60_detail

inline u8 v60_cpu::fetch8(u32 offset) const { return m_program->code8(m_reg[v60_pc] + offset); }
inline u16 v60_cpu::fetch16(u32 offset) const { return m_program->code16(m_reg[v60_pc] + offset); }
inline u32 v60_cpu::fetch32(u32 offset) const { return m_program->code32(m_reg[v60_pc] + offset); }

namespace v60_detail {
/// The mode byte when it lies in a direct page, else -1: decoding inline must
/// not add a fetch the bus would see, so elsewhere the decoders read it.
inline int peek_mode(v60_bus& program, u32 mode_address) {
    const u8* p = program.read_pages[(mode_address >> v60_bus::page_shift) % v60_bus::page_count];
    return p ? p[mode_address % v60_bus::page_size] : -1;
}

/// The commonest memory modes inline, as the decoders do them: register
/// indirect and register + 8-bit displacement (m = 0). Their address into
/// `address` and the operand's length, or 0 for any other mode.
inline u32 simple_memory_mode(v60_cpu& c, int mode, u32& address) {
    const u32 top = static_cast<u32>(mode) >> 5;
    if (top != 0 && top != 3) return 0;
    c.m_modebyte = static_cast<u8>(mode);
    address = c.m_reg[mode & 0x1F];
    if (top == 3) return 1;
    address += static_cast<u32>(sext8(c.m_program->code8(c.m_modeaddr + 1)));
    return 2;
}

// ---- Quick decoding. An instruction whose bytes lie in a direct page is read
// straight from it; its operands in the modes that neither access memory nor
// change a register while they are decoded are taken here, with the results
// the full decoders would leave. Any other mode, or an instruction near a
// page's end or outside direct memory, goes through the full decoders.

/// Bytes of the instruction the quick decoders may read: opcode, format byte
/// and two operands of up to five bytes, with room to spare.
constexpr u32 window_bytes = 16;

/// The instruction at PC when its window lies in one direct page, else null.
[[gnu::always_inline]] inline const u8* code_window(const v60_cpu& c) {
    const u32 pc = c.m_reg[v60_pc];
    const u8* p = c.m_program->read_pages[(pc >> v60_bus::page_shift) % v60_bus::page_count];
    return p && pc % v60_bus::page_size <= v60_bus::page_size - window_bytes ? p + pc % v60_bus::page_size : nullptr;
}

enum class quick_kind : u8 { memory, reg, immediate };

/// A quickly decoded operand: a memory address, a register number or a value.
struct quick_operand {
    u32 where = 0;
    quick_kind kind = quick_kind::memory;
};

/// Decodes the general operand whose mode byte is at m when its mode is
/// register, register indirect, a displacement from a register or PC, a
/// direct address, or (for a value) an immediate. Returns its length, or 0.
[[gnu::always_inline]] inline u32 quick_mode(const v60_cpu& c, v60_kind kind, v60_size size, const u8* m, u32 mode_bit,
                                             quick_operand& o) {
    if (kind == v60_kind::value && size > v60_size::word) return 0;
    const u32 mode = m[0];
    const u32 n = mode & 0x1F;
    if (mode_bit) {
        if ((mode >> 5) != 3) return 0;
        o = {n, quick_kind::reg};
        return 1;
    }
    // Tested in the order of how often code uses them.
    const u32 top = mode >> 5;
    if (top == 0) {
        o = {c.m_reg[n] + static_cast<u32>(sext8(m[1])), quick_kind::memory};
        return 2;
    }
    if (top == 3) {
        o = {c.m_reg[n], quick_kind::memory};
        return 1;
    }
    if (top == 1) {
        o = {c.m_reg[n] + static_cast<u32>(sext16(load_le16(m + 1))), quick_kind::memory};
        return 3;
    }
    if (top == 2) {
        o = {c.m_reg[n] + load_le32(m + 1), quick_kind::memory};
        return 5;
    }
    if (top != 7) return 0;
    const u32 pc = c.m_reg[v60_pc];
    if (n < 16) {
        if (kind != v60_kind::value) return 0;
        o = {n, quick_kind::immediate};
        return 1;
    }
    switch (n) {
    case 16: o = {pc + static_cast<u32>(sext8(m[1])), quick_kind::memory}; return 2;
    case 17: o = {pc + static_cast<u32>(sext16(load_le16(m + 1))), quick_kind::memory}; return 3;
    case 18: o = {pc + load_le32(m + 1), quick_kind::memory}; return 5;
    case 19: o = {load_le32(m + 1), quick_kind::memory}; return 5;
    case 20:
        if (kind != v60_kind::value) return 0;
        switch (size) {
        case v60_size::byte: o = {m[1], quick_kind::immediate}; return 2;
        case v60_size::half: o = {load_le16(m + 1), quick_kind::immediate}; return 3;
        default: o = {load_le32(m + 1), quick_kind::immediate}; return 5;
        }
    default: return 0;
    }
}

/// What quick_mode decodes, with the registers left to be read when the
/// instruction runs: a register's number, an immediate value, a fixed memory
/// address, or a memory address as register `base` plus `value`.
enum class operand_shape : u8 { reg, immediate, address, based };

struct shaped_operand {
    operand_shape shape = operand_shape::reg;
    u8 base = 0;
    u32 value = 0;
};

/// quick_mode for an instruction at `pc` whose registers are not known yet:
/// the same modes, the same lengths, 0 where quick_mode gives 0.
inline u32 quick_shape(v60_kind kind, v60_size size, const u8* m, u32 mode_bit, u32 pc, shaped_operand& o) {
    if (kind == v60_kind::value && size > v60_size::word) return 0;
    const u32 mode = m[0];
    const u8 n = static_cast<u8>(mode & 0x1F);
    const u32 top = mode >> 5;
    if (mode_bit) {
        if (top != 3) return 0;
        o = {operand_shape::reg, 0, n};
        return 1;
    }
    switch (top) {
    case 0: o = {operand_shape::based, n, static_cast<u32>(sext8(m[1]))}; return 2;
    case 1: o = {operand_shape::based, n, static_cast<u32>(sext16(load_le16(m + 1)))}; return 3;
    case 2: o = {operand_shape::based, n, load_le32(m + 1)}; return 5;
    case 3: o = {operand_shape::based, n, 0}; return 1;
    case 7: break;
    default: return 0;
    }
    if (n < 16) {
        if (kind != v60_kind::value) return 0;
        o = {operand_shape::immediate, 0, n};
        return 1;
    }
    switch (n) {
    case 16: o = {operand_shape::address, 0, pc + static_cast<u32>(sext8(m[1]))}; return 2;
    case 17: o = {operand_shape::address, 0, pc + static_cast<u32>(sext16(load_le16(m + 1)))}; return 3;
    case 18: o = {operand_shape::address, 0, pc + load_le32(m + 1)}; return 5;
    case 19: o = {operand_shape::address, 0, load_le32(m + 1)}; return 5;
    case 20:
        if (kind != v60_kind::value) return 0;
        switch (size) {
        case v60_size::byte: o = {operand_shape::immediate, 0, m[1]}; return 2;
        case v60_size::half: o = {operand_shape::immediate, 0, load_le16(m + 1)}; return 3;
        default: o = {operand_shape::immediate, 0, load_le32(m + 1)}; return 5;
        }
    default: return 0;
    }
}

/// A shaped operand made whole with the registers' values now: what
/// quick_mode would have decoded.
template <operand_shape S>
[[gnu::always_inline]] inline quick_operand resolve_shape(const v60_cpu& c, const shaped_operand& o) {
    if constexpr (S == operand_shape::reg) return {o.value, quick_kind::reg};
    else if constexpr (S == operand_shape::immediate) return {o.value, quick_kind::immediate};
    else if constexpr (S == operand_shape::address) return {o.value, quick_kind::memory};
    else return {c.m_reg[o.base % 32] + o.value, quick_kind::memory};
}

/// Takes a quickly decoded operand as am1 (its value) or am2 (its address or
/// register number) would: the result in m_amresult and the return value,
/// m_amflag in `isreg`.
[[gnu::always_inline]] inline u32 quick_take(v60_cpu& c, v60_kind kind, v60_size size, const quick_operand& o,
                                             u8& isreg) {
    u32 v = o.where;
    if (kind == v60_kind::address) {
        c.m_amflag = o.kind == quick_kind::reg ? 1 : 0;
    } else if (o.kind == quick_kind::reg) {
        v = c.m_reg[o.where] & size_mask(size);
    } else if (o.kind == quick_kind::memory) {
        switch (size) {
        case v60_size::byte: v = c.m_data->read8(o.where); break;
        case v60_size::half: v = c.m_data->read16(o.where); break;
        default: v = c.m_data->read32(o.where); break;
        }
    }
    c.m_amresult = v;
    isreg = c.m_amflag;
    return v;
}

/// Writes m_wbyte/m_whalf/m_wword to a quickly decoded register or memory operand, as am3 does.
[[gnu::always_inline]] inline void quick_store(v60_cpu& c, v60_size size, const quick_operand& o) {
    if (o.kind == quick_kind::reg) {
        u32& r = c.m_reg[o.where];
        switch (size) {
        case v60_size::byte: r = (r & ~0xFFu) | c.m_wbyte; break;
        case v60_size::half: r = (r & ~0xFFFFu) | c.m_whalf; break;
        case v60_size::word: r = c.m_wword; break;
        default: break;
        }
        return;
    }
    switch (size) {
    case v60_size::byte: c.m_data->write8(o.where, c.m_wbyte); break;
    case v60_size::half: c.m_data->write16(o.where, c.m_whalf); break;
    case v60_size::word: c.m_data->write32(o.where, c.m_wword); break;
    default: break;
    }
}

// The full decoders of one operand, out of line in v60_cpu.cpp: the
// quick ones fall back to them for the rarer modes.
u32 full_general(v60_cpu& c, v60_kind kind, v60_size size, u32 mode_address, u32 mode_bit);
u32 full_write(v60_cpu& c, v60_size size, u32 mode_address, u32 mode_bit);
} // namespace v60_detail

inline u32 v60_cpu::general_operand(v60_kind kind, v60_size size, u32 mode_address, u32 mode_bit) {
    m_modeaddr = mode_address;
    m_modebit = static_cast<u8>(mode_bit);
    m_opsize = static_cast<u8>(size);
    // The commonest modes are decoded here exactly as am1 and am2 would.
    const int mode = mode_bit <= 1 ? v60_detail::peek_mode(*m_program, mode_address) : -1;
    if (mode >= 0) {
        if (mode_bit == 1) {
            if ((mode >> 5) == 3) {  // register direct
                m_modebyte = static_cast<u8>(mode);
                const u32 n = mode & 0x1F;
                if (kind == v60_kind::address) {
                    m_amflag = 1;
                    m_amresult = n;
                } else if (size <= v60_size::word) {
                    m_amresult = m_reg[n] & v60_detail::size_mask(size);
                }
                return 1;
            }
        } else {
            u32 a = 0;
            if (const u32 length = v60_detail::simple_memory_mode(*this, mode, a)) {
                if (kind == v60_kind::address) {
                    m_amflag = 0;
                    m_amresult = a;
                } else if (size == v60_size::byte) {
                    m_amresult = m_data->read8(a);
                } else if (size == v60_size::half) {
                    m_amresult = m_data->read16(a);
                } else if (size == v60_size::word) {
                    m_amresult = m_data->read32(a);
                }
                return length;
            }
        }
    }
    return kind == v60_kind::value ? am1() : am2();
}

[[gnu::always_inline]] inline u32 v60_cpu::format3_operand(v60_kind kind, v60_size size) {
    if (const u8* w = v60_detail::code_window(*this)) {
        v60_detail::quick_operand o;
        if (const u32 length = v60_detail::quick_mode(*this, kind, size, w + 1, w[0] & 1, o)) {
            u8 isreg = 0;
            v60_detail::quick_take(*this, kind, size, o, isreg);
            return length;
        }
    }
    return v60_detail::full_general(*this, kind, size, m_reg[v60_pc] + 1, fetch8(0) & 1);
}

inline u32 v60_cpu::write_operand(v60_size size, u32 mode_address, u32 mode_bit) {
    m_modeaddr = mode_address;
    m_modebit = static_cast<u8>(mode_bit);
    m_opsize = static_cast<u8>(size);
    // The commonest modes here, exactly as am3 would do them.
    const int mode = mode_bit <= 1 ? v60_detail::peek_mode(*m_program, mode_address) : -1;
    if (mode >= 0) {
        if (mode_bit == 1) {
            if ((mode >> 5) == 3) {  // register direct
                m_modebyte = static_cast<u8>(mode);
                u32& r = m_reg[mode & 0x1F];
                switch (size) {
                case v60_size::byte: r = (r & ~0xFFu) | m_wbyte; break;
                case v60_size::half: r = (r & ~0xFFFFu) | m_whalf; break;
                case v60_size::word: r = m_wword; break;
                default: break;
                }
                return 1;
            }
        } else {
            u32 a = 0;
            if (const u32 length = v60_detail::simple_memory_mode(*this, mode, a)) {
                switch (size) {
                case v60_size::byte: m_data->write8(a, m_wbyte); break;
                case v60_size::half: m_data->write16(a, m_whalf); break;
                case v60_size::word: m_data->write32(a, m_wword); break;
                default: break;
                }
                return length;
            }
        }
    }
    return am3();
}

[[gnu::always_inline]] inline u32 v60_cpu::format3_write(v60_size size) {
    if (const u8* w = v60_detail::code_window(*this)) {
        v60_detail::quick_operand o;
        if (const u32 length = v60_detail::quick_mode(*this, v60_kind::address, size, w + 1, w[0] & 1, o)) {
            v60_detail::quick_store(*this, size, o);
            return length;
        }
    }
    return v60_detail::full_write(*this, size, m_reg[v60_pc] + 1, fetch8(0) & 1);
}

inline u32 v60_cpu::bit_operand(v60_kind kind, v60_size size, u32 mode_address, u32 mode_bit) {
    m_modeaddr = mode_address;
    m_modebit = static_cast<u8>(mode_bit);
    m_opsize = static_cast<u8>(size);
    return kind == v60_kind::value ? bam1() : bam2();
}

namespace v60_detail {
/// A format I register operand: its number (address kind) or its low bits (value kind).
inline void register_operand(const v60_cpu& c, v60_kind kind, v60_size size, u32& arg, u8& isreg, u32& len) {
    const u32 n = c.m_fmt_byte & 0x1F;
    if (kind == v60_kind::address) {
        arg = n;
        isreg = 1;
    } else {
        arg = c.m_reg[n] & size_mask(size);
        isreg = 0;
    }
    len = 0;
}

/// A general operand into one of the two argument slots.
inline void general_into(v60_cpu& c, v60_kind kind, v60_size size, u32 offset, u32 mode_bit, u32& arg, u8& isreg,
                            u32& len) {
    len = c.general_operand(kind, size, c.m_reg[v60_pc] + offset, mode_bit);
    arg = c.m_amresult;
    isreg = c.m_amflag;
}

// The full decoders behind the quick ones, out of line: they serve the rarer
// modes and instructions outside direct memory.
[[gnu::noinline]] inline void full_first_operand(v60_cpu& c, v60_kind kind, v60_size size) {
    c.m_fmt_byte = c.fetch8(1);
    if (c.m_fmt_byte & 0xA0)
        general_into(c, kind, size, 2, (c.m_fmt_byte >> 6) & 1, c.m_arg1, c.m_arg1_isreg, c.m_arg1_len);
    else
        register_operand(c, kind, size, c.m_arg1, c.m_arg1_isreg, c.m_arg1_len);
}

[[gnu::noinline]] inline void full_operands(v60_cpu& c, v60_kind kind1, v60_size size1, v60_kind kind2,
                                            v60_size size2) {
    c.m_fmt_byte = c.fetch8(1);
    const u32 m6 = (c.m_fmt_byte >> 6) & 1;
    if (c.m_fmt_byte & 0x80) {
        // Format II: operand 2's mode byte follows operand 1's whole encoding.
        general_into(c, kind1, size1, 2, m6, c.m_arg1, c.m_arg1_isreg, c.m_arg1_len);
        general_into(c, kind2, size2, 2 + c.m_arg1_len, (c.m_fmt_byte >> 5) & 1, c.m_arg2, c.m_arg2_isreg,
                     c.m_arg2_len);
    } else if (c.m_fmt_byte & 0x20) {
        register_operand(c, kind2, size2, c.m_arg2, c.m_arg2_isreg, c.m_arg2_len);
        general_into(c, kind1, size1, 2, m6, c.m_arg1, c.m_arg1_isreg, c.m_arg1_len);
    } else {
        register_operand(c, kind1, size1, c.m_arg1, c.m_arg1_isreg, c.m_arg1_len);
        general_into(c, kind2, size2, 2, m6, c.m_arg2, c.m_arg2_isreg, c.m_arg2_len);
    }
}
} // namespace v60_detail

[[gnu::always_inline]] inline void v60_cpu::decode_first_operand(v60_kind kind, v60_size size) {
    if (const u8* w = v60_detail::code_window(*this)) {
        const u8 fmt = w[1];
        v60_detail::quick_operand o;
        if (!(fmt & 0xA0)) {
            m_fmt_byte = fmt;
            v60_detail::register_operand(*this, kind, size, m_arg1, m_arg1_isreg, m_arg1_len);
            return;
        }
        if (const u32 length = v60_detail::quick_mode(*this, kind, size, w + 2, (fmt >> 6) & 1, o)) {
            m_fmt_byte = fmt;
            m_arg1 = v60_detail::quick_take(*this, kind, size, o, m_arg1_isreg);
            m_arg1_len = length;
            return;
        }
    }
    v60_detail::full_first_operand(*this, kind, size);
}

[[gnu::always_inline]] inline void v60_cpu::write_second_operand(v60_size size) {
    m_opsize = static_cast<u8>(size);
    if (!(m_fmt_byte & 0x20) || (m_fmt_byte & 0x80)) {
        if (const u8* w = v60_detail::code_window(*this)) {
            const bool two = m_fmt_byte & 0x80;
            v60_detail::quick_operand o;
            const u32 length = v60_detail::quick_mode(*this, v60_kind::address, size, w + 2 + (two ? m_arg1_len : 0),
                                                      (m_fmt_byte >> (two ? 5 : 6)) & 1, o);
            if (length) {
                v60_detail::quick_store(*this, size, o);
                m_arg2_len = length;
                return;
            }
        }
    }
    if (m_fmt_byte & 0x80) {
        m_arg2_len = v60_detail::full_write(*this, size, m_reg[v60_pc] + 2 + m_arg1_len, (m_fmt_byte >> 5) & 1);
    } else if (m_fmt_byte & 0x20) {
        u32& r = m_reg[m_fmt_byte & 0x1F];
        switch (size) {
        case v60_size::byte: r = (r & ~0xFFu) | m_wbyte; break;
        case v60_size::half: r = (r & ~0xFFFFu) | m_whalf; break;
        default: r = m_wword; break;
        }
        m_arg2_len = 0;
    } else {
        m_arg2_len = v60_detail::full_write(*this, size, m_reg[v60_pc] + 2, (m_fmt_byte >> 6) & 1);
    }
}

namespace v60_detail {
/// A format I register operand, as the quick decoders give it.
inline void register_of(u32 n, quick_operand& o) { o = {n, quick_kind::reg}; }
inline void register_of(u32 n, shaped_operand& o) { o = {operand_shape::reg, 0, n}; }

/// The quick decoders' walk over the two operands of formats I and II:
/// `mode(kind, size, mode_byte, m_bit, operand)` decodes a general operand
/// and returns its length, 0 when the full decoders must; a format I register
/// operand comes back as a register with its length 0. True when both were
/// decoded.
template <typename Operand, typename Mode>
[[gnu::always_inline]] inline bool walk_pair(const u8* w, v60_kind kind1, v60_size size1, v60_kind kind2,
                                             v60_size size2, Mode mode, Operand& a, Operand& b, u32& length1,
                                             u32& length2) {
    const u8 fmt = w[1];
    const u32 m6 = (fmt >> 6) & 1;
    if (fmt & 0x80) {
        length1 = mode(kind1, size1, w + 2, m6, a);
        length2 = length1 ? mode(kind2, size2, w + 2 + length1, (fmt >> 5) & 1, b) : 0;
        return length2 != 0;
    }
    if (fmt & 0x20) {
        register_of(fmt & 0x1Fu, b);
        length2 = 0;
        length1 = mode(kind1, size1, w + 2, m6, a);
        return length1 != 0;
    }
    register_of(fmt & 0x1Fu, a);
    length1 = 0;
    length2 = mode(kind2, size2, w + 2, m6, b);
    return length2 != 0;
}

/// The two operands of formats I and II decoded quickly, as decode_operands
/// takes them; false when either needs the full decoders.
[[gnu::always_inline]] inline bool quick_pair(const v60_cpu& c, const u8* w, v60_kind kind1, v60_size size1,
                                              v60_kind kind2, v60_size size2, quick_operand& a, quick_operand& b,
                                              u32& length1, u32& length2) {
    const auto mode = [&c](v60_kind kind, v60_size size, const u8* m, u32 mode_bit,
                           quick_operand& o) __attribute__((always_inline)) {
        return quick_mode(c, kind, size, m, mode_bit, o);
    };
    return walk_pair(w, kind1, size1, kind2, size2, mode, a, b, length1, length2);
}

/// Takes the operands quick_pair decoded, in the order and with the results
/// decode_operands gives them.
[[gnu::always_inline]] inline void quick_pair_take(v60_cpu& c, u8 fmt, v60_kind kind1, v60_size size1, v60_kind kind2,
                                                   v60_size size2, const quick_operand& a, const quick_operand& b,
                                                   u32 length1, u32 length2) {
    c.m_fmt_byte = fmt;
    if (fmt & 0x80) {
        c.m_arg1 = quick_take(c, kind1, size1, a, c.m_arg1_isreg);
        c.m_arg2 = quick_take(c, kind2, size2, b, c.m_arg2_isreg);
    } else if (fmt & 0x20) {
        register_operand(c, kind2, size2, c.m_arg2, c.m_arg2_isreg, c.m_arg2_len);
        c.m_arg1 = quick_take(c, kind1, size1, a, c.m_arg1_isreg);
    } else {
        register_operand(c, kind1, size1, c.m_arg1, c.m_arg1_isreg, c.m_arg1_len);
        c.m_arg2 = quick_take(c, kind2, size2, b, c.m_arg2_isreg);
    }
    c.m_arg1_len = length1;
    c.m_arg2_len = length2;
}
} // namespace v60_detail

[[gnu::always_inline]] inline void v60_cpu::decode_operands(v60_kind kind1, v60_size size1, v60_kind kind2,
                                                            v60_size size2) {
    using namespace v60_detail;
    if (const u8* w = code_window(*this)) {
        quick_operand a, b;
        u32 length1 = 0, length2 = 0;
        if (quick_pair(*this, w, kind1, size1, kind2, size2, a, b, length1, length2)) {
            quick_pair_take(*this, w[1], kind1, size1, kind2, size2, a, b, length1, length2);
            return;
        }
    }
    full_operands(*this, kind1, size1, kind2, size2);
}

[[gnu::always_inline]] inline void v60_cpu::set_result(v60_size size, u32 value) {
    switch (size) {
    case v60_size::byte: m_wbyte = trunc8(value); break;
    case v60_size::half: m_whalf = trunc16(value); break;
    default: m_wword = value; break;
    }
}

[[gnu::always_inline]] inline u32 v60_cpu::load_operand(u32 where, u8 isreg, v60_size size) {
    if (isreg) return m_reg[where % 32] & v60_detail::size_mask(size);
    switch (size) {
    case v60_size::byte: return m_data->read8(where);
    case v60_size::half: return m_data->read16(where);
    default: return m_data->read32(where);
    }
}

[[gnu::always_inline]] inline void v60_cpu::store_operand(u32 where, u8 isreg, v60_size size, u32 value) {
    if (isreg) {
        const u32 mask = v60_detail::size_mask(size);
        u32& r = m_reg[where % 32];
        r = (r & ~mask) | (value & mask);
        return;
    }
    switch (size) {
    case v60_size::byte: m_data->write8(where, trunc8(value)); break;
    case v60_size::half: m_data->write16(where, trunc16(value)); break;
    default: m_data->write32(where, value); break;
    }
}

inline u64 v60_cpu::load_operand64(u32 where, u8 isreg) {
    if (isreg) return m_reg[where % 32] | (static_cast<u64>(m_reg[where % 32 + 1]) << 32);
    const u32 low = m_data->read32(where);
    return low | (static_cast<u64>(m_data->read32(where + 4)) << 32);
}

inline void v60_cpu::store_operand64(u32 where, u8 isreg, u64 value) {
    if (isreg) {
        m_reg[where % 32] = trunc32(value);
        m_reg[where % 32 + 1] = trunc32(value >> 32);
        return;
    }
    m_data->write32(where, trunc32(value));
    m_data->write32(where + 4, trunc32(value >> 32));
}

[[gnu::always_inline]] inline void v60_cpu::set_sz(v60_size size, u32 result) {
    m_flag_z = v60_detail::bit((result & v60_detail::size_mask(size)) == 0);
    m_flag_s = v60_detail::bit(result & v60_detail::size_sign(size));
}

inline bool v60_cpu::condition(u32 code) const {
    const bool cy = m_flag_cy != 0, ov = m_flag_ov != 0, s = m_flag_s != 0, z = m_flag_z != 0;
    switch (code & 0xF) {
    case 0: return ov;
    case 1: return !ov;
    case 2: return cy;
    case 3: return !cy;
    case 4: return z;
    case 5: return !z;
    case 6: return cy || z;
    case 7: return !(cy || z);
    case 8: return s;
    case 9: return !s;
    case 10: return true;
    case 11: return false;
    case 12: return s != ov;
    case 13: return s == ov;
    case 14: return (s != ov) || z;
    default: return s == ov && !z;
    }
}

inline void v60_cpu::push(u32 value) {
    m_reg[v60_sp] -= 4;
    m_data->write32(m_reg[v60_sp], value);
}

inline u32 v60_cpu::pop() {
    const u32 value = m_data->read32(m_reg[v60_sp]);
    m_reg[v60_sp] += 4;
    return value;
}

namespace v60_detail {
/// A one-source instruction whose operands were decoded quickly (operand 1
/// unused for a format I register source): takes them with the results the
/// full decoders leave, writes f(value) and returns the instruction's length.
template <typename F>
[[gnu::always_inline]] inline u32 one_source_quick(v60_cpu& c, v60_size in, v60_size out, u8 fmt,
                                                   const quick_operand& a, const quick_operand& b, u32 length1,
                                                   u32 length2, F f) {
    c.m_fmt_byte = fmt;
    if (fmt & 0xA0)
        c.m_arg1 = quick_take(c, v60_kind::value, in, a, c.m_arg1_isreg);
    else
        register_operand(c, v60_kind::value, in, c.m_arg1, c.m_arg1_isreg, c.m_arg1_len);
    c.m_arg1_len = length1;
    c.set_result(out, f(c.m_arg1));
    c.m_opsize = static_cast<u8>(out);
    // A format I register destination takes a word or wider whole, as write_second_operand does.
    quick_store(c, (fmt & 0xA0) == 0x20 && out > v60_size::word ? v60_size::word : out, b);
    c.m_arg2_len = length2;
    return 2 + length1 + length2;
}

/// A one-source instruction: reads operand 1 as a value of size `in`, writes
/// f(value) as a result of size `out`; returns the instruction's length.
template <typename F>
[[gnu::always_inline]] inline u32 one_source(v60_cpu& c, v60_size in, v60_size out, F f) {
    // Both operands decoded from one look at the instruction when they can be.
    if (const u8* w = code_window(c)) {
        quick_operand a, b;
        u32 length1 = 0, length2 = 0;
        if (quick_pair(c, w, v60_kind::value, in, v60_kind::address, out, a, b, length1, length2))
            return one_source_quick(c, in, out, w[1], a, b, length1, length2, f);
    }
    c.decode_first_operand(v60_kind::value, in);
    c.set_result(out, f(c.m_arg1));
    c.write_second_operand(out);
    return 2 + c.m_arg1_len + c.m_arg2_len;
}

/// A read-modify-write instruction whose operands quick_pair decoded.
template <typename F>
[[gnu::always_inline]] inline u32 modify_second_quick(v60_cpu& c, v60_size src, v60_size dst, u8 fmt,
                                                      const quick_operand& a, const quick_operand& b, u32 length1,
                                                      u32 length2, F f) {
    quick_pair_take(c, fmt, v60_kind::value, src, v60_kind::address, dst, a, b, length1, length2);
    // The destination straight from its decoding: a register or an address.
    const u32 s = c.m_arg1;
    if (b.kind == quick_kind::reg) {
        const u32 mask = size_mask(dst);
        const u32 r = f(s, c.m_reg[b.where] & mask);
        c.m_reg[b.where] = (c.m_reg[b.where] & ~mask) | (r & mask);
    } else {
        const u32 r = f(s, c.load_operand(b.where, 0, dst));
        c.store_operand(b.where, 0, dst, r);
    }
    return 2 + length1 + length2;
}

/// A read-modify-write instruction: operand 1 a value of size `src`; operand
/// 2, of size `dst`, read, replaced by f(s, d) and written back (a register
/// keeps its upper bits); returns the instruction's length.
template <typename F>
[[gnu::always_inline]] inline u32 modify_second(v60_cpu& c, v60_size src, v60_size dst, F f) {
    if (const u8* w = code_window(c)) {
        quick_operand a, b;
        u32 length1 = 0, length2 = 0;
        if (quick_pair(c, w, v60_kind::value, src, v60_kind::address, dst, a, b, length1, length2))
            return modify_second_quick(c, src, dst, w[1], a, b, length1, length2, f);
    }
    c.decode_operands(v60_kind::value, src, v60_kind::address, dst);
    const u32 d = c.load_operand(c.m_arg2, c.m_arg2_isreg, dst);
    c.store_operand(c.m_arg2, c.m_arg2_isreg, dst, f(c.m_arg1, d));
    return 2 + c.m_arg1_len + c.m_arg2_len;
}
} // namespace v60_detail
