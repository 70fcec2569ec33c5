#pragma once
// A small V60 encoder for tests, so that a test reads as a program.
//
//   using namespace v60asm;
//   program p(0x1000);                          // code placed at 0x1000
//   p.f2(op::add_w, imm32(5), reg(3))           // format II: ADD.W #5, R3
//    .f1(op::mov_w, disp8(1, -4), 2)            // format I: MOV.W [R1-4], R2 (register is operand 2)
//    .f1(op::mov_w, 2, ind(1))                  // format I: MOV.W R2, [R1] (register is operand 1)
//    .f3(op::inc_w, direct(0x8000))             // format III: the pair's m bit comes from the operand
//    .b8(op::bne8, p.origin)                    // branch to an address (8-bit displacement)
//    .op(op::nop);                              // one-byte instruction
//   bus.load(p.origin, p.bytes);
//
// Operands (m is the instruction's m bit the mode needs; the encoder sets it):
//   m = 1: reg(n) Rn, inc(n) [Rn+], dec(n) [-Rn], dbl8/16/32(n, d1, d2) [[Rn+d1]+d2],
//          idx(base, x) an indexed form of base with index register Rx
//   m = 0: ind(n) [Rn], disp8/16/32(n, d) [Rn+d], disp_ind8/16/32(n, d) [[Rn+d]],
//          quick(v) #0-15, imm8/16/32(v), pc8/16/32(d) [PC+d], pc_ind8/16/32(d),
//          pc_dbl8/16/32(d1, d2), direct(a) direct address, direct_ind(a) direct deferred
//   mode(m, {bytes}) any raw encoding, including invalid ones.
// Sub-opcode groups and other layouts: p.byte(...), p.half(...), p.word(...), p.gen(operand).
// PC-relative displacements count from the instruction's first byte.

#include <cassert>
#include <initializer_list>
#include <vector>

#include "core/common/types.h"

