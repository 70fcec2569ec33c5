#pragma once
// The Polywave sample-playback chip: 28 slots that each play an 8- or 12-bit
// sample from the chip's sample space through an envelope, a gliding total
// level, a 16-step pan and a pitch and an amplitude LFO. All of it is integer
// fixed-point arithmetic on tables built once by start().

#include <array>
#include <vector>

#include "core/common/types.h"

/// Reads one byte of a chip's sample space (the owner applies any banking).
/// A plain function and context, since it is called for every sample of every
/// playing slot.
struct pcm_sample_reader {
    u8 (*read)(const void* context, u32 address) = nullptr;
    const void* context = nullptr;

    u8 operator()(u32 address) const { return read ? read(context, address) : 0; }
};

/// The chip family's common part; holds all state.
class gew_pcm_device {
public:
    static constexpr u32 register_count = 11;
    /// The glide steps of the total level, per sample.
    static constexpr s32 level_fall_step = -152;
    static constexpr s32 level_rise_step = 76;

    enum class envelope_state : u8 { attack, decay1, decay2, release };

    struct lfo {
        u16 phase = 0;
        s32 phase_step = 0; ///< only the low 16 bits are added
        u8 scale = 0;       ///< the depth whose scale table is in use
        u8 depth = 0;       ///< 0: off
    };

    struct envelope {
        s32 volume = 0; ///< 10 integer, 16 fraction bits, 0..0x3FF0000
        envelope_state state = envelope_state::attack;
        s32 attack_rate = 0; ///< volume units per sample
        s32 decay1_rate = 0;
        s32 decay2_rate = 0;
        s32 release_rate = 0;
        s32 decay_level = 0; ///< decay 1 ends at or below this (volume >> 22)
    };

    struct slot {
        std::array<u8, register_count> regs{};
        u8 playing = 0;
        // the sample, from its header and registers 7 to 10
        u32 start = 0; ///< byte address, 22 bits
        u32 loop = 0;  ///< in samples
        u32 end = 0;   ///< in samples
        u8 attack = 0, decay1 = 0, decay2 = 0, decay_level = 0, release = 0, key_rate_scale = 0;
        u8 lfo_byte = 0;
        u8 am_depth_nibble = 0;
        u8 format = 0; ///< bit 2: 12-bit samples
        u32 offset = 0; ///< sample position, 12 fraction bits
        u8 octave = 0;  ///< 4 bits, signed
        u16 f_number = 0;
        u32 step = 0; ///< offset increment per output sample
        u32 pan = 0;
        u32 level_now = 0; ///< 7 integer, 12 fraction bits
        u32 level_target = 0;
        s32 level_step = 0;
        s32 previous_sample = 0;
        envelope env;
        u8 lfo_frequency = 0;
        lfo pitch;
        lfo amplitude;
    };

    virtual ~gew_pcm_device() = default;

    // polywave.cpp

    /// Builds the tables for the set clock and divider and makes `slot_count`
    /// zeroed slots.
    void start();
    /// Silences every slot; registers, LFO phases and the rest stay.
    void reset();
    /// Port 0: data to the selected register of the selected slot; port 1:
    /// selects a slot; port 2: selects a register; port 3: ignored.
    void write(u32 port, u8 value);
    /// The chip reads back nothing.
    u8 read(u32 port) const;
    /// Writes n stereo samples at the chip's rate (nothing when n < 1).
    void render(s16* left, s16* right, s32 n);

    pcm_sample_reader reader;
    std::vector<slot> slots;
    float rate = 0.0f; ///< samples per second
    u32 slot_count = 28;
    u32 divider = 224;
    u32 clock = 10'000'000;
    s32 current_slot = 0; ///< -1: none
    u32 register_address = 0;

    // polywave_tables.cpp: built by start()
    std::array<s32, 64> attack_steps{};
    std::array<s32, 64> decay_steps{};
    std::array<u32, 1024> frequency_steps{};
    std::array<s32, 2048> left_levels{}; ///< by (pan << 7) | total level
    std::array<s32, 2048> right_levels{};
    std::array<s32, 1024> envelope_volumes{};
    std::array<s32, 256> pitch_wave{};
    std::array<s32, 256> amplitude_wave{};
    std::array<std::array<s32, 256>, 8> pitch_scales{};
    std::array<std::array<s32, 256>, 8> amplitude_scales{};

private:
    void build_tables();
    double lfo_phase_step(u32 frequency) const;
    void write_slot(slot& s, u32 reg, u8 value);
    void load_sample(slot& s);
    void key_on(slot& s);
    void compute_rates(slot& s);
    void set_pitch(slot& s);
    s32 envelope_step(slot& s);
    s32 sample_at(const slot& s, u32 index) const;
};

/// The chip as the sound board has it.
class polywave_device : public gew_pcm_device {};
