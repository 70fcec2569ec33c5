#pragma once
// Shared by the sound board tests: 68000 program images (hand-made words or
// the assembled m68k/*.s), synthetic sample ROMs and a board over them.

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "core/sound/ksaudio.h"
#include "polywave_rig.h"

namespace sound_test {

inline constexpr u32 code_start = 0x400;

/// A 256 KiB program: the stack at the top of RAM, the reset at 0x400 and
/// there the given 68000 words.
inline std::vector<u8> program_image(std::initializer_list<u16> code) {
    std::vector<u8> image(0x40000, 0);
    const u8 vectors[8] = {0x00, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
    std::copy(std::begin(vectors), std::end(vectors), image.begin());
    u32 at = code_start;
    for (u16 w : code) {
        image[at++] = static_cast<u8>(w >> 8);
        image[at++] = static_cast<u8>(w);
    }
    return image;
}

/// The assembled program m68k/NAME.s (in the folder QK_M68K_TEST_DIR names).
inline std::vector<u8> m68k_program(const std::string& name) {
    const std::string path = std::string(QK_M68K_TEST_DIR) + "/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Sample ROM A: sample 0 an 8-bit saw looping over 190 samples.
inline std::vector<u8> samples_a_rom() {
    std::vector<u8> rom(0x10000, 0);
    for (u32 i = 0; i < 0x1000; ++i) rom[0x1000 + i] = static_cast<u8>(static_cast<s8>((i * 7) % 190 - 95));
    put_header(rom, 0, {.start = 0x1000, .loop = 0, .end = 190, .ad = 0xF0, .dl = 0x00, .kr = 0x05});
    return rom;
}

/// Sample ROM B (2 MiB): sample 1 starts in the banked window (0x300800),
/// its data only where bank 1 shows it (0x100800).
inline std::vector<u8> samples_b_rom() {
    std::vector<u8> rom(0x200000, 0);
    for (u32 i = 0; i < 0x1000; ++i) rom[0x100800 + i] = static_cast<u8>((i / 16) % 2 ? 0xA0 : 0x60);
    put_header(rom, 1, {.start = 0x300800, .loop = 0, .end = 256, .ad = 0xF0, .kr = 0x05});
    return rom;
}

/// A sound board over its own images, reset.
struct sound_board {
    explicit sound_board(std::vector<u8> program_bytes, std::vector<u8> a = samples_a_rom(),
                         std::vector<u8> b = samples_b_rom())
        : program(std::move(program_bytes)), rom_a(std::move(a)), rom_b(std::move(b)) {
        board = std::make_unique<ksaudio>(program, rom_a, rom_b);
        board->reset();
    }

    /// Runs n slices of 41 microseconds, as the board's lines do.
    std::vector<s16> lines(int n) {
        std::vector<s16> out;
        for (int i = 0; i < n; ++i) board->run(41.0, out);
        return out;
    }

    ksaudio* operator->() { return board.get(); }

    std::vector<u8> program, rom_a, rom_b;
    std::unique_ptr<ksaudio> board;
};

} // namespace sound_test
