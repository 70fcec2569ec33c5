#include "core/board/io_board.h"

#include <algorithm>
#include <cassert>

extern "C" {
#include <z80.h>
}

// The Z80 library's callbacks, with the board as their user pointer. The
// library counts T-states per instruction, adding an instruction's time once
// its opcode is read; each memory access first brings the board's clock to
// the access's place in the instruction: the opcode fetch at its start, the
// next access 4 T-states on and each later one 3 after the one before, never
// past the time the library has counted so far.
struct io_board_z80 {
    static io_board& at_access(void* user) {
        io_board& b = *static_cast<io_board*>(user);
        const u32 counted = static_cast<u32>(b.m_z80->cyc) - b.cycles;
        const u32 at = std::min(b.m_access_time, counted);
        b.sync_now(at);
        b.m_access_time = at + (at == 0 ? 4 : 3);
        return b;
    }
    static uint8_t read_memory(void* user, uint16_t address) { return at_access(user).read_memory(address); }
    static void write_memory(void* user, uint16_t address, uint8_t value) {
        at_access(user).write_memory(address, value);
    }
    static uint8_t read_port(z80* z, uint8_t port) { return at_access(z->userdata).read_port(port); }
    static void write_port(z80* z, uint8_t port, uint8_t value) { at_access(z->userdata).write_port(port, value); }

    /// Resets the processor record and points its callbacks at the board.
    static void start(z80& z, io_board* board) {
        z80_init(&z);
        z.read_byte = &read_memory;
        z.write_byte = &write_memory;
        z.port_in = &read_port;
        z.port_out = &write_port;
        z.userdata = board;
    }
};

io_board::io_board(std::span<const u8> image, u8* shared_memory) : shared(shared_memory), m_z80(std::make_unique<z80>()) {
    assert(shared != nullptr);
    program.fill(0xFF);
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), program_size), program.begin());
    eeprom.fill(0xFFFF);
    io_board_z80::start(*m_z80, this);
}

io_board::~io_board() = default;

void io_board::reset() {
    io_board_z80::start(*m_z80, this);
    cycles = 0;
    carry = 0;
    now = 0;
    latch.fill(0);
    direction = 0;
    data = 0;
    command = 0;
    address = 0;
    input_disable = false;
    serial.reset();
}

u32 io_board::step() {
    // The library's count runs from ours, so the callbacks can see how far
    // into the step it has come; its 32 low bits are the new count.
    z80& z = *m_z80;
    z.cyc = cycles;
    m_access_time = 0;
    z80_step(&z);
    const u32 taken = static_cast<u32>(z.cyc) - cycles;
    cycles = static_cast<u32>(z.cyc);
    return taken;
}

void io_board::run(double microseconds) {
    const double owed = microseconds * clock_hz / 1'000'000.0 + carry;
    if (owed <= 0) {
        carry = owed;
        sync_now(0);
        return;
    }
    // Counted in 64 bits so that no run length can wrap it.
    u64 elapsed = 0;
    do {
        sync_now(0);
        elapsed += step();
    } while (static_cast<double>(elapsed) < owed);
    carry = owed - static_cast<double>(elapsed);
    sync_now(0);
}

u8 io_board::read_memory(u16 a) const {
    if (a < 0x4000) return program[a];
    if (a < 0x6000) return ram[a - 0x4000];
    if (a >= 0x8000 && a < 0x8010) return chip_read(a & 0xF);
    return 0;
}

void io_board::write_memory(u16 a, u8 value) {
    if (a >= 0x4000 && a < 0x6000) {
        ram[a - 0x4000] = value;
    } else if (a >= 0x8000 && a < 0x8010) {
        chip_write(a & 0xF, value);
    }
}

u8 io_board::read_port(u16) const { return 0xFF; }

void io_board::write_port(u16, u8) {}
