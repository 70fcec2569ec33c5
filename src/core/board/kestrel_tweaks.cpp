// Small guarded changes of the main program image (ring sizes, the time
// limit, the PC-mode patches) and of RAM A. Each checks the bytes around its
// place first and leaves an image of another version alone.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/board/kestrel.h"
#include "core/common/byte_order.h"

namespace {

constexpr u32 ring_bytes = 0xFCC9F6;
constexpr u32 ring_guard = 0xFCC9FA;
// These bytes directly follow the four ring bytes and are never written here, so they identify the
// image whatever ring size is set.
constexpr std::array<u8, 8> ring_guard_bytes{0xDC, 0x00, 0xC8, 0x00, 0xB4, 0x00, 0xA0, 0x00};
constexpr std::array<u8, 4> ring_own{75, 70, 65, 60};

constexpr u32 time_limit_byte = 0xFE2190;
constexpr u32 time_limit_guard = 0xFE2191;
constexpr u8 time_limit_on = 0xD2;
constexpr u8 time_limit_off = 0xF2;

// The crc is that of the bytes expected in the image before the patch, not of the replacement.
struct rom_patch {
    u32 offset;
    u32 length;
    u32 crc;
};
constexpr rom_patch pc_patch_1{0x13C01C2, 40, 0x71D41CDA};
constexpr rom_patch pc_patch_2{0xFD080F, 9, 0x9DBD988F};

constexpr u32 nuvo_flag = 0xE009;  // RAM A offsets
constexpr u32 nuvo_level = 0xE007;
constexpr u32 nuvo_other = 0xE008;

constexpr u32 boot_word = 0x17F0; // RAM B offset
constexpr u32 stage_scene = 0x5020F0;

// The sum is made in 64 bits, so a large offset can't wrap round and seem to fit.
bool fits(const std::vector<u8>& image, u32 offset, u32 length) {
    return static_cast<u64>(offset) + length <= image.size();
}

u32 crc_of(const std::vector<u8>& image, u32 offset, u32 length) {
    return static_cast<u32>(crc32(0, image.data() + offset, length));
}

} // namespace

// Zero puts back the four ring_own bytes; any other value sets all four to value / 20 within 25 to
// 250. So 1500 gives 75, 100 gives 5 and is raised to 25, and 6000 gives 300 and is cut to 250.
// False means nothing was written.
bool kestrel::set_ring_size(int value) {
    if (maincpu.size() <= 0xFCCA01 ||
        !std::equal(ring_guard_bytes.begin(), ring_guard_bytes.end(), maincpu.begin() + ring_guard))
        return false;
    for (u32 i = 0; i < 4; ++i)
        if (maincpu[ring_bytes + i] < 25 || maincpu[ring_bytes + i] > 250) return false;
    if (value == 0) {
        std::copy(ring_own.begin(), ring_own.end(), maincpu.begin() + ring_bytes);
        return true;
    }
    // Kept within the range the guard accepts, so no value can leave bytes
    // that make later calls (a return to the game's own included) refuse.
    const int step = std::clamp(value / 20, 25, 250);
    std::fill_n(maincpu.begin() + ring_bytes, 4, static_cast<u8>(step));
    return true;
}

void kestrel::set_nuvo_unmasked(bool on) {
    const bool was = nuvo_unmasked;
    nuvo_unmasked = on;
    // RAM is touched only when the setting goes from on to off. The size test on nuvo_flag also
    // covers the other two offsets, which lie below it.
    if (ram_a.size() <= nuvo_flag || on || !was) return;
    // Bit 0 is worked out again from the two other bytes and the remaining bits are kept: level 3
    // sets it, level 2 with nuvo_other at 0 leaves it clear.
    ram_a[nuvo_flag] &= 0xFE;
    if (ram_a[nuvo_level] > 2 || ram_a[nuvo_other] != 0) ram_a[nuvo_flag] |= 0x01;
}

