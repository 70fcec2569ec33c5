// Running the sound board for a span of time: the command latch, the 68000,
// the chips at their own rates, and the mix down to 48000 Hz stereo.

#include <algorithm>
#include <cmath>

#include "m68k.h"

#include "core/sound/ksaudio.h"
#include "core/sound/ksaudio_fm.h"

namespace {

// Splits a count with a carried fraction: returns the whole part and keeps
// the rest in carry.
u32 take_whole(double count, double& carry) {
    const double whole = std::floor(count);
    carry = count - whole;
    return whole > 0.0 ? static_cast<u32>(whole) : 0;
}

// The value at position p of a chip-rate buffer, linearly interpolated; the
// last sample holds beyond the end.
double interpolate(const std::vector<float>& v, double p) {
    if (v.empty()) return 0.0;
    const std::size_t last = v.size() - 1;
    const double whole = std::floor(p);
    const double f = p - whole;
    const std::size_t i = static_cast<std::size_t>(whole);
    const std::size_t a = std::min(i, last);
    const std::size_t b = std::min(i + 1, last);
    return v[a] + (static_cast<double>(v[b]) - v[a]) * f;
}

// Moves the read position on by the samples consumed and drops them,
// keeping the last one for the next call's interpolation.
void consume(std::vector<float>& left, std::vector<float>& right, double& position, double advance) {
    position += advance;
    if (position < 1.0) return;
    const std::size_t d = left.empty() ? 0 : std::min(static_cast<std::size_t>(position), left.size() - 1);
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(d));
    right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(d));
    position -= static_cast<double>(d);
}

s16 to_sample(double v) {
    if (v < -32768.0) v = -32768.0;
    if (v > 32767.0) v = 32767.0;
    return static_cast<s16>(v); // toward zero
}

} // namespace

void ksaudio::run_locked(double microseconds, std::vector<s16>& out) {
    // One command at a time: the next waits until the 68000 has taken this
    // one. Offered on every call, even one that brings no time.
    if (pending < 0 && !commands.empty()) {
        pending = commands.front();
        commands.pop_front();
        m68k_set_irq(2);
    }
    if (!(microseconds > 0.0)) return;

    // An instruction may overrun the slice; the carry pays it back. A slice
    // with no whole cycle runs nothing (Musashi would still run one instruction).
    const double cycles = microseconds * cpu_clock / 1'000'000.0 + cycle_carry;
    const int whole = cycles >= 1.0 ? static_cast<int>(cycles) : 0;
    const int ran = whole > 0 ? m68k_execute(whole) : 0;
    cycle_carry = cycles - ran;

    const double pcm_rate = pcm_a.rate;
    const u32 fm_rate = fm->chip.sample_rate(fm_clock); // 55555 at a prescale of 6
    render_pcm(take_whole(pcm_rate * microseconds / 1'000'000.0 + pcm_carry, pcm_carry));
    render_fm(take_whole(static_cast<double>(fm_rate) * microseconds / 1'000'000.0 + fm_carry, fm_carry));

    const u32 n_out = take_whole(microseconds * output_rate / 1'000'000.0 + output_carry, output_carry);
    mix(out, n_out);
}

void ksaudio::render_pcm(u32 count) {
    if (count == 0) return;
    a_left.resize(count);
    a_right.resize(count);
    b_left.resize(count);
    b_right.resize(count);
    pcm_a.render(a_left.data(), a_right.data(), static_cast<s32>(count));
    pcm_b.render(b_left.data(), b_right.data(), static_cast<s32>(count));
    const float music = gains[0], effects = gains[1];
    for (u32 i = 0; i < count; ++i) {
        pcm_left.push_back((a_left[i] * music + b_left[i] * effects) * 0.5f);
        pcm_right.push_back((a_right[i] * music + b_right[i] * effects) * 0.5f);
    }
}

void ksaudio::render_fm(u32 count) {
    const u32 fm_rate = fm->chip.sample_rate(fm_clock);
    const s64 clocks_per_sample = static_cast<s64>(static_cast<double>(fm_clock) / fm_rate); // 144
    const float gain = gains[0] * 0.3f;
    for (u32 n = 0; n < count; ++n) {
        ymfm::ym3438::output_data o;
        fm->chip.generate(&o);
        for (u32 t = 0; t < 2; ++t) {
            s64& timer = fm->timers[t];
            if (timer < 0) continue;
            timer -= clocks_per_sample;
            if (timer < 0) {
                timer = -1;
                fm->timer_expired(t); // may start the timer again
            }
        }
        fm_left.push_back(static_cast<float>(o.data[0]) * gain);
        fm_right.push_back(static_cast<float>(o.data[1]) * gain);
    }
}

void ksaudio::mix(std::vector<s16>& out, u32 count) {
    const double pcm_step = static_cast<double>(pcm_a.rate) / output_rate;
    const double fm_step = static_cast<double>(fm->chip.sample_rate(fm_clock)) / output_rate;
    for (u32 k = 0; k < count; ++k) {
        const double pp = pcm_step * k + pcm_position;
        const double fp = fm_step * k + fm_position;
        out.push_back(to_sample(interpolate(pcm_left, pp) + interpolate(fm_left, fp)));
        out.push_back(to_sample(interpolate(pcm_right, pp) + interpolate(fm_right, fp)));
    }
    consume(pcm_left, pcm_right, pcm_position, pcm_step * count);
    consume(fm_left, fm_right, fm_position, fm_step * count);
}
