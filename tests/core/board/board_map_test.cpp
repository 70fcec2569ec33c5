// The V60 memory map: which memory or register answers each address, and the
// side effects of writes (stamps, change marks, scroll hook, colours, trace).
#include <algorithm>
#include <string>
#include <utility>

#include "board_fixture.h"

namespace board_test {
namespace {

// Sends reads and writes through the address decoder and compares them with the arrays and
// registers behind it, which the tests also fill and inspect directly. The bus is 16 bits wide
// with the low byte at the even address, so a byte write to an odd address reaches only the high
// half of a word, and a 32-bit write becomes two word writes, low half first. Unmapped or
// write-only addresses read 0xFFFF. Writes may also leave stamps, change marks or converted
// colours, and the tests reset these by hand between steps. rom16 builds an expected word from the
// byte image in the same order.
u16 rom16(const kestrel& b, u32 offset) { return static_cast<u16>(b.maincpu[offset] | (b.maincpu[offset + 1] << 8)); }

TEST_F(BoardTest, ReadsReachTheRightMemory) {
    // Different values sit mostly at the first or last word of each memory, so a wrong base, size
    // or index shows up as a wrong word, not as an accidental match.
    b.maincpu[0x200010] = 0x34;
    b.maincpu[0x200011] = 0x12;
    b.maincpu[0xFFFFFE] = 0x78;
    b.maincpu[0xFFFFFF] = 0x56;
    // The banked part of the image starts at offset 0x1000000; the CPU sees bank 0 of it at
    // 0x100000, so this word appears at 0x100020.
    b.maincpu[0x1000020] = 0xBC;
    b.maincpu[0x1000021] = 0x9A;
    b.ram_a[0xFFFE] = 0x11;
    b.ram_a[0xFFFF] = 0x22;
    b.ram_b[0x3FFFE] = 0x33;
    b.ram_b[0x3FFFF] = 0x44;
    // The lists are arrays of words, unlike the byte arrays of RAM A and B: index 0x7FFF is
    // address 0x60FFFE.
    b.lists[0][0x7FFF] = 0x5555;
    b.lists[1][0] = 0x6666;
    b.list_control = {0x0001, 0x0102};
    b.tiles.tile_ram[0x7FFF] = 0x7777;
    b.tiles.char_ram[0x3FFFF] = 0x8888;
    b.palette_ram[0x1FFF] = 0x9999;
    b.colour_table[0x5FFF] = 0xAAAA;
    b.irq_mask = 0x5A;

    struct read_case {
        u32 address;
        u16 word;
        const char* what;
    };
    // Besides a hit in each range, the table probes the first address past it or the last one
    // below it, which catches a range decoded too wide.
    const read_case cases[] = {
        {0x000010, rom16(b, 0x10), "ROM"},
        {0x000011, rom16(b, 0x10), "an odd address reads the aligned word"},
        {0x200010, 0x1234, "ROM, third megabyte"},
        {0x100020, 0x9ABC, "bank window, bank 0"},
        {0xFFFFFE, 0x5678, "ROM top"},
        {0xF80000, rom16(b, 0xF80000), "ROM top, first word"},
        {0x01000010, rom16(b, 0x10), "bits above 23 are ignored"},
        {0x40FFFE, 0x2211, "RAM A"},
        {0x400000, 0xFFFF, "RAM A as built"},
        {0x53FFFE, 0x4433, "RAM B"},
        {0x60FFFE, 0x5555, "list 0"},
        {0x610000, 0x6666, "list 1"},
        {0x680000, 0x0031, "list control 0 reads bits 4 and 5 set"},
        {0x680002, 0x0102, "list control 1"},
        {0x70FFFE, 0x7777, "tile RAM"},
        {0x7FFFFE, 0x8888, "char RAM"},
        {0x903FFE, 0x9999, "palette"},
        {0x91BFFE, 0xAAAA, "colour table"},
        {0xE00002, 0x005A, "interrupt mask"},
        {0x300000, 0xFFFF, "unmapped"},
        {0x410000, 0xFFFF, "past RAM A"},
        {0x4FFFFE, 0xFFFF, "below RAM B"},
        {0x540000, 0xFFFF, "past RAM B"},
        {0x620000, 0xFFFF, "past the lists"},
        {0x680004, 0xFFFF, "past list control"},
        {0x710000, 0xFFFF, "past tile RAM"},
        {0x904000, 0xFFFF, "past the palette"},
        {0x91C000, 0xFFFF, "past the colour table"},
        {0xA00000, 0xFFFF, "unmapped"},
        {0xC01000, 0xFFFF, "past the I/O area"},
        {0xC40004, 0xFFFF, "past the sound registers"},
        {0xDE0000, 0xFFFF, "past the coprocessor"},
        {0xE00000, 0xFFFF, "interrupt control is write-only"},
        {0xE00004, 0xFFFF, "bank register is write-only"},
        {0xE00006, 0xFFFF, "latch is write-only"},
        {0xE00008, 0xFFFF, "timer period is write-only"},
        {0xE0000A, 0xFFFF, "timer period is write-only"},
        {0xE00010, 0xFFFF, "past the registers"},
        {0xF00000, 0xFFFF, "below the ROM top"},
        {0xF7FFFE, 0xFFFF, "below the ROM top"},
    };
    for (const read_case& c : cases) EXPECT_EQ(b.map_read(c.address), c.word) << std::hex << c.address << " " << c.what;
}

TEST_F(BoardTest, WritesToRomAndUnmappedSpaceVanish) {
    // The copy spans the whole image, banks included, so a stray store through the window at
    // 0x100010 would be found as well.
    const std::vector<u8> rom = b.maincpu;
    for (u32 a : {0x000010u, 0x100010u, 0x200010u, 0xF80010u, 0x300000u, 0x410000u, 0xF00000u, 0xE00010u}) {
        b.write16(a, 0x1234);
        // The odd address tries the high lane, so both write widths are covered at each place.
        b.write8(a + 1, 0x56);
    }
    EXPECT_EQ(b.maincpu, rom);
    EXPECT_EQ(b.map_read(0x300000), 0xFFFF);
    EXPECT_EQ(b.map_read(0x410000), 0xFFFF);
}

TEST_F(BoardTest, RomBankRegister) {
    // Each bank carries its own number in both bytes: bank 2 reads as 0x02A2, so a read tells
    // which bank answered.
    for (u32 bank = 0; bank < 8; ++bank) {
        b.maincpu[0x1000000 + bank * 0x100000 + 0x40] = static_cast<u8>(0xA0 + bank);
        b.maincpu[0x1000000 + bank * 0x100000 + 0x41] = static_cast<u8>(bank);
    }
    EXPECT_EQ(b.read16(0x100040), 0x00A0) << "bank 0 after construction";

    struct bank_case {
        u32 address;
        u16 value;
        bool byte;
        u32 rom_bank;
    };
    // The rows build on each other, since a rejected write must leave the bank of the row before.
    // Low nibble 1 selects, while 0 and 2 change nothing. Bits 4 to 6 give the bank: 0x21 selects
    // bank 2 at 0x1200000, 0xF1 bank 7, and 0x81 bank 0 because bit 7 does not count.
    const bank_case cases[] = {
        {0xE00004, 0x0021, false, 0x1200000},
        {0xE00004, 0x0020, false, 0x1200000}, // low nibble 0: no change
        {0xE00004, 0x0071, false, 0x1700000},
        {0xE00005, 0x0031, true, 0x1700000},  // the high lane: no change
        {0xE00004, 0x0031, true, 0x1300000},  // the low lane alone
        {0xE00004, 0x00F1, false, 0x1700000}, // three bank bits
        {0xE00004, 0x0081, false, 0x1000000},
        {0xE00004, 0x0052, false, 0x1000000},
    };
    for (const bank_case& c : cases) {
        if (c.byte) b.write8(c.address, trunc8(c.value));
        else b.write16(c.address, c.value);
        EXPECT_EQ(b.rom_bank, c.rom_bank) << std::hex << c.address << " " << c.value;
        // Turns the offset back into a bank number: 0x1300000 gives 3, and the window must then
        // read 0x03A3. This shows that reads follow the register, not just that the field was set.
        const u32 bank = (b.rom_bank - 0x1000000) >> 20;
        EXPECT_EQ(b.read16(0x100040), (bank << 8) | (0xA0 + bank));
    }
}

TEST_F(BoardTest, ListsStampTheFrameOfTheirLastWrite) {
    b.frame_counter = 41;
    // Address 0x600011 is the high half of word 8. A single byte is enough to stamp the list; the
    // other list keeps -1, the mark of one not yet written.
    b.write8(0x600011, 0x12);
    EXPECT_EQ(b.lists[0][8], 0x1200);
    EXPECT_EQ(b.list_written, (std::array<s64, 2>{41, -1}));
    b.frame_counter = 42;
    // The 32-bit write fills the last two words of list 1, low half first, and stamps that list
    // only.
    b.write32(0x61FFFC, 0xAABBCCDD);
    EXPECT_EQ(b.lists[1][0x7FFE], 0xCCDD);
    EXPECT_EQ(b.lists[1][0x7FFF], 0xAABB);
    EXPECT_EQ(b.list_written, (std::array<s64, 2>{41, 42}));
}

TEST_F(BoardTest, ListControlKeepsBitsAsWritten) {
    b.write16(0x680000, 0x0000);
    EXPECT_EQ(b.list_control[0], 0x0000);
    // Bits 4 and 5, together 0x0030, are added on reading and never stored: the word is 0x0000 in
    // memory, and 0xFF4C below reads as 0xFF7C.
    EXPECT_EQ(b.read16(0x680000), 0x0030);
    b.write16(0x680000, 0xFF4C);
    EXPECT_EQ(b.read16(0x680000), 0xFF7C);
    b.write8(0x680001, 0x00);
    // The byte write merges with the stored 0xFF4C. Merging with the value read back would have
    // given 0x007C.
    EXPECT_EQ(b.list_control[0], 0x004C);
    b.write16(0x680002, 0x1234);
    EXPECT_EQ(b.list_control[1], 0x1234);
    EXPECT_EQ(b.read16(0x680002), 0x1234);
}

TEST_F(BoardTest, TileRamMarksChangedMapWordsAndCallsTheScrollHook) {
    tile_layers& t = b.tiles;
    b.write16(0x700010, 0x0102);
    EXPECT_EQ(t.tile_ram[8], 0x0102);
    EXPECT_EQ(t.tile_dirty[8], 1);
    EXPECT_TRUE(t.tiles_changed);

    // The marks are cleared by hand, because a write only ever sets them here.
    t.tile_dirty[8] = 0;
    t.tiles_changed = false;
    b.write16(0x700010, 0x0102);
    // This byte equals the high half already stored. The comparison uses the merged word, so a
    // partial write that changes nothing is recognised too.
    b.write8(0x700011, 0x01);
    EXPECT_EQ(t.tile_dirty[8], 0) << "rewriting a word with its own value marks nothing";
    EXPECT_FALSE(t.tiles_changed);

    b.write16(0x707FFE, 0x0001);
    EXPECT_EQ(t.tile_dirty[0x3FFF], 1) << "the last marked word";
    t.tiles_changed = false;
    b.write16(0x708000, 0x0001);
    EXPECT_EQ(t.tile_ram[0x4000], 0x0001);
    EXPECT_FALSE(t.tiles_changed) << "the upper half carries no marks";

    struct scroll_case {
        u32 address;
        bool byte;
        u64 calls;
    };
    // Two words call the hook, at 0x70A004 and 0x70A00C, from either lane and even when the value
    // stays the same. Their neighbours and the same offset at 0x70B004 do not.
    const scroll_case cases[] = {
        {0x70A004, false, 1}, {0x70A004, false, 1}, // same value: still a call
        {0x70A005, true, 1},  {0x70A00C, false, 1}, {0x70A00D, true, 1},
        {0x70A006, false, 0}, {0x70A000, false, 0}, {0x70A014, false, 0}, {0x70B004, false, 0},
    };
    for (const scroll_case& c : cases) {
        // A call notes the frame of the write.
        b.scroll.write_frame = ~u64{0};
        if (c.byte) b.write8(c.address, 0);
        else b.write16(c.address, 0);
        // The all-ones value set above is no frame number in this test, so equality proves a call
        // made by this very write. Without that reset the stamp of an earlier row would pass for a
        // call.
        EXPECT_EQ(b.scroll.write_frame == b.frame_counter, c.calls == 1) << std::hex << c.address;
    }
}

TEST_F(BoardTest, CharRamMarksChangedPatterns) {
    tile_layers& t = b.tiles;
    // A pattern takes 32 bytes, or 16 words, so byte 6 of pattern 0x25 is word 0x25 * 16 + 3, and
    // its mark is at index 0x25.
    b.write16(0x780000 + 0x25 * 32 + 6, 0xABCD);
    EXPECT_EQ(t.char_ram[0x25 * 16 + 3], 0xABCD);
    EXPECT_EQ(t.char_dirty[0x25], 1);
    EXPECT_EQ(t.char_dirty[0x24], 0);
    EXPECT_TRUE(t.chars_changed);
    EXPECT_EQ(t.char_changes, 1u);

    t.char_dirty[0x25] = 0;
    t.chars_changed = false;
    b.write16(0x780000 + 0x25 * 32 + 6, 0xABCD);
    EXPECT_EQ(t.char_dirty[0x25], 0) << "an unchanged word marks nothing";
    EXPECT_FALSE(t.chars_changed);
    EXPECT_EQ(t.char_changes, 1u);

    // Both words belong to the last pattern, 0x3FFF, and share one mark, but the change counter
    // rises by two, from 1 to 3.
    b.write32(0x7FFFFC, 0x00010001);
    EXPECT_EQ(t.char_dirty[0x3FFF], 1);
    EXPECT_EQ(t.char_changes, 3u) << "one per changed word";
}

TEST_F(BoardTest, PaletteWritesConvertTheColour) {
    struct colour_case {
        u16 word;
        u32 rgb;
    };
    // Red, green and blue take five bits each from bit 0 up. A channel widens to eight bits by
    // repeating its top bits below: 16 becomes 128 + 4 = 0x84, 31 becomes 0xFF. With bit 15 clear
    // the widened value is then halved, rounding down, so 0xFF gives 0x7F.
    const colour_case cases[] = {
        {0x801F, 0xFF0000}, // bits 0-4 are red
        {0x83E0, 0x00FF00},
        {0xFC00, 0x0000FF},
        {0x001F, 0x7F0000}, // bit 15 clear halves every channel
        {0x8421, 0x080808}, // 1 widens to 8
        {0x0421, 0x040404},
        {0x8210, 0x848400}, // 16 widens to 0x84
        {0x7FFF, 0x7F7F7F},
        {0x0000, 0x000000},
    };
    for (const colour_case& c : cases) {
        b.write16(0x900000 + 2 * 100, c.word);
        EXPECT_EQ(b.palette_ram[100], c.word);
        EXPECT_EQ(b.palette_rgb[100], c.rgb) << std::hex << c.word;
    }
    b.write16(0x903FFE, 0x801F);
    // Clearing the high byte removes bit 15, so the full red stored just before turns into its
    // halved form.
    b.write8(0x903FFF, 0x00);
    EXPECT_EQ(b.palette_ram[8191], 0x001F);
    EXPECT_EQ(b.palette_rgb[8191], 0x7F0000u) << "a byte write converts the merged word";

    // Here the index and lane mask are passed directly. Only 0x00FF is stored: red 31 halves to
    // 0x7F, and green 7 widens to 0x39 and halves to 0x1C.
    b.palette_write(5, 0xFFFF, 0x00FF);
    EXPECT_EQ(b.palette_ram[5], 0x00FF);
    EXPECT_EQ(b.palette_rgb[5], 0x7F1C00u);
}

TEST_F(BoardTest, ColourTableMerges) {
    b.write16(0x910000, 0x1234);
    // The odd address replaces the high half only: 0x1234 becomes 0xAB34.
    b.write8(0x910001, 0xAB);
    EXPECT_EQ(b.colour_table[0], 0xAB34);
    b.write32(0x91BFFC, 0x87654321);
    EXPECT_EQ(b.colour_table[0x5FFE], 0x4321);
    EXPECT_EQ(b.colour_table[0x5FFF], 0x8765);
    // The whole converted palette must still be zero after three writes next door.
    EXPECT_EQ(b.palette_rgb, std::vector<u32>(8192, 0)) << "no colour conversion here";
}

TEST_F(BoardTest, WriteOnlyLatchAndTimerPeriodsTakeTheirValues) {
    b.write16(0xE00006, 0x1234);
    b.write8(0xE00007, 0xAB);
    EXPECT_EQ(b.latch_e00006, 0xAB34);
    b.write8(0xE00009, 0x12);
    EXPECT_EQ(b.timer_period[0], 0x1200) << "a high-lane byte: the byte in the high half";
    b.write8(0xE0000A, 0x34);
    EXPECT_EQ(b.timer_period[1], 0x0034);
}

struct watch_case {
    const char* range;
    std::vector<u32> traced; // of the writes below, the even addresses traced
};

TEST(BoardWatch, TracesWritesInTheRange) {
    // A range is two hexadecimal addresses with the end included, with or without 0x; a single
    // address watches just itself.
    const watch_case cases[] = {
        {"500000-50FFFF", {0x500100, 0x500102, 0x50FFFE}},
        {"400010", {0x400010}},
        {"zz", {0x000000}}, // not a number: address 0 only
        {"", {0x000000}},
        {"0x510000-0x5100FF", {0x510000}},
    };
    for (const watch_case& c : cases) {
        clean_env env;
        scoped_env watch("QK_WATCHW", c.range);
        auto b = make_board();
        b->frame_counter = 7;
        b->cpu.m_reg[v60_pc] = 0x1234;
        ::testing::internal::CaptureStderr();
        // Traced as two word writes, at 0x500100 with 0x5678 and at 0x500102 with 0x1234, each
        // checked against the range by itself.
        b->write32(0x500100, 0x12345678);
        // The trace shows a byte write as the bus sees it: the even address 0x50FFFE, the byte
        // moved up to 0x9A00, and lane mask 0xFF00.
        b->write8(0x50FFFF, 0x9A);
        b->write16(0x510000, 0xBCDE);
        b->write16(0x400010, 0x0001);
        // Address 0 is ROM, so nothing is stored, but the trace reports the write all the same.
        b->write16(0x000000, 0x0002);
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::string expected;
        // The lines stand in the order of the writes above, so picking out the traced ones yields
        // the expected log in the right order.
        const std::pair<u32, std::string> lines[] = {
            {0x500100, "frame 7: write 500100 = 5678/ffff pc 001234\n"},
            {0x500102, "frame 7: write 500102 = 1234/ffff pc 001234\n"},
            {0x50FFFE, "frame 7: write 50fffe = 9a00/ff00 pc 001234\n"},
            {0x510000, "frame 7: write 510000 = bcde/ffff pc 001234\n"},
            {0x400010, "frame 7: write 400010 = 0001/ffff pc 001234\n"},
            {0x000000, "frame 7: write 000000 = 0002/ffff pc 001234\n"},
        };
        for (const auto& [address, line] : lines)
            if (std::find(c.traced.begin(), c.traced.end(), address) != c.traced.end()) expected += line;
        EXPECT_EQ(log, expected) << c.range;
    }
}

TEST(BoardWatch, NothingWithoutTheVariable) {
    clean_env env;
    auto b = make_board();
    ::testing::internal::CaptureStderr();
    // Address 0 is written on purpose: an unreadable range watches it, whereas an absent variable
    // must not.
    b->write16(0x000000, 1);
    b->write16(0x400000, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace board_test
