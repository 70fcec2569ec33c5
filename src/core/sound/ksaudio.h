#pragma once
// The sound board: a 68000 running the sound program, 64 KiB of RAM, an FM
// chip (YM3438), two Polywave sample chips and the byte link to the main
// board. run() advances it by a span of time and appends 48000 Hz stereo.
//
// The 68000 core is one global state, reached through global memory
// callbacks that act on the current board. Every use of it takes one lock and
// makes its board current, swapping the 68000's registers in and out, so two
// boards never run at once and one board's registers never leak into another.

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "core/common/types.h"
#include "core/sound/polywave.h"

class ksaudio {
public:
    class ym_glue;

    static constexpr u32 cpu_clock = 10'000'000;  ///< the 68000, Hz
    static constexpr u32 fm_clock = 8'000'000;    ///< the FM chip, Hz
    static constexpr u32 output_rate = 48'000;    ///< samples a second out of run()
    static constexpr u32 ram_size = 0x10000;

    // ksaudio.cpp

    /// Builds the board over the board's sound program and sample ROMs, which
    /// must outlive it, and makes it current. Does not reset: call reset next.
    ksaudio(const std::vector<u8>& program, const std::vector<u8>& samples_a, const std::vector<u8>& samples_b);
    ~ksaudio();
    ksaudio(const ksaudio&) = delete;
    ksaudio& operator=(const ksaudio&) = delete;

    /// Clears RAM, queues and banks, silences the chips and resets the 68000
    /// from the program's vectors. Carries and mix buffers run on.
    void reset();

    // ksaudio_run.cpp

    /// Runs the board for the given microseconds and appends interleaved
    /// left, right samples at 48000 Hz to out.
    void run(double microseconds, std::vector<s16>& out);

    // ksaudio_map.cpp: the 68000's memory map (24-bit addresses)

    u8 read8(u32 address);
    u16 read16(u32 address);
    void write8(u32 address, u8 value);
    void write16(u32 address, u16 value);

    /// The sample space of chip A or B as its reader sees it, banked.
    u8 read_samples(const std::vector<u8>& rom, u32 bank, u32 address) const;

    const std::vector<u8>& program;
    const std::vector<u8>& samples_a;
    const std::vector<u8>& samples_b;
    std::vector<u8> ram;
    polywave_device pcm_a;
    polywave_device pcm_b;
    std::unique_ptr<ym_glue> fm;
    u32 bank_a = 0;
    u32 bank_b = 0;
    std::array<float, 2> gains{1.0f, 1.0f}; ///< music (FM and chip A), effects (chip B)
    std::deque<u8> commands;                ///< from the main board, not yet offered
    std::deque<u8> replies;                 ///< for the main board
    s32 pending = -1;                       ///< the command offered to the 68000; -1 none

    // Fractions carried between calls, so the long-run rates stay exact.
    double pcm_carry = 0.0;
    double fm_carry = 0.0;
    double output_carry = 0.0;
    double cycle_carry = 0.0;

    // Chip-rate samples not yet consumed by the 48000 Hz output, and where the
    // output has got to in them; the last one stays for interpolation.
    std::vector<float> pcm_left, pcm_right;
    double pcm_position = 0.0;
    std::vector<float> fm_left, fm_right;
    double fm_position = 0.0;

    /// The last call's output of each sample chip.
    std::vector<s16> a_left, a_right, b_left, b_right;

private:
    friend class ksaudio_lock;
    void run_locked(double microseconds, std::vector<s16>& out);
    void render_pcm(u32 count);
    void render_fm(u32 count);
    void mix(std::vector<s16>& out, u32 count);

    std::vector<std::max_align_t> m_cpu_context; // the 68000's registers while another board is current
    bool m_context_saved = false;
};
