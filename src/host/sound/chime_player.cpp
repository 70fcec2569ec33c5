/*
 * Builds the chime for a found match and plays chimes through a stream that the caller's slot
 * keeps between calls. The stream is opened at the first audible chime and stays until the slot is
 * reset, so later chimes reuse it.
 */
#include "host/sound/chime_player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/sound/chime.h"
#include "core/sound/frame_sound.h"

void chime_stream::reset() {
    if (stream) SDL_DestroyAudioStream(stream);
    stream = nullptr;
}

void flash_until_focused(SDL_Window* window) { SDL_FlashWindow(window, SDL_FLASH_UNTIL_FOCUSED); }

void play_chime(chime_stream& slot, SDL_Window* window, float volume, std::span<const s16> samples, int rate,
                window_flash flash) {
    // Comes before the volume test, so a muted chime still flashes a window that lacks the focus.
    if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) == 0 && flash) flash(window);
    // Written as a negation so that a NaN volume returns here too.
    if (!(volume > 0.0f) || samples.empty() || rate <= 0) return;
    if (!slot.stream) {
        const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, rate};
        slot.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
        if (!slot.stream) return;
        // SDL opens the device paused, so without this nothing would be heard.
        SDL_ResumeAudioStreamDevice(slot.stream);
    }
    std::vector<s16> scaled(samples.size());
    std::transform(samples.begin(), samples.end(), scaled.begin(), [volume](s16 v) {
        // At volume 2.0 a sample of 20000 becomes 40000 and is held at 32767, since the cast needs
        // a value that fits 16 bits.
        return static_cast<s16>(std::clamp(static_cast<double>(v) * volume, -32768.0, 32767.0));
    });
    // A chime still sounding starts again from its beginning.
    SDL_ClearAudioStream(slot.stream);
    SDL_PutAudioStreamData(slot.stream, scaled.data(), static_cast<int>(scaled.size() * sizeof(s16)));
}

std::vector<s16> make_match_chime(const std::vector<u8>& program, const std::vector<u8>& samples_a,
                                  const std::vector<u8>& samples_b) {
    std::vector<s16> chime = make_coin_chime(program, samples_a, samples_b);
    const bool coin = !chime.empty();
    // Measured before the bell can replace the samples, so it is the coin sound's length; the size
    // counts the samples of all channels together.
    const double seconds = static_cast<double>(chime.size()) / sound_out_channels / sound_out_rate;
    if (coin) {
        std::fprintf(stderr, "the match found chime: the game's coin sound (%.2f s)\n", seconds);
    } else {
        std::fprintf(stderr, "the match found chime: the coin sound couldn't be made, the bell instead\n");
        chime = make_bell_chime(sound_out_rate);
    }
    if (const char* path = std::getenv("QK_TEST_CHIME_WAV")) {
        write_chime_wav(path, chime); // a file that can't be written is passed over
        if (coin) std::fprintf(stderr, "(test) the match found chime: the game's coin sound, %.2f s\n", seconds);
    }
    return chime;
}
