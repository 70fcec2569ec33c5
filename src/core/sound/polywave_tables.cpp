// The chip's tables, made once at start, in 32-bit float arithmetic as the
// chip's own tables were made, truncated to integers. The LFO's phase step is
// worked out in double.

#include <cmath>

#include "core/sound/polywave.h"

namespace {

constexpr double lfo_hz[8] = {0.168, 2.019, 3.196, 4.206, 5.215, 5.888, 6.224, 7.066};
constexpr float pitch_cents[8] = {0, 3.378f, 5.065f, 6.75f, 10.114f, 20.17f, 40.18f, 79.307f};
constexpr float amplitude_db[8] = {0, 0.4f, 0.8f, 1.5f, 3, 6, 12, 24};

// Milliseconds of each envelope rate; entries 0 to 3 have no time (step 0).
constexpr float envelope_ms[64] = {
    0, 0, 0, 0,
    6222.95f, 4978.37f, 4148.66f, 3556.01f, 3111.47f, 2489.21f, 2074.33f, 1778.0f, 1555.74f, 1244.63f,
    1037.19f, 889.02f, 777.87f, 622.31f, 518.59f, 444.54f, 388.93f, 311.16f, 259.32f, 222.27f,
    194.47f, 155.6f, 129.66f, 111.16f, 97.23f, 77.82f, 64.85f, 55.6f, 48.62f, 38.91f,
    32.43f, 27.8f, 24.31f, 19.46f, 16.24f, 13.92f, 12.15f, 9.75f, 8.12f, 6.98f,
    6.08f, 4.9f, 4.08f, 3.49f, 3.04f, 2.49f, 2.13f, 1.9f, 1.72f, 1.41f,
    1.18f, 1.04f, 0.91f, 0.73f, 0.59f, 0.5f, 0.45f, 0.45f, 0.45f, 0.45f,
};

// Pan p: the left and right factors. 7 is right only, 8 silent, 9 left only;
// 1 to 6 and 10 to 15 lower one side by 3 dB a step.
void pan_factors(u32 p, float& left, float& right) {
    left = 1.0f;
    right = 1.0f;
    if (p >= 1 && p <= 6) {
        left = std::pow(10.0f, static_cast<float>(p) * -12.0f / 4.0f / 20.0f);
    } else if (p == 7) {
        left = 0.0f;
    } else if (p == 8) {
        left = right = 0.0f;
    } else if (p == 9) {
        right = 0.0f;
    } else if (p >= 10) {
        right = std::pow(10.0f, static_cast<float>(16 - p) * -12.0f / 4.0f / 20.0f);
    }
}

} // namespace

double gew_pcm_device::lfo_phase_step(u32 frequency) const {
    return lfo_hz[frequency & 7] * 256.0 / rate * 256.0;
}

void gew_pcm_device::build_tables() {
    rate = static_cast<float>(static_cast<double>(clock) / divider);

    for (u32 level = 0; level < 128; ++level) {
        // 0.375 dB a step.
        const float base = std::pow(10.0f, static_cast<float>(level) * -24.0f / 64.0f / 20.0f) * 0.25f;
        for (u32 p = 0; p < 16; ++p) {
            float l, r;
            pan_factors(p, l, r);
            left_levels[(p << 7) | level] = static_cast<s32>(l * base * 4096.0f);
            right_levels[(p << 7) | level] = static_cast<s32>(r * base * 4096.0f);
        }
    }

    for (u32 j = 0; j < 1024; ++j)
        frequency_steps[j] = static_cast<u32>(static_cast<float>(j + 1024) * rate / 1024.0f * 4096.0f);

    // The rates were timed at 44100 Hz; decays take 14.32833 times longer.
    for (u32 i = 0; i < 64; ++i) {
        if (i < 4) {
            attack_steps[i] = decay_steps[i] = 0;
            continue;
        }
        const float t = envelope_ms[i];
        attack_steps[i] = static_cast<s32>(67108864.0f / (t * 44100.0f / 1000.0f));
        decay_steps[i] = static_cast<s32>(67108864.0f / (t * 14.32833f * 44100.0f / 1000.0f));
    }
    attack_steps[63] = 0x4000000;

    for (u32 j = 0; j < 1024; ++j)
        envelope_volumes[j] = static_cast<s32>(
            std::pow(10.0f, -(96.0f - static_cast<float>(j) * 96.0f / 1024.0f) / 20.0f) * 4096.0f);

    for (s32 i = 0; i < 256; ++i) {
        pitch_wave[i] = i < 64 ? 2 * i + 128 : i < 128 ? 383 - 2 * i : i < 192 ? 384 - 2 * i : 2 * i - 383;
        amplitude_wave[i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
    }

    for (u32 k = 0; k < 8; ++k) {
        for (s32 l = 0; l < 256; ++l) {
            const float fl = static_cast<float>(l);
            pitch_scales[k][l] =
                static_cast<s32>(std::pow(2.0f, (fl - 128.0f) * pitch_cents[k] / 128.0f / 1200.0f) * 256.0f);
            amplitude_scales[k][l] = static_cast<s32>(std::pow(10.0f, fl * -amplitude_db[k] / 256.0f / 20.0f) * 256.0f);
        }
    }
}
