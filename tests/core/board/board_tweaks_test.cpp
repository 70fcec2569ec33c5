// Guarded tweaks of the main program image and of RAM A.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <vector>

#include "board_fixture.h"
#include "core/common/byte_order.h"

using namespace board_test;

namespace {

// Offset in the main program image of a 12-byte block: four one-byte sizes, then eight guard bytes
// that end at 0xFCCA01.
constexpr u32 ring = 0xFCC9F6;

std::array<u8, 4> ring_bytes(const kestrel& b) {
    return {b.maincpu[ring], b.maincpu[ring + 1], b.maincpu[ring + 2], b.maincpu[ring + 3]};
}

/// The game's own ring bytes and their guard.
void put_ring(kestrel& b) {
    // The first four bytes are the sizes; the rest are the little-endian words 220, 200, 180 and
    // 160.
    const u8 bytes[12] = {75, 70, 65, 60, 0xDC, 0x00, 0xC8, 0x00, 0xB4, 0x00, 0xA0, 0x00};
    std::copy(std::begin(bytes), std::end(bytes), b.maincpu.begin() + ring);
}

/// Bytes of the given length whose CRC-32 is target: a prefix and four forced bytes.
std::vector<u8> bytes_with_crc(u32 length, u32 target) {
    // The byte table of the reflected CRC-32 that zlib computes. It has to match zlib's, because
    // the steps below undo what crc32 does.
    static const auto table = [] {
        std::array<u32, 256> t{};
        for (u32 n = 0; n < 256; ++n) {
            u32 c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320 : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::vector<u8> data(length);
    for (u32 i = 0; i + 4 < length; ++i) data[i] = static_cast<u8>(i * 13 + 5);
    // crc32 returns its register complemented, so the XOR gives back the raw register after the
    // prefix.
    const u32 reg = static_cast<u32>(crc32(0, data.data(), length - 4)) ^ 0xFFFFFFFF;
    u32 t = target ^ 0xFFFFFFFF;
    // Four zero-byte steps backwards from the register wanted at the end.
    for (int k = 0; k < 4; ++k) {
        // The top bytes of the 256 table entries all differ, so exactly one entry can have
        // produced this register and the search ends.
        u32 idx = 0;
        while ((table[idx] >> 24) != (t >> 24)) ++idx;
        // Inverts the forward step t' = (t >> 8) ^ table[t & 0xFF]: the index found is the old low
        // byte.
        t = ((t ^ table[idx]) << 8) | idx;
    }
    // Feeding four bytes to the CRC equals XORing them, low byte first, into the register and then
    // stepping four zero bytes. The difference between the two registers is therefore the data
    // itself.
    const u32 forced = reg ^ t;
    for (int k = 0; k < 4; ++k) data[length - 4 + k] = static_cast<u8>(forced >> (8 * k));
    // EXPECT, since gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(static_cast<u32>(crc32(0, data.data(), length)), target);
    return data;
}

} // namespace

class BoardTweaks : public BoardTest {};

TEST_F(BoardTweaks, RingSizes) {
    put_ring(b);
    const struct {
        // The bytes are the value divided by 20, kept within 25 to 250: 1300 gives 65, 100000
        // would give 5000 and stops at 250, 19 gives 0 and rises to 25. The value 0 asks for the
        // game's own four sizes.
        int value;
        std::array<u8, 4> bytes;
    } steps[] = {
        {1300, {65, 65, 65, 65}}, {0, {75, 70, 65, 60}},     {600, {30, 30, 30, 30}},
        {500, {25, 25, 25, 25}},  {5000, {250, 250, 250, 250}},
        // Beyond what the guard accepts: kept inside it, so a return to the
        // game's own sizes still works afterwards.
        {100000, {250, 250, 250, 250}}, {19, {25, 25, 25, 25}}, {0, {75, 70, 65, 60}},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(b.set_ring_size(s.value)) << s.value;
        EXPECT_EQ(ring_bytes(b), s.bytes) << s.value;
    }
    // Just outside 25 to 250 on either side: one such byte makes the call refuse and leave all
    // four alone.
    for (const u8 odd : {u8{24}, u8{251}}) {
        put_ring(b);
        b.maincpu[ring + 2] = odd;
        EXPECT_FALSE(b.set_ring_size(1300));
        EXPECT_EQ(ring_bytes(b), (std::array<u8, 4>{75, 70, odd, 60}));
    }
    put_ring(b);
    b.maincpu[0xFCCA01] = 0x01; // the guard's last byte
    EXPECT_FALSE(b.set_ring_size(1300));
    // The last valid index is now 0xFCCA00, so the guard no longer fits in the image.
    b.maincpu.resize(0xFCCA01);
    EXPECT_FALSE(b.set_ring_size(1300));
}

TEST_F(BoardTweaks, TimeLimitByte) {
    const u8 guard[5] = {0xF2, 0xF5, 0xF0, 0x51, 0xFF};
    std::copy(std::begin(guard), std::end(guard), b.maincpu.begin() + 0xFE2191);
    // A reference into the image, good only while maincpu is not resized.
    u8& t = b.maincpu[0xFE2190];
    t = 0xD2;
    EXPECT_TRUE(b.set_no_time_limit(true));
    EXPECT_EQ(t, 0xF2);
    // The result tells whether the byte was changed, so asking for the state it already has gives
    // false.
    EXPECT_FALSE(b.set_no_time_limit(true));
    EXPECT_TRUE(b.set_no_time_limit(false));
    EXPECT_EQ(t, 0xD2);
    EXPECT_FALSE(b.set_no_time_limit(false));
    // Neither 0xD2 nor 0xF2: an unknown byte is refused.
    t = 0x12;
    EXPECT_FALSE(b.set_no_time_limit(true));
    t = 0xD2;
    b.maincpu[0xFE2195] = 0xFE;
    EXPECT_FALSE(b.set_no_time_limit(true));
    EXPECT_EQ(t, 0xD2);
}

TEST_F(BoardTweaks, PcModePatchesApplyUndoAndApplyAgain) {
    // Each patch checks the CRC-32 of the bytes it replaces, so made-up bytes with the right CRC
    // are accepted in place of the game's.
    const std::vector<u8> first = bytes_with_crc(40, 0x71D41CDA);
    const std::vector<u8> second = bytes_with_crc(9, 0x9DBD988F);
    std::copy(first.begin(), first.end(), b.maincpu.begin() + 0x13C01C2);
    std::copy(second.begin(), second.end(), b.maincpu.begin() + 0xFD080F);

    ASSERT_EQ(b.apply_rom_patches(), 2);
    // The 40 bytes become three little-endian dwords and 28 zero bytes, up to 0x13C01EA.
    EXPECT_EQ(load_le32(&b.maincpu[0x13C01C2]), 0x20u);
    EXPECT_EQ(load_le32(&b.maincpu[0x13C01C6]), 0x02u);
    EXPECT_EQ(load_le32(&b.maincpu[0x13C01CA]), 0x0Eu);
    EXPECT_TRUE(std::all_of(&b.maincpu[0x13C01CE], &b.maincpu[0x13C01EA], [](u8 v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(&b.maincpu[0xFD080F], &b.maincpu[0xFD0818], [](u8 v) { return v == 0x20; }));
    EXPECT_EQ(b.apply_rom_patches(), 0); // applied already
    b.undo_rom_patches();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), b.maincpu.begin() + 0x13C01C2));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), b.maincpu.begin() + 0xFD080F));
    EXPECT_EQ(b.apply_rom_patches(), 2);

    // A 16 MiB image has room for the second patch only.
    b.undo_rom_patches();
    // The undo has to come before this: the first patch's bytes lie past the new end.
    b.maincpu.resize(0x1000000);
    EXPECT_EQ(b.apply_rom_patches(), 1);
    b.undo_rom_patches();
    EXPECT_TRUE(std::equal(second.begin(), second.end(), b.maincpu.begin() + 0xFD080F));
    EXPECT_TRUE(b.saved_rom_bytes.empty());
}

