// General operand decoding: the five addressing families (read a value, take
// an address, write a value, read a bit's word, take a bit's address) over the
// V60's addressing modes. Each (family, mode) pair is its own small function,
// reached through two or three table lookups on the mode bytes.

#include "core/v60/v60_cpu.h"
#include "core/v60/v60_fatal.h"

namespace {

enum class fam : u8 { am1, am2, am3, bam1, bam2 };
using mode_fn = u32 (*)(v60_cpu&);

constexpr const char* label(fam f) {
    switch (f) {
    case fam::am1: return "AM1";
    case fam::am2: return "AM2";
    case fam::am3: return "AM3";
    case fam::bam1: return "BAM1";
    default: return "BAM2";
    }
}
constexpr bool is_bit(fam f) { return f == fam::bam1 || f == fam::bam2; }

u32 pc_of(const v60_cpu& c) { return c.m_reg[v60_pc]; }

template <fam F>
[[noreturn]] void error(const v60_cpu& c, int n) {
    v60_fatal("CPU - %s - %d (PC=%06x)\n", label(F), n, pc_of(c));
}

// Instruction-stream items at the mode byte + offset: one read of their full
// width through the program bus, address not masked.
template <int W>
u32 stream(const v60_cpu& c, u32 offset) {
    if constexpr (W == 8) return c.m_program->code8(c.m_modeaddr + offset);
    else if constexpr (W == 16) return c.m_program->code16(c.m_modeaddr + offset);
    else return c.m_program->code32(c.m_modeaddr + offset);
}
template <int W>
u32 sdisp(const v60_cpu& c, u32 offset) {
    const u32 d = stream<W>(c, offset);
    if constexpr (W == 8) return static_cast<u32>(sext8(d));
    else if constexpr (W == 16) return static_cast<u32>(sext16(d));
    else return d;
}
// A displacement that counts bits: bam1 takes the 8- and 16-bit forms
// zero-extended, bam2 sign-extended like any displacement.
template <fam F, int W>
u32 bit_disp(const v60_cpu& c, u32 offset) {
    if constexpr (F == fam::bam1) return stream<W>(c, offset);
    else return sdisp<W>(c, offset);
}

/// The family's access to a memory operand at address a.
template <fam F>
void memory(v60_cpu& c, u32 a) {
    if constexpr (F == fam::am1) {
        switch (c.m_opsize) {
        case 0: c.m_amresult = c.m_data->read8(a); break;
        case 1: c.m_amresult = c.m_data->read16(a); break;
        case 2: c.m_amresult = c.m_data->read32(a); break;
        default: break;
        }
    } else if constexpr (F == fam::am2) {
        c.m_amflag = 0;
        c.m_amresult = a;
    } else {
        switch (c.m_opsize) {
        case 0: c.m_data->write8(a, c.m_wbyte); break;
        case 1: c.m_data->write16(a, c.m_whalf); break;
        case 2: c.m_data->write32(a, c.m_wword); break;
        default: break;
        }
    }
}

/// The family's access to a bit operand: a byte address and a bit offset from it.
template <fam F>
void take_bit(v60_cpu& c, u32 byte_address, u32 offset) {
    if constexpr (F == fam::bam1) {
        c.m_amresult = c.m_data->read32(byte_address + (offset >> 3));
        c.m_ambit = static_cast<s32>(offset & 7);
    } else {
        c.m_amflag = 0;
        c.m_amresult = byte_address;
        c.m_ambit = static_cast<s32>(offset);
    }
}

/// An operand at address a, or a bit operand starting at bit 0 of byte a.
template <fam F>
void at(v60_cpu& c, u32 a) {
    if constexpr (is_bit(F)) take_bit<F>(c, a, 0);
    else memory<F>(c, a);
}

enum class base : u8 { reg, pc };

// Base of the first mode byte (register n in bits 4-0) or of an indexed
// operand's second byte; PC is the instruction's address.
template <base B>
u32 base1(const v60_cpu& c) {
    if constexpr (B == base::reg) return c.m_reg[c.m_modebyte & 0x1F];
    else return pc_of(c);
}
template <base B>
u32 base2(const v60_cpu& c) {
    if constexpr (B == base::reg) return c.m_reg[c.m_modebyte2 & 0x1F];
    else return pc_of(c);
}

template <fam F>
struct tables;

template <fam F, int N>
u32 invalid(v60_cpu& c) {
    if constexpr (F == fam::am2 && N == 1) {
        v60_log("CPU - AM2 - 1 (PC=%06x)", pc_of(c));
        return 0;
    } else {
        error<F>(c, N);
    }
}

// ---- First-byte modes

template <fam F, base B, int W>
u32 disp(v60_cpu& c) {
    const u32 b = base1<B>(c);
    if constexpr (is_bit(F)) take_bit<F>(c, b, bit_disp<F, W>(c, 1));
    else memory<F>(c, b + sdisp<W>(c, 1));
    return 1 + W / 8;
}

template <fam F, base B, int W>
u32 disp_indirect(v60_cpu& c) {
    at<F>(c, c.m_data->read32(base1<B>(c) + sdisp<W>(c, 1)));
    return 1 + W / 8;
}

template <fam F, base B, int W>
u32 double_disp(v60_cpu& c) {
    const u32 p = c.m_data->read32(base1<B>(c) + sdisp<W>(c, 1));
    if constexpr (is_bit(F)) take_bit<F>(c, p, bit_disp<F, W>(c, 1 + W / 8));
    else memory<F>(c, p + sdisp<W>(c, 1 + W / 8));
    return 1 + 2 * (W / 8);
}

template <fam F>
u32 reg_indirect(v60_cpu& c) {
    at<F>(c, base1<base::reg>(c));
    return 1;
}

template <fam F>
u32 reg_direct(v60_cpu& c) {
    const u32 n = c.m_modebyte & 0x1F;
    u32& r = c.m_reg[n];
    if constexpr (F == fam::am1) {
        switch (c.m_opsize) {
        case 0: c.m_amresult = r & 0xFF; break;
        case 1: c.m_amresult = r & 0xFFFF; break;
        case 2: c.m_amresult = r; break;
        default: break;
        }
    } else if constexpr (F == fam::am2) {
        c.m_amflag = 1;
        c.m_amresult = n;
    } else if constexpr (F == fam::am3) {
        switch (c.m_opsize) {
        case 0: r = (r & ~0xFFu) | c.m_wbyte; break;
        case 1: r = (r & ~0xFFFFu) | c.m_whalf; break;
        case 2: r = c.m_wword; break;
        default: break;
        }
    } else {
        error<F>(c, 6);
    }
    return 1;
}

/// Autoincrement and autodecrement step: the operand's size for data (0 for a
/// size the family does not access, which leaves the register alone), one
/// byte for a bit string and a word for a bit field.
template <fam F, bool Increment>
u32 auto_step(const v60_cpu& c) {
    if constexpr (is_bit(F)) {
        if (c.m_opsize == 10) return 1;
        if (c.m_opsize == 11) return 4;
        if constexpr (F == fam::bam1) v60_fatal("CPU - BAM1 - 7\n");
        else if constexpr (Increment) v60_fatal("CPU - AM2 - 7 (t0 PC=%x)\n", pc_of(c));
        else v60_fatal("CPU - BAM2 - 7 (PC=%06x)\n", pc_of(c));
    } else {
        const u32 largest = F == fam::am2 ? 3 : 2;
        return c.m_opsize <= largest ? 1u << c.m_opsize : 0;
    }
}

template <fam F>
u32 autoinc(v60_cpu& c) {
    u32& r = c.m_reg[c.m_modebyte & 0x1F];
    const u32 step = auto_step<F, true>(c);
    at<F>(c, r);
    r += step;
    return 1;
}

template <fam F>
u32 autodec(v60_cpu& c) {
    u32& r = c.m_reg[c.m_modebyte & 0x1F];
    r -= auto_step<F, false>(c);
    at<F>(c, r);
    return 1;
}

template <fam F>
u32 group7(v60_cpu& c) {
    return tables<F>::g7[c.m_modebyte & 0x1F](c);
}

template <fam F>
u32 group6(v60_cpu& c) {
    c.m_modebyte2 = trunc8(stream<8>(c, 1));
    return tables<F>::g6[c.m_modebyte2 >> 5](c);
}

// ---- Group 7: immediates, PC-relative and direct addresses

template <fam F>
u32 imm_quick(v60_cpu& c) {
    const u32 v = c.m_modebyte & 0x0F;
    if constexpr (F == fam::am3) {
        v60_fatal("CPU - AM3 - IMMQ (PC=%06x)\n", pc_of(c));
    } else if constexpr (is_bit(F)) {
        error<F>(c, 6);
    } else {
        if constexpr (F == fam::am2) c.m_amflag = 0;
        c.m_amresult = v;
        return 1;
    }
}

template <fam F>
u32 immediate(v60_cpu& c) {
    if constexpr (F == fam::am3) {
        v60_fatal("CPU - AM3 - IMM (PC=%06x)\n", pc_of(c));
    } else if constexpr (is_bit(F)) {
        error<F>(c, 6);
    } else {
        u32 length = 0;
        switch (c.m_opsize) {
        case 0: c.m_amresult = stream<8>(c, 1); length = 2; break;
        case 1: c.m_amresult = stream<16>(c, 1); length = 3; break;
        case 2: c.m_amresult = stream<32>(c, 1); length = 5; break;
        default:
            // No instruction of this core takes a wider immediate.
            v60_fatal("CPU - %s - IMM size %u (PC=%06x)\n", label(F), static_cast<unsigned>(c.m_opsize), pc_of(c));
        }
        if constexpr (F == fam::am2) c.m_amflag = 0;
        return length;
    }
}

template <fam F>
u32 direct(v60_cpu& c) {
    at<F>(c, stream<32>(c, 1));
    return 5;
}

template <fam F>
u32 direct_deferred(v60_cpu& c) {
    at<F>(c, c.m_data->read32(stream<32>(c, 1)));
    return 5;
}

// ---- Group 6: indexed modes; x is the first byte's register, the base the second's

/// The indexed operand at base b: the data families scale the index by the
/// operand size, the bit families take it as a bit offset.
template <fam F>
u32 indexed(v60_cpu& c, u32 b, u32 length) {
    const u32 x = c.m_reg[c.m_modebyte & 0x1F];
    if constexpr (is_bit(F)) {
        take_bit<F>(c, b, x);
    } else {
        if (c.m_opsize <= 3) memory<F>(c, b + (x << c.m_opsize));
        else if constexpr (F == fam::am2) c.m_amflag = 0;
    }
    return length;
}

template <fam F, base B, int W>
u32 x_disp(v60_cpu& c) {
    return indexed<F>(c, base2<B>(c) + sdisp<W>(c, 2), 2 + W / 8);
}

template <fam F>
u32 x_reg_indirect(v60_cpu& c) {
    return indexed<F>(c, base2<base::reg>(c), 2);
}

template <fam F, base B, int W>
u32 x_disp_indirect(v60_cpu& c) {
    return indexed<F>(c, c.m_data->read32(base2<B>(c) + sdisp<W>(c, 2)), 2 + W / 8);
}

template <fam F>
u32 x_direct(v60_cpu& c) {
    return indexed<F>(c, stream<32>(c, 2), 6);
}

template <fam F>
u32 x_direct_deferred(v60_cpu& c) {
    return indexed<F>(c, c.m_data->read32(stream<32>(c, 2)), 6);
}

template <fam F>
u32 group7a(v60_cpu& c) {
    if (!(c.m_modebyte2 & 0x10)) error<F>(c, 4);
    return tables<F>::g7a[c.m_modebyte2 & 0x0F](c);
}

template <fam F>
struct tables {
    // Indexed by m bit * 8 + bits 7-5 of the first mode byte.
    static constexpr mode_fn top[16] = {
        disp<F, base::reg, 8>,          disp<F, base::reg, 16>,          disp<F, base::reg, 32>,
        reg_indirect<F>,                disp_indirect<F, base::reg, 8>,  disp_indirect<F, base::reg, 16>,
        disp_indirect<F, base::reg, 32>, group7<F>,
        double_disp<F, base::reg, 8>,   double_disp<F, base::reg, 16>,   double_disp<F, base::reg, 32>,
        reg_direct<F>,                  autoinc<F>,                      autodec<F>,
        group6<F>,                      invalid<F, 1>,
    };
    // m = 0, first byte E0-FF, by bits 4-0.
    static constexpr mode_fn g7[32] = {
        imm_quick<F>, imm_quick<F>, imm_quick<F>, imm_quick<F>,
        imm_quick<F>, imm_quick<F>, imm_quick<F>, imm_quick<F>,
        imm_quick<F>, imm_quick<F>, imm_quick<F>, imm_quick<F>,
        imm_quick<F>, imm_quick<F>, imm_quick<F>, imm_quick<F>,
        disp<F, base::pc, 8>,           disp<F, base::pc, 16>,           disp<F, base::pc, 32>,
        direct<F>,                      immediate<F>,                    invalid<F, 2>,
        invalid<F, 2>,                  invalid<F, 2>,
        disp_indirect<F, base::pc, 8>,  disp_indirect<F, base::pc, 16>,  disp_indirect<F, base::pc, 32>,
        direct_deferred<F>,
        double_disp<F, base::pc, 8>,    double_disp<F, base::pc, 16>,    double_disp<F, base::pc, 32>,
        invalid<F, 2>,
    };
    // m = 1, first byte C0-DF, by bits 7-5 of the second byte.
    static constexpr mode_fn g6[8] = {
        x_disp<F, base::reg, 8>,          x_disp<F, base::reg, 16>,          x_disp<F, base::reg, 32>,
        x_reg_indirect<F>,                x_disp_indirect<F, base::reg, 8>,  x_disp_indirect<F, base::reg, 16>,
        x_disp_indirect<F, base::reg, 32>, group7a<F>,
    };
    // Second byte F0-FF, by bits 3-0.
    static constexpr mode_fn g7a[16] = {
        x_disp<F, base::pc, 8>,          x_disp<F, base::pc, 16>,          x_disp<F, base::pc, 32>,
        x_direct<F>,                     invalid<F, 5>,                    invalid<F, 5>,
        invalid<F, 5>,                   invalid<F, 5>,
        x_disp_indirect<F, base::pc, 8>, x_disp_indirect<F, base::pc, 16>, x_disp_indirect<F, base::pc, 32>,
        x_direct_deferred<F>,            invalid<F, 5>,                    invalid<F, 5>,
        invalid<F, 5>,                   invalid<F, 5>,
    };
};

template <fam F>
u32 decode_mode(v60_cpu& c) {
    c.m_modebit = c.m_modebit ? 1 : 0;
    c.m_modebyte = c.m_program->code8(c.m_modeaddr);
    return tables<F>::top[(c.m_modebit << 3) | (c.m_modebyte >> 5)](c);
}

} // namespace

