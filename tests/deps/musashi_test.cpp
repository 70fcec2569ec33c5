// Musashi, generated and built from third_party/ with our configuration,
// runs a 68000 program through the global memory callbacks.
#include <gtest/gtest.h>

#include <m68k.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
// The 68000's memory: 64 KiB, big-endian, wrapping.
std::array<unsigned char, 0x10000> memory{};
unsigned int read8(unsigned int a) { return memory[a & 0xFFFF]; }
// High byte first. Each byte wraps by itself, so a read at 0xFFFF takes its low byte from address
// 0.
unsigned int read16(unsigned int a) { return read8(a) << 8 | read8(a + 1); }
// The cast keeps the low 8 bits; the 16-bit write relies on this when it passes its whole value
// for the low byte.
void write8(unsigned int a, unsigned int v) { memory[a & 0xFFFF] = static_cast<unsigned char>(v); }

// A file that can't be opened gives an empty vector, which the caller's size check then stops on.
std::vector<unsigned char> program(const std::string& name) {
    const std::string path = std::string(QK_M68K_TEST_DIR) + "/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

// Musashi calls these functions by name, so they must stay outside the anonymous namespace.
unsigned int m68k_read_memory_8(unsigned int a) { return read8(a); }
unsigned int m68k_read_memory_16(unsigned int a) { return read16(a); }
unsigned int m68k_read_memory_32(unsigned int a) { return read16(a) << 16 | read16(a + 2); }
unsigned int m68k_read_disassembler_16(unsigned int a) { return read16(a); }
unsigned int m68k_read_disassembler_32(unsigned int a) { return read16(a) << 16 | read16(a + 2); }
void m68k_write_memory_8(unsigned int a, unsigned int v) { write8(a, v); }
void m68k_write_memory_16(unsigned int a, unsigned int v) {
    write8(a, v >> 8);
    write8(a + 1, v);
}
void m68k_write_memory_32(unsigned int a, unsigned int v) {
    m68k_write_memory_16(a, v >> 16);
    m68k_write_memory_16(a + 2, v);
}

TEST(Deps, MusashiRunsThreeInstructions) {
    const std::vector<unsigned char> image = program("three_moves");
    ASSERT_EQ(image.size(), 8u + 4 + 2 + 4) << "vectors, then a move of an immediate, an add, a store";
    // Clearing first means the word later found at 0x4000 can only come from the program's store.
    memory.fill(0);
    std::copy(image.begin(), image.end(), memory.begin());

    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
    // The reset reads the stack pointer from address 0 and the program counter from address 4, so
    // the image must be in memory by now.
    m68k_pulse_reset();
    EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_SP), 0x10000u);
    EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_PC), 8u);

    EXPECT_EQ(m68k_execute(1), 40) << "the first run pays for the reset";
    // A budget of one cycle runs one instruction; each reports its own time.
    const int cycles[] = {8, 4, 12};
    for (int expected : cycles) EXPECT_EQ(m68k_execute(1), expected);
    EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_D0), 0x2468u);
    EXPECT_EQ(read16(0x4000), 0x2468u);
    // The image is loaded at address 0, so its size, 18, is also the address just after the last
    // instruction.
    EXPECT_EQ(m68k_get_reg(nullptr, M68K_REG_PC), image.size());
}
