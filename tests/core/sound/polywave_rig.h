#pragma once
// Shared by the sound tests: a Polywave over a byte vector, register writes
// timed in output samples, and the synthetic sample ROM's headers.

#include <algorithm>
#include <utility>
#include <vector>

#include "core/common/types.h"
#include "core/sound/polywave.h"

namespace sound_test {

/// A write to one of the chip's ports before output sample `at` is rendered.
struct timed_write {
    u32 at;
    u32 port;
    u8 value;
};

/// The writes that put value into register reg of the slot picked by select.
inline void slot_write(std::vector<timed_write>& w, u32 at, u8 select, u8 reg, u8 value) {
    w.push_back({at, 1, select});
    w.push_back({at, 2, reg});
    w.push_back({at, 0, value});
}

/// One sample header: 12 bytes at 12 x number.
struct sample_header {
    u32 start = 0;
    bool twelve_bit = false;
    u16 loop = 0;
    u16 end = 0; ///< in samples; stored as 0x10000 - end
    u8 lfo = 0;
    u8 ad = 0;  ///< attack, decay 1
    u8 dl = 0;  ///< decay level, decay 2
    u8 kr = 0;  ///< key rate scale, release
    u8 am = 0;
};

inline void put_header(std::vector<u8>& rom, u32 number, const sample_header& h) {
    u8* p = rom.data() + 12 * number;
    const u16 end = static_cast<u16>(0x10000 - h.end);
    p[0] = static_cast<u8>((h.twelve_bit ? 0x40 : 0) | ((h.start >> 16) & 0x3F));
    p[1] = static_cast<u8>(h.start >> 8);
    p[2] = static_cast<u8>(h.start);
    p[3] = static_cast<u8>(h.loop >> 8);
    p[4] = static_cast<u8>(h.loop);
    p[5] = static_cast<u8>(end >> 8);
    p[6] = static_cast<u8>(end);
    p[7] = h.lfo;
    p[8] = h.ad;
    p[9] = h.dl;
    p[10] = h.kr;
    p[11] = h.am;
}

/// A chip as the sound board sets it up, reading a vector (0 past its end).
class polywave_rig {
public:
    explicit polywave_rig(std::vector<u8> rom) : m_rom(std::move(rom)) {
        chip.clock = 10'000'000;
        chip.slot_count = 28;
        chip.divider = 224;
        chip.reader = {&polywave_rig::read, this};
        chip.start();
    }
    polywave_rig(const polywave_rig&) = delete;
    polywave_rig& operator=(const polywave_rig&) = delete;

    /// Renders count samples, making each write before its sample, in blocks
    /// of at most `block` samples between writes.
    std::vector<s16> play(std::vector<timed_write> writes, u32 count, u32 block = 0xFFFFFFFF) {
        std::stable_sort(writes.begin(), writes.end(),
                         [](const timed_write& a, const timed_write& b) { return a.at < b.at; });
        std::vector<s16> left(count), right(count), out;
        u32 n = 0;
        std::size_t k = 0;
        while (n < count) {
            while (k < writes.size() && writes[k].at <= n) {
                chip.write(writes[k].port, writes[k].value);
                ++k;
            }
            u32 upto = count;
            if (k < writes.size()) upto = std::min(upto, writes[k].at);
            upto = std::min<u64>(upto, static_cast<u64>(n) + block);
            chip.render(left.data() + n, right.data() + n, static_cast<s32>(upto - n));
            n = upto;
        }
        out.reserve(2 * count);
        for (u32 i = 0; i < count; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
        return out;
    }

    const std::vector<u8>& rom() const { return m_rom; }

    polywave_device chip;

private:
    static u8 read(const void* context, u32 address) {
        const auto& rom = static_cast<const polywave_rig*>(context)->m_rom;
        return address < rom.size() ? rom[address] : 0;
    }

    std::vector<u8> m_rom;
};

} // namespace sound_test