u32 v60_cpu::am1() { return decode_mode<fam::am1>(*this); }
u32 v60_cpu::am2() { return decode_mode<fam::am2>(*this); }
u32 v60_cpu::am3() { return decode_mode<fam::am3>(*this); }
u32 v60_cpu::bam1() { return decode_mode<fam::bam1>(*this); }
u32 v60_cpu::bam2() { return decode_mode<fam::bam2>(*this); }

u32 v60_cpu::am_length() const {
    const u32 mode = m_program->code8(m_modeaddr);
    if (!m_modebit) {
        // By bits 7-5; group 7 (E0-FF) by bits 4-0 below.
        static constexpr u8 first[7] = {2, 3, 5, 1, 2, 3, 5};
        if ((mode >> 5) != 7) return first[mode >> 5];
        const u32 low = mode & 0x1F;
        if (low < 16) return 1;  // immediate quick
        if (low == 20) return m_opsize == 0 ? 2 : m_opsize == 1 ? 3 : 5;  // immediate
        static constexpr u8 group7[16] = {2, 3, 5, 5, 0, 1, 1, 1, 2, 3, 5, 5, 3, 5, 9, 1};
        return group7[low - 16];
    }
    static constexpr u8 first[8] = {3, 5, 9, 1, 1, 1, 0, 1};
    if ((mode >> 5) != 6) return first[mode >> 5];
    // Indexed: by bits 7-5 of the second byte, F0-FF by its bits 3-0.
    const u32 second = m_program->code8(m_modeaddr + 1);
    static constexpr u8 group6[7] = {3, 4, 6, 2, 3, 4, 6};
    if ((second >> 5) != 7) return group6[second >> 5];
    static constexpr u8 group7a[16] = {3, 4, 6, 6, 2, 2, 2, 2, 3, 4, 6, 6, 2, 2, 2, 2};
    return group7a[second & 0x0F];
}
