// The coprocessor ports with the simulation answering: the V60 writes calls
// into the FIFO port and reads the results back, as the game does.
#include <initializer_list>
#include <vector>

#include "board_fixture.h"
#include "core/cxu/float_bits.h"
#include "core/v60/v60_asm.h"

namespace board_test {
namespace {

// Drives the coprocessor's bus windows on a powered-on board and compares the answers bit for bit.
// A call enters as 32-bit words through the FIFO port at 0xD80000, and its results wait in
// `b.cxu.out` until reads of the same port take them in order. The address register at 0xD00000
// picks the RAM word that the data window at 0xD20000 reads or writes. In both ports the low half
// comes first: the high half completes a written word, while a FIFO read takes the result on its
// low half and repeats it on the high one.
class BoardCxuSim : public BoardTest {
protected:
    BoardCxuSim() {
        b.power_on();
    }

    /// One call: its word, then each argument, as 32-bit stores (low half first).
    void call(u32 opcode, std::initializer_list<u32> args = {}) {
        // The opcode sits from bit 23 up, so opcode 10 goes out as 0x05000000.
        b.write32(0xD80000, opcode << 23);
        for (u32 a : args) b.write32(0xD80000, a);
    }
    // Ask for exactly the number of results due: an empty queue reads 0, so a count too high gives
    // trailing zeros instead of an error.
    std::vector<u32> results(int n) {
        std::vector<u32> r;
        for (int i = 0; i < n; ++i) r.push_back(b.read32(0xD80000));
        return r;
    }
};

TEST_F(BoardCxuSim, CallsAnswerWithinTheWriteOfTheirLastWord) {
    b.write16(0xD80000, 0x3456);
    b.write16(0xD80002, 0x0012); // 0x00123456: opcode 0, the low 23 bits ignored
    b.write32(0xD80000, fbits(1.5f));
    EXPECT_TRUE(b.cxu.out.empty());
    b.write16(0xD80000, 0x0000);
    EXPECT_TRUE(b.cxu.out.empty()) << "half a word is not a word";
    b.write16(0xD80002, 0x4010); // 2.25
    EXPECT_EQ(results(1), (std::vector<u32>{fbits(3.75f)}));

    call(10, {fbits(1.0f), fbits(1.0f)});
    call(10, {fbits(-1.0f), 0});
    call(10, {0, fbits(1.0f)});
    // A full turn is 0x10000, so (1, 1) gives an eighth, 0x2000, and (0, 1) a quarter, 0x4000. The
    // half turn 0x8000 comes back sign-extended.
    EXPECT_EQ(results(3), (std::vector<u32>{0x2000, 0xFFFF8000, 0x4000}));

    // Four random floats from power-on: 8.38, 7.58, 1.13, then 5.15.
    call(89, {0, 0, 0, 3});
    call(100);
    call(89, {0, 0, 0, 1});
    call(100);
    EXPECT_EQ(results(4), (std::vector<u32>{0x4106147B, 0x40F28F5C, 0x3F90A3D7, 0x40A4CCCD}));

    // A quarter turn about x on the identity is exact.
    call(16);
    call(20, {0x00014000}); // only the low 16 bits are the angle
    call(17);
    // The comparison is on bits, so a negative zero (0x80000000) in place of a 0 would fail.
    EXPECT_EQ(results(12), (std::vector<u32>{fbits(1), 0, 0, 0, 0, fbits(-1), 0, fbits(1), 0, 0, 0, 0}));
    EXPECT_TRUE(b.cxu.out.empty());
}

TEST_F(BoardCxuSim, MatrixFromRamThroughTheDataWindow) {
    b.write16(0xD00000, 0x8000 | 40); // auto-increment from word 40
    for (u32 k = 0; k < 12; ++k) b.write32(0xD20000, fbits(static_cast<f32>(k) + 0.5f));
    EXPECT_EQ(b.cxu_address, 0x8000 | 52);
    call(96, {40});
    call(17);
    const std::vector<u32> m = results(12);
    for (u32 k = 0; k < 12; ++k) EXPECT_EQ(m[k], fbits(static_cast<f32>(k) + 0.5f)) << k;

    // The slots back into RAM, read out through the window.
    call(74, {0});
    call(84, {200});
    // The earlier writes left the address at word 52. Bit 15 is needed again, or the loop would
    // read word 200 twelve times.
    b.write16(0xD00000, 0x8000 | 200);
    for (u32 k = 0; k < 12; ++k) EXPECT_EQ(b.read32(0xD20000), fbits(static_cast<f32>(k) + 0.5f)) << k;
}

TEST_F(BoardCxuSim, AddressRegisterAndDataWindow) {
    b.write16(0xD00000, 0x1234);
    b.write8(0xD00001, 0x80);
    EXPECT_EQ(b.read16(0xD00000), 0x8034) << "written through the byte lanes";
    EXPECT_EQ(b.read16(0xD1FFFE), 0x8034) << "the whole window is the register";

    struct window_case {
        u16 address;
        u16 after;
    };
    // Bit 15 turns on the step and the low 15 bits pick the word. 0xFFFF reads word 0x7FFF, then
    // the carry clears bit 15 too.
    const window_case reads[] = {
        {0x8005, 0x8006}, {0x0005, 0x0005}, {0xFFFF, 0x0000}, // the wrap ends auto-increment
    };
    b.cxu.ram[5] = 0x11223344;
    b.cxu.ram[0x7FFF] = 0x55667788;
    for (const window_case& c : reads) {
        b.cxu_address = c.address;
        EXPECT_EQ(b.read32(0xD20000), b.cxu.ram[c.address & 0x7FFF]) << std::hex << c.address;
        EXPECT_EQ(b.cxu_address, c.after) << std::hex << c.address;
    }
    b.cxu_address = 0x8005;
    EXPECT_EQ(b.read16(0xD20000), 0x3344);
    EXPECT_EQ(b.cxu_address, 0x8005) << "the low half does not step";

    b.cxu_address = 0x8000;
    b.write32(0xD20000, 0xCAFEF00D);
    EXPECT_EQ(b.cxu.ram[0], 0xCAFEF00Du);
    EXPECT_EQ(b.cxu_address, 0x8001);
    b.cxu_address = 0x0000;
    b.write32(0xD20000, 0x12345678);
    EXPECT_EQ(b.cxu.ram[0], 0x12345678u);
    EXPECT_EQ(b.cxu_address, 0x0000);

    // The data latch takes the lanes written; the high half stores it.
    b.write8(0xD20001, 0xAB);
    // The latch still holds 0x12345678: the first byte makes it 0x1234AB78, this one 0xCD34AB78,
    // and being in the high half it also stores the word.
    b.write8(0xD20003, 0xCD);
    EXPECT_EQ(b.cxu_data_latch, 0xCD34AB78u);
    EXPECT_EQ(b.cxu.ram[0], 0xCD34AB78u);
}

TEST_F(BoardCxuSim, FifoPortHalves) {
    call(0, {fbits(1.0f), fbits(2.0f)});
    EXPECT_EQ(b.read16(0xD80002), 0x0000) << "the high half gives the last word read, nothing yet";
    EXPECT_EQ(b.cxu.out.size(), 1u) << "and takes nothing";
    EXPECT_EQ(b.read16(0xD80000), 0x0000);
    EXPECT_EQ(b.read16(0xD80002), 0x4040) << "3.0 is 0x40400000";
    EXPECT_EQ(b.read16(0xD80002), 0x4040);
    EXPECT_EQ(b.cxu_last_read, 0x40400000u);

    // Cleared by hand, so the flag checked below can only come from this read.
    b.cxu.out.empty_read = false;
    EXPECT_EQ(b.read32(0xD80000), 0u) << "an empty queue reads 0";
    EXPECT_TRUE(b.cxu.out.empty_read);
    EXPECT_EQ(b.cxu_last_read, 0u);
    EXPECT_EQ(b.cpu.m_retry, 0u) << "no retry with the simulation";

    // The port takes the whole bus value whatever the lanes.
    b.cxu_fifo_latch = 0x000000FF;
    b.write8(0xD80001, 0x12);
    // The old 0xFF is gone: unlike the data latch, this one replaces the whole half with the bus
    // value 0x1200.
    EXPECT_EQ(b.cxu_fifo_latch, 0x00001200u);
    b.cpu.m_reg[v60_pc] = 0x00ABCDEF;
    b.write8(0xD80003, 0x34);
    EXPECT_EQ(b.cxu_fifo_latch, 0x34001200u);
    EXPECT_EQ(b.cxu.push_pc, 0x00ABCDEFu);
}

TEST_F(BoardCxuSim, OtherWindowsAreEmpty) {
    b.cxu_address = 0x1234;
    for (u32 a : {0xD40000u, 0xD7FFFCu, 0xDA0000u, 0xDC0000u, 0xDDFFFCu}) {
        EXPECT_EQ(b.read16(a), 0xFFFF) << std::hex << a;
        b.write16(a, 0x1234);
        // Both halves are written, so a window that mirrored the FIFO port would complete a word
        // and show up in the checks below.
        b.write16(a + 2, 0x5678);
    }
    EXPECT_EQ(b.cxu_address, 0x1234);
    EXPECT_EQ(b.cxu_data_latch, 0u);
    EXPECT_EQ(b.cxu_fifo_latch, 0u);
    EXPECT_TRUE(b.cxu.in.empty());
}

TEST_F(BoardCxuSim, TheV60WritesACallAndReadsItsResult) {
    using namespace v60asm;
    program p(0x1000);
    p.f2(op::mov_w, imm32(0u << 23), direct(0xD80000))
        .f2(op::mov_w, imm32(fbits(0.25f)), direct(0xD80000))
        .f2(op::mov_w, imm32(fbits(4.0f)), direct(0xD80000))
        .f2(op::mov_w, direct(0xD80000), direct(0x400200));
    // The code must lie at 0x1000, the address it was assembled for and where the PC starts.
    std::copy(p.bytes.begin(), p.bytes.end(), b.maincpu.begin() + 0x1000);
    b.cpu.m_reg[v60_pc] = 0x1000;
    b.cpu.run(4 * 8);
    EXPECT_EQ(b.read32(0x400200), fbits(4.25f));
    // Each immediate move is 12 bytes long, so the third, which writes 4.0, starts at 0x1018.
    EXPECT_EQ(b.cxu.push_pc, 0x1000u + 2 * 12) << "the PC of the instruction that completed the word";
}

TEST_F(BoardCxuSim, GlueResetClearsTheRegisterLatchAndRam) {
    // Non-zero values everywhere, so a field that the reset clears can be told from one it leaves
    // alone.
    b.cxu_address = 0x8123;
    b.cxu_data_latch = 0x1111;
    b.cxu_last_read = 0x2222;
    b.cxu_fifo_latch = 0x3333;
    b.cxu.ram[7] = 0x4444;
    b.cxu.port_regs[2] = 5;
    b.cxu_glue_reset();
    EXPECT_EQ(b.cxu_address, 0);
    EXPECT_EQ(b.cxu_data_latch, 0u);
    EXPECT_EQ(b.cxu.ram[7], 0u);
    EXPECT_EQ(b.cxu.port_regs[2], 0u);
    EXPECT_EQ(b.cxu_last_read, 0x2222u) << "power-on clears the FIFO latches, not this";
    EXPECT_EQ(b.cxu_fifo_latch, 0x3333u);
}

} // namespace
} // namespace board_test
