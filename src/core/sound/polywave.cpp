// The Polywave's register writes, envelopes and block render.

#include <algorithm>

#include "core/sound/polywave.h"

namespace {

// Slot select values 7, 15, 23 and 31 select nothing.
constexpr s8 slot_map[32] = {
    0,  1,  2,  3,  4,  5,  6,  -1, 7,  8,  9,  10, 11, 12, 13, -1,
    14, 15, 16, 17, 18, 19, 20, -1, 21, 22, 23, 24, 25, 26, 27, -1,
};

// The gap to the target is still 0xC8000 at the top, so even the slowest nonzero attack rate, 244,
// adds 11 there and the attack cannot stall short of its end.
constexpr s32 attack_target = 0x40B8000; // the attack aims past the top and stops there
constexpr s32 volume_top = 0x3FF0000;
constexpr s32 key_on_volume = 0x15F0000;

} // namespace

void gew_pcm_device::start() {
    build_tables();
    slots.assign(slot_count, slot{});
}

void gew_pcm_device::reset() {
    for (slot& s : slots) s.playing = 0;
}

u8 gew_pcm_device::read(u32 port) const {
    static_cast<void>(port);
    return 0;
}

void gew_pcm_device::write(u32 port, u8 value) {
    switch (port) {
    case 0:
        // The register number is stored unchecked from port 2 and the slot may be -1, so both are
        // tested here before they index anything.
        if (register_address < register_count && current_slot >= 0 &&
            static_cast<u32>(current_slot) < slots.size())
            write_slot(slots[current_slot], register_address, value);
        break;
    case 1:
        // The gaps shift the numbering: value 8 selects slot 7 and value 16 selects slot 14.
        current_slot = slot_map[value & 0x1F];
        break;
    case 2:
        register_address = value;
        break;
    default:
        break;
    }
}

// Stores the byte first, because the handlers below rebuild their fields from s.regs, often from
// several registers at once. reg must be below register_count.
void gew_pcm_device::write_slot(slot& s, u32 reg, u8 v) {
    s.regs[reg] = v;
    switch (reg) {
    case 0:
        s.pan = v >> 4;
        break;
    case 1:
        // Register 2 holds the number's ninth bit but loads nothing itself, so it has to be
        // written before register 1.
        load_sample(s);
        break;
    case 2:
    case 3:
        set_pitch(s);
        break;
    case 4:
        if (v & 0x80) {
            key_on(s);
        } else if (s.playing) {
            // Release 15 cuts the slot off at once; other values let envelope_step fade it and
            // clear playing.
            if (s.release == 15)
                s.playing = 0;
            else
                s.env.state = envelope_state::release;
        }
        break;
    case 5:
        // The level is an attenuation, so a falling level gets louder. One level takes about 27
        // samples going down and 54 going up; bit 0 skips the glide.
        s.level_target = v >> 1;
        if (v & 1)
            s.level_now = s.level_target << 12;
        else
            s.level_step = s.level_target < (s.level_now >> 12) ? level_fall_step : level_rise_step;
        break;
    case 6:
    case 10:
        s.pitch.depth = s.regs[6] & 7;
        s.lfo_frequency = (s.regs[6] >> 3) & 7;
        s.amplitude.depth = s.regs[10] & 7;
        // A zero byte updates the depths and the stored frequency but leaves the scales and phase
        // steps of the last nonzero write, so clearing register 6 stops the pitch LFO while the
        // amplitude LFO keeps its speed.
        if (v != 0) {
            s.pitch.scale = s.pitch.depth;
            s.amplitude.scale = s.amplitude.depth;
            const s32 step = static_cast<s32>(lfo_phase_step(s.lfo_frequency));
            s.pitch.phase_step = step;
            s.amplitude.phase_step = step;
        }
        break;
    case 7:
    case 8:
    case 9:
        s.attack = s.regs[7] >> 4;
        s.decay1 = s.regs[7] & 15;
        s.decay_level = s.regs[8] >> 4;
        s.decay2 = s.regs[8] & 15;
        s.key_rate_scale = s.regs[9] >> 4;
        s.release = s.regs[9] & 15;
        compute_rates(s);
        break;
    default:
        break;
    }
}