namespace v60asm {

/// First opcode bytes; format III names the even opcode of its pair.
namespace op {
inline constexpr u8 halt = 0x00, ldtask = 0x01, stpr = 0x02, getra = 0x03, getpte = 0x04, getate = 0x05;
inline constexpr u8 rvbit = 0x08, mov_b = 0x09, movs_bh = 0x0A, movz_bh = 0x0B, movs_bw = 0x0C;
inline constexpr u8 movz_bw = 0x0D;
inline constexpr u8 clrtlba = 0x10, ldpr = 0x12, updpsw_w = 0x13, updpte = 0x14, update = 0x15;
inline constexpr u8 movt_hb = 0x19, mov_h = 0x1B, movs_hw = 0x1C, movz_hw = 0x1D;
inline constexpr u8 in_b = 0x20, out_b = 0x21, in_h = 0x22, out_h = 0x23, in_w = 0x24, out_w = 0x25;
inline constexpr u8 movt_wb = 0x29, movt_wh = 0x2B, rvbyt = 0x2C, mov_w = 0x2D;
inline constexpr u8 not_b = 0x38, neg_b = 0x39, not_h = 0x3A, neg_h = 0x3B, not_w = 0x3C, neg_w = 0x3D;
inline constexpr u8 mov_d = 0x3F;
inline constexpr u8 movea_b = 0x40, xch_b = 0x41, movea_h = 0x42, xch_h = 0x43, movea_w = 0x44, xch_w = 0x45;
inline constexpr u8 setf = 0x47, bsr = 0x48, call = 0x49, updpsw_h = 0x4A, chlvl = 0x4B, caxi = 0x4C;
inline constexpr u8 chkar = 0x4D, chkaw = 0x4E, chkae = 0x4F;
inline constexpr u8 rem_b = 0x50, remu_b = 0x51, rem_h = 0x52, remu_h = 0x53, rem_w = 0x54, remu_w = 0x55;
inline constexpr u8 group_58 = 0x58, group_59 = 0x59, group_5a = 0x5A, group_5b = 0x5B, group_5c = 0x5C;
inline constexpr u8 group_5d = 0x5D, group_5f = 0x5F;
inline constexpr u8 bv8 = 0x60, bnv8 = 0x61, bl8 = 0x62, bnl8 = 0x63, be8 = 0x64, bne8 = 0x65, bnh8 = 0x66;
inline constexpr u8 bh8 = 0x67, bn8 = 0x68, bp8 = 0x69, br8 = 0x6A, blt8 = 0x6C, bge8 = 0x6D, ble8 = 0x6E;
inline constexpr u8 bgt8 = 0x6F;
inline constexpr u8 bv16 = 0x70, bnv16 = 0x71, bl16 = 0x72, bnl16 = 0x73, be16 = 0x74, bne16 = 0x75;
inline constexpr u8 bnh16 = 0x76, bh16 = 0x77, bn16 = 0x78, bp16 = 0x79, br16 = 0x7A, blt16 = 0x7C;
inline constexpr u8 bge16 = 0x7D, ble16 = 0x7E, bgt16 = 0x7F;
inline constexpr u8 add_b = 0x80, mul_b = 0x81, add_h = 0x82, mul_h = 0x83, add_w = 0x84, mul_w = 0x85;
inline constexpr u8 mulx = 0x86, test1 = 0x87, or_b = 0x88, rot_b = 0x89, or_h = 0x8A, rot_h = 0x8B;
inline constexpr u8 or_w = 0x8C, rot_w = 0x8D;
inline constexpr u8 addc_b = 0x90, mulu_b = 0x91, addc_h = 0x92, mulu_h = 0x93, addc_w = 0x94, mulu_w = 0x95;
inline constexpr u8 mulux = 0x96, set1 = 0x97, subc_b = 0x98, rotc_b = 0x99, subc_h = 0x9A, rotc_h = 0x9B;
inline constexpr u8 subc_w = 0x9C, rotc_w = 0x9D;
inline constexpr u8 and_b = 0xA0, div_b = 0xA1, and_h = 0xA2, div_h = 0xA3, and_w = 0xA4, div_w = 0xA5;
inline constexpr u8 divx = 0xA6, clr1 = 0xA7, sub_b = 0xA8, shl_b = 0xA9, sub_h = 0xAA, shl_h = 0xAB;
inline constexpr u8 sub_w = 0xAC, shl_w = 0xAD;
inline constexpr u8 xor_b = 0xB0, divu_b = 0xB1, xor_h = 0xB2, divu_h = 0xB3, xor_w = 0xB4, divu_w = 0xB5;
inline constexpr u8 divux = 0xB6, not1 = 0xB7, cmp_b = 0xB8, sha_b = 0xB9, cmp_h = 0xBA, sha_h = 0xBB;
inline constexpr u8 cmp_w = 0xBC, sha_w = 0xBD;
inline constexpr u8 group_c6 = 0xC6, group_c7 = 0xC7, brk = 0xC8, brkv = 0xC9, rsr = 0xCA, trapfl = 0xCB;
inline constexpr u8 dispose = 0xCC, nop = 0xCD;
inline constexpr u8 dec_b = 0xD0, dec_h = 0xD2, dec_w = 0xD4, jmp = 0xD6, inc_b = 0xD8, inc_h = 0xDA;
inline constexpr u8 inc_w = 0xDC, prepare = 0xDE;
inline constexpr u8 tasi = 0xE0, ret = 0xE2, popm = 0xE4, pop = 0xE6, jsr = 0xE8, retiu = 0xEA, pushm = 0xEC;
inline constexpr u8 push = 0xEE;
inline constexpr u8 test_b = 0xF0, test_h = 0xF2, test_w = 0xF4, getpsw = 0xF6, trap = 0xF8, retis = 0xFA;
inline constexpr u8 sttask = 0xFC, clrtlb = 0xFE;
} // namespace op

/// Sub-opcodes (low five bits of the second byte) of the groups 58/5A, 5B, 59,
/// 5D, 5C and 5F, and the condition index (bits 7-5) of C6 and C7.
namespace sub {
inline constexpr u8 cmpc = 0, cmpcf = 1, cmpcs = 2, movcu = 8, movcd = 9, movcfu = 10, movcfd = 11;
inline constexpr u8 movcs = 12, schcu = 24, schcd = 25, skpcu = 26, skpcd = 27;
inline constexpr u8 sch0bsu = 0, sch1bsu = 2, movbsu = 8, movbsd = 9;
inline constexpr u8 adddc = 0, subdc = 1, subrdc = 2, cvtd_pz = 16, cvtd_zp = 24;
inline constexpr u8 extbfs = 8, extbfz = 9, extbfl = 10, insbfr = 24, insbfl = 25;
inline constexpr u8 cmpf_s = 0, movf_s = 8, negf_s = 9, absf_s = 10, sclf_s = 16, addf_s = 24, subf_s = 25;
inline constexpr u8 mulf_s = 26, divf_s = 27, cvt_ws = 0, cvt_sw = 1;
} // namespace sub
namespace db {
inline constexpr u8 v = 0, l = 1, e = 2, nh = 3, n = 4, r = 5, lt = 6, le = 7;   // C6
inline constexpr u8 nv = 0, nl = 1, ne = 2, h = 3, p = 4, tb = 5, ge = 6, gt = 7; // C7
} // namespace db

/// One encoded general operand: the m bit it needs and its bytes, mode byte first.
struct operand {
    u8 m = 0;
    std::vector<u8> bytes;
};

namespace detail {
inline void put8(std::vector<u8>& v, u32 x) { v.push_back(trunc8(x)); }
inline void put16(std::vector<u8>& v, u32 x) { put8(v, x); put8(v, x >> 8); }
inline void put32(std::vector<u8>& v, u32 x) { put16(v, x); put16(v, x >> 16); }
inline void put(std::vector<u8>& v, int width, u32 x) {
    if (width == 8) put8(v, x);
    else if (width == 16) put16(v, x);
    else put32(v, x);
}
inline u8 reg_bits(int n) {
    assert(n >= 0 && n < 32);
    return static_cast<u8>(n);
}
/// A mode byte followed by displacements (or an address) of one width.
inline operand make(u8 m, u8 first, int width, std::initializer_list<u32> items) {
    operand o{m, {first}};
    for (u32 x : items) put(o.bytes, width, x);
    return o;
}
} // namespace detail

inline operand mode(u8 m, std::initializer_list<u8> bytes) { return {m, bytes}; }

/// A count, length or pattern byte of the string, decimal and bit-field
/// layouts: a value 0-127, or register Rn's whole value.
inline u8 count(u32 n) {
    assert(n < 128);
    return static_cast<u8>(n);
}
inline u8 count_reg(int n) { return static_cast<u8>(0x80 | detail::reg_bits(n)); }

// m = 1
inline operand reg(int n) { return {1, {static_cast<u8>(0x60 | detail::reg_bits(n))}}; }
inline operand inc(int n) { return {1, {static_cast<u8>(0x80 | detail::reg_bits(n))}}; }
inline operand dec(int n) { return {1, {static_cast<u8>(0xA0 | detail::reg_bits(n))}}; }
inline operand dbl8(int n, s32 d1, s32 d2) { return detail::make(1, 0x00 | detail::reg_bits(n), 8, {u32(d1), u32(d2)}); }
inline operand dbl16(int n, s32 d1, s32 d2) { return detail::make(1, 0x20 | detail::reg_bits(n), 16, {u32(d1), u32(d2)}); }
inline operand dbl32(int n, s32 d1, s32 d2) { return detail::make(1, 0x40 | detail::reg_bits(n), 32, {u32(d1), u32(d2)}); }

// m = 0
inline operand disp8(int n, s32 d) { return detail::make(0, 0x00 | detail::reg_bits(n), 8, {u32(d)}); }
inline operand disp16(int n, s32 d) { return detail::make(0, 0x20 | detail::reg_bits(n), 16, {u32(d)}); }
inline operand disp32(int n, s32 d) { return detail::make(0, 0x40 | detail::reg_bits(n), 32, {u32(d)}); }
inline operand ind(int n) { return {0, {static_cast<u8>(0x60 | detail::reg_bits(n))}}; }
inline operand disp_ind8(int n, s32 d) { return detail::make(0, 0x80 | detail::reg_bits(n), 8, {u32(d)}); }
inline operand disp_ind16(int n, s32 d) { return detail::make(0, 0xA0 | detail::reg_bits(n), 16, {u32(d)}); }
inline operand disp_ind32(int n, s32 d) { return detail::make(0, 0xC0 | detail::reg_bits(n), 32, {u32(d)}); }
inline operand quick(u32 v) {
    assert(v < 16);
    return {0, {static_cast<u8>(0xE0 | v)}};
}
inline operand pc8(s32 d) { return detail::make(0, 0xF0, 8, {u32(d)}); }
inline operand pc16(s32 d) { return detail::make(0, 0xF1, 16, {u32(d)}); }
inline operand pc32(s32 d) { return detail::make(0, 0xF2, 32, {u32(d)}); }
inline operand direct(u32 a) { return detail::make(0, 0xF3, 32, {a}); }
inline operand imm8(u32 v) { return detail::make(0, 0xF4, 8, {v}); }
inline operand imm16(u32 v) { return detail::make(0, 0xF4, 16, {v}); }
inline operand imm32(u32 v) { return detail::make(0, 0xF4, 32, {v}); }
inline operand pc_ind8(s32 d) { return detail::make(0, 0xF8, 8, {u32(d)}); }
inline operand pc_ind16(s32 d) { return detail::make(0, 0xF9, 16, {u32(d)}); }
inline operand pc_ind32(s32 d) { return detail::make(0, 0xFA, 32, {u32(d)}); }
inline operand direct_ind(u32 a) { return detail::make(0, 0xFB, 32, {a}); }
inline operand pc_dbl8(s32 d1, s32 d2) { return detail::make(0, 0xFC, 8, {u32(d1), u32(d2)}); }
inline operand pc_dbl16(s32 d1, s32 d2) { return detail::make(0, 0xFD, 16, {u32(d1), u32(d2)}); }
inline operand pc_dbl32(s32 d1, s32 d2) { return detail::make(0, 0xFE, 32, {u32(d1), u32(d2)}); }

/// The indexed form of a base mode, index register x: the base must be one of
/// disp8/16/32, ind, disp_ind8/16/32, pc8/16/32, direct, pc_ind8/16/32 or direct_ind.
inline operand idx(const operand& base, int x) {
    assert(base.m == 0);
    operand o{1, {static_cast<u8>(0xC0 | detail::reg_bits(x))}};
    o.bytes.insert(o.bytes.end(), base.bytes.begin(), base.bytes.end());
    return o;
}

/// Machine code under construction, placed at `origin`.
class program {
public:
    explicit program(u32 origin = 0x1000) : origin(origin) {}

