/*
 * Carries 32-bit words over the 16-bit V60 port, using latches and an address register the caller
 * owns. The low half must come first: it pops the FIFO on a read, while writes and the address
 * step wait for the high half.
 */
#include "core/cxu/cxu_port_latch.h"
#include "core/cxu/cxu_sim.h"

void cxu_sim::fifo_write(u32& fifo_latch, bool high, u16 value, u32 pc) {
    // Set before the push, because the push itself runs the dispatcher.
    if (high) push_pc = pc; // the high half completes the word
    if (cxu_fifo_latch_write(fifo_latch, high, value)) in.push(fifo_latch);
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
    cxu_step_address(address);
    return trunc16(word >> 16);
}

void cxu_sim::ram_write(u16& address, u32& data_latch, bool high, u16 value, u16 mask) {
    cxu_data_latch_write(data_latch, high, value, mask);
    if (!high) return;
    ram[address & (cxu_ram_words - 1)] = data_latch;
    cxu_step_address(address);
}