// The 12-byte header of sample number ((register 2 & 1) << 8) | register 1.
void gew_pcm_device::load_sample(slot& s) {
    const u32 number = ((s.regs[2] & 1u) << 8) | s.regs[1];
    u8 h[12];
    for (u32 i = 0; i < 12; ++i) h[i] = reader(12 * number + i);
    // Bit 6 of the first byte lands on format bit 2, which sample_at tests; bits 5 to 0 belong to
    // the start address.
    s.format = (h[0] >> 4) & 0xFE;
    s.start = ((h[0] & 0x3Fu) << 16) | (h[1] << 8) | h[2];
    s.loop = (h[3] << 8) | h[4];
    // The length is stored negated: 0xFF00 gives 256 samples, and 0 gives 65536.
    s.end = 0x10000 - ((h[5] << 8) | h[6]);
    s.lfo_byte = h[7];
    s.attack = h[8] >> 4;
    s.decay1 = h[8] & 15;
    s.decay_level = h[9] >> 4;
    s.decay2 = h[9] & 15;
    s.key_rate_scale = h[10] >> 4;
    s.release = h[10] & 15;
    s.am_depth_nibble = h[11] & 15;
    // Written back so that a later write to one of registers 7 to 9, which splits all three again,
    // keeps the header's values in the others.
    s.regs[7] = static_cast<u8>((s.attack << 4) | s.decay1);
    s.regs[8] = static_cast<u8>((s.decay_level << 4) | s.decay2);
    s.regs[9] = static_cast<u8>((s.key_rate_scale << 4) | s.release);
    write_slot(s, 6, s.lfo_byte);
    write_slot(s, 10, s.am_depth_nibble);
    // A playing slot restarts on the new sample. An idle one gets its rates from the header at its
    // next key_on.
    if (s.playing) key_on(s);
}

// Leaves the envelope rates alone: they follow the new pitch at the next key_on or write to
// registers 7 to 9. With octave 1 and f_number 0 the step is 4096, one sample per output sample.
void gew_pcm_device::set_pitch(slot& s) {
    s.octave = s.regs[3] >> 4;
    s.f_number = static_cast<u16>(((s.regs[3] & 0x0F) << 6) | (s.regs[2] >> 2));
    // Octave 1 plays the table's pitch; each octave up doubles it. Octave 0
    // halves it, 15 down to 9 give a quarter to a 256th, and 8 (the lowest
    // octave as a signed nibble) comes out 128 times higher.
    const u32 e = (s.octave - 1u) & 15;
    u32 f = frequency_steps[s.f_number];
    f = e < 8 ? f << e : f >> (16 - e);
    // A float division, as the chip's own arithmetic did it.
    s.step = static_cast<u32>(static_cast<float>(f) / rate);
}

// Restarts the slot even if it is already playing, and ends a level glide by jumping to its
// target. The LFO phases run on.
void gew_pcm_device::key_on(slot& s) {
    s.playing = 1;
    s.offset = 0;
    s.previous_sample = 0;
    s.level_now = s.level_target << 12;
    compute_rates(s);
    s.env.state = envelope_state::attack;
    s.env.volume = key_on_volume;
}

void gew_pcm_device::compute_rates(slot& s) {
    const s32 octave = static_cast<s8>(s.regs[3] & 0xF0) >> 4; // -8..7
    // Higher notes get faster envelopes unless the scale is 15. With scale 2, octave 1 and
    // f_number bit 9 set, base is 7, so a nibble of 5 uses entry 27.
    const s32 base = s.key_rate_scale == 15 ? 0 : ((s.f_number >> 9) & 1) + (s.key_rate_scale + octave) * 2;
    auto entry = [base](u8 value) -> u32 {
        // Entry 0 has step 0, so that phase never moves; 15 is the fastest entry whatever the
        // pitch.
        if (value == 0) return 0;
        if (value == 15) return 63;
        return static_cast<u32>(std::clamp(base + 4 * value, 0, 63));
    };
    s.env.attack_rate = attack_steps[entry(s.attack)];
    s.env.decay1_rate = decay_steps[entry(s.decay1)];
    s.env.decay2_rate = decay_steps[entry(s.decay2)];
    s.env.release_rate = decay_steps[entry(s.release)];
    // Each unit is 64 entries of envelope_volumes, or 6 dB. A nibble of 3 gives 12, so decay 1
    // ends once the entry is below 832.
    s.env.decay_level = 15 - s.decay_level;
}

