/*
 * Runs the core until it reads an empty input FIFO, and answers its memory and port accesses
 * through the bus overrides. A call's words arrive in fifo_in, results leave through data_write
 * into fifo_out, and data_ram is reached through the pointers in reg[0] to reg[3]. The maths ports
 * work in two steps: external_write stores operands in reg, and external_read computes from them
 * and the board's table ROM at each read, so operands must be written first. A core marked stopped
 * runs again only after reset.
 */
#include "core/board/kestrel_cxu_lle.h"

#include <algorithm>
#include <cstdio>

#include "core/common/byte_order.h"

namespace {

constexpr u32 sign_bit = 0x80000000;

} // namespace

kestrel::cxu_lle::cxu_lle(kestrel& owner, std::span<const u8> image) : board(owner) {
    const std::size_t bytes = std::min<std::size_t>(image.size(), program_bytes);
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) program[i / 4] = load_le32(image.data() + i);
}

kestrel::cxu_lle::~cxu_lle() = default;

void kestrel::cxu_lle::reset() {
    stopped = false;
    core.reset();
    fifo_in.clear();
    fifo_out.clear();
    reg.fill(0);
    data_ram.fill(0);
}

void kestrel::cxu_lle::run_until_waiting() {
    if (stopped) return;
    for (int i = 0; i < max_slices; ++i) {
        // Cleared before each slice, so that a stall seen afterwards can only come from this
        // slice. A used-up budget without one means the core was still busy, and the loop grants
        // another.
        core.stalled = false;
        core.budget = slice;
        core.execute();
        if (core.stalled) return;
    }
    std::fprintf(stderr, "cxu: still running after 6.4M instructions (pc %03x): stopped\n", core.pc);
    stopped = true;
}

u32 kestrel::cxu_lle::table(u32 n) const {
    const std::vector<u8>& rom = board.copro_tables;
    if (n >= rom.size() / 4) return 0;
    return load_le32(rom.data() + 4 * static_cast<std::size_t>(n));
}

u32 kestrel::cxu_lle::program_read(u32 address) { return program[address & (program_words - 1)]; }

u32 kestrel::cxu_lle::data_read(u32 address) {
    const u32 a = address & 0xFFFF;
    if (a < 0x100) return ram_a[a];
    if (a == 0x100) {
        if (fifo_in.empty()) {
            // The core gives up this instruction and reads again next slice.
            core.retry = true;
            core.stalled = true;
            core.budget = 0;
            return 0;
        }
        return fifo_in.pop();
    }
    if (a >= 0x200 && a <= 0x3FF) return ram_b[a - 0x200];
    return 0;
}

void kestrel::cxu_lle::data_write(u32 address, u32 value) {
    const u32 a = address & 0xFFFF;
    if (a < 0x100) ram_a[a] = value;
    else if (a >= 0x200 && a <= 0x3FF) ram_b[a - 0x200] = value;
    else if (a == 0x400) fifo_out.push(value);
}

