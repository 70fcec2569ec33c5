#pragma once
// The I/O board: a Z80 at 4 MHz with its own program, 8 KiB of RAM, an I/O
// chip with seven 8-bit ports, the 2,048 bytes it shares with the main board,
// and the 93C46 EEPROM that holds the game's options. The main board owns it,
// copies the input bytes in, runs it after each line and reads its output byte.

#include <array>
#include <memory>
#include <span>

#include "core/board/eeprom_93c46.h"
#include "core/common/types.h"

struct z80; // the Z80 library's processor record

/// The I/O board. Never copied or moved: the EEPROM and the Z80 library hold
/// pointers into it.
class io_board {
public:
    static constexpr u32 program_size = 0x10000;
    static constexpr u32 ram_size = 0x2000;
    static constexpr u32 shared_size = 0x800;
    static constexpr double clock_hz = 4'000'000.0;

    // io_board.cpp

    /// Copies the program image (padded with 0xFF or cut to 64 KiB) and keeps
    /// the main board's 2,048-byte shared memory, which must outlive the board.
    io_board(std::span<const u8> image, u8* shared);
    ~io_board();
    io_board(const io_board&) = delete;
    io_board& operator=(const io_board&) = delete;

    /// Resets the Z80 (it starts at 0x0000), the I/O chip and the EEPROM's
    /// serial side; the EEPROM words, RAM, program and input/output bytes stay.
    void reset();
    /// Runs the Z80 for the given time; an instruction's overrun is paid back
    /// by the next run.
    void run(double microseconds);

    /// The Z80's memory: program, RAM, the I/O chip at 0x8000-0x800F.
    u8 read_memory(u16 address) const;
    void write_memory(u16 address, u8 value);
    /// The Z80's port space: nothing is wired there.
    u8 read_port(u16 port) const;
    void write_port(u16 port, u8 value);

    // io_board_chip.cpp

    /// The I/O chip's registers 0..15: ports 0-6, direction, the shared-memory
    /// command, data and read-back registers.
    u8 chip_read(u8 reg) const;
    void chip_write(u8 reg, u8 value);
    /// What a port set to input reads: the input bytes, the EEPROM's data out.
    u8 port_input(u8 port) const;
    /// What a value written to a port drives: the EEPROM lines, the output byte.
    void port_output(u8 port, u8 value);

    std::array<u8, 3> input{0xFF, 0xFF, 0xFF}; ///< system, player 1, player 2 (active low)
    u8 output = 0;                             ///< the last value written to port 5
    std::array<u16, 64> eeprom;                ///< EEPROM words in host order
    std::array<u8, program_size> program;      ///< the Z80 sees the first 16 KiB
    std::array<u8, ram_size> ram{};
    u8* shared;                                ///< the main board's io_shared, not owned

    /// The Z80's cycle count. 32 bits wide like the processor core's counter,
    /// so it wraps after about 18 minutes; `now` extends it.
    u32 cycles = 0;
    /// Z80 cycles owed to (positive) or overrun by (negative) the runs so far.
    double carry = 0;
    /// The cycle count at the current instruction or memory access, carried
    /// on past the 32-bit wrap so that the EEPROM's times stay ordered.
    u64 now = 0;

    // The I/O chip's registers.
    std::array<u8, 7> latch{};  ///< last value written to each port
    u8 direction = 0;           ///< bit n set: port n reads its input side
    u8 data = 0;                ///< data register of the shared-memory commands
    u8 command = 0;             ///< last command written
    u16 address = 0;            ///< shared-memory address set by commands 0 and 1
    bool input_disable = false; ///< port 0 bit 0: ports 1-3 read 0xFF

    /// The EEPROM's serial side, on `eeprom` and timed by `now`.
    eeprom_93c46 serial{eeprom, now};

private:
    friend struct io_board_z80;

    /// Brings `now` up to the cycle count plus the cycles into the current step.
    void sync_now(u32 into_step) { now += static_cast<u32>(cycles + into_step - static_cast<u32>(now)); }
    /// Executes one whole instruction (a prefix and its opcode together).
    u32 step();

    std::unique_ptr<z80> m_z80;
    /// Bus cycles into the current step at its next memory access.
    u32 m_access_time = 0;
};
