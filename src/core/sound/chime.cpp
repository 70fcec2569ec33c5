// The match-found chime's two renders and its test file.

#include "core/sound/chime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "core/sound/ksaudio.h"
#include "core/sound/wav_header.h"

namespace {

// 1440 slices of 1086.58 microseconds: 1.5647 s, 90 blocks of 16, enough for
// the coin sound to ring out.
constexpr int coin_slices = 1440;
constexpr double coin_slice_us = 1086.578581363004;
// 5 ms at 48000 Hz.
constexpr int fade_frames = 240;

// Widened to int first, so that -32768 gives 32768, which an s16 cannot hold.
int magnitude(s16 v) { return std::abs(static_cast<int>(v)); }

} // namespace

// Plays the coin command on a temporary board, which is destroyed before the trimming starts.
std::vector<s16> make_coin_chime(const std::vector<u8>& program, const std::vector<u8>& samples_a,
                                 const std::vector<u8>& samples_b) {
    if (program.empty() || samples_a.empty() || samples_b.empty()) return {};
    std::vector<s16> render;
    {
        const auto board = std::make_unique<ksaudio>(program, samples_a, samples_b);
        board->reset();
        for (int slice = 0; slice < coin_slices; ++slice) {
            // One command byte goes in per slice: 0x9E, 0x0A, then 0x7F. They must follow the
            // reset, which clears the command queue.
            if (slice < 3) board->commands.push_back(coin_command[slice]);
            board->run(coin_slice_us, render);
            board->replies.clear();
        }
    }
    return trim_chime(render);
}

std::vector<s16> trim_chime(std::span<const s16> render) {
    const auto loud = std::find_if(render.begin(), render.end(), [](s16 v) { return magnitude(v) > 7; });
    if (loud == render.end()) return {};
    const std::size_t first = static_cast<std::size_t>(loud - render.begin());
    // The last sample of at least 32 from there on; a tail that never gets
    // that loud is no chime at all, and the bell plays instead.
    std::size_t last = render.size();
    // The test compares i before lowering it, so the body sees size - 1 down to first and i cannot
    // wrap when first is 0.
    for (std::size_t i = render.size(); i-- > first;) {
        if (magnitude(render[i]) >= 32) {
            last = i;
            break;
        }
    }
    if (last == render.size()) return {};
    // Widens the cut to whole stereo frames: first 101 and last 200 give begin 100 and end 202,
    // which is 51 frames.
    const std::size_t begin = first & ~std::size_t{1};
    const std::size_t end = (last | 1) + 1;
    std::vector<s16> out(render.begin() + static_cast<std::ptrdiff_t>(begin),
                         render.begin() + static_cast<std::ptrdiff_t>(std::min(end, render.size())));
    out.resize(end - begin, 0); // a render of an odd count ends with half a frame

    // The k-th frame from the end is scaled by k / m, exactly, toward zero.
    const int n = static_cast<int>(out.size() / 2);
    // A sound shorter than 240 frames fades over its whole length. With 1000 frames, k = 0
    // silences the last one and k = 239 leaves 239/240 of its frame.
    const int m = std::min(n, fade_frames);
    for (int k = 0; k < m; ++k) {
        const std::size_t at = static_cast<std::size_t>(n - 1 - k) * 2;
        for (std::size_t c = 0; c < 2; ++c) out[at + c] = static_cast<s16>(static_cast<int>(out[at + c]) * k / m);
    }
    return out;
}

// Mixes both notes into one mono float buffer, then scales it and writes each value to left and
// right. A rate of zero or less gives an empty result.
std::vector<s16> make_bell_chime(int rate) {
    if (rate <= 0) return {};
    const int n = static_cast<int>(0.75 * rate);
    std::vector<float> buffer(static_cast<std::size_t>(n), 0.0f);
    struct note {
        double start, frequency, length;
    };
    // The second note starts 10 ms before the first ends, and its own end at 0.75 s matches the
    // buffer's length.
    constexpr note notes[2] = {{0.0, 987.77, 0.12}, {0.11, 1318.51, 0.64}};
    constexpr double two_pi = 2.0 * std::numbers::pi;
    for (const note& nt : notes) {
        for (int i = static_cast<int>(rate * nt.start); i < n; ++i) {
            const double t = static_cast<double>(i) / rate - nt.start;
            if (t > nt.length) break;
            const double f = nt.frequency;
            // The two upper partials are quieter and decay faster, so the strike is bright and the
            // tail is nearly a pure tone.
            const double tone = std::sin(two_pi * f * t) * std::exp(-t / 0.22) +
                                0.3 * std::sin(two_pi * 2.0 * f * t) * std::exp(-t / 0.09) +
                                0.12 * std::sin(two_pi * 3.01 * f * t) * std::exp(-t / 0.05);
            // A 4 ms rise and a 30 ms fall bring each note from and to zero, which avoids clicks:
            // t = 0.002 gives half level.
            const double envelope = std::min(t / 0.004, 1.0) * std::min((nt.length - t) / 0.03, 1.0);
            buffer[static_cast<std::size_t>(i)] += static_cast<float>(tone * envelope);
        }
    }
    std::vector<s16> out;
    out.reserve(static_cast<std::size_t>(n) * 2);
    for (const float v : buffer) {
        // One note peaks below 1 + 0.3 + 0.12 = 1.42, or 0.497 after scaling, so even two
        // overlapping notes stay under 1.
        const double level = std::clamp(static_cast<double>(v) * 0.35, -1.0, 1.0);
        const s16 sample = static_cast<s16>(level * 32767.0);
        out.push_back(sample);
        out.push_back(sample);
    }
    return out;
}

bool write_chime_wav(const std::string& path, std::span<const s16> samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const u32 data_bytes = static_cast<u32>(samples.size() * sizeof(s16));
    const std::array<u8, 44> header = wav_header(data_bytes);
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    std::vector<u8> bytes;
    bytes.reserve(data_bytes);
    append_sample_bytes(bytes, samples);
    // The write stands before "&& ok" so that it runs even if the header failed.
    ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && ok;
    // Closing comes first in the test, so the file is closed after a failed write too, and an
    // error in flushing buffered data counts as failure.
    return std::fclose(file) == 0 && ok;
}
