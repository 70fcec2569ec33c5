// The I/O area at 0xC00000: the 2,048 bytes the V60 shares with the I/O
// board, or, while no I/O board runs, the board's own substitute that answers
// the few addresses the game uses.

#include "core/board/kestrel.h"
#include "core/board/io_board.h"

u16 kestrel::io_area_read(u32 pos) {
    // The I/O board's memory is slow: every read costs the V60 a cycle.
    --*cpu.m_cycles_ptr;
    const u8 byte = io ? io_shared[pos] : standin_read(pos);
    return static_cast<u16>(0xFF00 | byte);
}

void kestrel::io_area_write(u32 pos, u8 value) {
    if (io) io_shared[pos] = value;
    else standin_write(pos, value);
}

u8 kestrel::standin_read(u32 pos) const {
    switch (pos) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: return 0x00;
    case 8: return input_ports[0];
    case 9: return input_ports[1];
    case 10: return input_ports[2];
    case 11: case 12: case 13: case 14: return 0xFF;
    case 15: return input_ports[3];
    case 32: return standin_command;
    case 33: return 0x40; // status: ready
    default: return io_shared[pos];
    }
}

void kestrel::standin_write(u32 pos, u8 value) {
    switch (pos) {
    case 15: input_ports[3] = value; return;
    case 32:
        // The game polls the command byte until it reads back 0; command 3
        // (0.1 s) takes far longer than the others.
        standin_command = value;
        standin_busy = value == 3 ? standin_busy_long : standin_busy_short;
        return;
    default: io_shared[pos] = value; return;
    }
}

void kestrel::run_io_board(int cycles) {
    if (io) {
        for (int i = 0; i < 3; ++i) io->input[i] = input_ports[i];
        io->run(static_cast<double>(cycles) * 1000000.0 / 16000000.0);
        input_ports[3] = io->output;
        return;
    }
    if (standin_command == 0) return;
    standin_busy -= cycles;
    if (standin_busy <= 0) standin_command = 0;
}
