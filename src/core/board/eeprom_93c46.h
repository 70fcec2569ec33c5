#pragma once
// The I/O board's 93C46 serial EEPROM (64 words of 16 bits), driven bit by bit
// by the Z80 through three lines (select, clock, data in) and one line back
// (data out). The game keeps its own options in it.

#include <array>
#include <span>

#include "core/common/types.h"

/// The EEPROM's serial side. The words and the clock belong to the owner
/// (`io_board`), which keeps both alive and in place for the EEPROM's life.
class eeprom_93c46 {
public:
    /// Where the serial interface stands.
    enum class phase : u8 {
        standby,     ///< not selected, or the last command is done
        wait_start,  ///< selected: waiting for the start bit
        command,     ///< receiving the two opcode and six address bits
        read_out,    ///< shifting a word out
        data_in,     ///< receiving the 16 bits of WRITE or WRAL
        busy,        ///< an erase or write is under way
    };

    /// Cycles of the 4 MHz Z80 clock an erase or write keeps the chip busy.
    static constexpr u64 erase_cycles = 4'000;      // 1 ms
    static constexpr u64 write_cycles = 7'000;      // 1.75 ms
    static constexpr u64 write_all_cycles = 32'000; // 8 ms, ERAL and WRAL

    /// Works on the given words and reads the time from the given cycle count.
    eeprom_93c46(std::array<u16, 64>& words, const u64& now) : m_words(words), m_now(now) {}
    eeprom_93c46(const eeprom_93c46&) = delete;
    eeprom_93c46& operator=(const eeprom_93c46&) = delete;

    // eeprom_93c46.cpp

    /// Back to standby with writes disabled; the words, shift registers, bit
    /// count, address and write-all flag stay.
    void reset();
    /// The chip-select line. Lowering it ends any command (a busy period too);
    /// raising it waits for a start bit.
    void set_select(bool cs);
    /// The clock line; a rising edge runs `clock`.
    void set_clock(bool clk);
    /// One rising clock edge: takes the data-in line as the next bit.
    void clock();
    /// The data-out line: the ready bit while waiting for a start bit, the
    /// word's bits while reading out, 1 otherwise.
    bool data_out() const;

    phase state = phase::standby;
    bool cs = false;         ///< select line as last written
    bool clk = false;        ///< clock line as last written
    bool di = false;         ///< data-in line, sampled on each rising clock edge
    u32 command_shift = 0;   ///< command bits received since the start bit
    u32 data_shift = 0;      ///< data in or out; bit 31 is the output
    int bit_count = 0;       ///< bits of the current phase
    bool write_all = false;  ///< the data phase belongs to WRAL, not WRITE
    u8 address = 0;          ///< the word READ, WRITE or ERASE addressed
    bool write_disabled = true;
    u64 busy_until = 0;      ///< clock value at which the last erase or write is done
    u64 select_time = 0;     ///< clock value when the select line last rose

private:
    void command_complete();
    void erase(std::span<u16> words, u64 cycles);
    void finish_write(u64 cycles);

    std::array<u16, 64>& m_words;
    const u64& m_now;
};