u32 kestrel::cxu_lle::external_read(u32 port) {
    const u32 p = port & 0xFFFF;
    if (p < 0x20) {
        u32& r = reg[p / 8];
        switch (p & 7) {
        case 0: return r;
        case 1: {
            // Bit 18 of the pointer steps it by a whole vector of four words.
            const u32 v = data_ram[r & (data_words - 1)];
            // The pointer steps after the access and keeps its upper bits; only the index is
            // masked, so it wraps at 8192 words.
            r += (r & 0x40000) ? 4 : 1;
            return v;
        }
        default: return 0;
        }
    }
    if (p <= 0x23) {
        // Sine from a quarter-wave table of 0x4000 floats; the four ports are
        // a quarter turn apart on a circle of 0x10000 units.
        const u32 e = reg[4] + (p - 0x20) * 0x4000;
        const u32 i = e & 0x3FFF;
        // The second and fourth quarters read the table backwards. At e = 0x4000 the mirrored
        // index would be 0x4000, the first arctangent word, so the last sine entry 0x3FFF is used.
        const u32 index = (e & 0x4000) ? (i == 0 ? 0x3FFF : 0x4000 - i) : i;
        return table(index) ^ ((e & 0x8000) ? sign_bit : 0);
    }
    if (p <= 0x27) {
        // Arctangent: a table angle for the ratio, folded into the octant the
        // three operands' signs name.
        const u32 d = reg[10] & 0xFFFF;
        // Ratios of 0x4000 and up share the last entry, 0x7FFF.
        u32 e = table((d & 0xC000) ? 0x7FFF : 0x4000 + d);
        // The word packs two angles, one per half. Where bit 0, 4 or 8 of their sum is set, one
        // unit comes off that hex digit: in the low half if the digit is 0xE, otherwise in the
        // high half.
        const u32 f = e + (e >> 16);
        if (f & 0x001) e = ((e & 0x00F) == 0x00E) ? e - 0x1 : e - 0x10000;
        if (f & 0x010) e = ((e & 0x0F0) == 0x0E0) ? e - 0x10 : e - 0x100000;
        if (f & 0x100) e = ((e & 0xF00) == 0xE00) ? e - 0x100 : e - 0x1000000;
        const bool s7 = (reg[7] & sign_bit) != 0;
        const bool s8 = (reg[8] & sign_bit) != 0;
        const bool s9 = (reg[9] & sign_bit) != 0;
        // An odd number of set signs picks the high half's angle. With only s9 set, that angle
        // gets 0x4000 added; with s8 as well, the low half gets 0xC000.
        if ((s7 != s8) != s9) e >>= 16;
        if (s9) {
            e += 0x4000;
            if (s8) e += 0x8000;
        } else if (s7) {
            e += 0x8000;
        }
        return e & 0xFFFF;
    }
    if (p == 0x28 || p == 0x29) {
        // Reciprocal: the table pair's mantissa with the exponent negated.
        const u32 x = reg[5];
        const u32 t = table(((x >> 9) & 0x3FFE) | (p & 1) | 0x8000);
        // For x = 2.0 (exponent 128), a table exponent of 127 gives 127 + 127 - 128 = 126, that of
        // 0.5. The mask discards the sign bit that x >> 23 brings along.
        const u32 r = (t & 0x807FFFFF) | ((((t >> 23) + 127 - (x >> 23)) & 0xFF) << 23);
        return r ^ (x & sign_bit);
    }
    if (p == 0x2A || p == 0x2B) {
        // Inverse square root: the exponent halved; port 0x2A drops the sign.
        const u32 x = reg[6];
        // The index keeps the exponent's lowest bit above the mantissa bits, because halving loses
        // it: odd exponents read from 0xC000, even ones from 0xE000.
        const u32 t = table((((x >> 10) & 0x3FFE) | (p & 1)) ^ 0xE000);
        const u32 r = (t & 0x807FFFFF) | ((((t >> 23) + 63 - ((x >> 24) & 0x7F)) & 0xFF) << 23);
        return p == 0x2B ? r : r & 0x7FFFFFFF;
    }
    return 0;
}

void kestrel::cxu_lle::external_write(u32 port, u32 value) {
    const u32 p = port & 0xFFFF;
    if (p < 0x20) {
        u32& r = reg[p / 8];
        switch (p & 7) {
        case 0: r = value; return;
        case 1:
            data_ram[r & (data_words - 1)] = value;
            r += (r & 0x40000) ? 4 : 1;
            return;
        default: return;
        }
    }
    if (p <= 0x23) reg[4] = value;
    else if (p <= 0x27) reg[7 + (p - 0x24)] = value;
    else if (p == 0x28 || p == 0x29) reg[5] = value;
    else if (p == 0x2A || p == 0x2B) reg[6] = value;
    else if (p == 0x2E) reg[11] = value;
}

u32 kestrel::cxu_lle::io_reg_read(u32 index) {
    static_cast<void>(index);
    return 0;
}

void kestrel::cxu_lle::io_reg_write(u32 index, u32 value) {
    static_cast<void>(index);
    static_cast<void>(value);
}