TEST_F(BoardTweaks, PatchesOfAnotherVersionAreSkipped) {
    const std::vector<u8> before(b.maincpu.begin() + 0xFD080F, b.maincpu.begin() + 0xFD0818);
    EXPECT_EQ(b.apply_rom_patches(), 0);
    EXPECT_EQ(b.apply_rom_patches(), 0);
    b.undo_rom_patches();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), b.maincpu.begin() + 0xFD080F));

    const std::vector<u8> nine = bytes_with_crc(9, 0x12345678);
    std::copy(nine.begin(), nine.end(), b.maincpu.begin() + 0x100);
    const std::array<u8, 9> fill{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The refused calls come first, because the accepted one overwrites the nine bytes and their
    // CRC would no longer match. The second refusal has the right CRC, but its range runs five
    // bytes past the end.
    EXPECT_FALSE(b.patch_rom_checked(0x100, 9, 0x12345679, fill));
    EXPECT_FALSE(b.patch_rom_checked(static_cast<u32>(b.maincpu.size()) - 4, 9, 0x12345678, fill));
    EXPECT_TRUE(b.patch_rom_checked(0x100, 9, 0x12345678, fill));
    EXPECT_TRUE(std::equal(fill.begin(), fill.end(), b.maincpu.begin() + 0x100));

    b.save_rom_bytes(static_cast<u32>(b.maincpu.size()) - 1, 2); // past the end: nothing kept
    // Also shows that patch_rom_checked, called directly, keeps no bytes for undo.
    EXPECT_TRUE(b.saved_rom_bytes.empty());
}

TEST_F(BoardTweaks, MaskFlagAndBootWord) {
    const struct {
        u8 level, other;
        // The low bit expected at 0xE009 once the tweak is switched off, worked out from the two
        // bytes before it.
        u8 flag_after;
    } cases[] = {{3, 0, 1}, {2, 0, 0}, {0, 1, 1}};
    for (const auto& c : cases) {
        b.ram_a[0xE007] = c.level;
        b.ram_a[0xE008] = c.other;
        b.ram_a[0xE009] = 0xF1;
        b.set_nuvo_unmasked(true);
        EXPECT_EQ(b.ram_a[0xE009], 0xF1); // switching on writes nothing: the frames do
        b.set_nuvo_unmasked(false);
        // The high four bits must survive: level 2 turns 0xF1 into 0xF0.
        EXPECT_EQ(b.ram_a[0xE009], 0xF0 | c.flag_after);
        b.ram_a[0xE009] = 0xF0;
        b.set_nuvo_unmasked(false); // already off: nothing
        EXPECT_EQ(b.ram_a[0xE009], 0xF0);
    }

    b.power_on();
    EXPECT_FALSE(b.boot_flag());
    b.stage_drawn = true;
    EXPECT_TRUE(b.stage_shown()); // the game's word is 0: the drawing decides
    // Little-endian 0x5020F0, the scene word of a stage.
    b.ram_b[0x17F0] = 0xF0;
    b.ram_b[0x17F1] = 0x20;
    b.ram_b[0x17F2] = 0x50;
    EXPECT_TRUE(b.boot_flag());
    EXPECT_TRUE(b.stage_shown());
    b.ram_b[0x17F0] = 0xF4;
    // 0x5020F4 is no stage, and a word that is not 0 overrules stage_drawn, which is still true.
    EXPECT_FALSE(b.stage_shown());
}
