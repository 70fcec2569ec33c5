#include "core/board/io_board.h"

#include <algorithm>
#include <cassert>
#include <new>

#include <z80ex/z80ex.h>

// The Z80 library's callbacks, with the board as their user pointer. Each
// memory access first brings the board's clock to the cycle of the access.
struct io_board_z80 {
    /// The board, its clock brought to the cycle of the access under way.
    static io_board& at_access(Z80EX_CONTEXT* z80, void* user) {
        io_board& b = *static_cast<io_board*>(user);
        b.sync_now(static_cast<u32>(z80ex_op_tstate(z80)));
        return b;
    }
    static Z80EX_BYTE read_memory(Z80EX_CONTEXT* z80, Z80EX_WORD address, int, void* user) {
        return at_access(z80, user).read_memory(address);
    }
    static void write_memory(Z80EX_CONTEXT* z80, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
        at_access(z80, user).write_memory(address, value);
    }
    static Z80EX_BYTE read_port(Z80EX_CONTEXT* z80, Z80EX_WORD port, void* user) {
        return at_access(z80, user).read_port(port);
    }
    static void write_port(Z80EX_CONTEXT* z80, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
        at_access(z80, user).write_port(port, value);
    }
    // No interrupt is ever raised; the library still wants a vector source.
    static Z80EX_BYTE interrupt_vector(Z80EX_CONTEXT*, void*) { return 0xFF; }
};

void io_board::z80_release::operator()(_z80_cpu_context* z80) const { z80ex_destroy(z80); }

io_board::io_board(std::span<const u8> image, u8* shared_memory) : shared(shared_memory) {
    assert(shared != nullptr);
    program.fill(0xFF);
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), program_size), program.begin());
    eeprom.fill(0xFFFF);
    m_z80.reset(z80ex_create(&io_board_z80::read_memory, this, &io_board_z80::write_memory, this,
                             &io_board_z80::read_port, this, &io_board_z80::write_port, this,
                             &io_board_z80::interrupt_vector, this));
    if (!m_z80) throw std::bad_alloc();
}

io_board::~io_board() = default;

void io_board::reset() {
    z80ex_reset(m_z80.get());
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
    // The library steps prefixes (CB, DD, ED, FD) on their own; carry on to the
    // end of the instruction. The count moves after each part, so the callbacks
    // of the next part time their accesses from there.
    u32 taken = 0;
    do {
        const u32 t = static_cast<u32>(z80ex_step(m_z80.get()));
        cycles += t;
        taken += t;
    } while (z80ex_last_op_type(m_z80.get()) != 0);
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
