// MB86233 registers as instructions see them, reset values and address units.
#include <gtest/gtest.h>

#include <string>

#include "mb86233_test_bus.h"
#include "mb86233_test_log.h"

namespace {

// Checks registers and address units by calling the core directly, without running a program. Most
// cases build a new rig, so no field carries over from one case to the next, then write through
// write_reg or set fields and compare read_reg, the fields or the bus. The status word, MASK and
// the index registers are shared by several operations, so cases also check what must stay as it
// was. Tests of log text set ppc first, because the core prints it in each message they expect,
// and open the capture just before the call under test.
TEST(Mb86233Regs, ResetSetsPowerOnValuesAndKeepsRunFields) {
    mb86233_rig r;
    mb86233_cpu& c = r.cpu;
    c.stalled = true;
    c.budget = 77;
    c.flag[2] = true;
    c.st = c.opa = c.opb = c.dst = c.prd = 0x12345678;
    c.alu_mask = c.alu_set = c.alu_r1 = c.alu_r2 = 0x9ABCDEF0;
    // Values that differ from the expected reset ones, so a field that reset forgets keeps its old
    // value and fails below.
    c.ppc = c.pc = c.sp = c.base[0] = c.base[1] = c.idx[0] = c.idx[1] = c.step[0] = c.step[1] = 0x1234;
    c.mask = c.rstack[0] = c.rstack[3] = c.r60 = c.mode = 0x4321;
    c.rept = c.r52 = c.cnt0 = c.cnt1 = c.shift = c.masksel = 9;
    c.retry = true;
    c.reset();

    EXPECT_EQ(c.st, 0xF8000003u); // Z set, both counters done
    for (u32 v : {c.opa, c.opb, c.dst, c.prd, c.alu_mask, c.alu_set, c.alu_r1, c.alu_r2}) EXPECT_EQ(v, 0u);
    for (u16 v : {c.ppc, c.pc, c.sp, c.base[0], c.base[1], c.idx[0], c.idx[1], c.step[0], c.step[1], c.r60})
        EXPECT_EQ(v, 0u);
    for (u16 v : c.rstack) EXPECT_EQ(v, 0u);
    EXPECT_EQ(c.mask, 7u);
    EXPECT_EQ(c.mode, 1u);
    for (u8 v : {c.rept, c.r52, c.cnt0, c.cnt1}) EXPECT_EQ(v, 1u);
    EXPECT_EQ(c.shift, 0u);
    EXPECT_EQ(c.masksel, 0u);
    EXPECT_FALSE(c.retry);
    // Left for the owner to set before each run.
    EXPECT_TRUE(c.stalled);
    EXPECT_EQ(c.budget, 77);
    EXPECT_TRUE(c.flag[2]);
}

// A core built without a bus or a call to reset already holds the reset values, so a test may use
// it straight away.
TEST(Mb86233Regs, NewCoreStartsReset) {
    mb86233_cpu c;
    EXPECT_EQ(c.st, 0xF8000003u);
    EXPECT_EQ(c.rept, 1u);
    EXPECT_EQ(c.mask, 7u);
}

struct reg_case {
    // Register number as the instructions encode it.
    u32 n;
    u32 write;
    u32 read; // what reading the register gives after the write
};

// Registers that read back what was written (in their width).
const reg_case readable[] = {
    {0, 0x12345, 0x2345},       {1, 0xFFFF0001, 0x0001},  {2, 0x8000, 0x8000},
    {3, 0x1FFFF, 0xFFFF},       {12, 0x1FE, 0xFE},        {13, 0x42, 0x42},
    {16, 0xDEADBEEF, 0xDEADBEEF}, {19, 0x80000001, 0x80000001}, {25, 0x3F800000, 0x3F800000},
    {28, 0xFFFFFFFF, 0xFFFFFFFF}, {31, 0x123, 0x23},      {52, 0x1FF, 0xFF},
};

TEST(Mb86233Regs, ReadableRegistersReadBackInTheirWidth) {
    for (const reg_case& t : readable) {
        // With one rig per row, a value can't be read back from a register that an earlier row
        // wrote.
        mb86233_rig r;
        r.cpu.write_reg(t.n, t.write);
        EXPECT_EQ(r.cpu.read_reg(t.n), t.read) << "register " << t.n;
    }
}

TEST(Mb86233Regs, WriteOnlyRegistersReachTheirFields) {
    mb86233_rig r;
    mb86233_cpu& c = r.cpu;
    // Wider values are cut to 16 bits: 0x10003 leaves 3 in the step, and 0xABCDE leaves 0xBCDE in
    // SP.
    c.write_reg(5, 0x10003);
    c.write_reg(6, 0xFFFF);
    c.write_reg(8, 0xABCDE);
    c.write_reg(60, 0x54321);
    c.write_reg(15, 0x1234); // ignored
    EXPECT_EQ(c.step[0], 3u);
    EXPECT_EQ(c.step[1], 0xFFFFu);
    EXPECT_EQ(c.sp, 0xBCDEu);
    EXPECT_EQ(c.r60, 0x4321u);
}

TEST(Mb86233Regs, MaskSelectChoosesPowerOfTwoRing) {
    const struct {
        u32 write;
        u8 sel;
        // The mask is (8 << sel) - 1, so sel 5 gives 255. Only the low three bits select: 0xF acts
        // as 7, and 8 acts as 0.
        u16 mask;
    } cases[] = {{0, 0, 7}, {1, 1, 15}, {5, 5, 255}, {7, 7, 1023}, {0xF, 7, 1023}, {8, 0, 7}};
    for (const auto& t : cases) {
        mb86233_rig r;
        r.cpu.write_reg(10, t.write);
        EXPECT_EQ(r.cpu.masksel, t.sel) << t.write;
        EXPECT_EQ(r.cpu.mask, t.mask) << t.write;
    }
}

TEST(Mb86233Regs, CounterWritesSetDoneBitOnlyForOne) {
    mb86233_rig r;
    mb86233_cpu& c = r.cpu;
    // After reset both done bits are set, so writing 5 has to clear this one.
    c.write_reg(12, 5);
    EXPECT_EQ(c.st & mb86233_st_cnt0, 0u);
    c.write_reg(12, 1);
    EXPECT_NE(c.st & mb86233_st_cnt0, 0u);
    c.write_reg(12, 0x101); // only the low 8 bits count
    EXPECT_NE(c.st & mb86233_st_cnt0, 0u);
    // Zero is not the done value: it clears the bit of counter 1 and leaves the bit of counter 0
    // alone.
    c.write_reg(13, 0);
    EXPECT_EQ(c.st & mb86233_st_cnt1, 0u);
    EXPECT_NE(c.st & mb86233_st_cnt0, 0u);
    c.write_reg(13, 1);
    EXPECT_NE(c.st & mb86233_st_cnt1, 0u);
}

TEST(Mb86233Regs, ExponentAndSignViewsOfOperandRegisters) {
    // For each of OPA, OPB, DST, PRD: whole word, exponent field, sign view.
    const u32 groups[][3] = {{16, 17, 18}, {19, 20, 21}, {25, 26, 27}, {28, 29, 30}};
    // The same steps for each operand register, and each step builds on the value the one before
    // it left.
    for (const auto& g : groups) {
        mb86233_rig r;
        mb86233_cpu& c = r.cpu;
        c.write_reg(g[0], 0xC0490FDB); // -pi
        EXPECT_EQ(c.read_reg(g[1]), 0x80u);
        // The sign view repeats the sign in bits 31 to 23 above the 23 mantissa bits: 0x490FDB
        // with the sign set gives 0xFFC90FDB.
        EXPECT_EQ(c.read_reg(g[2]), 0xFFC90FDBu) << "sign set: exponent shown as 0xFF";
        c.write_reg(g[0], 0x40490FDB); // +pi
        EXPECT_EQ(c.read_reg(g[2]), 0x00490FDBu) << "sign clear: exponent shown as 0";

        // Bit 8 of the value is dropped. 0x7F goes to bits 30 to 23, and mantissa 0x490FDB stays,
        // which makes 0x3FC90FDB.
        c.write_reg(g[1], 0x17F); // exponent := 0x7F
        EXPECT_EQ(c.read_reg(g[0]), 0x3FC90FDBu);
        // Mantissa write: bits 22..0 from the value, sign from its bit 23, exponent kept.
        c.write_reg(g[2], 0x00812345);
        // Bit 23 of 0x00812345 becomes the sign, 0x012345 the mantissa, and exponent 0x7F stays
        // from the write before.
        EXPECT_EQ(c.read_reg(g[0]), 0xBF812345u);
        // The top byte is ignored: bit 23 is clear here, so the sign goes back to plus in spite of
        // the 0xFF.
        c.write_reg(g[2], 0xFF012345);
        EXPECT_EQ(c.read_reg(g[0]), 0x3F812345u);
    }
}

TEST(Mb86233Regs, IoRegistersGoThroughTheBus) {
    mb86233_rig r;
    // Registers 32 to 47 are the bus's 16 I/O words. The test bus keeps the low four bits of the
    // index, so 32 lands in word 0 and 47 in word 15.
    r.cpu.write_reg(32, 0x11);
    r.cpu.write_reg(47, 0x22);
    EXPECT_EQ(r.bus.io[0], 0x11u);
    EXPECT_EQ(r.bus.io[15], 0x22u);
    r.bus.io[7] = 0x33;
    EXPECT_EQ(r.cpu.read_reg(39), 0x33u);
}

TEST(Mb86233Regs, DefaultBusIoWindowIsEmpty) {
    // Overrides neither io_reg_read nor io_reg_write, so the base class's own versions answer: the
    // write is dropped and the read gives 0.
    struct bare_bus : mb86233_bus {
        u32 program_read(u32) override { return 0; }
        u32 data_read(u32) override { return 0; }
        void data_write(u32, u32) override {}
        u32 external_read(u32) override { return 0; }
        void external_write(u32, u32) override {}
    } bus;
    mb86233_cpu c(&bus);
    c.write_reg(40, 5);
    EXPECT_EQ(c.read_reg(40), 0u);
}

TEST(Mb86233Regs, UnreadableRegistersLogAndYieldZero) {
    for (u32 n : {5u, 6u, 8u, 10u, 15u, 4u, 48u, 60u, 63u}) {
        mb86233_rig r;
        r.cpu.ppc = 0x123;
        r.cpu.write_reg(n, 0x77); // whatever it does, reading gives 0
        // Opened after the write, because writing some of these numbers, such as 4 or 63, logs a
        // line of its own.
        mb86233_log_capture log;
        EXPECT_EQ(r.cpu.read_reg(n), 0u) << n;
        char expect[64];
        std::snprintf(expect, sizeof expect, "unimplemented read_reg(%02x) (123)\n", n);
        EXPECT_EQ(log.take(), expect);
    }
}

TEST(Mb86233Regs, UnknownRegisterWritesLogAndChangeNothing) {
    // Stays untouched, as the source of the status word a fresh core has.
    mb86233_rig r;
    for (u32 n : {4u, 7u, 9u, 11u, 14u, 22u, 24u, 48u, 51u, 53u, 59u, 61u, 63u}) {
        mb86233_rig fresh;
        fresh.cpu.ppc = 0x45;
        mb86233_log_capture log;
        fresh.cpu.write_reg(n, 0xCAFEF00D);
        char expect[64];
        std::snprintf(expect, sizeof expect, "unimplemented write_reg(%02x, cafef00d) (45)\n", n);
        EXPECT_EQ(log.take(), expect);
        EXPECT_EQ(fresh.cpu.st, r.cpu.st);
        EXPECT_EQ(fresh.cpu.dst, 0u);
        EXPECT_EQ(fresh.cpu.mask, 7u);
    }
}

TEST(Mb86233Regs, LogIsSilentWithoutTheSwitch) {
    mb86233_rig r;
    // Holds the switch off whatever environment the test was started in. mb86233_log_capture can't
    // serve here, since it turns the switch on.
    scoped_env off("MB86233_LOG", nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.cpu.read_reg(5), 0u);
    r.cpu.write_reg(63, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

struct addr_case {
    const char* what;
    // Address field of the instruction. Below 0x080 the low seven bits are the address; 0x080 and
    // 0x100 add them to base and index. From 0x180 on, bits 6 and 5 pick the form and the low five
    // bits are a signed change of the index, so 0x1F is -1.
    u32 f;
    u16 base, idx, step, mask;
    u16 address;
    // The masked forms mask the index for the address only: 0x1D with mask 7 addresses 5, yet +15
    // gives 0x2C, not a wrapped value.
    u16 idx_after;
};

const addr_case addr_cases[] = {
    {"direct ignores the unit", 0x07F, 0x100, 0x20, 1, 7, 0x7F, 0x20},
    {"offset plus base plus index", 0x080 | 5, 0x100, 0x20, 1, 7, 0x125, 0x20},
    {"offset form wraps at 16 bits", 0x080 | 4, 0xFFF0, 0x000E, 1, 7, 2, 0x000E},
    {"offset form with step update", 0x100 | 3, 0x100, 0x20, 4, 7, 0x123, 0x24},
    {"step update wraps the index", 0x100, 0, 0xFFFF, 2, 7, 0xFFFF, 1},
    {"base plus index, +1", 0x180 | 1, 0x100, 0x20, 9, 7, 0x120, 0x21},
    {"index alone, -1", 0x1A0 | 0x1F, 0x100, 0x20, 9, 7, 0x20, 0x1F},
    {"base plus masked index, +15", 0x1C0 | 15, 0x200, 0x1D, 9, 7, 0x205, 0x2C},
    {"masked index, -16", 0x1E0 | 0x10, 0x200, 0x1D, 9, 15, 0x0D, 0x0D},
    {"masked index with IDX 13 and MASK 7", 0x1E0, 0, 13, 0, 7, 5, 13},
    {"masked index wraps the index under zero", 0x1E0 | 0x1E, 0, 1, 0, 7, 1, 0xFFFF},
};

TEST(Mb86233Regs, AddressUnitsFormAddressesAndUpdateIndex) {
    for (const addr_case& t : addr_cases) {
        for (unsigned unit : {0u, 1u}) {
            mb86233_rig r;
            mb86233_cpu& c = r.cpu;
            c.base[unit] = t.base;
            c.idx[unit] = t.idx;
            c.step[unit] = t.step;
            c.mask = t.mask;
            // The other unit holds different values and must not be used.
            c.base[unit ^ 1] = 0x5555;
            c.idx[unit ^ 1] = 0x3333;
            // The address is taken before post_modify, so it has to come from the old index.
            EXPECT_EQ(c.address(unit, t.f), t.address) << t.what << ", unit " << unit;
            c.post_modify(unit, t.f);
            EXPECT_EQ(c.idx[unit], t.idx_after) << t.what << ", unit " << unit;
            EXPECT_EQ(c.idx[unit ^ 1], 0x3333u);
        }
    }
}

} // namespace