// True means the byte was changed. Asking for the state already in place returns false, just as an
// unknown image does.
bool kestrel::set_no_time_limit(bool on) {
    if (maincpu.size() <= 0xFE2195 || load_le32(maincpu.data() + time_limit_guard) != 0x51F0F5F2 ||
        maincpu[0xFE2195] != 0xFF)
        return false;
    u8& b = maincpu[time_limit_byte];
    if (b == time_limit_on && on) {
        b = time_limit_off;
        return true;
    }
    if (b == time_limit_off && !on) {
        b = time_limit_on;
        return true;
    }
    return false;
}

// The whole span must lie inside maincpu, as no size is checked here.
void kestrel::rewrite_program(u32 offset, std::span<const u8> bytes) {
    u8* const image = maincpu.data() + offset;
    // Unchanged bytes cost nothing beyond the comparison.
    std::size_t first = 0, last = bytes.size();
    while (first < last && image[first] == bytes[first]) ++first;
    while (last > first && image[last - 1] == bytes[last - 1]) --last;
    if (first == last) return;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(last),
              image + first);
    // Called after the copy, with an exclusive end. If only bytes 2 and 5 of a span at offset 100
    // differ, the range is 102 to 106.
    if (code_hook) code_hook(offset + static_cast<u32>(first), offset + static_cast<u32>(last));
}

void kestrel::save_rom_bytes(u32 offset, u32 length) {
    if (!fits(maincpu, offset, length)) return;
    saved_rom_bytes.push_back({offset, std::vector<u8>(maincpu.begin() + offset, maincpu.begin() + offset + length)});
}

bool kestrel::patch_rom_checked(u32 offset, u32 length, u32 crc, std::span<const u8> bytes) {
    // The order matters: the checksum reads the image, so the range has to be checked first. Bytes
    // beyond length are ignored.
    if (!fits(maincpu, offset, length) || bytes.size() < length || crc_of(maincpu, offset, length) != crc)
        return false;
    std::copy_n(bytes.begin(), length, maincpu.begin() + offset);
    return true;
}

int kestrel::apply_rom_patches() {
    // Saved ranges mean the patches were already tried, and saving again would take patched bytes
    // for the originals.
    if (!saved_rom_bytes.empty()) return 0;
    save_rom_bytes(pc_patch_1.offset, pc_patch_1.length);
    save_rom_bytes(pc_patch_2.offset, pc_patch_2.length);

    // The 28 bytes after the 12 of head stay zero.
    std::array<u8, 40> first{};
    const u8 head[12] = {0x20, 0, 0, 0, 0x02, 0, 0, 0, 0x0E, 0, 0, 0};
    std::memcpy(first.data(), head, sizeof head);
    std::array<u8, 9> second;
    second.fill(0x20);

    int written = 0;
    if (patch_rom_checked(pc_patch_1.offset, pc_patch_1.length, pc_patch_1.crc, first)) ++written;
    if (patch_rom_checked(pc_patch_2.offset, pc_patch_2.length, pc_patch_2.crc, second)) ++written;
    // Counts the patches whose checksum matched, 0 to 2. A refused one has its range saved too,
    // and undoing it writes the same bytes back.
    return written;
}

void kestrel::undo_rom_patches() {
    for (const saved_rom_range& r : saved_rom_bytes)
        if (fits(maincpu, r.offset, static_cast<u32>(r.bytes.size())))
            std::copy(r.bytes.begin(), r.bytes.end(), maincpu.begin() + r.offset);
    // Emptying the list is what lets apply_rom_patches run again.
    saved_rom_bytes.clear();
}

bool kestrel::boot_flag() const { return load_le32(ram_b.data() + boot_word) != 0; }

bool kestrel::stage_shown() const {
    const u32 v = load_le32(ram_b.data() + boot_word);
    // While the word is 0 it doesn't tell, so the answer is the one screen_update worked out for
    // its last picture.
    return v == 0 ? stage_drawn : v == stage_scene;
}
