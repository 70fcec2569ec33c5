// The MB86233 ALU's float operations give exact, fixed bit patterns (also in
// the unoptimised build), and a float program computes the same bits.
#include <gtest/gtest.h>

#include "mb86233_asm.h"
#include "mb86233_programs.h"
#include "mb86233_test_bus.h"

namespace {

using namespace mb86233_asm;

// A marker for the flags column, not a set of flag bits; the check on ST compares against it
// before using the column.
constexpr u32 keep = 0xFFFF; // ST is left as it was

// One instruction's starting registers and its expected outcome, with floats given as raw bits so
// that signed zeros and NaN payloads count. The want_prd column is checked only for the operations
// that use PRD, so its 0 in other rows means nothing.
struct fp_case {
    const char* what;
    u32 op;
    u32 dst, opa, opb, prd;
    u16 mode;
    u32 want_dst, want_prd;
    u32 flags;
};

// In the accumulate rows the old PRD goes into DST while OPA x OPB becomes the new PRD: "mac 1.5 +
// 2" has PRD 1.5, DST 2, OPA 2 and OPB 3, and ends with DST 3.5 and PRD 6. NaN products differ by
// operation: a_fmac folds them to 0xFFC00000, while a_fmsub keeps the payload and sets the quiet
// bit, so 0x7F800001 becomes 0x7FC00001. In a_ftoi, nearest takes ties away from zero (2.5 gives
// 3, -2.5 gives -3), and NaN or a value out of range gives 0x80000000 with N.
const fp_case fp_cases[] = {
    // op 6, 7, 12, 19, 20: sums and differences
    {"1.5 + 2.25", a_fadd, 0x3FC00000, 0x40100000, 0, 0, 1, 0x40700000, 0, 0},
    {"0.1 + 0.2 rounds", a_fadd, 0x3DCCCCCD, 0x3E4CCCCD, 0, 0, 1, 0x3E99999A, 0, 0},
    {"denormals stay", a_fadd, 0x00000001, 0x00000001, 0, 0, 1, 0x00000002, 0, 0},
    {"1 + -1 is +0", a_fadd, 0x3F800000, 0xBF800000, 0, 0, 1, 0x00000000, 0, Z},
    {"inf + -inf folds its NaN", a_fadd, 0x7F800000, 0xFF800000, 0, 0, 1, 0xFFC00000, 0, N},
    {"NaN payload folds", a_fadd, 0x7FC12345, 0x3F800000, 0, 0, 1, 0xFFC00000, 0, N},
    {"overflow to inf", a_fadd, 0x7F61B1E6, 0x7F61B1E6, 0, 0, 1, 0x7F800000, 0, 0},
    {"1 - 3", a_fsub, 0x3F800000, 0x40400000, 0, 0, 1, 0xC0000000, 0, N},
    {"-0 - +0 is -0 with Z", a_fsub, 0x80000000, 0x00000000, 0, 0, 1, 0x80000000, 0, Z},
    {"PRD + DST", a_fadd_prd, 0x3E4CCCCD, 0, 0, 0x3DCCCCCD, 1, 0x3E99999A, 0x3DCCCCCD, 0},
    {"OPA + OPB", a_fadd_ab, 0x12345678, 0x3FC00000, 0x40100000, 0, 1, 0x40700000, 0, 0},
    {"OPB - OPA", a_fsub_ba, 0x12345678, 0x40400000, 0x3F800000, 0, 1, 0xC0000000, 0, N},
    // op 5: compare sets flags only
    {"compare 1 < 2", a_cmp, 0x3F800000, 0x40000000, 0, 0, 1, 0x3F800000, 0, N},
    {"compare 2 > 1", a_cmp, 0x40000000, 0x3F800000, 0, 0, 1, 0x40000000, 0, 0},
    {"compare equal", a_cmp, 0x40000000, 0x40000000, 0, 0, 1, 0x40000000, 0, Z},
    {"compare unordered", a_cmp, 0x7FC00000, 0x40000000, 0, 0, 1, 0x7FC00000, 0, N},
    // op 8: product only, flags untouched
    {"3 * 0.1", a_fmul, 0x11111111, 0x3DCCCCCD, 0x40400000, 0, 1, 0x11111111, 0x3E99999A, keep},
    {"inf * 0 folds", a_fmul, 0, 0x00000000, 0x7F800000, 0, 1, 0, 0xFFC00000, keep},
    {"NaN * 1 folds", a_fmul, 0, 0x3F800000, 0x7F800001, 0, 1, 0, 0xFFC00000, keep},
    // op 9, 10, 13: accumulate and multiply in one step
    {"mac 1.5 + 2", a_fmac, 0x40000000, 0x40000000, 0x40400000, 0x3FC00000, 1, 0x40600000, 0x40C00000, 0},
    {"mac inf + -inf", a_fmac, 0xFF800000, 0x3F800000, 0x3F800000, 0x7F800000, 1, 0xFFC00000, 0x3F800000, N},
    {"mac NaN product folds", a_fmac, 0, 0x3F800000, 0x7F800001, 0, 1, 0, 0xFFC00000, Z},
    {"msub 1 - 4", a_fmsub, 0x3F800000, 0x40000000, 0x40000000, 0x40800000, 1, 0xC0400000, 0x40800000, N},
    {"msub NaN product keeps OPB's", a_fmsub, 0, 0x7FC00002, 0x7F800001, 0, 1, 0, 0x7FC00001, Z},
    {"msub NaN product from OPA", a_fmsub, 0, 0xFF800005, 0x3F800000, 0, 1, 0, 0xFFC00005, Z},
    {"msub invalid product", a_fmsub, 0, 0x00000000, 0xFF800000, 0, 1, 0, 0xFFC00000, Z},
    {"move -0 PRD", a_move_prd, 0x3F800000, 0x40000000, 0x40400000, 0x80000000, 1, 0x80000000, 0x40C00000, Z},
    {"move -1.5 PRD", a_move_prd, 0, 0x3F800000, 0x3F800000, 0xBFC00000, 1, 0xBFC00000, 0x3F800000, N},
    {"move NaN PRD unchanged", a_move_prd, 0, 0x7F800000, 0x00000000, 0x7FC12345, 1, 0x7FC12345, 0xFFC00000, 0},
    // op 11 and 17: sign operations
    {"abs -2.5", a_fabs, 0xC0200000, 0, 0, 0, 1, 0x40200000, 0, 0},
    {"abs -0", a_fabs, 0x80000000, 0, 0, 0, 1, 0x00000000, 0, Z},
    {"abs NaN", a_fabs, 0xFFC00000, 0, 0, 0, 1, 0x7FC00000, 0, 0},
    {"neg -0 is +0", a_fneg, 0x80000000, 0, 0, 0, 1, 0x00000000, 0, Z},
    {"neg +0 is +0", a_fneg, 0x00000000, 0, 0, 0, 1, 0x00000000, 0, Z},
    {"neg 1.5", a_fneg, 0x3FC00000, 0, 0, 0, 1, 0xBFC00000, 0, N},
    {"neg -1.5", a_fneg, 0xBFC00000, 0, 0, 0, 1, 0x3FC00000, 0, 0},
    {"neg NaN flips only the sign", a_fneg, 0x7FC00001, 0, 0, 0, 1, 0xFFC00001, 0, N},
    // op 16: division
    {"1 / 3", a_fdiv, 0x3F800000, 0x40400000, 0, 0, 1, 0x3EAAAAAB, 0, 0},
    {"1 / 0", a_fdiv, 0x3F800000, 0x00000000, 0, 0, 1, 0x7F800000, 0, 0},
    {"-1 / 0", a_fdiv, 0xBF800000, 0x00000000, 0, 0, 1, 0xFF800000, 0, N},
    {"0 / 0", a_fdiv, 0x00000000, 0x00000000, 0, 0, 1, 0xFFC00000, 0, N},
    // op 15: float to integer by MODE bits 2..1
    {"2.5 nearest", a_ftoi, 0x40200000, 0, 0, 0, 0, 3, 0, 0},
    {"-2.5 nearest", a_ftoi, 0xC0200000, 0, 0, 0, 0, 0xFFFFFFFD, 0, N},
    {"0.5 nearest (reset mode)", a_ftoi, 0x3F000000, 0, 0, 0, 1, 1, 0, 0},
    {"0.4 nearest", a_ftoi, 0x3ECCCCCD, 0, 0, 0, 1, 0, 0, Z},
    {"-0.4 nearest", a_ftoi, 0xBECCCCCD, 0, 0, 0, 1, 0, 0, Z},
    {"2.5 up", a_ftoi, 0x40200000, 0, 0, 0, 1 << 1, 3, 0, 0},
    {"-2.5 up", a_ftoi, 0xC0200000, 0, 0, 0, 1 << 1, 0xFFFFFFFE, 0, N},
    {"2.5 down", a_ftoi, 0x40200000, 0, 0, 0, 2 << 1, 2, 0, 0},
    {"-2.5 down", a_ftoi, 0xC0200000, 0, 0, 0, 2 << 1, 0xFFFFFFFD, 0, N},
    {"2.7 unrounded", a_ftoi, 0x402CCCCD, 0, 0, 0, 3 << 1, 2, 0, 0},
    {"-2.7 unrounded", a_ftoi, 0xC02CCCCD, 0, 0, 0, 3 << 1, 0xFFFFFFFE, 0, N},
    {"3e9 out of range", a_ftoi, 0x4F32D05E, 0, 0, 0, 1, 0x80000000, 0, N},
    {"2^31 out of range", a_ftoi, 0x4F000000, 0, 0, 0, 1, 0x80000000, 0, N},
    {"largest below 2^31", a_ftoi, 0x4EFFFFFF, 0, 0, 0, 1, 0x7FFFFF80, 0, 0},
    {"-2^31 in range", a_ftoi, 0xCF000000, 0, 0, 0, 1, 0x80000000, 0, N},
    {"-inf", a_ftoi, 0xFF800000, 0, 0, 0, 1, 0x80000000, 0, N},
    {"NaN", a_ftoi, 0x7FC00000, 0, 0, 0, 1, 0x80000000, 0, N},
    {"mode bits 0 and 3 ignored", a_ftoi, 0x402CCCCD, 0, 0, 0, 0xFFF9, 3, 0, 0},
};

// Runs each row as a single instruction on a fresh rig, so no register or flag carries over from
// the row before.
TEST(Mb86233AluFp, FloatOperationsGiveExactBits) {
    for (const fp_case& t : fp_cases) {
        mb86233_rig r;
        mb86233_cpu& c = r.cpu;
        c.dst = t.dst;
        c.opa = t.opa;
        c.opb = t.opb;
        c.prd = t.prd;
        c.mode = t.mode;
        // Starting from all ones shows which bits an operation clears as well as which it leaves
        // alone.
        c.st = 0xFFFFFFFF;
        // A data-to-data move beside the operation: it leaves the registers alone.
        r.bus.load({mov(t.op, mv_data_to_b, direct(0), direct(0))});
        r.run(1);
        EXPECT_EQ(c.dst, t.want_dst) << t.what;
        // These five operations read or write PRD. a_fadd_prd only reads it, so its row expects
        // the starting value back.
        if (t.op == a_fmul || t.op == a_fmac || t.op == a_fmsub || t.op == a_move_prd || t.op == a_fadd_prd) {
            EXPECT_EQ(c.prd, t.want_prd) << t.what;
        }
        // An operation that updates the flags clears bits 1, 3, 5, 7 and 11 of ST, which turns all
        // ones into 0xFFFFF755, and then sets those listed in the row. The other bits must stay
        // set.
        EXPECT_EQ(c.st, t.flags == keep ? 0xFFFFFFFFu : (0xFFFFF755u | t.flags)) << t.what;
    }
}

// Both instructions add OPA = 1 to DST, so DST shows how many have run: 2 after the first, 3 after
// the second.
TEST(Mb86233AluFp, LateWriteBackCostsOneMoreUnit) {
    mb86233_rig r;
    r.cpu.dst = 0x3F800000;
    r.cpu.opa = 0x3F800000;
    r.bus.load({mov(a_fadd, mv_data_to_b, direct(0), direct(0)), mov(a_fadd, mv_data_to_b, direct(0), direct(0))});
    r.run(1);
    // The add costs 2 units and is not split, so a budget of 1 still runs it whole and ends at 1 -
    // 2 = -1.
    EXPECT_EQ(r.cpu.budget, -1) << "the run ends after one instruction";
    EXPECT_EQ(r.cpu.pc, 1u);
    EXPECT_EQ(r.cpu.dst, 0x40000000u);
    // The overdraft is not carried into the next run: 2 - 2 leaves 0, where a carried -1 would
    // have left -1.
    r.run(2);
    EXPECT_EQ(r.cpu.budget, 0);
    EXPECT_EQ(r.cpu.pc, 2u);
    EXPECT_EQ(r.cpu.dst, 0x40400000u);
}

// Runs a whole multiply and accumulate program for several lengths, so that an error in the
// rounding of any step can show up in the final bits.
TEST(Mb86233AluFp, DotProductProgramGivesExactSums) {
    const struct {
        // The expected value is the sum of the first n products. For n = 1 that is 1/7 x 1/3 =
        // 1/21, about 0.047619, and n = 2 adds 2/7 x 1/4 for about 0.119048.
        u32 n;
        u32 bits;
    } cases[] = {{1, 0x3D430C32}, {2, 0x3DF3CF3E}, {3, 0x3E51AD1C}, {16, 0x3FDB9B84}, {100, 0x41539FF0}, {256, 0x420CFDEA}};
    for (const auto& t : cases) {
        mb86233_rig r;
        // a[i] = (i + 1) / 7 at data 0x1000.., b[i] = 1 / (i + 3) at data 0x1200..
        for (u32 i = 0; i < 256; ++i) {
            // Sevenths are mostly inexact in binary, so the sums depend on how each step rounds.
            // All 256 elements are filled whatever n is, so a program that ran too many steps
            // would add nonzero products.
            r.bus.data[0x1000 + i] = fbits(static_cast<f32>(i + 1) / 7.0f);
            r.bus.data[0x1200 + i] = fbits(1.0f / static_cast<f32>(i + 3));
        }
        r.bus.load(mb86233_programs::dot_product(t.n, 0x1000, 0x1000));
        // The argument is a budget in units, not a number of instructions. It has to cover the
        // longest case, n = 256, or the result would not be written.
        r.run(10000);
        // This stops the test if no word or more than one came out, since the next line reads
        // out[0].
        ASSERT_EQ(r.bus.out.size(), 1u) << t.n;
        EXPECT_EQ(r.bus.out[0], t.bits) << "n = " << t.n;
        EXPECT_EQ(r.cpu.idx[0], t.n) << "one post-increment per step";
        EXPECT_EQ(r.cpu.rept, 1u);
    }
}

} // namespace
