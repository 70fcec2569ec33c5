/*
 * Turns level changes on the select, clock and data-in lines into reads, erases and writes of the
 * owner's 64 words. A rising select arms the wait for a start bit, each rising clock edge advances
 * the phase machine, and a complete command ends at once, shifts a word out or collects sixteen
 * data bits. Words change immediately; only the busy time is modelled, as a deadline on the
 * owner's cycle count.
 */
#include "core/board/eeprom_93c46.h"

#include <algorithm>

void eeprom_93c46::reset() {
    state = phase::standby;
    cs = clk = di = false;
    write_disabled = true;
    busy_until = 0;
    select_time = 0;
}

void eeprom_93c46::set_select(bool level) {
    if (level == cs) return;
    cs = level;
    if (!cs) {
        // busy_until is left alone, so deselecting doesn't shorten a write: after the next select,
        // data out reads 0 and start bits are refused until that time.
        state = phase::standby;
        return;
    }
    select_time = m_now;
    if (state == phase::standby) state = phase::wait_start;
}

void eeprom_93c46::set_clock(bool level) {
    if (level == clk) return;
    clk = level;
    if (clk) clock();
}

bool eeprom_93c46::data_out() const {
    switch (state) {
    case phase::wait_start: return m_now >= busy_until; // ready once the last write is done
    case phase::read_out: return (data_shift >> 31) != 0;
    default: return true;
    }
}

void eeprom_93c46::clock() {
    switch (state) {
    case phase::standby:
    case phase::busy:
        return;
    case phase::wait_start:
        // An edge in the very cycle the chip was selected is too early to count.
        if (di && m_now >= busy_until && select_time < m_now) {
            command_shift = 0;
            bit_count = 0;
            state = phase::command;
        }
        return;
    case phase::command:
        command_shift = command_shift * 2 + (di ? 1 : 0);
        // The eighth bit falls through with the count at 7. READ of word 5 arrives as 10 000101,
        // so command_shift is 0x85: op 2, address 5.
        if (bit_count < 7) {
            ++bit_count;
            return;
        }
        bit_count = 0;
        command_complete();
        return;
    case phase::read_out:
        // The first edge loads the word behind the dummy 0 bit; ones follow it.
        if (bit_count == 0) {
            data_shift = (u32{m_words[address]} << 16) | 0xFFFF;
            bit_count = 1;
        } else {
            data_shift = data_shift * 2 + 1;
        }
        return;
    case phase::data_in:
        data_shift = data_shift * 2 + (di ? 1 : 0);
        if (++bit_count < 16) return;
        bit_count = 0;
        // WRITE and WRAL are refused only here, after all sixteen bits; an erase is refused as
        // soon as its command is complete.
        if (write_disabled) {
            state = phase::standby;
            return;
        }
        if (write_all) {
            // WRAL does not erase first: bits can only be cleared.
            for (u16& w : m_words) w &= trunc16(data_shift);
            finish_write(write_all_cycles);
        } else {
            m_words[address] = trunc16(data_shift);
            finish_write(write_cycles);
        }
        return;
    }
}

void eeprom_93c46::command_complete() {
    const u32 op = (command_shift >> 6) & 3;
    const u8 a = command_shift & 0x3F;
    switch (op) {
    case 0:
        switch (a >> 4) {
        case 0: // EWDS
            write_disabled = true;
            state = phase::standby;
            return;
        case 1: // WRAL
            write_all = true;
            data_shift = 0;
            state = phase::data_in;
            return;
        case 2: // ERAL
            erase(m_words, write_all_cycles);
            return;
        default: // EWEN
            write_disabled = false;
            state = phase::standby;
            return;
        }
    case 1: // WRITE
        write_all = false;
        address = a;
        data_shift = 0;
        state = phase::data_in;
        return;
    case 2: // READ
        address = a;
        // The cleared top bit is the dummy 0 that data_out shows before the first read edge.
        data_shift = 0;
        state = phase::read_out;
        return;
    default: // ERASE
        erase(std::span(m_words).subspan(a, 1), erase_cycles);
        return;
    }
}

void eeprom_93c46::erase(std::span<u16> words, u64 cycles) {
    if (write_disabled) {
        state = phase::standby;
        return;
    }
    std::ranges::fill(words, u16{0xFFFF});
    finish_write(cycles);
}

void eeprom_93c46::finish_write(u64 cycles) {
    busy_until = m_now + cycles;
    // The phase stays busy even past the deadline; only a deselect and a new select let another
    // command in.
    state = phase::busy;
}
