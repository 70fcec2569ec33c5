// The libraries the build pulls in from Debian work as the code expects.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <sljitLir.h>
#include <z80ex/z80ex.h>
#include <zlib.h>

#include <array>

#include "core/common/state_io.h"

TEST(Deps, SljitGeneratesAndRunsCode) {
    sljit_compiler* c = sljit_create_compiler(nullptr);
    ASSERT_NE(c, nullptr);
    sljit_emit_enter(c, 0, SLJIT_ARGS1(W, W), 1, 1, 0);
    sljit_emit_op2(c, SLJIT_ADD, SLJIT_RETURN_REG, 0, SLJIT_S0, 0, SLJIT_IMM, 41);
    sljit_emit_return(c, SLJIT_MOV, SLJIT_RETURN_REG, 0);
    void* code = sljit_generate_code(c, 0, nullptr);
    sljit_free_compiler(c);
    ASSERT_NE(code, nullptr);
    auto fn = reinterpret_cast<sljit_sw (*)(sljit_sw)>(code);
    EXPECT_EQ(fn(1), 42);
    sljit_free_code(code, nullptr);
}

namespace {
struct z80_box {
    std::array<Z80EX_BYTE, 0x10000> mem{};
};
Z80EX_BYTE mread(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* u) { return static_cast<z80_box*>(u)->mem[a]; }
void mwrite(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* u) { static_cast<z80_box*>(u)->mem[a] = v; }
Z80EX_BYTE pread(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void pwrite(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE intread(Z80EX_CONTEXT*, void*) { return 0xFF; }
} // namespace

TEST(Deps, Z80exStepsOneInstructionWithCallbacks) {
    z80_box box;
    // LD A,0x5A ; LD (0x8000),A
    const Z80EX_BYTE prog[] = {0x3E, 0x5A, 0x32, 0x00, 0x80};
    std::copy(std::begin(prog), std::end(prog), box.mem.begin());
    Z80EX_CONTEXT* z = z80ex_create(mread, &box, mwrite, &box, pread, &box, pwrite, &box, intread, &box);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z80ex_step(z), 7);
    EXPECT_EQ(z80ex_step(z), 13);
    EXPECT_EQ(box.mem[0x8000], 0x5A);
    z80ex_destroy(z);
}

TEST(Deps, ZlibCrc32) {
    const char text[] = "123456789";
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(text), 9), 0xCBF43926u);
}

TEST(Deps, Sdl3Links) {
    EXPECT_GE(SDL_GetVersion(), SDL_VERSIONNUM(3, 2, 0));
}

TEST(StateIo, ValuesRoundTripAndShortReadsFail) {
    std::vector<u8> out;
    std::vector<state_section> sections;
    state_writer w(out, &sections);
    w.section("a");
    w.put_u32(0x53314B51);
    w.put_bool(true);
    w.put_stamp(-5, 100);
    w.put_stamp(90, 100);
    w.put_text("hi");
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(out[0], 0x51);

    state_reader r(out);
    u32 magic = 0;
    bool flag = false;
    s64 never = 0, stamp = 0;
    std::string text;
    EXPECT_TRUE(r.get_u32(magic) && r.get_bool(flag) && r.get_stamp(never, 100) && r.get_stamp(stamp, 100) &&
                r.get_text(text));
    EXPECT_EQ(magic, 0x53314B51u);
    EXPECT_TRUE(flag);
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
    state_reader r2(out);
    EXPECT_FALSE(r2.get_memory(std::span<u16>(bigger)));
}
