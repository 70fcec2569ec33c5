/*
 * Lays out a fixed 44-byte header in memory, puts it over the front of an open file, and
 * separately turns samples into bytes in a caller's buffer.
 */
#include "core/sound/wav_header.h"

#include <cstring>

namespace {

void put32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

} // namespace

std::array<u8, 44> wav_header(u32 data_bytes) {
    std::array<u8, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // Counts what follows these first 8 bytes: 1000 data bytes give 1036.
    put32(&h[4], data_bytes + 36);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);
    put16(&h[20], 1);      // PCM
    put16(&h[22], 2);      // channels
    put32(&h[24], 48000);  // samples a second
    put32(&h[28], 192000); // bytes a second
    put16(&h[32], 4);      // bytes a sample frame
    put16(&h[34], 16);     // bits a sample
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], data_bytes);
    return h;
}

void write_wav_header(std::FILE* file, u32 data_bytes) {
    const std::array<u8, 44> h = wav_header(data_bytes);
    // Overwrites bytes 0 to 43, so samples have to start at byte 44.
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file);
    std::fseek(file, 0, SEEK_END);
}

void append_sample_bytes(std::vector<u8>& out, std::span<const s16> samples) {
    for (const s16 v : samples) {
        // Low byte first: -2 becomes FE FF.
        out.push_back(static_cast<u8>(static_cast<u16>(v)));
        out.push_back(static_cast<u8>(static_cast<u16>(v) >> 8));
    }
}