    u32 origin;
    std::vector<u8> bytes;

    /// Address of the next byte.
    u32 here() const { return origin + static_cast<u32>(bytes.size()); }

    program& byte(u32 v) { detail::put8(bytes, v); return *this; }
    program& half(u32 v) { detail::put16(bytes, v); return *this; }
    program& word(u32 v) { detail::put32(bytes, v); return *this; }
    program& gen(const operand& o) {
        bytes.insert(bytes.end(), o.bytes.begin(), o.bytes.end());
        return *this;
    }

    /// A one-byte instruction.
    program& op(u8 opcode) { return byte(opcode); }
    /// Format II: both operands general.
    program& f2(u8 opcode, const operand& a, const operand& b) {
        return byte(opcode).byte(0x80 | (a.m << 6) | (b.m << 5)).gen(a).gen(b);
    }
    /// Format I with register n as operand 1 and a general operand 2.
    program& f1(u8 opcode, int n, const operand& b) {
        return byte(opcode).byte((b.m << 6) | detail::reg_bits(n)).gen(b);
    }
    /// Format I with a general operand 1 and register n as operand 2.
    program& f1(u8 opcode, const operand& a, int n) {
        return byte(opcode).byte(0x20 | (a.m << 6) | detail::reg_bits(n)).gen(a);
    }
    /// Format III: one general operand; the opcode's low bit is its m bit.
    program& f3(u8 opcode, const operand& a) { return byte((opcode & 0xFE) | a.m).gen(a); }
    /// Branches with an 8- or 16-bit displacement to `target`, counted from the opcode.
    program& b8(u8 opcode, u32 target) {
        const u32 d = target - here();
        assert(static_cast<s32>(d) >= -128 && static_cast<s32>(d) <= 127);
        return byte(opcode).byte(d);
    }
    program& b16(u8 opcode, u32 target) {
        const u32 d = target - here();
        assert(static_cast<s32>(d) >= -32768 && static_cast<s32>(d) <= 32767);
        return byte(opcode).half(d);
    }

