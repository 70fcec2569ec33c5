// The V60 side of the coprocessor: an address register, a data window into
// the RAM the coprocessor shares, and a FIFO port for calls and results, each
// a 32-bit quantity in two 16-bit halves (address bit 1 picks the high half).
// Either the low-level model or the simulation answers, fixed at construction.

#include <memory>

#include "core/board/kestrel.h"
#include "core/board/kestrel_cxu_lle.h"
#include "core/board/kestrel_words.h"
#include "core/cxu/cxu_port_latch.h"

namespace {

enum class cxu_window : u8 { address, data, fifo, none };

cxu_window window_of(u32 address) {
    switch ((address - 0xD00000) >> 17) {
    case 0: return cxu_window::address; // 0xD00000-0xD1FFFF
    case 1: return cxu_window::data;    // 0xD20000-0xD3FFFF
    case 4: return cxu_window::fifo;    // 0xD80000-0xD9FFFF
    default: return cxu_window::none;
    }
}

bool high_half(u32 address) { return (address & 2) != 0; }

using kestrel_words::merge;

} // namespace

u16 kestrel::cxu_port_read(u32 address) {
    if (lle) return cxu_lle_read(address);
    switch (window_of(address)) {
    case cxu_window::address: return cxu_address_read();
    case cxu_window::data: return cxu_ram_read(high_half(address));
    case cxu_window::fifo: return cxu_fifo_read(high_half(address));
    default: return 0xFFFF;
    }
}

void kestrel::cxu_port_write(u32 address, u16 value, u16 mask) {
    if (lle) {
        cxu_lle_write(address, value, mask);
        return;
    }
    switch (window_of(address)) {
    case cxu_window::address: cxu_address_write(value, mask); return;
    case cxu_window::data: cxu_ram_write(high_half(address), value, mask); return;
    case cxu_window::fifo: cxu_fifo_write(high_half(address), value); return;
    default: return;
    }
}

u16 kestrel::cxu_lle_read(u32 address) {
    // Every read lets the core catch up first, even of the address register.
    lle->run_until_waiting();
    const bool high = high_half(address);
    switch (window_of(address)) {
    case cxu_window::address: return cxu_address;
    case cxu_window::data: {
        const u32 w = lle->data_ram[cxu_address & (cxu_lle::data_words - 1)];
        if (!high) return trunc16(w);
        cxu_step_address(cxu_address);
        return trunc16(w >> 16);
    }
    case cxu_window::fifo:
        if (high) return trunc16(cxu_last_read >> 16);
        if (lle->fifo_out.empty()) {
            // The V60's port read runs again, giving the core another go.
            cpu.m_retry = 1;
            return 0;
        }
        cxu_last_read = lle->fifo_out.pop();
        return trunc16(cxu_last_read);
    default: return 0xFFFF;
    }
}

void kestrel::cxu_lle_write(u32 address, u16 value, u16 mask) {
    const bool high = high_half(address);
    switch (window_of(address)) {
    case cxu_window::address: cxu_address_write(value, mask); return;
    case cxu_window::data:
        cxu_data_latch_write(cxu_data_latch, high, value, mask);
        if (!high) return;
        lle->run_until_waiting();
        lle->data_ram[cxu_address & (cxu_lle::data_words - 1)] = cxu_data_latch;
        cxu_step_address(cxu_address);
        return;
    case cxu_window::fifo:
        if (!cxu_fifo_latch_write(cxu_fifo_latch, high, value)) return;
        lle->fifo_in.push(cxu_fifo_latch);
        lle->run_until_waiting();
        return;
    default: return;
    }
}

u16 kestrel::cxu_address_read() const { return cxu_address; }

void kestrel::cxu_address_write(u16 value, u16 mask) { cxu_address = merge(cxu_address, value, mask); }

u16 kestrel::cxu_ram_read(bool high) { return cxu.ram_read(cxu_address, high); }

void kestrel::cxu_ram_write(bool high, u16 value, u16 mask) {
    cxu.ram_write(cxu_address, cxu_data_latch, high, value, mask);
}

u16 kestrel::cxu_fifo_read(bool high) { return cxu.fifo_read(cxu_last_read, high); }

void kestrel::cxu_fifo_write(bool high, u16 value) {
    // A completed word runs the simulation's dispatch through the FIFO's on-push function.
    cxu.fifo_write(cxu_fifo_latch, high, value, cpu.m_reg[v60_pc]);
}

bool kestrel::make_cxu_lle(std::span<const u8> image) {
    if (image.size() < cxu_lle::program_bytes) return false;
    lle = std::make_unique<cxu_lle>(*this, image);
    lle->reset();
    return true;
}

void kestrel::reset_cxu_lle() {
    if (lle) lle->reset();
}

void kestrel::cxu_glue_reset() {
    cxu_address = 0;
    cxu_data_latch = 0;
    cxu.glue_reset();
}
