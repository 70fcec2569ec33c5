#pragma once
// The match-found chime on the host: made once at start-up from the ROM set's
// sound images (the bell when the coin sound can't be made), and played with
// a flash of the window through an audio stream of its own, so that a player
// waiting in another window notices.

#include <SDL3/SDL.h>

#include <span>
#include <vector>

#include "core/common/types.h"

/// The chime's own audio stream: none until the first chime, then kept for the run.
class chime_stream {
public:
    chime_stream() = default;
    ~chime_stream() { reset(); }
    chime_stream(const chime_stream&) = delete;
    chime_stream& operator=(const chime_stream&) = delete;

    /// Destroys the stream (shut-down does it before SDL goes).
    void reset();

    SDL_AudioStream* stream = nullptr;
};

/// Asks for the player's attention: the window flashes until it is focused.
using window_flash = void (*)(SDL_Window*);

// chime_player.cpp

/// SDL's flash until the window is focused.
void flash_until_focused(SDL_Window* window);

/// Flashes a window that lacks focus; then, with a volume above 0, samples
/// and a rate, plays the chime from its start at the volume (0..1), opening
/// the stream at that rate on the default device the first time.
void play_chime(chime_stream& slot, SDL_Window* window, float volume, std::span<const s16> samples, int rate,
                window_flash flash = flash_until_focused);

/// Start-up's chime: the game's coin sound, else the bell at 48000 Hz, each
/// with its log line; with QK_TEST_CHIME_WAV also written as a WAV file.
std::vector<s16> make_match_chime(const std::vector<u8>& program, const std::vector<u8>& samples_a,
                                  const std::vector<u8>& samples_b);
