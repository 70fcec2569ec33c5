/*
 * Checks a 93C46 serial EEPROM model bit by bit: commands go in on the data line at rising clock
 * edges, and the tests look at the chip's phase, the stored words, the busy deadline and the
 * data-out line. The fixture owns the word array and the time counter that the chip works on, so a
 * test moves time by changing the counter and sees stored data directly in the array. Changes need
 * an EWEN command first, and a deselect between commands returns the chip to standby.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/board/eeprom_93c46.h"

namespace {

using phase = eeprom_93c46::phase;

// Nine-bit commands: the start bit, two opcode bits, six address bits.
constexpr u32 ewds = 0x100, wral = 0x110, eral = 0x120, ewen = 0x130;
constexpr u32 write_cmd(u32 a) { return 0x140 | a; }
// The address must stay within 0 to 63, as it is ORed in unmasked: read_cmd(64) would give 0x1C0,
// which is the erase command for address 0.
constexpr u32 read_cmd(u32 a) { return 0x180 | a; }
constexpr u32 erase_cmd(u32 a) { return 0x1C0 | a; }

// Drives the lines as the Z80 would, the clock moving on between line changes.
struct EepromLines : ::testing::Test {
    std::array<u16, 64> words;
    u64 now = 1000;
    // Declared after the array and the counter because members are initialised in declaration
    // order and the chip is built from both.
    eeprom_93c46 chip{words, now};

    EepromLines() { words.fill(0xFFFF); }

    void tick() { now += 10; }
    void select() {
        tick();
        chip.set_select(true);
    }
    void deselect() {
        tick();
        chip.set_select(false);
    }
    // The data line is set before the clock rises, since the rising edge is what samples it. One
    // bit moves the time on by 20.
    void clock_bit(bool bit) {
        tick();
        chip.di = bit;
        chip.set_clock(true);
        tick();
        chip.set_clock(false);
    }
    void send(u32 bits, int n) {
        // The highest bit goes first, so the start bit leads: read_cmd(5), 0x185, is sent as 1
        // 1000 0101.
        for (int i = n - 1; i >= 0; --i) clock_bit((bits >> i) & 1);
    }
    void command(u32 nine_bits) {
        select();
        send(nine_bits, 9);
    }
    void enable_writes() {
        command(ewen);
        deselect();
    }
    /// The data-out line after each of n rising edges.
    std::vector<int> read_bits(int n) {
        std::vector<int> bits;
        for (int i = 0; i < n; ++i) {
            tick();
            chip.set_clock(true);
            bits.push_back(chip.data_out());
            tick();
            chip.set_clock(false);
        }
        return bits;
    }
    /// The ready bit as a program polls it: deselect, select, look.
    bool ready_at(u64 t) {
        chip.set_select(false);
        now = t;
        chip.set_select(true);
        return chip.data_out();
    }
};

TEST_F(EepromLines, ReadShowsDummyBitThenWordThenOnes) {
    words[5] = 0x1234;
    command(read_cmd(5));
    EXPECT_EQ(chip.state, phase::read_out);
    EXPECT_FALSE(chip.data_out()) << "the dummy bit";
    // 0x1234 is 0001 0010 0011 0100, highest bit first; the last four of the 20 edges run past the
    // word and read ones.
    EXPECT_EQ(read_bits(20), (std::vector<int>{0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(chip.address, 5) << "the address does not advance";
    deselect();
    EXPECT_EQ(chip.state, phase::standby);
    EXPECT_TRUE(chip.data_out());
}

TEST_F(EepromLines, ChangesAreRefusedWhileWritesAreDisabled) {
    struct {
        const char* what;
        u32 command;
        bool data_phase;
    } cases[] = {
        {"WRITE", write_cmd(9), true},
        {"WRAL", wral, true},
        {"ERASE", erase_cmd(9), false},
        {"ERAL", eral, false},
    };
    words[9] = 0x0F0F;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            command(c.command);
            // Zero data would show up in the 0x0F0F word under either command, even though WRAL
            // only ands.
            if (c.data_phase) send(0x0000, 16);
            EXPECT_EQ(chip.state, phase::standby);
            EXPECT_EQ(words[9], 0x0F0F);
            EXPECT_EQ(chip.busy_until, 0u);
            deselect();
        }
        // Writes are disabled from construction, and again after EWDS.
        enable_writes();
        // Writes were enabled just before, so the flag checked below can only have been set by
        // this command.
        command(ewds);
        deselect();
        EXPECT_TRUE(chip.write_disabled);
    }
}

TEST_F(EepromLines, WritesStoreAndStayBusyForTheirTime) {
    struct {
        const char* what;
        u32 command;
        bool data_phase;
        u16 data;
        // WRITE replaces the word, while WRAL gives 0x0F0F & 0x00FF = 0x000F here and 0x1111 &
        // 0x00FF = 0x0011 in word 10.
        u16 word9_before, word9_after, word10_after;
        u64 busy;
    } cases[] = {
        {"WRITE", write_cmd(9), true, 0xBEEF, 0x0F0F, 0xBEEF, 0x1111, 7'000},
        {"WRAL ands every word", wral, true, 0x00FF, 0x0F0F, 0x000F, 0x0011, 32'000},
        {"ERASE", erase_cmd(9), false, 0, 0x0F0F, 0xFFFF, 0x1111, 4'000},
        {"ERAL", eral, false, 0, 0x0F0F, 0xFFFF, 0xFFFF, 32'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        words.fill(0x1111);
        words[9] = c.word9_before;
        enable_writes();
        select();
        const u32 bits = c.data_phase ? c.command << 16 | c.data : c.command;
        const int n = c.data_phase ? 25 : 9;
        // The last bit is held back and clocked by hand, because clock_bit moves the time on after
        // the rising edge and the deadline counts from that edge.
        send(bits >> 1, n - 1);
        tick();
        chip.di = bits & 1;
        chip.set_clock(true); // the last bit's edge starts the erase or write
        const u64 done = now + c.busy;
        chip.set_clock(false);
        EXPECT_EQ(chip.state, phase::busy);
        EXPECT_EQ(words[9], c.word9_after);
        EXPECT_EQ(words[10], c.word10_after);
        EXPECT_EQ(chip.busy_until, done);
        EXPECT_TRUE(chip.data_out()) << "busy shows 1 until the chip is selected anew";

        // Selecting at done - 2 leaves the edge at done - 1 later than the select, so it is the
        // busy time that refuses the start bit and not the rule about the cycle of select.
        EXPECT_FALSE(ready_at(done - 2));
        // A start bit is not taken while busy.
        now = done - 1;
        chip.di = true;
        chip.set_clock(true);
        chip.set_clock(false);
        EXPECT_EQ(chip.state, phase::wait_start);
        EXPECT_TRUE(ready_at(done));
        deselect();
    }
}

TEST_F(EepromLines, ClockEdgesWhileBusyAreIgnored) {
    enable_writes();
    command(write_cmd(1));
    send(0x1234, 16);
    ASSERT_EQ(chip.state, phase::busy);
    // These 25 bits take 500 time units, well inside the 7,000 of a WRITE, so every edge falls in
    // the busy time.
    send(read_cmd(2) << 16, 25); // a whole command, clocked in while still selected
    EXPECT_EQ(chip.state, phase::busy);
    EXPECT_EQ(words[1], 0x1234);
    EXPECT_EQ(words[2], 0xFFFF);
}

TEST_F(EepromLines, StartBitInTheCycleOfSelectIsIgnored) {
    chip.set_select(true);
    chip.di = true;
    chip.set_clock(true); // same cycle
    chip.set_clock(false);
    EXPECT_EQ(chip.state, phase::wait_start);
    // One unit after the select is enough for the start bit to count; the data line is still high.
    now += 1;
    chip.set_clock(true);
    EXPECT_EQ(chip.state, phase::command);
}

TEST_F(EepromLines, ZeroBitsBeforeTheStartBitAreSkipped) {
    words[7] = 0xA5A5;
    select();
    send(0, 3);
    send(read_cmd(7), 9);
    EXPECT_EQ(chip.state, phase::read_out);
    EXPECT_EQ(chip.address, 7);
}

TEST_F(EepromLines, DeselectAbortsACommandAndResetKeepsTheWords) {
    enable_writes();
    command(write_cmd(4));
    // Only half of the 16 data bits arrive, so the deselect comes before anything is stored.
    send(0xFF, 8);
    deselect();
    EXPECT_EQ(chip.state, phase::standby);
    EXPECT_EQ(words[4], 0xFFFF);

    command(write_cmd(4));
    send(0x4321, 16);
    // The word was stored at the last data bit, so a reset during the busy time clears the
    // deadline without undoing the write.
    chip.reset();
    EXPECT_EQ(chip.state, phase::standby);
    EXPECT_TRUE(chip.write_disabled);
    EXPECT_FALSE(chip.cs || chip.clk || chip.di);
    EXPECT_EQ(chip.busy_until, 0u);
    EXPECT_EQ(words[4], 0x4321);
    EXPECT_EQ(chip.address, 4) << "reset keeps the address";
}

TEST_F(EepromLines, LinesActOnlyOnChange) {
    select();
    const u64 selected = chip.select_time;
    tick();
    chip.set_select(true); // already high: not a new rise
    EXPECT_EQ(chip.select_time, selected);
    chip.di = true;
    tick();
    chip.set_clock(true);
    ASSERT_EQ(chip.state, phase::command);
    chip.set_clock(true); // still high: no edge
    // The start bit itself is not counted; the count reaches 1 at the next real rising edge.
    EXPECT_EQ(chip.bit_count, 0);
    chip.set_clock(false);
    chip.set_clock(true);
    EXPECT_EQ(chip.bit_count, 1);
}

} // namespace
