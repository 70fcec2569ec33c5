#pragma once
// What the host plays: the board's audio buffer holds interleaved left, right
// signed 16-bit samples at 48000 Hz, which the sound board appends on every
// line. After each frame the host hands them to its audio stream, which must
// have this format, and empties the buffer.

#include <cstddef>
#include <vector>

#include "core/common/types.h"

inline constexpr int sound_out_rate = 48000;   ///< samples a second
inline constexpr int sound_out_channels = 2;   ///< left, right
inline constexpr int sound_out_frame_bytes = 4; ///< one left, right pair

/// A run of sound as bytes for an audio stream.
struct sound_bytes {
    const void* data = nullptr;
    int size = 0; ///< bytes
};

/// The samples in a board's audio buffer, as bytes (valid until it changes).
inline sound_bytes frame_sound(const std::vector<s16>& audio_out) {
    return {audio_out.data(), static_cast<int>(audio_out.size() * sizeof(s16))};
}
