#pragma once
// The V60's view of the board: memory and I/O space as virtual operations,
// and the masked 24-bit address space that operand data goes through.

#include <array>

#include "core/common/byte_order.h"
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

    // Plain memory the processor may reach without the calls above: per 64 KiB
    // page of the 24-bit space, where the page's first byte lives, or null. A
    // bus fills a page only when every access inside it, of any width and
    // alignment, is a plain little-endian load (read_pages) or store
    // (write_pages) of those bytes with no other effect, and the same for any
    // address whose low 24 bits fall in the page. Devices, watched or marked
    // memory and unmapped space stay null and go through the calls. A bus
    // that fills nothing is always right, only slower.
    static constexpr u32 page_shift = 16;
    static constexpr u32 page_size = 1u << page_shift;
    static constexpr u32 page_count = 1u << (24 - page_shift);
    std::array<const u8*, page_count> read_pages{};
    std::array<u8*, page_count> write_pages{};

    // Instruction-stream reads: through a page when the bytes lie in one,
    // else the calls with the address as it is.
    u8 code8(u32 a) {
        const u8* p = read_pages[(a >> page_shift) % page_count];
        return p ? p[a % page_size] : read8(a);
    }
    u16 code16(u32 a) {
        const u8* p = read_pages[(a >> page_shift) % page_count];
        return p && a % page_size <= page_size - 2 ? load_le16(p + a % page_size) : read16(a);
    }
    u32 code32(u32 a) {
        const u8* p = read_pages[(a >> page_shift) % page_count];
        return p && a % page_size <= page_size - 4 ? load_le32(p + a % page_size) : read32(a);
    }

protected:
    v60_bus() = default;
    // A copy owns other memory: it starts with no pages of its own.
    v60_bus(const v60_bus&) {}
    v60_bus& operator=(const v60_bus&) { return *this; }
};

/// One address space of operand data: the V60 drives only 24 address lines,
/// so every access is masked to 24 bits before it reaches the bus.
struct v60_space {
    v60_bus* bus = nullptr;
    bool io = false;

    static constexpr u32 address_mask = 0xFFFFFF;

    u8 read8(u32 a) const {
        a &= address_mask;
        if (io) return bus->io_read8(a);
        const u8* p = bus->read_pages[a >> v60_bus::page_shift];
        return p ? p[a % v60_bus::page_size] : bus->read8(a);
    }
    u16 read16(u32 a) const {
        a &= address_mask;
        if (io) return bus->io_read16(a);
        const u8* p = bus->read_pages[a >> v60_bus::page_shift];
        if (p && a % v60_bus::page_size <= v60_bus::page_size - 2) return load_le16(p + a % v60_bus::page_size);
        return bus->read16(a);
    }
    u32 read32(u32 a) const {
        a &= address_mask;
        if (io) return bus->io_read32(a);
        const u8* p = bus->read_pages[a >> v60_bus::page_shift];
        if (p && a % v60_bus::page_size <= v60_bus::page_size - 4) return load_le32(p + a % v60_bus::page_size);
        return bus->read32(a);
    }
    void write8(u32 a, u8 v) const {
        a &= address_mask;
        if (io) {
            bus->io_write8(a, v);
        } else if (u8* p = bus->write_pages[a >> v60_bus::page_shift]) {
            p[a % v60_bus::page_size] = v;
        } else {
            bus->write8(a, v);
        }
    }
    void write16(u32 a, u16 v) const {
        a &= address_mask;
        if (io) {
            bus->io_write16(a, v);
        } else if (u8* p = bus->write_pages[a >> v60_bus::page_shift]; p && a % v60_bus::page_size <= v60_bus::page_size - 2) {
            store_le16(p + a % v60_bus::page_size, v);
        } else {
            bus->write16(a, v);
        }
    }
    void write32(u32 a, u32 v) const {
        a &= address_mask;
        if (io) {
            bus->io_write32(a, v);
        } else if (u8* p = bus->write_pages[a >> v60_bus::page_shift]; p && a % v60_bus::page_size <= v60_bus::page_size - 4) {
            store_le32(p + a % v60_bus::page_size, v);
        } else {
            bus->write32(a, v);
        }
    }
};
