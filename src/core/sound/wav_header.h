#pragma once
// The 44-byte header of the sound recordings: PCM, two channels, 16 bits,
// 48000 samples a second.

#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "core/common/types.h"

/// The header for a recording of data_bytes bytes of samples.
std::array<u8, 44> wav_header(u32 data_bytes);

/// Writes the header at the start of an open recording and goes back to its
/// end, so that it can be written while the recording goes on and once more
/// when it ends.
void write_wav_header(std::FILE* file, u32 data_bytes);

/// Appends the samples as a recording holds them: 16-bit little-endian.
void append_sample_bytes(std::vector<u8>& out, std::span<const s16> samples);
