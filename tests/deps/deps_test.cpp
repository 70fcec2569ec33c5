// The libraries the build pulls in work as the code expects.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <zlib.h>

#include <array>

#include "core/common/state_io.h"

// Checks the linked zlib and SDL against known values, then the state writer and reader against
// each other. A state_writer appends to a byte vector and a state_reader takes the values back in
// the order they were written; once a read fails, the reader stays failed.
TEST(Deps, ZlibCrc32) {
    const char text[] = "123456789";
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(text), 9), 0xCBF43926u);
}

TEST(Deps, Sdl3IsTheReleaseFromThirdParty) {
    // The version is spelled out, not taken from the header, so another SDL picked up by both
    // compiler and linker fails here.
    EXPECT_EQ(SDL_GetVersion(), SDL_VERSIONNUM(3, 4, 14));
    // Links, and refuses a missing renderer: the host asks it for the GPU device.
    EXPECT_EQ(SDL_GetGPURendererDevice(nullptr), nullptr);
}

TEST(StateIo, ValuesRoundTripAndShortReadsFail) {
    std::vector<u8> out;
    std::vector<state_section> sections;
    state_writer w(out, &sections);
    w.section("a");
    w.put_u32(0x53314B51);
    w.put_bool(true);
    w.put_stamp_any_negative(-5, 100);
    w.put_stamp(90, 100);
    w.put_text("hi");
    ASSERT_EQ(sections.size(), 1u);
    // The lowest byte of the u32 comes first, and the section name is not in the bytes ahead of
    // it.
    EXPECT_EQ(out[0], 0x51);

    state_reader r(out);
    u32 magic = 0;
    bool flag = false;
    s64 never = 0, stamp = 0;
    std::string text;
    EXPECT_TRUE(r.get_u32(magic) && r.get_bool(flag) && r.get_stamp_any_negative(never, 100) &&
                r.get_stamp(stamp, 100) && r.get_text(text));
    EXPECT_EQ(magic, 0x53314B51u);
    EXPECT_TRUE(flag);
    // Which negative it was is not kept: -5 comes back as -1.
    EXPECT_EQ(never, -1);
    EXPECT_EQ(stamp, 90);
    EXPECT_EQ(text, "hi");
    EXPECT_TRUE(r.at_end());
    u8 more = 7;
    EXPECT_FALSE(r.get_u8(more));
    EXPECT_EQ(more, 7) << "a failed read leaves its destination";
    EXPECT_FALSE(r.ok());
}

TEST(StateIo, BoolAboveOneIsRefusedAndReadsFalse) {
    const u8 data[] = {2};
    state_reader r(data, 1);
    r.section("tiles");
    bool b = true;
    EXPECT_FALSE(r.get_bool(b));
    // Unlike the short read above, a refused bool does overwrite its destination.
    EXPECT_FALSE(b);
    EXPECT_STREQ(r.label(), "tiles");
    r.section("later");
    EXPECT_STREQ(r.label(), "tiles") << "the label stays where the reader failed";
}

TEST(StateIo, MemoryCountMustMatch) {
    std::vector<u8> out;
    state_writer w(out);
    const std::array<u16, 3> mem{1, 2, 3};
    w.put_memory(std::span<const u16>(mem));
    std::array<u16, 3> back{};
    state_reader r(out);
    EXPECT_TRUE(r.get_memory(std::span<u16>(back)));
    EXPECT_EQ(back, mem);
    std::array<u16, 4> bigger{};
    // A fresh reader starts again at the first byte, so only the count, 3 against 4, differs.
    state_reader r2(out);
    EXPECT_FALSE(r2.get_memory(std::span<u16>(bigger)));
}
