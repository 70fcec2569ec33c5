// The V60 memory map: every memory and I/O access of the main processor ends
// here as a 16-bit read or a masked 16-bit write of the word at an even
// address. Decoded by the top address bits; ROM and the RAMs come first.

#include <cstdio>
#include <cstdlib>

#include "core/board/kestrel.h"
#include "core/board/kestrel_words.h"
#include "core/common/byte_order.h"

namespace {

constexpr u32 even_mask = 0xFFFFFE;

using kestrel_words::merge;

/// Byte lanes of a RAM word: each lane with a mask bit set takes the value's byte.
void store_lanes(std::vector<u8>& ram, u32 offset, u16 value, u16 mask) {
    if (mask & 0x00FF) ram[offset] = trunc8(value);
    if (mask & 0xFF00) ram[offset + 1] = trunc8(value >> 8);
}

/// Widens a 5-bit colour field to 8 bits.
u32 widen5(u32 x) { return (x << 3) | (x >> 2); }

} // namespace

void kestrel::refresh_pages() {
    read_pages.fill(nullptr);
    write_pages.fill(nullptr);
    // A ROM page is direct only where the image covers all of it: past the
    // end the bytes read as an empty socket.
    const auto rom = [this](u32 page, u64 offset) {
        if (offset + page_size <= maincpu.size()) read_pages[page] = maincpu.data() + offset;
    };
    for (u32 page = 0x00; page < 0x10; ++page) rom(page, u64{page} * page_size);
    for (u32 page = 0x10; page < 0x20; ++page) rom(page, u64{rom_bank} + (page - 0x10) * page_size);
    for (u32 page = 0x20; page < 0x30; ++page) rom(page, u64{page} * page_size);
    for (u32 page = 0xF8; page < 0x100; ++page) rom(page, u64{page} * page_size);
    // Every write goes through map_write while it may be traced.
    const bool untraced = m_watch_read && m_watch_lo > m_watch_hi;
    const auto ram = [&](u32 page, std::vector<u8>& memory, u32 offset) {
        if (offset + page_size > memory.size()) return;
        read_pages[page] = memory.data() + offset;
        if (untraced) write_pages[page] = memory.data() + offset;
    };
    ram(0x40, ram_a, 0);
    for (u32 page = 0x50; page < 0x54; ++page) ram(page, ram_b, (page - 0x50) * page_size);
}

u16 kestrel::rom_word(u32 offset) const {
    if (offset + 1 < maincpu.size()) return load_le16(maincpu.data() + offset);
    // Past the end of a short image: the missing bytes read as an empty socket.
    const u16 low = offset < maincpu.size() ? maincpu[offset] : 0xFF;
    return static_cast<u16>(0xFF00 | low);
}

u16 kestrel::map_read(u32 address) {
    const u32 a = address & even_mask;
    switch (a >> 20) {
    case 0x0:
    case 0x2: return rom_word(a);
    case 0x1: return rom_word(rom_bank + (a & 0xFFFFE));
    case 0x4:
        if (a < 0x410000) return load_le16(ram_a.data() + (a - 0x400000));
        break;
    case 0x5:
        if (a < 0x540000) return load_le16(ram_b.data() + (a - 0x500000));
        break;
    case 0x6:
        if (a < 0x620000) return lists[(a >> 16) & 1][(a & 0xFFFF) >> 1];
        // Bits 4 and 5 of list-control word 0 always read as set.
        if (a == 0x680000) return static_cast<u16>(list_control[0] | 0x0030);
        if (a == 0x680002) return list_control[1];
        break;
    case 0x7:
        if (a < 0x710000) return tiles.tile_ram[(a - 0x700000) >> 1];
        if (a >= 0x780000) return tiles.char_ram[(a - 0x780000) >> 1];
        break;
    case 0x9:
        if (a < 0x904000) return palette_ram[(a - 0x900000) >> 1];
        if (a >= 0x910000 && a < 0x91C000) return colour_table[(a - 0x910000) >> 1];
        break;
    case 0xC:
        if (a < 0xC01000) return io_area_read((a - 0xC00000) >> 1);
        if (a == 0xC40000) return sound_reply_read();
        if (a == 0xC40002) return sound_status();
        break;
    case 0xD:
        if (a < 0xDE0000) return cxu_port_read(a);
        break;
    case 0xE:
        if (a < 0xE00010) return e00000_read(a);
        break;
    case 0xF:
        if (a >= 0xF80000) return rom_word(a);
        break;
    default: break;
    }
    return 0xFFFF;
}

