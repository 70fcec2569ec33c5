// The V60's twelve bus operations, all built from the 16-bit map. The wide
// ones call the narrow ones through the virtual interface, so a 32-bit access
// is two 16-bit accesses in ascending order, each with its own side effects.

#include "core/board/kestrel.h"

u8 kestrel::read8(u32 address) {
    const u16 w = map_read(address);
    return trunc8((address & 1) ? w >> 8 : w);
}

void kestrel::write8(u32 address, u8 value) {
    if (address & 1) map_write(address, static_cast<u16>(value << 8), 0xFF00);
    else map_write(address, value, 0x00FF);
}

u16 kestrel::read16(u32 address) {
    if (!(address & 1)) return map_read(address);
    return static_cast<u16>(read8(address) | (read8(address + 1) << 8));
}

void kestrel::write16(u32 address, u16 value) {
    if (!(address & 1)) {
        map_write(address, value, 0xFFFF);
        return;
    }
    write8(address, trunc8(value));
    write8(address + 1, trunc8(value >> 8));
}

u32 kestrel::read32(u32 address) {
    const u32 low = read16(address);
    return low | (u32{read16(address + 2)} << 16);
}

void kestrel::write32(u32 address, u32 value) {
    write16(address, trunc16(value));
    write16(address + 2, trunc16(value >> 16));
}

u8 kestrel::io_read8(u32 address) {
    const u16 w = io_read16(address & ~1u);
    return trunc8((address & 1) ? w >> 8 : w);
}

// The port lines carry the byte on the low half whatever the address, so an
// odd port lands in the even word's low byte and clears its high byte.
void kestrel::io_write8(u32 address, u8 value) { io_write16(address & ~1u, value); }

u16 kestrel::io_read16(u32 address) { return map_read(address); }

void kestrel::io_write16(u32 address, u16 value) { map_write(address, value, 0xFFFF); }

u32 kestrel::io_read32(u32 address) {
    const u32 low = io_read16(address);
    return low | (u32{io_read16(address + 2)} << 16);
}

void kestrel::io_write32(u32 address, u32 value) {
    io_write16(address, trunc16(value));
    io_write16(address + 2, trunc16(value >> 16));
}
