#pragma once
// A RAM-backed v60_bus for tests and benchmarks.
//
//   test_bus bus;                         // 16 MiB of zeroed RAM, the whole 24-bit space
//   bus.load(0x1000, bytes);              // put a program or data in place
//   bus.poke32(0x8000, 0x12345678);       // little-endian helpers, no V60 involved
//   bus.on_io_read = [&](u32 port, int width) -> u32 { ... };   // ports (default: all ones)
//   bus.io_writes  // every port write: {port, value, width}
//
//   test_bus slow(1u << 24, false);       // no pages: every access through the calls
//
// Memory addresses wrap at the RAM size (a power of two), so the reset PC
// 0xFFFFF0 and unmasked instruction fetches above 16 MiB stay inside it.

#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "core/common/types.h"
#include "core/v60/v60_bus.h"

class test_bus : public v60_bus {
public:
    struct io_access {
        u32 port;
        u32 value;
        int width; // 8, 16 or 32
        bool operator==(const io_access&) const = default;
    };

    /// With pages (the default) the processor reaches the RAM directly; a bus
    /// without them takes every access through the calls below.
    explicit test_bus(u32 size = 1u << 24, bool pages = true) : m_ram(size), m_mask(size - 1) {
        if (pages && size >= page_size) {
            for (u32 i = 0; i < page_count; ++i) {
                write_pages[i] = &m_ram[(i * page_size) & m_mask];
                read_pages[i] = write_pages[i];
            }
        }
    }

    /// Sends every access through the calls, for a subclass that watches them.
    void drop_pages() {
        read_pages.fill(nullptr);
        write_pages.fill(nullptr);
    }

    std::vector<u8>& ram() { return m_ram; }

    void load(u32 address, std::span<const u8> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) m_ram[(address + i) & m_mask] = bytes[i];
    }
    u8 peek8(u32 a) const { return m_ram[a & m_mask]; }
    u16 peek16(u32 a) const { return static_cast<u16>(peek8(a) | (peek8(a + 1) << 8)); }
    u32 peek32(u32 a) const { return peek16(a) | (static_cast<u32>(peek16(a + 2)) << 16); }
    void poke8(u32 a, u8 v) { m_ram[a & m_mask] = v; }
    void poke16(u32 a, u16 v) { poke8(a, trunc8(v)); poke8(a + 1, trunc8(v >> 8)); }
    void poke32(u32 a, u32 v) { poke16(a, trunc16(v)); poke16(a + 2, trunc16(v >> 16)); }

    u8 read8(u32 a) override { return m_ram[a & m_mask]; }
    void write8(u32 a, u8 v) override { m_ram[a & m_mask] = v; }
    u16 read16(u32 a) override { return load<u16>(a); }
    void write16(u32 a, u16 v) override { store(a, v); }
    u32 read32(u32 a) override { return load<u32>(a); }
    void write32(u32 a, u32 v) override { store(a, v); }

    std::function<u32(u32 port, int width)> on_io_read;
    std::vector<io_access> io_reads;
    std::vector<io_access> io_writes;

    u8 io_read8(u32 port) override { return trunc8(io_in(port, 8)); }
    u16 io_read16(u32 port) override { return trunc16(io_in(port, 16)); }
    u32 io_read32(u32 port) override { return io_in(port, 32); }
    void io_write8(u32 port, u8 v) override { io_writes.push_back({port, v, 8}); }
    void io_write16(u32 port, u16 v) override { io_writes.push_back({port, v, 16}); }
    void io_write32(u32 port, u32 v) override { io_writes.push_back({port, v, 32}); }

private:
    // Wide accesses copy straight from RAM, byte by byte only where they wrap.
    template <typename T>
    T load(u32 a) const {
        a &= m_mask;
        T v = 0;
        if (a + sizeof(T) <= m_ram.size()) {
            std::memcpy(&v, &m_ram[a], sizeof(T));
        } else {
            for (u32 i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(peek8(a + i)) << (8 * i));
        }
        return v;
    }
    template <typename T>
    void store(u32 a, T v) {
        a &= m_mask;
        if (a + sizeof(T) <= m_ram.size()) {
            std::memcpy(&m_ram[a], &v, sizeof(T));
        } else {
            for (u32 i = 0; i < sizeof(T); ++i) poke8(a + i, trunc8(static_cast<u32>(v >> (8 * i))));
        }
    }

    u32 io_in(u32 port, int width) {
        const u32 v = on_io_read ? on_io_read(port, width) : 0xFFFFFFFF;
        io_reads.push_back({port, v, width});
        return v;
    }

    std::vector<u8> m_ram;
    u32 m_mask;
};
