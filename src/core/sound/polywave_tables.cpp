// The chip's tables, made once at start. Double arithmetic on the float rate,
// truncated to integers: the same bits on every machine.

#include <cmath>

#include "core/sound/polywave.h"

namespace {

constexpr double lfo_hz[8] = {0.168, 2.019, 3.196, 4.206, 5.215, 5.888, 6.224, 7.066};
constexpr double pitch_cents[8] = {0, 3.378, 5.065, 6.75, 10.114, 20.17, 40.18, 79.307};
constexpr double amplitude_db[8] = {0, 0.4, 0.8, 1.5, 3, 6, 12, 24};

// Milliseconds of each envelope rate; entries 0 to 3 have no time (step 0).
constexpr double envelope_ms[64] = {
    0, 0, 0, 0,
    6222.95, 4978.37, 4148.66, 3556.01, 3111.47, 2489.21, 2074.33, 1778.0, 1555.74, 1244.63,
    1037.19, 889.02, 777.87, 622.31, 518.59, 444.54, 388.93, 311.16, 259.32, 222.27,
    194.47, 155.6, 129.66, 111.16, 97.23, 77.82, 64.85, 55.6, 48.62, 38.91,
    32.43, 27.8, 24.31, 19.46, 16.24, 13.92, 12.15, 9.75, 8.12, 6.98,
    6.08, 4.9, 4.08, 3.49, 3.04, 2.49, 2.13, 1.9, 1.72, 1.41,
    1.18, 1.04, 0.91, 0.73, 0.59, 0.5, 0.45, 0.45, 0.45, 0.45,
};

// Pan p: the left and right factors. 7 is right only, 8 silent, 9 left only;
// 1 to 6 and 10 to 15 lower one side by 3 dB a step.
void pan_factors(u32 p, double& left, double& right) {
    left = 1.0;
    right = 1.0;
    if (p >= 1 && p <= 6) {
        left = std::pow(10.0, p * -12.0 / 4.0 / 20.0);
    } else if (p == 7) {
        left = 0.0;
    } else if (p == 8) {
        left = right = 0.0;
    } else if (p == 9) {
        right = 0.0;
    } else if (p >= 10) {
        right = std::pow(10.0, (16 - p) * -12.0 / 4.0 / 20.0);
    }
}

} // namespace

double gew_pcm_device::lfo_phase_step(u32 frequency) const {
    return lfo_hz[frequency & 7] * 256.0 / rate * 256.0;
}

void gew_pcm_device::build_tables() {
    rate = static_cast<float>(static_cast<double>(clock) / divider);

    for (u32 level = 0; level < 128; ++level) {
        const double base = std::pow(10.0, level * -24.0 / 64.0 / 20.0) * 0.25; // 0.375 dB a step
        for (u32 p = 0; p < 16; ++p) {
            double l, r;
            pan_factors(p, l, r);
            left_levels[(p << 7) | level] = static_cast<s32>(l * base * 4096.0);
            right_levels[(p << 7) | level] = static_cast<s32>(r * base * 4096.0);
        }
    }

    for (u32 j = 0; j < 1024; ++j)
        frequency_steps[j] = static_cast<u32>((j + 1024) * static_cast<double>(rate) / 1024.0 * 4096.0);

    // The rates were timed at 44100 Hz; decays take 14.32833 times longer.
    for (u32 i = 0; i < 64; ++i) {
        if (i < 4) {
            attack_steps[i] = decay_steps[i] = 0;
            continue;
        }
        const double t = envelope_ms[i];
        attack_steps[i] = static_cast<s32>(67108864.0 / (t * 44100.0 / 1000.0));
        decay_steps[i] = static_cast<s32>(67108864.0 / (t * 14.32833 * 44100.0 / 1000.0));
    }
    attack_steps[63] = 0x4000000;

    for (u32 j = 0; j < 1024; ++j)
        envelope_volumes[j] = static_cast<s32>(std::pow(10.0, -(96.0 - j * 96.0 / 1024.0) / 20.0) * 4096.0);

    for (s32 i = 0; i < 256; ++i) {
        pitch_wave[i] = i < 64 ? 2 * i + 128 : i < 128 ? 383 - 2 * i : i < 192 ? 384 - 2 * i : 2 * i - 383;
        amplitude_wave[i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
    }

    for (u32 k = 0; k < 8; ++k) {
        for (s32 l = 0; l < 256; ++l) {
            pitch_scales[k][l] = static_cast<s32>(std::pow(2.0, (l - 128) * pitch_cents[k] / 128.0 / 1200.0) * 256.0);
            amplitude_scales[k][l] = static_cast<s32>(std::pow(10.0, l * -amplitude_db[k] / 256.0 / 20.0) * 256.0);
        }
    }
}
