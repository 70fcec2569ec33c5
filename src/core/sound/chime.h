#pragma once
// The match-found chime: the game's own coin sound, rendered once at start-up
// by a sound board of its own, or a synthesised two-note bell when the sound
// program yields nothing. Interleaved signed 16-bit stereo samples.

#include <span>
#include <string>
#include <vector>

#include "core/common/types.h"

/// The command that plays the coin sound: a note on the effects channel.
inline constexpr u8 coin_command[3] = {0x9E, 0x0A, 0x7F};

// chime.cpp

/// The coin sound at 48000 Hz, trimmed and faded; empty when an image is
/// empty or the render holds no sound.
std::vector<s16> make_coin_chime(const std::vector<u8>& program, const std::vector<u8>& samples_a,
                                 const std::vector<u8>& samples_b);
/// A render cut to its sound: from the first sample above 7 to the last of
/// at least 32, the end faded over at most 240 frames (the last one silent);
/// empty when nothing is above 7 or nothing from there reaches 32.
std::vector<s16> trim_chime(std::span<const s16> render);
/// 0.75 s of a two-note bell at the rate.
std::vector<s16> make_bell_chime(int rate);
/// The samples as a 48000 Hz stereo WAV file; false when it can't be written.
bool write_chime_wav(const std::string& path, std::span<const s16> samples);