    // Sub-opcode groups: the second byte holds the sub-opcode and both m bits.
    /// Two operands (groups 5C, 5F).
    program& sub2(u8 group, u8 subop, const operand& a, const operand& b) {
        return byte(group).byte(subop | (a.m << 6) | (b.m << 5)).gen(a).gen(b);
    }
    /// Two operands, then a byte (decimal group 59, INSBFR/INSBFL).
    program& sub2x(u8 group, u8 subop, const operand& a, const operand& b, u8 extra) {
        return sub2(group, subop, a, b).byte(extra);
    }
    /// Operand 1, a count byte, operand 2 (search, skip, bit strings, EXTBF).
    program& sub_counted(u8 group, u8 subop, const operand& a, u8 n, const operand& b) {
        return byte(group).byte(subop | (a.m << 6) | (b.m << 5)).gen(a).byte(n).gen(b);
    }
    /// Two strings, each followed by its count byte (compare and move).
    program& sub_strings(u8 group, u8 subop, const operand& a, u8 n1, const operand& b, u8 n2) {
        return sub_counted(group, subop, a, n1, b).byte(n2);
    }
    /// DBcc and TB (groups C6, C7): condition index, counter register, target.
    program& dbcc(u8 group, u8 condition, int reg, u32 target) {
        const u32 d = target - here();
        assert(static_cast<s32>(d) >= -32768 && static_cast<s32>(d) <= 32767);
        return byte(group).byte((condition << 5) | detail::reg_bits(reg)).half(d);
    }
};

} // namespace v60asm