// Moves the envelope by one output sample, so it must run exactly once per sample for a playing
// slot. Volume stays in 0..volume_top, which keeps the final index within 0 to 1023.
s32 gew_pcm_device::envelope_step(slot& s) {
    envelope& e = s.env;
    switch (e.state) {
    case envelope_state::attack:
        // Adds a share of the remaining gap, so the rise slows near the top. The product needs 64
        // bits; at rate 0x4000000 it is four times the gap and the attack ends in one sample.
        e.volume += static_cast<s32>((static_cast<s64>(attack_target - e.volume) * e.attack_rate) >> 24);
        if (e.volume > volume_top - 1) {
            e.volume = volume_top;
            e.state = e.decay1_rate > 0x3FFFFFF ? envelope_state::decay2 : envelope_state::decay1;
        }
        break;
    case envelope_state::decay1:
        e.volume = std::max(e.volume - e.decay1_rate, 0);
        if ((e.volume >> 22) <= e.decay_level) e.state = envelope_state::decay2;
        break;
    case envelope_state::decay2:
        // At zero the slot is silent but still playing, until a release or reset stops it.
        e.volume = std::max(e.volume - e.decay2_rate, 0);
        break;
    case envelope_state::release:
        e.volume -= e.release_rate;
        if (e.volume <= 0) {
            e.volume = 0;
            s.playing = 0;
        }
        break;
    }
    return envelope_volumes[e.volume >> 16];
}

// 8-bit samples are one signed byte each; 12-bit ones pack two in three bytes.
s32 gew_pcm_device::sample_at(const slot& s, u32 index) const {
    if (!(s.format & 4)) return static_cast<s8>(reader(s.start + index)) * 256;
    // Bytes 12 34 56 (hex) give 0x1240 for the even sample and 0x5630 for the odd one; the low
    // four bits are zero.
    const u32 a = s.start + 3 * (index / 2);
    const u32 mid = reader(a + 1);
    const u32 v = index & 1 ? (reader(a + 2) << 8) | (mid & 0xF0) : (reader(a) << 8) | ((mid & 0x0F) << 4);
    return static_cast<s16>(v);
}

void gew_pcm_device::render(s16* left, s16* right, s32 n) {
    for (s32 k = 0; k < n; ++k) {
        s32 acc_l = 0, acc_r = 0;
        for (slot& s : slots) {
            if (!s.playing) continue;
            const u32 i = s.offset >> 12;
            const s32 f = static_cast<s32>(s.offset & 0xFFF);
            const u32 x = (s.level_now >> 12) | (s.pan << 7); // the level before this sample's glide
            const s32 c = sample_at(s, i);
            // Interpolates from the previous sample to this one: 1000 and 2000 with f = 1024 give
            // 1250.
            s32 y = (s.previous_sample * (4096 - f) + c * f) >> 12;

            u32 step = s.step;
            if (s.pitch.depth) {
                s.pitch.phase = static_cast<u16>(s.pitch.phase + s.pitch.phase_step);
                // The scale has 8 fraction bits, and the factor 16 makes them 12 to match the
                // shift.
                step = (static_cast<u32>(pitch_scales[s.pitch.scale][pitch_wave[s.pitch.phase >> 8]]) * 16 * step) >> 12;
            }
            s.offset += step;
            // Compared before the loop wrap changes the position. Keeping c also lets the
            // interpolation run smoothly from the sample's end into its loop start.
            if ((s.offset >> 12) != i) s.previous_sample = c;
            // Subtracting the loop length keeps the fraction: with loop 100 and end 300, position
            // 300.25 becomes 100.25.
            if (s.offset >= s.end << 12) s.offset -= (s.end - s.loop) * 4096;

            // The unsigned addition wraps, so a step of -152 subtracts.
            if ((s.level_now >> 12) != s.level_target) s.level_now += static_cast<u32>(s.level_step);

            if (s.amplitude.depth) {
                s.amplitude.phase = static_cast<u16>(s.amplitude.phase + s.amplitude.phase_step);
                y = (amplitude_scales[s.amplitude.scale][amplitude_wave[s.amplitude.phase >> 8]] * 16 * y) >> 12;
            }
            // The shift by 10 instead of 12 leaves v four times too large, which cancels the
            // factor 0.25 in the level tables: y = 16000 at full envelope gives 63312, then 15828
            // at level 0.
            const s32 v = (envelope_step(s) * y) >> 10;
            acc_l += (left_levels[x & 2047] * v) >> 12;
            acc_r += (right_levels[x & 2047] * v) >> 12;
        }
        left[k] = static_cast<s16>(std::clamp(acc_l, -32768, 32767));
        right[k] = static_cast<s16>(std::clamp(acc_r, -32768, 32767));
    }
}
