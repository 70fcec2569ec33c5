// The game's own options and its coin setting, read and changed in the EEPROM
// image the game reads them from, with the image's CRC kept valid.
#include <array>

#include "core/board/io_board.h"
#include "core/board/kestrel.h"

namespace {

constexpr u16 magic_0 = 0x4F52; // "OR"
constexpr u16 magic_1 = 0x4241; // "BA"
constexpr u32 eeprom_copy_offset = 0x100;
constexpr u32 eeprom_words = 64;

using eeprom_words_t = std::array<u16, eeprom_words>;

constexpr std::array<u16, 256> make_crc_table() {
    std::array<u16, 256> t{};
    for (u32 i = 0; i < 256; ++i) {
        u16 c = static_cast<u16>(i << 8);
        for (int b = 0; b < 8; ++b) c = static_cast<u16>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<u16, 256> crc_table = make_crc_table();

/// CRC-16 (polynomial 0x1021, start 0, no reflection) over words 8-63, high bytes first.
u16 options_crc(const eeprom_words_t& w) {
    u16 c = 0;
    for (u32 i = 8; i < eeprom_words; ++i)
        for (const u8 byte : {static_cast<u8>(w[i] >> 8), static_cast<u8>(w[i])})
            c = static_cast<u16>((c << 8) ^ crc_table[((c >> 8) ^ byte) & 0xFF]);
    return c;
}

bool valid(const eeprom_words_t& w) { return w[0] == magic_0 && w[1] == magic_1; }

bool known(kestrel::game_assignment which) {
    return static_cast<u32>(which) < kestrel::assignment_rows.size();
}

} // namespace

const std::array<kestrel::assignment_row, 6> kestrel::assignment_rows{{
    {24, 8, 2, 5}, // rounds_cpu
    {24, 0, 2, 5}, // rounds_vs
    {16, 8, 0, 3}, // difficulty
    {29, 8, 0, 1}, // demo_sound
    {27, 0, 0, 1}, // continues
    {13, 0, 0, 1}, // language
}};

std::span<u8> kestrel::eeprom_copy() { return {io_shared.data() + eeprom_copy_offset, eeprom_words * 2}; }

namespace {

/// The image the game reads: the I/O board's while one runs, else the
/// board's own copy (high byte first), taken as words.
eeprom_words_t read_image(const kestrel& k) {
    eeprom_words_t w{};
    if (k.io) return k.io->eeprom;
    const u8* bytes = k.io_shared.data() + eeprom_copy_offset;
    for (u32 i = 0; i < eeprom_words; ++i) w[i] = static_cast<u16>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return w;
}

/// Stores the words back with a fresh CRC in word 4 (its bytes exchanged).
void write_image(kestrel& k, eeprom_words_t& w) {
    const u16 c = options_crc(w);
    w[4] = static_cast<u16>((c & 0xFF) << 8 | c >> 8);
    if (k.io) {
        k.io->eeprom = w;
        return;
    }
    std::span<u8> bytes = k.eeprom_copy();
    for (u32 i = 0; i < eeprom_words; ++i) {
        bytes[2 * i] = static_cast<u8>(w[i] >> 8);
        bytes[2 * i + 1] = static_cast<u8>(w[i]);
    }
}

int coin_of(const eeprom_words_t& w) { return (w[8] & 0xFF00) | (w[10] >> 8); }

} // namespace

int kestrel::coin_setting() const {
    const eeprom_words_t w = read_image(*this);
    return valid(w) ? coin_of(w) : -1;
}

bool kestrel::set_coin_setting(int value) {
    eeprom_words_t w = read_image(*this);
    const int v = value & 0xFFFF;
    if (!valid(w) || coin_of(w) == v) return false;
    w[8] = static_cast<u16>((v & 0xFF00) | (w[8] & 0x00FF));
    w[10] = static_cast<u16>(((v << 8) & 0xFF00) | (w[10] & 0x00FF));
    write_image(*this, w);
    return true;
}

int kestrel::assignment(game_assignment which) const {
    // The caller's index is checked: an unknown one reads nothing.
    if (!known(which)) return -1;
    const eeprom_words_t w = read_image(*this);
    if (!valid(w)) return -1;
    const assignment_row& row = assignment_rows[static_cast<u32>(which)];
    const int v = (w[row.word] >> row.shift) & 0xFF;
    return v < row.min ? row.min : v > row.max ? row.max : v;
}

bool kestrel::set_assignment(game_assignment which, int value) {
    if (!known(which)) return false;
    eeprom_words_t w = read_image(*this);
    if (!valid(w)) return false;
    const assignment_row& row = assignment_rows[static_cast<u32>(which)];
    const int c = value < row.min ? row.min : value > row.max ? row.max : value;
    u16& word = w[row.word];
    if (((word >> row.shift) & 0xFF) == c) return false;
    word = static_cast<u16>((word & ~(0xFF << row.shift)) | (c << row.shift));
    write_image(*this, w);
    return true;
}
