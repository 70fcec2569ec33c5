#include "core/cxu/cxu_sim.h"


namespace {

// Bit 15 of the address register turns on auto-increment; the 16-bit wrap
// from 0xFFFF to 0 turns it off again.
void step_address(u16& address) {
    if (address & 0x8000) address = trunc16(address + 1u);
}

} // namespace

void cxu_sim::fifo_write(u32& fifo_latch, bool high, u16 value, u32 pc) {
    // The port takes the whole 16-bit value whatever the byte lanes.
    if (!high) {
        fifo_latch = (fifo_latch & 0xFFFF0000) | value;
        return;
    }
    push_pc = pc;
    fifo_latch = (u32{value} << 16) | (fifo_latch & 0xFFFF);
    in.push(fifo_latch);
}

u16 cxu_sim::fifo_read(u32& last_read, bool high) {
    if (high) return trunc16(last_read >> 16);
    if (out.empty()) {
        out.empty_read = true;
        last_read = 0;
        return 0;
    }
    last_read = out.pop();
    return trunc16(last_read);
}

u16 cxu_sim::ram_read(u16& address, bool high) {
    const u32 word = ram[address & (cxu_ram_words - 1)];
    if (!high) return trunc16(word);
    step_address(address);
    return trunc16(word >> 16);
}

void cxu_sim::ram_write(u16& address, u32& data_latch, bool high, u16 value, u16 mask) {
    const unsigned shift = high ? 16 : 0;
    const u32 lanes = u32{mask} << shift;
    data_latch = (data_latch & ~lanes) | ((u32{value} << shift) & lanes);
    if (!high) return;
    ram[address & (cxu_ram_words - 1)] = data_latch;
    step_address(address);
}

