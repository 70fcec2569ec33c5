// The MB86233 ALU's integer operations and the operations it does not have.
#include <gtest/gtest.h>

#include "mb86233_asm.h"
#include "mb86233_test_bus.h"
#include "mb86233_test_log.h"

namespace {

using namespace mb86233_asm;

// Runs single ALU operations and compares DST, the status word and the leftover budget. A table
// drives the integer operations through one-word programs, with operands written straight into the
// core's registers so that no load takes part. The other tests call the three ALU phases directly
// with operation 0, check that undefined numbers are logged and leave the state alone, and pin
// down which operand values an add sees when its own instruction loads new ones. The looping tests
// build a rig per case, so no flag or register carries over.
struct int_case {
    u32 op;
    u32 dst, opa;
    u8 shift;
    u32 result;
    u32 flags;
};

const int_case int_cases[] = {
    {a_and, 0xF0F0F0F0, 0x0FF00FF0, 0, 0x00F000F0, 0},
    {a_and, 0xF0F0F0F0, 0x0F0F0F0F, 0, 0, Z},
    {a_or, 0x80000000, 0x00000001, 0, 0x80000001, N},
    {a_xor, 0x12345678, 0x12345678, 0, 0, Z},
    {a_xor, 0x12345678, 0x92345678, 0, 0x80000000, N},
    {a_not, 0xFFFFFFFF, 0, 0, 0, Z},
    {a_not, 0x7FFFFFFF, 0, 0, 0x80000000, N},
    {a_imove, 0x12345678, 0, 0, 0x12345678, 0},
    {a_imove, 0, 0, 0, 0, Z},
    {a_imove, 0x7F800000, 0, 0, 0x7F800000, 0}, // infinity is not a NaN
    {a_imove, 0x7F800001, 0, 0, 0xFFC00000, N}, // a NaN folds
    {a_shr, 0x80000010, 0, 4, 0x08000001, 0},
    {a_shr, 0x80000000, 0, 0x3F, 1, 0},         // shift amount taken mod 32
    {a_shl, 0x00000003, 0, 31, 0x80000000, N},
    {25, 0x00010001, 0, 16, 0x00010000, 0},     // the second shift-left number
    {a_sar, 0x80000010, 0, 4, 0xF8000001, N},
    {a_sar, 0x40000000, 0, 32, 0x40000000, 0},  // 32 is 0
    {a_iadd, 0xFFFFFFFF, 1, 0, 0, Z},           // wraps
    {a_iadd, 0x7FFFFFFF, 1, 0, 0x80000000, N},
    {a_isub, 5, 7, 0, 0xFFFFFFFE, N},
    {a_isub, 7, 7, 0, 0, Z},
};

TEST(Mb86233Alu, IntegerOperationsWriteDstAndFlagsEarly) {
    for (const int_case& t : int_cases) {
        mb86233_rig r;
        mb86233_cpu& c = r.cpu;
        c.dst = t.dst;
        c.opa = t.opa;
        c.shift = t.shift;
        c.st = 0xFFFFFFFF; // the ALU clears bits 1, 3, 5, 7 and 11 only
        r.bus.load({alu_only(t.op)});
        r.run(1);
        EXPECT_EQ(c.dst, t.result) << "op " << t.op << " dst " << std::hex << t.dst;
        // 0xFFFFF755 is 0xFFFFFFFF without 0x8AA, the five ALU flag bits. Starting from all ones
        // catches both a stale flag and a change to any other status bit.
        EXPECT_EQ(c.st, 0xFFFFF755u | t.flags) << "op " << t.op << " dst " << std::hex << t.dst;
        EXPECT_EQ(c.budget, 0) << "early write-backs cost nothing extra";
    }
}

TEST(Mb86233Alu, OperationZeroChangesNothing) {
    mb86233_rig r;
    mb86233_cpu& c = r.cpu;
    c.dst = 0x1234;
    // These act as leftovers of an earlier operation: a phase that did not skip operation 0 could
    // commit them to DST or the status.
    c.alu_r1 = 0x55;
    c.alu_mask = 0x8AA;
    c.alu_set = 8;
    const u32 st = c.st;
    c.alu_eval(0);
    c.alu_early(0);
    c.alu_late(0);
    EXPECT_EQ(c.dst, 0x1234u);
    EXPECT_EQ(c.st, st);
    EXPECT_EQ(c.alu_r1, 0x55u);
    EXPECT_EQ(c.budget, 0);
}

TEST(Mb86233Alu, UnhandledOperationsLogAndDoNothing) {
    // Number 25 has no name in the encoder either, but it is a working shift left and is covered
    // by the table above.
    for (u32 op : {18u, 21u, 28u, 29u, 30u, 31u}) {
        mb86233_rig r;
        mb86233_cpu& c = r.cpu;
        c.dst = 0x3F800000;
        c.opa = 0x40000000;
        r.bus.load({alu_only(op)});
        const u32 st = c.st;
        mb86233_log_capture log;
        r.run(1);
        char expect[32];
        std::snprintf(expect, sizeof expect, "unhandled alu pre %02x\n", op);
        EXPECT_EQ(log.take(), expect);
        EXPECT_EQ(c.dst, 0x3F800000u);
        EXPECT_EQ(c.st, st);
        EXPECT_EQ(c.pc, 1u) << "the core goes on";
    }
}

TEST(Mb86233Alu, OperandsAreReadBeforeTheInstructionLoadsThem) {
    // DST += OPA with the old OPA, while the same instruction loads a new OPA.
    mb86233_rig r;
    mb86233_cpu& c = r.cpu;
    c.dst = 10;
    c.opa = 3;
    // The second field of this load form is offset by 0x200, so direct(6) reads data[0x206]. The
    // add gives 10 + 3 = 13; with the new OPA it would be 110.
    r.bus.data[0x05] = 100;
    r.bus.data[0x206] = 200;
    r.bus.load({lab(a_iadd, ld_data_b, direct(5), direct(6))});
    r.run(1);
    EXPECT_EQ(c.dst, 13u);
    EXPECT_EQ(c.opa, 100u);
    EXPECT_EQ(c.opb, 200u);
}

} // namespace
