// The coprocessor ports with the low-level model: small MB86233 programs on
// the board's glue, driven through the V60's port windows.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "core/board/kestrel_cxu_lle.h"
#include "core/cxu/float_bits.h"
#include "core/cxu/mb86233_asm.h"
#include "core/v60/v60_asm.h"

namespace board_test {
namespace {

using namespace mb86233_asm;

/// The program as a coprocessor image of 8 KiB.
std::vector<u8> program_image(const std::vector<u32>& words) {
    // Padding with zeros to 2048 words gives 8192 bytes, the shortest image that yields the
    // low-level model. The program must not be longer than that, or the copy runs past the end.
    std::vector<u32> all(2048, 0);
    std::copy(words.begin(), words.end(), all.begin());
    return word_bytes(all);
}

// A call of two words and one result: takes two words from the input FIFO
// (data 0x100) and outputs their integer sum (data 0x400), then waits at the
// read of the next call.
const std::vector<u32> pair_sum = {
    ldi(r_base1, 0x100),
    ldi(r_idx1, 0),
    imm(3, 0),
    xfer(a_none, x_data_to_reg, r_opa, indexed(via::base_idx, 0)),
    alu_only(a_iadd),
    xfer(a_none, x_data_to_reg, r_opa, indexed(via::base_idx, 0)),
    alu_only(a_iadd),
    ldi(r_base1, 0x400),
    xfer(a_none, x_reg_to_data, r_dst, indexed(via::base_idx, 0)),
    jump(0),
};

// Takes a pointer word, sets external port 0x00 to it, reads two words of
// data RAM through port 0x01 and outputs them with the pointer as it ends.
const std::vector<u32> pointer_reader = {
    ldi(r_base1, 0x100),
    ldi(r_idx1, 0),
    xfer(a_none, x_data_to_reg, r_opa, indexed(via::base_idx, 0)),
    xfer(a_none, x_reg_to_ext, r_opa, direct(0)),
    xfer(a_none, x_ext_to_reg, r_opb, direct(1)),
    xfer(a_none, x_ext_to_reg, r_dst, direct(1)),
    xfer(a_none, x_ext_to_reg, r_opa, direct(0)),
    ldi(r_base1, 0x400),
    xfer(a_none, x_reg_to_data, r_opb, indexed(via::base_idx, 0)),
    xfer(a_none, x_reg_to_data, r_dst, indexed(via::base_idx, 0)),
    xfer(a_none, x_reg_to_data, r_opa, indexed(via::base_idx, 0)),
    jump(0),
};

// Never reads its input.
const std::vector<u32> run_away = {jump(0)};

// The caller needs a clean_env in place first, since a defined QK_CXU_SIM would give a board
// without the low-level model and lle would be null.
std::unique_ptr<kestrel> lle_board_running(const std::vector<u32>& program) {
    return make_board([&](kestrel::regions& r) { r.cxu_program = program_image(program); });
}

TEST(BoardCxuLle, AResultIsThereRightAfterTheLastWord) {
    clean_env env;
    auto b = lle_board_running(pair_sum);
    // Asserted rather than expected, because the lines below dereference lle.
    ASSERT_TRUE(b->lle);
    // A 32-bit write reaches the port as two halves: the low half is only latched, and the high
    // half completes the word, pushes it and runs the core.
    b->write32(0xD80000, 5);
    EXPECT_TRUE(b->lle->fifo_out.empty()) << "half a call";
    b->write32(0xD80000, 7);
    EXPECT_EQ(b->read32(0xD80000), 12u) << "the push ran the core until it waited again";
    b->write32(0xD80000, 10);
    // 0xFFFFFFF8 is -8 as an integer, so the sum with 10 wraps to 2.
    b->write32(0xD80000, 0xFFFFFFF8);
    // Reading the low half takes the result off the FIFO into cxu_last_read. The high half is then
    // served from there, so it can be read repeatedly without losing a result.
    EXPECT_EQ(b->read16(0xD80000), 0x0002);
    EXPECT_EQ(b->read16(0xD80002), 0x0000);
    EXPECT_EQ(b->read16(0xD80002), 0x0000) << "the high half takes nothing off";
    EXPECT_EQ(b->cxu_last_read, 2u);
    EXPECT_EQ(b->cpu.m_retry, 0u);
    EXPECT_TRUE(b->lle->core.stalled);
}

TEST(BoardCxuLle, AnEmptyOutputAsksTheV60ToRetry) {
    clean_env env;
    auto b = lle_board_running(pair_sum);
    // A marker: if the empty read took anything, or cleared the latch, the high half read below
    // would no longer be 0xABCD.
    b->cxu_last_read = 0xABCD1234;
    EXPECT_EQ(b->read16(0xD80000), 0);
    EXPECT_EQ(b->cpu.m_retry, 1u);
    EXPECT_EQ(b->cxu_last_read, 0xABCD1234u) << "nothing taken";
    EXPECT_EQ(b->read16(0xD80002), 0xABCD);
}

TEST(BoardCxuLle, TheV60PortReadWaitsForTheResult) {
    clean_env env;
    auto b = lle_board_running(pair_sum);
    namespace v = v60asm;
    v::program p(0x1000);
    p.f2(v::op::out_w, v::imm32(5), v::imm32(0xD80000)) // the first word of a call
        .f1(v::op::in_w, v::direct(0xD80000), 3);       // its result
    std::copy(p.bytes.begin(), p.bytes.end(), b->maincpu.begin() + 0x1000);
    // The OUT takes 12 bytes, which puts the IN at 0x100C. The IN itself is 7 bytes long, hence
    // in_pc + 7 once it completes.
    const u32 in_pc = 0x1000 + 12;
    b->cpu.m_reg[v60_pc] = 0x1000;
    b->cpu.m_reg[3] = 0xAAAA;
    // Five times the budget that completes one read further down, enough for the OUT and repeated
    // tries of the IN. Each failed try must leave register 3 alone and the PC on the IN.
    b->cpu.run(5 * 8);
    EXPECT_EQ(b->cpu.m_reg[v60_pc], in_pc) << "the port read runs again while the result is missing";
    EXPECT_EQ(b->cpu.m_reg[3], 0xAAAAu);
    // The CPU has used up the retry request, so it cannot spill over into a later instruction.
    EXPECT_EQ(b->cpu.m_retry, 0u);

    // Sent from the test because the V60 is held at its read and could not send it. It completes
    // the call, 5 + 7 = 12.
    b->io_write32(0xD80000, 7); // the second word arrives
    b->cpu.run(8);
    EXPECT_EQ(b->cpu.m_reg[3], 12u);
    EXPECT_EQ(b->cpu.m_reg[v60_pc], in_pc + 7);
}

TEST(BoardCxuLle, LowHalvesAndTheAddressRegisterDoNotRunTheCore) {
    clean_env env;
    auto b = lle_board_running(pair_sum);
    // The core has not yet reached its first wait, so any run from here on would show as a changed
    // pc.
    const u16 pc = b->lle->core.pc;
    // The address register is 16 bits wide and complete with this one write. The next three are
    // low halves, which wait in latches for their high halves; 0xDC0000 has nothing behind it.
    b->write16(0xD00000, 0x8010);
    b->write16(0xD20000, 0x1111);
    b->write16(0xD80000, 0x2222);
    b->write16(0xDC0000, 0x3333);
    EXPECT_EQ(b->lle->core.pc, pc);
    EXPECT_EQ(b->cxu_address, 0x8010);
    EXPECT_EQ(b->cxu_data_latch, 0x1111u);
    EXPECT_EQ(b->cxu_fifo_latch, 0x2222u);
    b->read16(0xDC0000);
    EXPECT_NE(b->lle->core.pc, pc) << "every read of the windows runs it, unmapped ones too";
}

TEST(BoardCxuLle, DataWindowReachesTheCoreSideRam) {
    clean_env env;
    auto b = lle_board_running(pointer_reader);
    kestrel::cxu_lle& lle = *b->lle;

    struct store_case {
        u16 address;
        u16 after;
        u32 word;
    };
    // The low 13 bits choose the word and bit 15 turns on the step after each access. So 0x9FFF
    // stores to word 0x1FFF and becomes 0xA000, while 0x0003 stays put.
    const store_case stores[] = {
        {0x8000, 0x8001, 0}, {0x0003, 0x0003, 3}, {0x9FFF, 0xA000, 0x1FFF}, {0xA007, 0xA008, 7},
        {0xFFFF, 0x0000, 0x1FFF}, // the wrap ends auto-increment
    };
    for (const store_case& c : stores) {
        b->cxu_address = c.address;
        b->write32(0xD20000, 0xBEEF0000u + c.address);
        EXPECT_EQ(lle.data_ram[c.word], 0xBEEF0000u + c.address) << std::hex << c.address;
        EXPECT_EQ(b->cxu_address, c.after) << std::hex << c.address;
        // The store may have stepped the address, so it is set again for the read to hit the same
        // word. Reads step it just as stores do.
        b->cxu_address = c.address;
        EXPECT_EQ(b->read32(0xD20000), 0xBEEF0000u + c.address) << std::hex << c.address;
        EXPECT_EQ(b->cxu_address, c.after) << std::hex << c.address;
    }

    // Bit 18 of the pointer steps it by four words, else by one.
    b->cxu_address = 3;
    // Bit 15 is clear in both addresses, so each store goes to exactly word 3 or word 7, four
    // apart to suit the pointer's larger step.
    b->write32(0xD20000, 0xAAAA);
    b->cxu_address = 7;
    b->write32(0xD20000, 0xBBBB);
    // The pointer 0x40003 reads word 3, then word 7, and ends as 0x4000B, having kept bit 18
    // throughout.
    b->write32(0xD80000, 0x40003);
    EXPECT_EQ(b->read32(0xD80000), 0xAAAAu);
    EXPECT_EQ(b->read32(0xD80000), 0xBBBBu);
    EXPECT_EQ(b->read32(0xD80000), 0x4000Bu);
    // Without bit 18 the pointer 2 reads word 2, which nothing has stored to, then word 3, and
    // ends as 4.
    b->write32(0xD80000, 0x0002);
    EXPECT_EQ(b->read32(0xD80000), 0u);
    EXPECT_EQ(b->read32(0xD80000), 0xAAAAu);
    EXPECT_EQ(b->read32(0xD80000), 0x0004u);
}

TEST(BoardCxuLle, ARunAwayCoreIsStoppedUntilReset) {
    clean_env env;
    auto b = lle_board_running(run_away);
    ::testing::internal::CaptureStderr();
    // This program never waits for input, so the push returns only when the instruction limit
    // stops the core.
    b->write32(0xD80000, 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    char line[80];
    // The pc is read after the stop and must match the one logged, which holds because a stopped
    // core no longer moves.
    std::snprintf(line, sizeof line, "cxu: still running after 6.4M instructions (pc %03x): stopped\n",
                  b->lle->core.pc);
    EXPECT_EQ(log, line);
    EXPECT_TRUE(b->lle->stopped);

    // Stopped for good: the ports answer from the memories and FIFOs alone.
    const u16 pc = b->lle->core.pc;
    // Moves the pc by hand as a marker: a core that still ran would jump back to 0 or go on, and
    // not stay at pc + 1.
    b->lle->core.pc = static_cast<u16>(pc + 1);
    ::testing::internal::CaptureStderr();
    b->cxu_address = 0x8004;
    b->write32(0xD20000, 0x1234);
    EXPECT_EQ(b->lle->data_ram[4], 0x1234u) << "the store happens all the same";
    // Pushed from the core's side by hand, to show that the V60 can still collect results already
    // waiting.
    b->lle->fifo_out.push(0x99);
    EXPECT_EQ(b->read32(0xD80000), 0x99u);
    b->write32(0xD80000, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(b->lle->core.pc, pc + 1) << "the core did not run";
    // Both words, 1 and 2, are still queued, since the program never reads its input and the
    // stopped core cannot.
    EXPECT_EQ(b->lle->fifo_in.size(), 2u);

    b->run_hook = [](int) {}; // frames go by without the V60
    b->run_frame();
    b->run_frame();
    EXPECT_TRUE(b->lle->stopped) << "frames do not restart it";
    b->reset();
    EXPECT_FALSE(b->lle->stopped);
    EXPECT_TRUE(b->lle->fifo_in.empty());
    ::testing::internal::CaptureStderr();
    // Any read of the port windows runs the core, here up to the limit again. The second message
    // shows that reset lifted the stop and that the log is not limited to once per board.
    b->read16(0xD00000);
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << "it runs (away) again";
}

TEST(BoardCxuLle, ResetKeepsRamAbAndTheProgram) {
    clean_env env;
    auto b = lle_board_running(pair_sum);
    kestrel::cxu_lle& lle = *b->lle;
    // Every kind of state gets a non-zero value first, so that what reset clears can be told from
    // what it keeps.
    lle.ram_a[5] = 1;
    lle.ram_b[6] = 2;
    lle.data_ram[7] = 3;
    lle.reg = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    lle.fifo_out.push(4);
    b->reset_cxu_lle();
    EXPECT_EQ(lle.ram_a[5], 1u);
    EXPECT_EQ(lle.ram_b[6], 2u);
    // Data stored through the V60's data window does not survive, in contrast to RAM A and B,
    // which belong to the core.
    EXPECT_EQ(lle.data_ram[7], 0u);
    EXPECT_EQ(lle.reg, (std::array<u32, 12>{}));
    EXPECT_TRUE(lle.fifo_out.empty());
    EXPECT_EQ(lle.program[0], pair_sum[0]);
    EXPECT_EQ(lle.program[6], pair_sum[6]);
    EXPECT_EQ(lle.core.pc, 0);
}

TEST(BoardCxuLle, MakingTheModel) {
    clean_env env;
    auto b = make_board();
    EXPECT_FALSE(b->make_cxu_lle(std::vector<u8>(8191, 0)));
    EXPECT_FALSE(b->lle);
    std::vector<u8> image = program_image(pair_sum);
    // The 0xEE filler starts at byte 8192. Word 2047 still reads as the zero padding, so none of
    // the filler has leaked into the program.
    image.resize(0x10000, 0xEE); // past the program: not loaded
    EXPECT_TRUE(b->make_cxu_lle(image));
    ASSERT_TRUE(b->lle);
    EXPECT_EQ(b->lle->program[2047], 0u);
    // 0x801 taken modulo 0x800 is 1, so the fetch returns the second instruction.
    EXPECT_EQ(b->lle->program_read(0x800 + 1), pair_sum[1]) << "the program wraps at 2048 words";
    // The length is checked before the existing model is touched, so a failed call cannot leave
    // the board without one.
    EXPECT_FALSE(b->make_cxu_lle(std::vector<u8>(100, 0)));
    EXPECT_TRUE(b->lle) << "a short image leaves the model as it was";
}

TEST(BoardCxuLle, CoreSideDataMemory) {
    clean_env env;
    auto b = lle_board_running(pair_sum);
    kestrel::cxu_lle& lle = *b->lle;
    // The writes sit on the edges of the core's map: RAM A ends at 0x0FF, RAM B runs from 0x200 to
    // 0x3FF, and 0x400 is the output FIFO. In between, 0x100 is the input FIFO.
    lle.data_write(0x0FF, 1);
    lle.data_write(0x200, 2);
    lle.data_write(0x3FF, 3);
    lle.data_write(0x400, 4);
    lle.data_write(0x150, 5); // nothing there
    lle.data_write(0x10001, 6);
    EXPECT_EQ(lle.ram_a[0xFF], 1u);
    EXPECT_EQ(lle.ram_a[1], 6u) << "addresses use their low 16 bits";
    EXPECT_EQ(lle.ram_b[0], 2u);
    EXPECT_EQ(lle.ram_b[0x1FF], 3u);
    // Only the write to 0x400 arrived here; the one to 0x150 went nowhere.
    EXPECT_EQ(lle.fifo_out.size(), 1u);
    EXPECT_EQ(lle.data_read(0x0FF), 1u);
    EXPECT_EQ(lle.data_read(0x3FF), 3u);
    EXPECT_EQ(lle.data_read(0x150), 0u);
    EXPECT_EQ(lle.data_read(0x400), 0u);

    lle.fifo_in.push(0x77);
    EXPECT_EQ(lle.data_read(0x100), 0x77u);
    // Budget and stalled get the opposite of their expected values, so the changes below can only
    // come from the read.
    lle.core.budget = 10;
    lle.core.stalled = false;
    // Reading the empty input FIFO asks for the instruction to be repeated and drops the rest of
    // the budget. That ends the core's run until a push gives it something to read.
    EXPECT_EQ(lle.data_read(0x100), 0u);
    EXPECT_TRUE(lle.core.retry);
    EXPECT_TRUE(lle.core.stalled);
    EXPECT_EQ(lle.core.budget, 0);
    EXPECT_EQ(lle.io_reg_read(3), 0u);
}

class BoardCxuLleTables : public ::testing::Test {
protected:
    // The order of these members matters: env has to exist before the board is built, and lle
    // refers into the board that owned holds.
    clean_env env;
    std::unique_ptr<kestrel> owned = lle_board_running(pair_sum);
    kestrel::cxu_lle& lle = *owned->lle;

    /// Table word n, written in place (the bytes never move).
    void set_table(u32 n, u32 word) {
        // Table words are little-endian, word n at byte 4 * n. The image must reach past byte 4 *
        // n + 3, as nothing here checks it.
        for (int i = 0; i < 4; ++i) owned->copro_tables[4 * n + i] = static_cast<u8>(word >> (8 * i));
    }
};

TEST_F(BoardCxuLleTables, PointerAndRegisterPorts) {
    lle.data_ram[0] = 0x10;
    lle.data_ram[5] = 0x15;
    // Port 0x00 sets pointer register 0 and port 0x01 reads through it. With bit 18 set, one read
    // moves it from 0x40000 to 0x40004.
    lle.external_write(0x00, 0x40000);
    EXPECT_EQ(lle.external_read(0x01), 0x10u);
    EXPECT_EQ(lle.reg[0], 0x40004u);
    // The same pair for pointer register 1, at ports 0x08 and 0x09. Without bit 18 it steps by
    // one, from 5 to 6.
    lle.external_write(0x08, 5);
    EXPECT_EQ(lle.external_read(0x09), 0x15u);
    EXPECT_EQ(lle.external_read(0x08), 6u);
    lle.external_write(0x19, 0x99);
    EXPECT_EQ(lle.data_ram[0], 0x99u) << "reg 3 is 0";
    EXPECT_EQ(lle.reg[3], 1u);
    // Only the index into the RAM wraps: 0x2000 reaches word 0, while the register goes on
    // counting to 0x42004.
    lle.external_write(0x10, 0x2000 | 0x40000);
    lle.external_write(0x11, 0x42);
    EXPECT_EQ(lle.data_ram[0], 0x42u) << "the pointer wraps at 8K words";
    EXPECT_EQ(lle.reg[2], 0x42004u);
    EXPECT_EQ(lle.external_read(0x02), 0u);
    EXPECT_EQ(lle.external_read(0x1F), 0u);

    struct reg_case {
        u32 port;
        int reg; // -1: none
    };
    // Several ports share a register, such as 0x20 to 0x23 for register 4. The last case shows
    // that port bit 16 is ignored, so 0x1002E acts as 0x2E.
    const reg_case writes[] = {{0x20, 4},  {0x23, 4},  {0x24, 7},  {0x25, 8},  {0x26, 9},  {0x27, 10}, {0x28, 5},
                               {0x29, 5},  {0x2A, 6},  {0x2B, 6},  {0x2E, 11}, {0x2C, -1}, {0x2F, -1}, {0x40, -1},
                               {0x1002E, 11}};
    for (const reg_case& c : writes) {
        // Cleared for each case, so comparing the whole array also catches a write that landed in
        // a second register.
        lle.reg.fill(0);
        lle.external_write(c.port, 0xC0DE);
        std::array<u32, 12> expect{};
        if (c.reg >= 0) expect[c.reg] = 0xC0DE;
        EXPECT_EQ(lle.reg, expect) << std::hex << c.port;
    }
    // Port 0x2E can be written but reads as 0, even though its register exists.
    EXPECT_EQ(lle.external_read(0x2E), 0u);
    EXPECT_EQ(lle.external_read(0x30), 0u);
}

TEST_F(BoardCxuLleTables, SineQuarterWave) {
    // Each word carries its own index in the low bits, so the value read back tells which entry
    // was used.
    for (u32 n : {0u, 0x1234u, 0x2DCCu, 0x3FFFu}) set_table(n, 0x3F000000 + n);
    struct sine_case {
        u32 angle;
        u32 port;
        u32 index;
        bool negated;
    };
    // The port adds (port - 0x20) quarter turns of 0x4000 to the angle. Bit 14 of the sum then
    // mirrors the index, and bit 15 flips the sign. For 0x1234 at port 0x23 the sum is 0xD234,
    // which gives entry 0x4000 - 0x1234 = 0x2DCC, negated.
    const sine_case cases[] = {
        {0x4000, 0x20, 0x3FFF, false}, // bit 14 with i = 0: the last entry
        {0x8000, 0x20, 0x0000, true},
        {0x4000, 0x21, 0x0000, true},  // a quarter further: 0x8000
        {0x1234, 0x20, 0x1234, false},
        {0x1234, 0x21, 0x2DCC, false}, // 0x4000 - 0x1234
        {0x1234, 0x22, 0x1234, true},
        {0x1234, 0x23, 0x2DCC, true},
        {0x11234, 0x20, 0x1234, false},
        {0xFFFF1234, 0x20, 0x1234, false},
    };
    for (const sine_case& c : cases) {
        // Only the low 16 bits of the angle count, so 0x11234 and 0xFFFF1234 both behave as
        // 0x1234.
        lle.external_write(0x20, c.angle);
        EXPECT_EQ(lle.external_read(c.port), (0x3F000000 + c.index) ^ (c.negated ? 0x80000000 : 0))
            << std::hex << c.angle << " " << c.port;
    }
}

TEST_F(BoardCxuLleTables, ReciprocalAndInverseSquareRoot) {
    set_table(0x8000, fbits(1.0f));
    set_table(0x8001, fbits(1.5f));
    // The mantissa of 2.0 is zero, which selects the first pair of the table. Its exponent then
    // halves the entries: 1.0 gives 0.5 and 1.5 gives 0.75.
    lle.external_write(0x28, fbits(2.0f));
    EXPECT_EQ(lle.external_read(0x28), fbits(0.5f));
    EXPECT_EQ(lle.external_read(0x29), fbits(0.75f)) << "the odd word of the pair";
    // The sign of the operand carries over to the reciprocal. Port 0x29 writes the same register
    // as 0x28.
    lle.external_write(0x29, fbits(-2.0f));
    EXPECT_EQ(lle.external_read(0x28), fbits(-0.5f));

    // Both words are negative so that the sign handling shows: port 0x2A drops the table's sign
    // and port 0x2B keeps it. The size is 1 / sqrt(4) = 0.5 in both.
    set_table(0xC000, fbits(-1.0f));
    set_table(0xC001, fbits(-1.0f));
    lle.external_write(0x2A, fbits(4.0f));
    EXPECT_EQ(lle.external_read(0x2A), fbits(0.5f)) << "without the sign";
    EXPECT_EQ(lle.external_read(0x2B), fbits(-0.5f));
}

TEST_F(BoardCxuLleTables, Arctangent) {
    struct atan_case {
        u32 table_word;
        u32 d;       // reg 10
        u32 signs;   // bit 0: reg 7 negative, bit 1: reg 8, bit 2: reg 9
        u32 angle;
    };
    // As an example, 0x000000F0 less 0x100000 wraps to 0xFFF000F0. With register 7 negative the
    // high half 0xFFF0 is used, and the half turn 0x8000 added to it wraps to 0x7FF0.
    const atan_case cases[] = {
        {0x00200020, 0x0010, 0, 0x0020},
        {0x00200020, 0x0010, 1, 0x8020},           // s7: the high half, then a half turn
        {0x00200020, 0x0010, 6, 0xC020},           // s8 and s9: no shift, three quarters
        {0x00200020, 0x0010, 4, 0x4020},           // s9 alone: shifted, a quarter
        {0x0001000E, 0x0010, 0, 0x000D},           // bit 0 of f, low digit 0xE: less 1
        {0x00010002, 0x0010, 1, 0x8000},           // bit 0 of f otherwise: less 0x10000
        {0x000000F0, 0x0010, 1, 0x7FF0},           // bit 4 of f: less 0x100000, wrapping
        {0x01000E00, 0x0010, 0, 0x0D00},           // bit 8 of f, digit 0xE: less 0x100
        {0x00000F00, 0x0010, 1, 0x7F00},           // bit 8 of f otherwise: less 0x1000000
        {0x00300030, 0x4000, 0, 0x0030},           // d beyond 0x3FFF: the last entry
    };
    for (const atan_case& c : cases) {
        // Mirrors the lookup: the entry is 0x4000 + d, and any d with bit 14 or 15 set uses the
        // last one, 0x7FFF.
        set_table((c.d & 0xC000) ? 0x7FFF : 0x4000 + c.d, c.table_word);
        // Only bit 31 of registers 7 to 9 matters here, so 1 stands for any positive value.
        lle.external_write(0x24, (c.signs & 1) ? 0x80000000 : 1);
        lle.external_write(0x25, (c.signs & 2) ? 0x80000000 : 1);
        lle.external_write(0x26, (c.signs & 4) ? 0x80000000 : 1);
        // The high half is filler that the lookup must ignore; letting it in would push every case
        // to the last entry.
        lle.external_write(0x27, 0xABCD0000 | c.d);
        for (u32 port = 0x24; port <= 0x27; ++port)
            EXPECT_EQ(lle.external_read(port), c.angle) << std::hex << c.table_word << " signs " << c.signs;
    }
}

TEST(BoardCxuLleShortTables, LookupsPastTheImageReadZero) {
    clean_env env;
    auto b = make_board([](kestrel::regions& r) {
        r.cxu_program = program_image(pair_sum);
        r.copro_tables.assign(18, 0x11); // four words and two stray bytes
    });
    kestrel::cxu_lle& lle = *b->lle;
    // Entry 3 is bytes 12 to 15, the last complete word. Entry 4 would need bytes 16 to 19 and
    // only two of them exist, so it reads as 0 and not as a partial word.
    lle.external_write(0x20, 3);
    EXPECT_EQ(lle.external_read(0x20), 0x11111111u);
    lle.external_write(0x20, 4);
    EXPECT_EQ(lle.external_read(0x20), 0u);
    // Nothing has written the operands, so their exponent field is 0. The reciprocal then adds 127
    // to the zero entry's exponent, and 127 << 23 is 1.0; the inverse square root adds half of
    // that, 63, and 63 << 23 is 0x1F800000.
    EXPECT_EQ(lle.external_read(0x28), fbits(1.0f)) << "a zero table word keeps only the exponent";
    EXPECT_EQ(lle.external_read(0x2B), 0x1F800000u);
    EXPECT_EQ(lle.external_read(0x24), 0u);
}

} // namespace
} // namespace board_test
