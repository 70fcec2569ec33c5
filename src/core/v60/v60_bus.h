#pragma once
// The V60's view of the board: memory and I/O space as virtual operations,
// and the masked 24-bit address space that operand data goes through.

#include "core/common/types.h"

/// The board as the V60 sees it. Little-endian; addresses may be odd and the
/// bus decides what an unaligned access does. Reads never fail.
class v60_bus {
public:
    virtual ~v60_bus();

    // Memory. The wide accesses default to byte accesses, low byte first.
    virtual u8 read8(u32 address) = 0;
    virtual void write8(u32 address, u8 value) = 0;
    virtual u16 read16(u32 address);
    virtual void write16(u32 address, u16 value);
    virtual u32 read32(u32 address);
    virtual void write32(u32 address, u32 value);

    // I/O space. A bus without ports reads all ones and ignores writes.
    virtual u8 io_read8(u32 port);
    virtual void io_write8(u32 port, u8 value);
    virtual u16 io_read16(u32 port);
    virtual void io_write16(u32 port, u16 value);
    virtual u32 io_read32(u32 port);
    virtual void io_write32(u32 port, u32 value);

protected:
    v60_bus() = default;
    v60_bus(const v60_bus&) = default;
    v60_bus& operator=(const v60_bus&) = default;
};

/// One address space of operand data: the V60 drives only 24 address lines,
/// so every access is masked to 24 bits before it reaches the bus.
struct v60_space {
    v60_bus* bus = nullptr;
    bool io = false;

    static constexpr u32 address_mask = 0xFFFFFF;

    u8 read8(u32 a) const { a &= address_mask; return io ? bus->io_read8(a) : bus->read8(a); }
    u16 read16(u32 a) const { a &= address_mask; return io ? bus->io_read16(a) : bus->read16(a); }
    u32 read32(u32 a) const { a &= address_mask; return io ? bus->io_read32(a) : bus->read32(a); }
    void write8(u32 a, u8 v) const {
        a &= address_mask;
        if (io) bus->io_write8(a, v); else bus->write8(a, v);
    }
    void write16(u32 a, u16 v) const {
        a &= address_mask;
        if (io) bus->io_write16(a, v); else bus->write16(a, v);
    }
    void write32(u32 a, u32 v) const {
        a &= address_mask;
        if (io) bus->io_write32(a, v); else bus->write32(a, v);
    }
};
