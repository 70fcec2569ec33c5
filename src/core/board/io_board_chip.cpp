/*
 * Maps register accesses onto the input bytes, the EEPROM lines, the output byte and the memory
 * shared with the main board. Shared memory is written indirectly: the data register is loaded
 * first, then a command uses it.
 */
#include "core/board/io_board.h"

u8 io_board::chip_read(u8 reg) const {
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6:
        return (direction >> reg) & 1 ? port_input(reg) : latch[reg];
    case 8: return direction;
    case 10: return data;
    case 11: return command;
    case 12: return shared[address & (shared_size - 1)];
    case 13: return 8; // status: always ready
    default: return 0xFF;
    }
}

void io_board::chip_write(u8 reg, u8 value) {
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6:
        latch[reg] = value;
        port_output(reg, value);
        return;
    case 8: {
        // A port that turns into an output drives its latch at once.
        const u8 becoming_outputs = direction & ~value;
        for (u8 i = 0; i < 7; ++i)
            if ((becoming_outputs >> i) & 1) port_output(i, latch[i]);
        direction = value;
        return;
    }
    case 9:
        command = value;
        // Data 0x34 with command 0, then 0x02 with command 1, gives address 0x0234, where command
        // 7 stores the data register.
        if (value == 0) {
            address = static_cast<u16>((address & 0xFF00) | data);
        } else if (value == 1) {
            address = static_cast<u16>((address & 0x00FF) | (data << 8));
        } else if (value == 7) {
            shared[address & (shared_size - 1)] = data;
        } else if ((value & 0xF8) == 0x70) {
            // Commands 0x70 to 0x77 reach the first eight bytes and leave address unchanged.
            shared[value & 7] = data;
        }
        return;
    case 10:
        data = value;
        return;
    default:
        return;
    }
}

u8 io_board::port_input(u8 port) const {
    switch (port) {
    case 1: case 2: case 3:
        return input_disable ? 0xFF : input[port - 1];
    case 6:
        return serial.data_out() ? 0xFF : 0x7F;
    default:
        return 0xFF;
    }
}

void io_board::port_output(u8 port, u8 value) {
    if (port == 0) {
        // Data in goes first because the rising clock edge samples it. Select also precedes the
        // clock, so an edge in the same write finds select_time equal to now and can't start a
        // command.
        serial.di = (value >> 5) & 1;
        serial.set_select((value >> 6) & 1);
        serial.set_clock((value >> 7) & 1);
        input_disable = value & 1;
    } else if (port == 5) {
        output = value;
    }
}
