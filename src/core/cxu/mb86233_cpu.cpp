/*
 * Sets the core's reset state and gives access to its registers by 6-bit number. Numbers 32 to 47
 * go to the bus, which must be set by then. The float registers opa, opb, dst and prd each have
 * three views: whole word, exponent, and sign with mantissa. Some registers, such as the steps and
 * sp, can be written here but not read.
 */
#include "core/cxu/mb86233_cpu.h"

#include "core/cxu/mb86233_bus.h"
#include "core/cxu/mb86233_log.h"

namespace {

constexpr u32 exponent_bits = 0x7F800000;

// Registers 18, 21, 27 and 30 show the sign as a saturated exponent, so the
// program can test the sign with a plain exponent compare.
u32 sign_view(u32 v) { return (v & ~exponent_bits) | ((v & 0x80000000) ? exponent_bits : 0); }

// The new sign comes from bit 23, where sign_view shows a copy of it, so a value read through that
// view can be written back. Writing 0x00C00000 over 0x3F800000 gives 0xBFC00000, or 1.0 turned
// into -1.5.
u32 mantissa_write(u32 old, u32 v) {
    return (old & exponent_bits) | (v & 0x7FFFFF) | (((v >> 23) & 1) << 31);
}

u32 exponent_write(u32 old, u32 v) { return (old & ~exponent_bits) | ((v & 0xFF) << 23); }

u32 set_if(u32 st, u32 bit, bool on) { return on ? (st | bit) : (st & ~bit); }

} // namespace

void mb86233_cpu::reset() {
    st = 0xF8000003;
    opa = opb = dst = prd = 0;
    alu_mask = alu_set = alu_r1 = alu_r2 = 0;
    ppc = pc = sp = 0;
    base[0] = base[1] = idx[0] = idx[1] = step[0] = step[1] = 0;
    // Must agree with masksel, which is 0 below: (8 << 0) - 1 is 7.
    mask = 7;
    for (u16& e : rstack) e = 0;
    r60 = 0;
    mode = 1;
    rept = r52 = cnt0 = cnt1 = 1;
    shift = masksel = 0;
    retry = false;
}

u32 mb86233_cpu::read_reg(u32 n) {
    n &= 0x3F;
    switch (n) {
    case 0: case 1: return base[n];
    case 2: case 3: return idx[n - 2];
    case 12: return cnt0;
    case 13: return cnt1;
    case 16: return opa;
    case 17: return (opa >> 23) & 0xFF;
    case 18: return sign_view(opa);
    case 19: return opb;
    case 20: return (opb >> 23) & 0xFF;
    case 21: return sign_view(opb);
    case 25: return dst;
    case 26: return (dst >> 23) & 0xFF;
    case 27: return sign_view(dst);
    case 28: return prd;
    case 29: return (prd >> 23) & 0xFF;
    case 30: return sign_view(prd);
    case 31: return shift;
    case 52: return r52;
    default:
        if (n >= 32 && n <= 47) return bus->io_reg_read(n - 32);
        mb86233_log("unimplemented read_reg(%02x) (%x)\n", n, ppc);
        return 0;
    }
}

void mb86233_cpu::write_reg(u32 n, u32 value) {
    n &= 0x3F;
    switch (n) {
    case 0: case 1: base[n] = trunc16(value); return;
    case 2: case 3: idx[n - 2] = trunc16(value); return;
    case 5: case 6: step[n - 5] = trunc16(value); return;
    case 8: sp = trunc16(value); return;
    case 10:
        masksel = static_cast<u8>(value & 7);
        // A run of low one bits, from 7 for selector 0 to 1023 for selector 7.
        mask = static_cast<u16>((8u << masksel) - 1);
        return;
    case 12:
        cnt0 = trunc8(value);
        // Tests the truncated count, so writing 0x101 stores 1 and sets the flag; any other count
        // clears it.
        st = set_if(st, mb86233_st_cnt0, cnt0 == 1);
        return;
    case 13:
        cnt1 = trunc8(value);
        st = set_if(st, mb86233_st_cnt1, cnt1 == 1);
        return;
    // Accepted and dropped without a log entry.
    case 15: return;
    case 16: opa = value; return;
    case 17: opa = exponent_write(opa, value); return;
    case 18: opa = mantissa_write(opa, value); return;
    case 19: opb = value; return;
    case 20: opb = exponent_write(opb, value); return;
    case 21: opb = mantissa_write(opb, value); return;
    case 25: dst = value; return;
    case 26: dst = exponent_write(dst, value); return;
    case 27: dst = mantissa_write(dst, value); return;
    case 28: prd = value; return;
    case 29: prd = exponent_write(prd, value); return;
    case 30: prd = mantissa_write(prd, value); return;
    case 31: shift = trunc8(value); return;
    case 52: r52 = trunc8(value); return;
    case 60: r60 = trunc16(value); return;
    default:
        if (n >= 32 && n <= 47) {
            bus->io_reg_write(n - 32, value);
            return;
        }
        mb86233_log("unimplemented write_reg(%02x, %08x) (%x)\n", n, value, ppc);
        return;
    }
}
