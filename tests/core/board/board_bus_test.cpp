// The board as built, and the V60's twelve bus operations over the map.
#include <algorithm>
#include <cstdint>
#include <string>

#include "board_fixture.h"
#include "core/board/kestrel_cxu_lle.h"
#include "core/v60/v60_asm.h"

namespace board_test {
namespace {

TEST(BoardConstruction, MembersStartAtTheirConstructionValues) {
    clean_env env;
    kestrel::regions images = synthetic_regions();
    // Copied before the move below, since the constructor takes the images' storage and leaves
    // nothing to compare with.
    const std::vector<u8> main_copy = images.maincpu;
    kestrel b(std::move(images));

    // Reading the record after the move is deliberate: an image that was copied instead of moved
    // would still hold its bytes here.
    for (const auto* image : {&images.maincpu, &images.copro_tables, &images.polygons, &images.sndcpu,
                              &images.pcm1, &images.pcm2, &images.cxu_program, &images.ioboard})
        EXPECT_TRUE(image->empty()) << "the record is left empty";
    EXPECT_EQ(b.maincpu, main_copy);

    // The two RAMs start differently, RAM A as 0xFF and RAM B as 0. The lane tests below count on
    // the 0xFF in bytes they never wrote.
    EXPECT_TRUE(std::all_of(b.ram_a.begin(), b.ram_a.end(), [](u8 v) { return v == 0xFF; }));
    EXPECT_EQ(b.ram_a.size(), 0x10000u);
    EXPECT_TRUE(std::all_of(b.ram_b.begin(), b.ram_b.end(), [](u8 v) { return v == 0; }));
    EXPECT_EQ(b.ram_b.size(), 0x40000u);
    for (const auto& list : b.lists) EXPECT_EQ(list, std::vector<u16>(0x8000, 0));
    EXPECT_EQ(b.tiles.tile_ram.size(), 0x8000u);
    EXPECT_EQ(b.tiles.char_ram.size(), 0x40000u);
    EXPECT_EQ(b.palette_ram, std::vector<u16>(8192, 0));
    EXPECT_EQ(b.palette_rgb, std::vector<u32>(8192, 0));
    EXPECT_EQ(b.colour_table, std::vector<u16>(24576, 0));
    EXPECT_EQ(b.io_shared, std::vector<u8>(2048, 0));

    EXPECT_EQ(b.input_ports, (std::array<u8, 4>{0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(b.frame_counter, 0u);
    EXPECT_EQ(b.boot_frame, 0);
    EXPECT_EQ(b.list_written, (std::array<s64, 2>{-1, -1}));
    EXPECT_EQ(b.rom_bank, 0x1000000u);
    EXPECT_EQ(b.frame_bitmap.width, 496);
    EXPECT_EQ(b.frame_bitmap.height, 384);
    EXPECT_EQ(std::vector<u32>(b.frame_bitmap.pixels.begin(), b.frame_bitmap.pixels.end()), std::vector<u32>(496 * 384, 0));
    EXPECT_TRUE(b.draw_enabled);
    EXPECT_TRUE(b.audio_out.empty());
    EXPECT_EQ(b.irq_pending, 0);
    EXPECT_EQ(b.irq_mask, 0xFF);
    EXPECT_EQ(b.irq_level, 0);
    EXPECT_EQ(b.cpu.m_irq_line, 0);
    EXPECT_EQ(b.sound_out, -1);
    EXPECT_EQ(b.sound_next, -1);
    EXPECT_EQ(b.sound_reply, -1);
    EXPECT_EQ(b.sound_out_delay, 0);
    EXPECT_EQ(b.sound_reply_delay, 0);
    EXPECT_EQ(b.standin_command, 0);
    EXPECT_EQ(b.standin_busy, 0);
    EXPECT_EQ(b.cxu_address, 0);
    EXPECT_EQ(b.cxu_data_latch, 0u);
    EXPECT_EQ(b.cxu_last_read, 0u);
    EXPECT_EQ(b.cxu_fifo_latch, 0u);
    EXPECT_TRUE(b.cxu.in.empty());
    EXPECT_TRUE(b.cxu.out.empty());
    EXPECT_FALSE(b.sound) << "the host makes the sound board";
    EXPECT_FALSE(b.io) << "no I/O board image";
    EXPECT_FALSE(b.lle) << "no coprocessor program";
    EXPECT_FALSE(b.run_hook);
    EXPECT_FALSE(b.sound_command_hook);

    // The V60 starts at the top of the ROM, with this board on every path.
    EXPECT_EQ(b.cpu.m_reg[v60_pc], 0xFFFFF0u);
    // These compare addresses, not values: the CPU points into itself and back at this very board.
    // A board relocated after construction would leave them pointing at the old object.
    EXPECT_EQ(b.cpu.m_cycles_ptr, &b.cpu.m_cycles);
    EXPECT_EQ(b.cpu.m_program, &b);
    EXPECT_EQ(b.cpu.m_memory_space.bus, &b);
    EXPECT_FALSE(b.cpu.m_memory_space.io);
    EXPECT_EQ(b.cpu.m_io_space.bus, &b);
    EXPECT_TRUE(b.cpu.m_io_space.io);
    EXPECT_TRUE(b.cpu.m_irq_ack);
    EXPECT_FALSE(b.cpu.m_instruction_hook);
    EXPECT_FALSE(b.cpu.m_interrupt_hook);

    // The copy holds the last 0x80000 bytes of the 16 MiB, 0xF80000 to 0xFFFFFF, which include the
    // start address 0xFFFFF0. The size is asserted first because a longer copy would make
    // std::equal read past the end of maincpu.
    ASSERT_EQ(b.rom_top_copy.size(), 0x80000u);
    EXPECT_TRUE(std::equal(b.rom_top_copy.begin(), b.rom_top_copy.end(), b.maincpu.begin() + 0xF80000));
}

// The limit is exact: 0xFFFFFF bytes, one short of 16 MiB, give no copy, while 0x1000000 bytes
// give the full 0x80000.
TEST(BoardConstruction, RomTopCopyNeedsMoreThan16MiB) {
    clean_env env;
    for (std::size_t size : {std::size_t{0xFFFFFF}, std::size_t{0x100000}}) {
        auto b = make_board([&](kestrel::regions& r) { r.maincpu.resize(size); });
        EXPECT_TRUE(b->rom_top_copy.empty()) << size;
    }
    auto b = make_board([](kestrel::regions& r) { r.maincpu.resize(0x1000000); });
    EXPECT_EQ(b->rom_top_copy.size(), 0x80000u);
}

// The low-level model needs QK_CXU_SIM undefined and at least 8192 bytes of program, which is 2048
// words of four bytes. Longer images qualify too.
TEST(BoardConstruction, CoprocessorModelChoice) {
    struct choice {
        const char* cxu_sim; // QK_CXU_SIM, nullptr when undefined
        std::size_t program;
        bool lle;
    };
    const choice cases[] = {
        {nullptr, 8192, true},
        {nullptr, 0x10000, true},
        {nullptr, 8191, false}, // too short to be the program
        {nullptr, 0, false},
        {"", 8192, false},  // defined but empty still counts
        {"0", 8192, false},
    };
    for (const choice& c : cases) {
        clean_env env;
        // Must be set before make_board, as the model is chosen while the board is built. Being
        // declared after env, it is undone first.
        scoped_env sim("QK_CXU_SIM", c.cxu_sim);
        auto b = make_board([&](kestrel::regions& r) { r.cxu_program.assign(c.program, 0); });
        EXPECT_EQ(b->lle != nullptr, c.lle) << (c.cxu_sim ? c.cxu_sim : "(undefined)") << " " << c.program;
    }
}

TEST_F(BoardTest, ByteAndHalfwordLanes) {
    // Words are little-endian: these two writes leave the bytes 11 22 33 44 from 0x400010 on, and
    // the reads below pick from that run.
    b.write16(0x400010, 0x2211);
    b.write16(0x400012, 0x4433);
    EXPECT_EQ(b.read8(0x400010), 0x11);
    EXPECT_EQ(b.read8(0x400011), 0x22) << "odd byte: high half of the aligned word";
    EXPECT_EQ(b.read16(0x400011), 0x3322) << "odd halfword: odd byte, then the next word's even byte";
    EXPECT_EQ(b.read32(0x400010), 0x44332211u);
    EXPECT_EQ(b.read32(0x400011), 0xFF443322u) << "RAM A past the written words is still 0xFF";

    b.write8(0x400011, 0xAB);
    EXPECT_EQ(b.read16(0x400010), 0xAB11) << "an odd byte write changes only the high half";
    b.write8(0x400010, 0xCD);
    EXPECT_EQ(b.read16(0x400010), 0xABCD);

    // An odd halfword write splits over two words: 0x55 goes to 0x400013 and 0x66 to 0x400014. The
    // neighbours 0x33 and 0xFF must survive.
    b.write16(0x400013, 0x6655);
    EXPECT_EQ(b.read16(0x400012), 0x5533);
    EXPECT_EQ(b.read16(0x400014), 0xFF66);

    // The bytes 0D 0C 0B 0A land at 0x400021 to 0x400024, so the word at 0x400020 keeps its
    // untouched 0xFF at the bottom.
    b.write32(0x400021, 0x0A0B0C0D);
    EXPECT_EQ(b.read32(0x400020), 0x0B0C0DFFu);
    EXPECT_EQ(b.read8(0x400024), 0x0A);
}

TEST_F(BoardTest, UnalignedWritesGoLowAddressFirst) {
    // The write trace shows the order of the map writes.
    scoped_env watch("QK_WATCHW", "400000-40FFFF");
    // The fixture's b was built before the variable was set, so the trace is taken from a board
    // made now.
    auto traced = make_board();
    ::testing::internal::CaptureStderr();
    // Each log line gives the aligned address, the data in its lane and the lane mask. Here 0xAA
    // goes to the high lane of 0x400100, then 0xBB to the low lane of 0x400102.
    traced->write16(0x400101, 0xBBAA);
    // An odd 32-bit write is four byte writes, 11, 22, 33, 44. The middle two share the word
    // 0x400204 and still appear as two separate writes, not as one of 3322/ffff.
    traced->write32(0x400203, 0x44332211);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "frame 0: write 400100 = aa00/ff00 pc fffff0\n"
              "frame 0: write 400102 = 00bb/00ff pc fffff0\n"
              "frame 0: write 400202 = 1100/ff00 pc fffff0\n"
              "frame 0: write 400204 = 0022/00ff pc fffff0\n"
              "frame 0: write 400204 = 3300/ff00 pc fffff0\n"
              "frame 0: write 400206 = 0044/00ff pc fffff0\n");
}

TEST_F(BoardTest, IoSpaceSeesTheSameMapInWords) {
    b.write16(0x400030, 0x2211);
    EXPECT_EQ(b.io_read8(0x400030), 0x11);
    EXPECT_EQ(b.io_read8(0x400031), 0x22);
    EXPECT_EQ(b.io_read16(0x400031), 0x2211) << "an odd port reads the aligned word";

    // Unlike write8, an I/O byte write replaces the whole aligned word: 0x2211 becomes 0x00AB, and
    // the old low byte 0x11 is lost as well.
    b.io_write8(0x400031, 0xAB);
    EXPECT_EQ(b.read16(0x400030), 0x00AB) << "the byte lands low in the even word, its high half cleared";
    b.io_write8(0x400030, 0xCD);
    EXPECT_EQ(b.read16(0x400030), 0x00CD);

    b.io_write32(0x400040, 0x44332211);
    EXPECT_EQ(b.read32(0x400040), 0x44332211u);
    EXPECT_EQ(b.io_read32(0x400040), 0x44332211u);
    // An odd I/O halfword write goes whole to the aligned word 0x400050, where write16 would have
    // split it over two words.
    b.io_write16(0x400051, 0x6655);
    EXPECT_EQ(b.read16(0x400050), 0x6655);
}

TEST_F(BoardTest, AcknowledgeServesTheLowestPendingLevel) {
    EXPECT_EQ(b.ack_irq(), 0) << "nothing pending: the stored level";
    b.irq_pending = 0x28; // levels 3 and 5
    EXPECT_EQ(b.ack_irq(), 3);
    EXPECT_EQ(b.irq_level, 3);
    EXPECT_EQ(b.irq_pending, 0x28) << "acknowledging clears nothing";
    // Bit 7 alone gives level 7. Once pending is back to 0, the acknowledge repeats that 7,
    // because irq_level keeps the last level served.
    b.irq_pending = 0x80;
    EXPECT_EQ(b.ack_irq(), 7);
    b.irq_pending = 0;
    EXPECT_EQ(b.ack_irq(), 7);
    EXPECT_EQ(b.cpu.m_irq_ack(), 7) << "the V60's acknowledge is the board's";
}

TEST_F(BoardTest, TheV60EntersTheVectorOfTheAcknowledgedLevel) {
    using namespace v60asm;
    // Assembled for address 0x2000 and copied to the same offset of maincpu, as the main ROM is
    // seen from address 0. The handler's only effect is a store that the test can look for.
    program target(0x2000);
    target.f2(op::mov_w, imm32(0x12345678), direct(0x400104));
    std::copy(target.bytes.begin(), target.bytes.end(), b.maincpu.begin() + 0x2000);
    // The entry for level 3 is number 67, at 0x400000 + 4 * 67 = 0x40010C, clear of the word at
    // 0x400104 that the handler writes.
    b.write32(0x400000 + 4 * (64 + 3), 0x2000); // vector table at RAM A
    b.cpu.m_reg[v60_sbr] = 0x400000;
    b.cpu.m_reg[v60_sp] = 0x401000; // the interrupt stack is the current one
    b.cpu.m_reg[v60_pc] = 0x1000;
    // Bit 18 of the PSW is the V60's interrupt enable; with it clear the raised level would not be
    // taken.
    b.cpu.update_psw(b.cpu.compose_psw() | (1u << 18));

    // A zero bit lets a level through: 0xF7 clears only bit 3, whereas the initial 0xFF holds back
    // all eight.
    b.irq_mask = 0xF7;
    b.raise_irq(3);
    b.cpu.run(8);
    EXPECT_EQ(b.irq_level, 3);
    EXPECT_EQ(b.read32(0x400104), 0x12345678u) << "the handler ran";
    // The stack pointer started at 0x401000, so the saved PC lies two words down, at 0x401000 - 8.
    EXPECT_EQ(b.read32(0x400FF8), 0x1000u) << "the interrupted PC on the stack";
}

TEST(BoardIdentity, FollowsImagesZeroToSix) {
    clean_env env;
    const u64 base = make_board()->rom_identity;
    EXPECT_EQ(make_board()->rom_identity, base) << "the same images, the same identity";
    EXPECT_EQ(make_board()->rom_identity_hash(), base);
    for (std::size_t i = 0; i < rom_region_table.size(); ++i) {
        auto b = make_board([&](kestrel::regions& r) {
            // Changes one image at a time by the least amount: one bit in the middle, or a single
            // zero byte added to an empty image. The added zero shows that length counts, not just
            // content.
            std::vector<u8>& image = r.*rom_region_table[i].member;
            if (image.empty()) image.push_back(0);
            else image[image.size() / 2] ^= 1;
        });
        if (i == 7) EXPECT_EQ(b->rom_identity, base) << "the I/O board program is left out";
        else EXPECT_NE(b->rom_identity, base) << rom_region_table[i].file;
    }
}

// The synthetic set of rom_identity.py: lengths around the 32-byte blocks and
// an empty image, so that the tail bytes and every lane count.
TEST(BoardIdentity, GoldenValue) {
    clean_env env;
    // In 32-byte blocks: 100 is three and 4 bytes over, 64 is exactly two, 33 is one byte over, 31
    // one byte short, and 8197 is 256 blocks and 5 bytes.
    const u32 lengths[8] = {100, 64, 33, 0, 1, 31, 8197, 12};
    kestrel::regions images;
    for (u32 i = 0; i < 8; ++i) images.*rom_region_table[i].member = pattern_image(i, lengths[i]);
    kestrel b(std::move(images));
    // A change to the identity's calculation has to be made in rom_identity.py as well, and this
    // constant renewed from it.
    EXPECT_EQ(b.rom_identity, 0xFBEA48F3533CD6A0ull) << "rom_identity.py";
}

} // namespace
} // namespace board_test
