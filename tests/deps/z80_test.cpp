// The single-file Z80 library steps one instruction through its callbacks.
#include <gtest/gtest.h>

extern "C" {
#include <z80.h>
}

#include <algorithm>
#include <array>
#include <iterator>

namespace {
// Runs a four-instruction program on the Z80 core, with this struct as its whole outside world: 64
// KiB of memory and a record of the last port write. The memory callbacks receive the struct
// directly, the port callbacks only the z80.
struct z80_box {
    std::array<uint8_t, 0x10000> mem{};
    uint8_t last_port = 0, last_out = 0;
};
uint8_t read_byte(void* u, uint16_t a) { return static_cast<z80_box*>(u)->mem[a]; }
void write_byte(void* u, uint16_t a, uint8_t v) { static_cast<z80_box*>(u)->mem[a] = v; }
// Inverting the port number gives a value to recognise: port 0x0F reads as 0xF0.
uint8_t port_in(z80*, uint8_t port) { return static_cast<uint8_t>(port ^ 0xFF); }
void port_out(z80* z, uint8_t port, uint8_t v) {
    auto* box = static_cast<z80_box*>(z->userdata);
    box->last_port = port;
    box->last_out = v;
}
} // namespace

TEST(Deps, Z80StepsOneInstructionThroughItsCallbacks) {
    z80_box box;
    // ld a, 5Ah; ld (8000h), a; in a, (0Fh); out (33h), a
    const uint8_t prog[] = {0x3E, 0x5A, 0x32, 0x00, 0x80, 0xDB, 0x0F, 0xD3, 0x33};
    std::copy(std::begin(prog), std::end(prog), box.mem.begin());
    z80 z;
    z80_init(&z);
    // Set after z80_init and before the first step, which already fetches through read_byte.
    z.read_byte = read_byte;
    z.write_byte = write_byte;
    z.port_in = port_in;
    z.port_out = port_out;
    z.userdata = &box;

    // Running totals: the instructions take 7, 13, 11 and 11 cycles.
    const unsigned long counts[] = {7, 20, 31, 42};
    for (unsigned long expected : counts) {
        z80_step(&z);
        EXPECT_EQ(z.cyc, expected);
    }
    EXPECT_EQ(box.mem[0x8000], 0x5A);
    EXPECT_EQ(z.a, 0xF0);
    EXPECT_EQ(box.last_port, 0x33);
    EXPECT_EQ(box.last_out, 0xF0);
    EXPECT_EQ(z.pc, sizeof prog);
}
