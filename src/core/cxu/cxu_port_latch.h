#pragma once
// The V60 side of the coprocessor ports, the same in both coprocessor models:
// the address register's auto-increment and the two 32-bit latches the V60
// fills a 16-bit half at a time (address bit 1 picks the high half).

#include "core/common/types.h"

/// Bit 15 of the address register turns on auto-increment; the 16-bit wrap
/// from 0xFFFF to 0 turns it off again.
inline void cxu_step_address(u16& address) {
    if (address & 0x8000) address = trunc16(address + 1u);
}

/// A masked write of one half of the data latch.
inline void cxu_data_latch_write(u32& latch, bool high, u16 value, u16 mask) {
    const unsigned shift = high ? 16 : 0;
    const u32 lanes = u32{mask} << shift;
    latch = (latch & ~lanes) | ((u32{value} << shift) & lanes);
}

/// A write of one half of the FIFO latch, which takes the whole 16-bit value
/// whatever the lanes; true when the high half completes a word.
inline bool cxu_fifo_latch_write(u32& latch, bool high, u16 value) {
    if (!high) {
        latch = (latch & 0xFFFF0000) | value;
        return false;
    }
    latch = (u32{value} << 16) | (latch & 0xFFFF);
    return true;
}
