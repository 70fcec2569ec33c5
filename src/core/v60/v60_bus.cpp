/*
 * A 32-bit write splits into halfwords, then bytes, low part first: where only write8 is
 * overridden, 0x11223344 arrives as 44, 33, 22, 11 at ascending addresses. The port defaults let a
 * bus without ports skip those overrides.
 */
#include "core/v60/v60_bus.h"

v60_bus::~v60_bus() = default;

u16 v60_bus::read16(u32 address) {
    return static_cast<u16>(read8(address) | (read8(address + 1) << 8));
}

void v60_bus::write16(u32 address, u16 value) {
    write8(address, trunc8(value));
    write8(address + 1, trunc8(value >> 8));
}

u32 v60_bus::read32(u32 address) {
    return read16(address) | (static_cast<u32>(read16(address + 2)) << 16);
}

void v60_bus::write32(u32 address, u32 value) {
    write16(address, trunc16(value));
    write16(address + 2, trunc16(value >> 16));
}

u8 v60_bus::io_read8(u32) { return 0xFF; }
void v60_bus::io_write8(u32, u8) {}
u16 v60_bus::io_read16(u32) { return 0xFFFF; }
void v60_bus::io_write16(u32, u16) {}
u32 v60_bus::io_read32(u32) { return 0xFFFFFFFF; }
void v60_bus::io_write32(u32, u32) {}
