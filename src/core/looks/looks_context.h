#pragma once
// What the looks' operations work on: the board's memories and its looks
// state. The board makes one for each call it forwards (kestrel::looks_context);
// tests make one over plain vectors.
//
// The ROM image is indexed by V60 address. Every read here is bounded by the
// image's size, and the image is written only through the writer, which the
// board routes through its program rewrite so that native code made from
// changed bytes hears of them.

#include <span>

#include "core/common/byte_order.h"
#include "core/common/types.h"
#include "core/looks/looks_state.h"

namespace kestrel_looks {

/// Where the board's copy of the image's top begins (0xF80000-0xFFFFFF).
inline constexpr u32 rom_top_base = 0xF80000;

/// Takes the looks' writes into the ROM image.
class rom_writer {
public:
    /// Writes bytes that lie whole inside the image at the address.
    virtual void write(u32 address, std::span<const u8> bytes) = 0;
    /// While held, writes only change the bytes and tell native code nothing:
    /// for a batch that leaves the image as it found it.
    virtual void hold_notices(bool held) { static_cast<void>(held); }

protected:
    ~rom_writer() = default;
};

/// The little-endian u32 at the offset, 0 when its four bytes are not all there.
inline u32 cast_le32(std::span<const u8> rom, u64 offset) {
    return offset + 4 <= rom.size() ? load_le32(rom.data() + offset) : 0;
}

struct context {
    std::span<const u8> rom;          ///< the main ROM image, by V60 address
    std::span<const u8> rom_top;      ///< the image's 0xF80000-0xFFFFFF as the board was built; may be empty
    std::span<const u8> polygon_rom;  ///< the model data: little-endian u32 words
    std::span<u8> ram_a;              ///< work RAM at 0x400000
    u64 frame_counter = 0;
    s64 boot_frame = 0;               ///< the frame counter at the last reset
    looks_state& state;
    rom_writer& writer;

    /// Whether the image holds the n bytes from the address.
    bool holds(u64 address, u64 n) const { return address + n <= rom.size(); }
    u8 rom_byte(u64 address) const { return address < rom.size() ? rom[address] : 0; }
    /// The image's u32 at the address now; 0 past its end.
    u32 rom_le32(u64 address) const { return cast_le32(rom, address); }

    /// The game's own bytes at the address: from the copy of the image's top
    /// wherever it holds them, else from the image; empty when neither does.
    std::span<const u8> stock(u64 address, u64 n) const {
        if (address >= rom_top_base && address - rom_top_base + n <= rom_top.size())
            return rom_top.subspan(address - rom_top_base, n);
        if (holds(address, n)) return rom.subspan(address, n);
        return {};
    }
    /// The game's own u32 at the address; 0 where neither copy holds it.
    u32 stock_le32(u64 address) const {
        const std::span<const u8> b = stock(address, 4);
        return b.empty() ? 0 : load_le32(b.data());
    }
    u8 stock_byte(u64 address) const {
        const std::span<const u8> b = stock(address, 1);
        return b.empty() ? 0 : b[0];
    }

    /// Writes the bytes when they lie whole in the image; false (nothing written) otherwise.
    bool write(u64 address, std::span<const u8> bytes) const {
        if (!holds(address, bytes.size())) return false;
        writer.write(static_cast<u32>(address), bytes);
        return true;
    }
    bool write_le32(u64 address, u32 value) const {
        u8 bytes[4];
        store_le32(bytes, value);
        return write(address, bytes);
    }
    bool write_byte(u64 address, u8 value) const { return write(address, std::span<const u8>(&value, 1)); }
};

/// Whether work RAM holds the n bytes at the offset; its byte, u32 there (0 past its end).
inline bool ram_holds(const context& c, u64 offset, u64 n) { return offset + n <= c.ram_a.size(); }
inline u8 ram8(const context& c, u64 offset) { return ram_holds(c, offset, 1) ? c.ram_a[offset] : 0; }
inline u32 ram32(const context& c, u64 offset) { return ram_holds(c, offset, 4) ? load_le32(c.ram_a.data() + offset) : 0; }

} // namespace kestrel_looks
