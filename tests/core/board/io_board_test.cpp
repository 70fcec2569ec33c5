/*
 * Checks the I/O board model on its own, without a main board, over a shared memory array that the
 * fixture owns. A test first calls make, which builds and resets a board from a program image;
 * before that, io points to nothing. Tests of the Z80 side supply a few instruction bytes and call
 * run. Tests of the I/O chip leave the Z80 idle, use chip_write and chip_read, and set now by hand
 * where a time matters. Results are read from the board's own fields, the EEPROM model in serial
 * and the shared array.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/board/io_board.h"

namespace {

using phase = eeprom_93c46::phase;

// A board on its own shared memory, reset as the main board does before the
// first frame.
struct IoBoard : ::testing::Test {
    // Declared before io so that it outlives the board, which is given a pointer into it. make
    // does not clear these bytes itself.
    std::array<u8, io_board::shared_size> shared{};
    std::unique_ptr<io_board> io;

    void make(std::vector<u8> image) {
        io = std::make_unique<io_board>(image, shared.data());
        io->reset();
    }
    /// A program image that repeats the given instruction bytes.
    static std::vector<u8> repeating(std::vector<u8> instruction, std::size_t size = 0x4000) {
        // Only whole instructions are added, so the image can end a little short of size. The
        // instruction needs at least one byte, or the image would not grow and the loop would not
        // end.
        std::vector<u8> image;
        while (image.size() + instruction.size() <= size) image.insert(image.end(), instruction.begin(), instruction.end());
        return image;
    }
};

TEST_F(IoBoard, ConstructionValues) {
    make({});
    EXPECT_EQ(io->input, (std::array<u8, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(io->output, 0);
    for (u16 w : io->eeprom) ASSERT_EQ(w, 0xFFFF);
    for (u8 b : io->ram) ASSERT_EQ(b, 0);
    EXPECT_TRUE(io->serial.write_disabled);
    EXPECT_EQ(io->serial.state, phase::standby);
}

TEST_F(IoBoard, ProgramImageIsPaddedOrCut) {
    std::vector<u8> small(0x2000);
    // The pattern puts 0xFA at 0x1FFF (255 * 7 + 1 = 1786, low byte 0xFA), so the last image byte
    // cannot be mistaken for the 0xFF padding after it.
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<u8>(i * 7 + 1);
    make(small);
    EXPECT_EQ(io->read_memory(0x0000), small[0]);
    EXPECT_EQ(io->read_memory(0x1FFF), small[0x1FFF]);
    EXPECT_EQ(io->read_memory(0x2000), 0xFF);
    EXPECT_EQ(io->read_memory(0x3FFF), 0xFF);
    EXPECT_EQ(io->program[0xFFFF], 0xFF);

    std::vector<u8> big(70'000);
    // The pattern gives 0xF8 at 0x3FFF and 0xFFFF but 5 at 0x4000 and 0xC000, so the zeros read
    // there cannot come from the image.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i * 13 + 5);
    make(big);
    EXPECT_EQ(io->program[0xFFFF], big[0xFFFF]);
    EXPECT_EQ(io->read_memory(0x3FFF), big[0x3FFF]);
    EXPECT_EQ(io->read_memory(0x4000), 0) << "RAM, not the image, from 0x4000";
    EXPECT_EQ(io->read_memory(0xC000), 0);
}

TEST_F(IoBoard, MemoryMap) {
    make(std::vector<u8>(0x4000, 0x11));
    io->ram[0] = 0x22;
    io->ram[0x1FFF] = 0x33;
    struct {
        u16 address;
        u8 read;
    } reads[] = {
        {0x0000, 0x11}, {0x3FFF, 0x11}, {0x4000, 0x22}, {0x5FFF, 0x33}, {0x6000, 0x00},
        {0x7FFF, 0x00}, {0x800D, 0x08}, {0x800F, 0xFF}, {0x8010, 0x00}, {0xFFFF, 0x00},
    };
    for (const auto& r : reads) EXPECT_EQ(io->read_memory(r.address), r.read) << std::hex << r.address;

    // Every address is sent 0x99, but only the two in RAM keep it: program bytes stay 0x11 and the
    // unmapped addresses go on reading 0.
    struct {
        u16 address;
        u8 read_back;
    } writes[] = {
        {0x0000, 0x11}, {0x3FFF, 0x11}, {0x4001, 0x99}, {0x5FFF, 0x99}, {0x6000, 0x00}, {0x8010, 0x00}, {0xF000, 0x00},
    };
    for (const auto& w : writes) {
        io->write_memory(w.address, 0x99);
        EXPECT_EQ(io->read_memory(w.address), w.read_back) << std::hex << w.address;
    }
    io->write_memory(0x8005, 0x5C);
    EXPECT_EQ(io->output, 0x5C) << "0x8000-0x800F is the I/O chip";
    for (u16 port : {0x00, 0x7F, 0xFF}) {
        EXPECT_EQ(io->read_port(port), 0xFF);
        io->write_port(port, 0);
    }
}

TEST_F(IoBoard, RunPaysBackTheOverrun) {
    make(repeating({0x3E, 0x00})); // ld a, 0: 7 cycles
    io->run(41.0);                 // 164 cycles owed: 24 instructions
    EXPECT_EQ(io->cycles, 168u);
    // The carry is cycles owed less cycles run: 41 * 4 - 24 * 7 = -4. The next run starts from it,
    // so finishing whole instructions does not let the Z80 drift ahead. These values are exact in
    // a double, so EXPECT_EQ can compare them.
    EXPECT_EQ(io->carry, -4.0);
    EXPECT_EQ(io->now, 168u);

    io->run(0.0);
    EXPECT_EQ(io->cycles, 168u) << "a negative carry runs nothing";
    EXPECT_EQ(io->carry, -4.0);

    io->run(41.0); // 160 owed: 23 instructions
    EXPECT_EQ(io->cycles, 329u);
    EXPECT_EQ(io->carry, -1.0);

    // A line of the main board: 656 V60 cycles at 16 MHz, 163 owed.
    io->run(656 * 1'000'000.0 / 16'000'000.0);
    EXPECT_EQ(io->cycles, 329u + 168);
    EXPECT_EQ(io->carry, -5.0);
}

TEST_F(IoBoard, AnInstructionIsSteppedWithItsPrefix) {
    make(repeating({0xCB, 0x13})); // rl e: 8 cycles as prefix and opcode
    io->run(41.0);
    // 21 instructions of 8 cycles make 168. Stepping prefix and opcode apart, 4 cycles each, would
    // stop at exactly 164 with a carry of 0, in the middle of an instruction.
    EXPECT_EQ(io->cycles, 168u);
    EXPECT_EQ(io->carry, -4.0);
}

TEST_F(IoBoard, AccessesAreTimedWithinTheirInstruction) {
    // ld a, 40h; ld (8000h), a; jr $: the store raises the EEPROM's select line.
    make({0x3E, 0x40, 0x32, 0x00, 0x80, 0x18, 0xFE});
    // 10 microseconds are 40 cycles. The load takes cycles 0 to 7 and the store 7 to 20; the jump
    // to itself uses up the rest.
    io->run(10.0);
    EXPECT_TRUE(io->serial.cs);
    EXPECT_GT(io->serial.select_time, 7u) << "later than the start of the store";
    EXPECT_LT(io->serial.select_time, 20u) << "earlier than its end";
}

TEST_F(IoBoard, PortReadsFollowDirectionAndInputDisable) {
    make({});
    io->input = {0xFE, 0xFD, 0xFB};
    io->chip_write(1, 0x42); // the latch, written whatever the direction
    EXPECT_EQ(io->chip_read(1), 0x42);
    // A set direction bit makes the port of that number an input, so 0x0E selects ports 1 to 3.
    // The three input bytes differ, so swapped ports would show.
    io->chip_write(8, 0x0E);
    EXPECT_EQ(io->chip_read(1), 0xFE);
    EXPECT_EQ(io->chip_read(2), 0xFD);
    EXPECT_EQ(io->chip_read(3), 0xFB);
    io->chip_write(0, 0x01); // input disable
    EXPECT_TRUE(io->input_disable);
    for (u8 r = 1; r <= 3; ++r) EXPECT_EQ(io->chip_read(r), 0xFF);
    io->chip_write(0, 0x00);
    EXPECT_EQ(io->chip_read(1), 0xFE);

    io->chip_write(8, 0x31); // ports 0, 4 and 5 read as inputs
    EXPECT_EQ(io->chip_read(0), 0xFF);
    EXPECT_EQ(io->chip_read(4), 0xFF);
    EXPECT_EQ(io->chip_read(5), 0xFF);
}

TEST_F(IoBoard, OtherChipRegisters) {
    make({});
    io->chip_write(10, 0x3C);
    io->chip_write(9, 0x55); // an unknown command: only remembered
    io->chip_write(8, 0x7F);
    struct {
        u8 reg;
        u8 read;
    } cases[] = {{7, 0xFF}, {8, 0x7F}, {9, 0xFF}, {10, 0x3C}, {11, 0x55}, {13, 0x08}, {14, 0xFF}, {15, 0xFF}};
    for (const auto& c : cases) EXPECT_EQ(io->chip_read(c.reg), c.read) << int(c.reg);
    for (u8 b : shared) ASSERT_EQ(b, 0);
}

TEST_F(IoBoard, SharedMemoryCommands) {
    make({});
    // The data goes first, because the write to register 9 carries out the command at once with
    // what register 10 holds.
    const auto put = [&](u8 data, u8 command) {
        io->chip_write(10, data);
        io->chip_write(9, command);
    };
    put(0x5A, 0x72);
    EXPECT_EQ(shared[2], 0x5A) << "the V60 reads this byte at 0xC00004";
    put(0x34, 0);
    put(0x0F, 1);
    EXPECT_EQ(io->address, 0x0F34);
    put(0x99, 7);
    EXPECT_EQ(shared[0x734], 0x99) << "the address is taken modulo 2,048";
    shared[0x734] = 0x77;
    // The byte was changed without the chip, so 0x77 shows that register 12 fetches from shared
    // memory and does not return the 0x99 last written.
    EXPECT_EQ(io->chip_read(12), 0x77);
    put(0x12, 0);
    EXPECT_EQ(io->address, 0x0F12) << "command 0 keeps the high byte";
    put(0xAB, 0x77);
    EXPECT_EQ(shared[7], 0xAB);
    // 0x72 and 0x77 store into the shared byte named by their low digit. 0x78 is past that range
    // and must neither wrap to byte 0 nor reach byte 8.
    put(0xCD, 0x78);
    EXPECT_EQ(shared[0], 0);
    EXPECT_EQ(shared[8], 0);
}

TEST_F(IoBoard, TurningPortsIntoOutputsDrivesTheirLatches) {
    make({});
    io->chip_write(8, 0x61);
    io->chip_write(0, 0x40); // raises CS although port 0 is an input
    ASSERT_EQ(io->serial.state, phase::wait_start);
    io->chip_write(5, 0x24);
    io->chip_write(6, 0x80);
    io->serial.set_select(false);
    io->output = 0;
    io->now = 500;
    // The direction goes from 0x61 (ports 0, 5 and 6 as inputs) to 0, so the stored latches are
    // driven: port 0's 0x40 makes a new select edge at time 500.
    io->chip_write(8, 0x00);
    EXPECT_EQ(io->serial.state, phase::wait_start) << "port 0's latch raised CS again";
    EXPECT_EQ(io->serial.select_time, 500u);
    EXPECT_EQ(io->output, 0x24);

    // Ports that stay outputs, or turn into inputs, drive nothing.
    io->output = 0;
    io->chip_write(8, 0x20);
    io->chip_write(8, 0x21);
    EXPECT_EQ(io->output, 0);
}

TEST_F(IoBoard, PortZeroSetsDataInBeforeItClocks) {
    make({});
    io->chip_write(0, 0x40); // select
    io->now = 10;
    // 0xE0 is clock (0x80), select (0x40) and data in (0x20). A rising clock that still saw the
    // data line at 0 would find no start bit.
    io->chip_write(0, 0xE0); // data in and clock in one write
    EXPECT_EQ(io->serial.state, phase::command) << "the start bit was taken";

    // The data-out line on port 6 bit 7: the dummy 0 of a READ.
    io->eeprom[1] = 0x8000;
    // The opcode 10 (READ), then the six address bits 000001, highest first. Each bit is set up
    // with the clock low and taken on the rising edge.
    for (u32 bit : {1, 0, 0, 0, 0, 0, 0, 1}) {
        io->chip_write(0, static_cast<u8>(0x40 | (bit << 5)));
        io->chip_write(0, static_cast<u8>(0xC0 | (bit << 5)));
    }
    io->chip_write(8, 0x40);
    EXPECT_EQ(io->chip_read(6), 0x7F);
    io->chip_write(0, 0x40);
    io->chip_write(0, 0xC0);
    EXPECT_EQ(io->chip_read(6), 0xFF) << "bit 15 of word 1";
}

TEST_F(IoBoard, ResetKeepsMemoriesAndClearsTheChip) {
    // ld a, 1; ld (4000h), a; jr $
    make({0x3E, 0x01, 0x32, 0x00, 0x40, 0x18, 0xFE});
    io->run(20.0);
    ASSERT_EQ(io->ram[0], 1);
    // With 0x77 here, a 1 can come back only if the program runs from its start again; otherwise
    // the Z80 would stay in its final jump.
    io->ram[0] = 0x77;
    io->eeprom[3] = 0x1234;
    io->input = {1, 2, 3};
    io->chip_write(5, 0x66);
    io->chip_write(0, 0xC1);
    io->chip_write(10, 9);
    io->chip_write(9, 1);
    io->chip_write(8, 0x0E);
    io->serial.write_disabled = false;
    io->serial.address = 12;

    io->reset();
    EXPECT_EQ(io->cycles, 0u);
    EXPECT_EQ(io->now, 0u);
    EXPECT_EQ(io->carry, 0.0);
    EXPECT_EQ(io->latch, (std::array<u8, 7>{}));
    EXPECT_EQ(io->direction, 0);
    EXPECT_EQ(io->data, 0);
    EXPECT_EQ(io->command, 0);
    EXPECT_EQ(io->address, 0);
    EXPECT_FALSE(io->input_disable);
    EXPECT_EQ(io->serial.state, phase::standby);
    EXPECT_FALSE(io->serial.cs || io->serial.clk);
    EXPECT_TRUE(io->serial.write_disabled);
    EXPECT_EQ(io->serial.address, 12);
    EXPECT_EQ(io->eeprom[3], 0x1234);
    EXPECT_EQ(io->input, (std::array<u8, 3>{1, 2, 3}));
    // The output keeps port 5's 0x66 although the latches are now 0: a reset clears them without
    // driving them out.
    EXPECT_EQ(io->output, 0x66);
    EXPECT_EQ(io->ram[0], 0x77);

    io->run(20.0);
    EXPECT_EQ(io->ram[0], 1) << "the Z80 starts again at 0x0000";
}

} // namespace