void kestrel::map_write(u32 address, u16 value, u16 mask) {
    const u32 a = address & even_mask;
    if (!m_watch_read || m_watch_lo <= m_watch_hi) trace_write(a, value, mask);
    switch (a >> 20) {
    case 0x4:
        if (a < 0x410000) store_lanes(ram_a, a - 0x400000, value, mask);
        return;
    case 0x5:
        if (a < 0x540000) store_lanes(ram_b, a - 0x500000, value, mask);
        return;
    case 0x6:
        if (a < 0x620000) {
            const u32 list = (a >> 16) & 1;
            u16& w = lists[list][(a & 0xFFFF) >> 1];
            w = merge(w, value, mask);
            list_written[list] = static_cast<s64>(frame_counter);
        } else if (a == 0x680000 || a == 0x680002) {
            u16& w = list_control[(a >> 1) & 1];
            w = merge(w, value, mask);
        }
        return;
    case 0x7:
        if (a < 0x710000) tile_ram_write(address, value, mask);
        else if (a >= 0x780000) char_ram_write(a - 0x780000, value, mask);
        return;
    case 0x9:
        if (a < 0x904000) {
            palette_write((a - 0x900000) >> 1, value, mask);
        } else if (a >= 0x910000 && a < 0x91C000) {
            u16& w = colour_table[(a - 0x910000) >> 1];
            w = merge(w, value, mask);
        }
        return;
    case 0xC:
        // The I/O area and the sound latch take the low byte lane only.
        if (!(mask & 0x00FF)) return;
        if (a < 0xC01000) io_area_write((a - 0xC00000) >> 1, trunc8(value));
        else if (a == 0xC40000) sound_latch_write(trunc8(value));
        return;
    case 0xD:
        if (a < 0xDE0000) cxu_port_write(a, value, mask);
        return;
    case 0xE:
        if (a < 0xE00010) e00000_write(a, value, mask);
        return;
    default: return; // ROM and unmapped space
    }
}

void kestrel::tile_ram_write(u32 address, u16 value, u16 mask) {
    const u32 offset = (address & even_mask) - 0x700000;
    u16& w = tiles.tile_ram[offset >> 1];
    const u16 merged = merge(w, value, mask);
    // Only the four maps carry change marks; the tables above them do not.
    if (merged != w && offset < 0x8000) {
        tiles.tile_dirty[offset >> 1] = 1;
        tiles.tiles_changed = true;
    }
    w = merged;
    // The scroll registers of map 2, written or merely rewritten.
    if ((address & 0xFFFFF6) == 0x70A004) on_scroll_write(address & even_mask);
}

void kestrel::char_ram_write(u32 offset, u16 value, u16 mask) {
    u16& w = tiles.char_ram[offset >> 1];
    const u16 merged = merge(w, value, mask);
    if (merged == w) return;
    w = merged;
    tiles.char_dirty[offset >> 5] = 1;
    tiles.chars_changed = true;
    ++tiles.char_changes;
}

namespace {

/// The colour of a palette word: 5-bit fields widened to 8; without bit 15
/// (full brightness) every channel is halved.
inline u32 palette_colour(u32 c) {
    u32 r = widen5(c & 0x1F);
    u32 g = widen5((c >> 5) & 0x1F);
    u32 b = widen5((c >> 10) & 0x1F);
    if (!(c & 0x8000)) {
        r >>= 1;
        g >>= 1;
        b >>= 1;
    }
    return (r << 16) | (g << 8) | b;
}

} // namespace

void kestrel::palette_write(u32 index, u16 value, u16 mask) {
    index &= palette_words - 1;
    u16& w = palette_ram[index];
    w = merge(w, value, mask);
    palette_rgb[index] = palette_colour(w);
}

void kestrel::palette_rederive() {
    for (u32 i = 0; i < palette_words; ++i) palette_rgb[i] = palette_colour(palette_ram[i]);
}

u16 kestrel::e00000_read(u32 address) {
    switch (address & 0xF) {
    case 0x2: return irq_mask_read();
    case 0xC: return timer_read(0);
    case 0xE: return timer_read(1);
    default: return 0xFFFF; // write-only registers
    }
}

void kestrel::e00000_write(u32 address, u16 value, u16 mask) {
    const bool low_lane = (mask & 0x00FF) != 0;
    switch (address & 0xF) {
    case 0x0:
        if (low_lane) irq_control(trunc8(value));
        return;
    case 0x2:
        if (low_lane) irq_mask_write(trunc8(value));
        return;
    case 0x4:
        // Bank select: low nibble 1, bank number in bits 4-6.
        if (low_lane && (value & 0x0F) == 1) {
            rom_bank = rom_bank_base + ((value >> 4) & 7) * 0x100000;
            refresh_pages();
        }
        return;
    case 0x6: latch_e00006 = merge(latch_e00006, value, mask); return;
    // The timer registers take the whole bus value, whatever the lanes.
    case 0x8: timer_write(0, value); return;
    case 0xA: timer_write(1, value); return;
    default: return;
    }
}

void kestrel::trace_write(u32 address, u16 value, u16 mask) {
    if (!m_watch_read) {
        m_watch_read = true;
        if (const char* range = std::getenv("QK_WATCHW")) {
            char* end = nullptr;
            m_watch_lo = static_cast<u32>(std::strtoul(range, &end, 16));
            m_watch_hi = m_watch_lo;
            if (*end == '-') m_watch_hi = static_cast<u32>(std::strtoul(end + 1, nullptr, 16));
        }
        // Known now whether writes are traced: RAM writes may go direct.
        refresh_pages();
    }
    if (address < m_watch_lo || address > m_watch_hi) return;
    std::fprintf(stderr, "frame %llu: write %06x = %04x/%04x pc %06x\n", static_cast<unsigned long long>(frame_counter),
                 address, value, mask, cpu.m_reg[v60_pc]);
}
