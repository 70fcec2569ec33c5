// The game's options and coin setting in its EEPROM image, and the guarded
// tweaks of the ROM image and RAM A.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>

#include "board_fixture.h"
#include "core/board/io_board.h"
#include "core/common/byte_order.h"

using namespace board_test;

namespace {

using ga = kestrel::game_assignment;
using words = std::array<u16, 64>;

/// A valid image: the magic, then the given words.
words valid_image(std::initializer_list<std::pair<int, u16>> set = {}) {
    words w{};
    w.fill(0);
    w[0] = 0x4F52;
    w[1] = 0x4241;
    for (const auto& [i, v] : set) w[i] = v;
    return w;
}

/// The board's own copy holds words high byte first.
void put_own_copy(kestrel& b, const words& w) {
    for (int i = 0; i < 64; ++i) {
        b.eeprom_copy()[2 * i] = static_cast<u8>(w[i] >> 8);
        b.eeprom_copy()[2 * i + 1] = static_cast<u8>(w[i]);
    }
}
words own_copy(kestrel& b) {
    words w{};
    for (int i = 0; i < 64; ++i) w[i] = static_cast<u16>(b.eeprom_copy()[2 * i] << 8 | b.eeprom_copy()[2 * i + 1]);
    return w;
}

/// CRC-16/XMODEM of words 8-63 (high bytes first) from Python's binascii.
u16 python_crc(const words& w) {
    std::string hex;
    char buf[8];
    for (int i = 8; i < 64; ++i) {
        std::snprintf(buf, sizeof buf, "%04x", w[i]);
        hex += buf;
    }
    const std::string cmd = std::string(QK_PYTHON3) +
                            " -c \"import binascii,sys; print(binascii.crc_hqx(bytes.fromhex(sys.argv[1]), 0))\" " +
                            hex;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return 0;
    unsigned v = 0;
    const int got = std::fscanf(p, "%u", &v);
    ::pclose(p);
    EXPECT_EQ(got, 1);
    return static_cast<u16>(v);
}

u16 swapped(u16 v) { return static_cast<u16>(v << 8 | v >> 8); }

/// A board whose I/O board runs (any program will do: nothing runs here).
std::unique_ptr<kestrel> board_with_io_board() {
    return make_board([](kestrel::regions& r) { r.ioboard.assign(0x8000, 0x00); });
}

} // namespace

class BoardOptions : public BoardTest {};

TEST_F(BoardOptions, AnImageWithoutTheMagicIsLeftAlone) {
    auto io = board_with_io_board();
    ASSERT_TRUE(io->io);
    io->io->eeprom.fill(0xFFFF); // as the I/O board starts
    std::fill(b.eeprom_copy().begin(), b.eeprom_copy().end(), 0xFF);
    for (kestrel* k : {&b, io.get()}) {
        EXPECT_EQ(k->coin_setting(), -1);
        EXPECT_EQ(k->assignment(ga::difficulty), -1);
        EXPECT_FALSE(k->set_coin_setting(kestrel::free_play));
        EXPECT_FALSE(k->set_assignment(ga::language, 1));
    }
    EXPECT_TRUE(std::all_of(b.eeprom_copy().begin(), b.eeprom_copy().end(), [](u8 v) { return v == 0xFF; }));
    EXPECT_TRUE(std::all_of(io->io->eeprom.begin(), io->io->eeprom.end(), [](u16 v) { return v == 0xFFFF; }));
}

TEST_F(BoardOptions, ReadsClampedAndWritesWithAFreshCrcInBothImages) {
    auto io = board_with_io_board();
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "board's own copy" : "I/O board");
        kestrel& k = own ? b : *io;
        auto put = [&](const words& w) { own ? put_own_copy(k, w) : void(k.io->eeprom = w); };
        auto get = [&] { return own ? own_copy(k) : k.io->eeprom; };

        put(valid_image({{24, 0x0901}, {16, 0x0700}, {13, 0x00FF}, {8, 0x12AB}, {10, 0x34CD}}));
        EXPECT_EQ(k.assignment(ga::rounds_cpu), 5); // 9, clamped
        EXPECT_EQ(k.assignment(ga::rounds_vs), 2);  // 1, clamped
        EXPECT_EQ(k.assignment(ga::difficulty), 3);
        EXPECT_EQ(k.assignment(ga::language), 1);
        EXPECT_EQ(k.coin_setting(), 0x1234);
        EXPECT_EQ(get()[24], 0x0901); // reads report, never correct

        ASSERT_TRUE(k.set_assignment(ga::rounds_vs, 3));
        EXPECT_EQ(get()[24], 0x0903);
        EXPECT_EQ(get()[4], swapped(python_crc(get())));

        // The field holds 7: 7 is stored as 3, and the same call again changes nothing.
        ASSERT_TRUE(k.set_assignment(ga::difficulty, 7));
        EXPECT_EQ(get()[16], 0x0300);
        const u16 crc = get()[4];
        EXPECT_FALSE(k.set_assignment(ga::difficulty, 7));
        EXPECT_EQ(get()[4], crc);

        ASSERT_TRUE(k.set_coin_setting(kestrel::free_play));
        EXPECT_EQ(get()[8], 0x19AB);
        EXPECT_EQ(get()[10], 0x01CD);
        EXPECT_FALSE(k.set_coin_setting(0x11901)); // low 16 bits: the same setting
        EXPECT_EQ(get()[4], swapped(python_crc(get())));

        EXPECT_EQ(k.assignment(static_cast<ga>(6)), -1);
        EXPECT_EQ(k.assignment(static_cast<ga>(-1)), -1);
        EXPECT_FALSE(k.set_assignment(static_cast<ga>(6), 1));
    }
    // The board's copy keeps its bytes high byte first.
    EXPECT_EQ(b.eeprom_copy()[0], 0x4F);
    EXPECT_EQ(b.eeprom_copy()[1], 0x52);
    EXPECT_EQ(b.eeprom_copy()[2], 0x42);
    EXPECT_EQ(b.eeprom_copy()[3], 0x41);
}

TEST_F(BoardOptions, CrcCoversWordsEightToSixtyThreeOnly) {
    std::mt19937 rng(0x0E2E);
    for (int round = 0; round < 4; ++round) {
        words w = valid_image();
        for (int i = 2; i < 64; ++i) w[i] = static_cast<u16>(rng());
        w[0] = 0x4F52;
        w[1] = 0x4241;
        put_own_copy(b, w);
        ASSERT_TRUE(b.set_coin_setting(b.coin_setting() ^ 0x0100));
        const words written = own_copy(b);
        EXPECT_EQ(written[4], swapped(python_crc(written)));
        // Words 5 and 7 changed by hand: the same CRC for the same words 8-63.
        words other = written;
        other[5] ^= 0x5555;
        other[7] ^= 0xAAAA;
        put_own_copy(b, other);
        ASSERT_TRUE(b.set_coin_setting(b.coin_setting() ^ 0x0100));
        ASSERT_TRUE(b.set_coin_setting(b.coin_setting() ^ 0x0100));
        EXPECT_EQ(own_copy(b)[4], written[4]);
    }
}
