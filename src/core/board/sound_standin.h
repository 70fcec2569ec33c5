#pragma once
// Stand-in for the sound board record: the two byte queues of its link to the
// main board, its gains, and reset and run without a 68000 or sound chips. The
// board's make_sound_board makes none of these yet; tests install one to drive
// the sound link. The sound board replaces this file with the real one.

#include <array>
#include <deque>
#include <vector>

#include "core/common/types.h"

// TODO: sound board: the 68000, the FM chip and the two sample chips.
class ksaudio {
public:
    ksaudio(const std::vector<u8>& program, const std::vector<u8>& pcm_a, const std::vector<u8>& pcm_b) {
        static_cast<void>(program);
        static_cast<void>(pcm_a);
        static_cast<void>(pcm_b);
    }

    /// Empties both queues.
    void reset() {
        commands.clear();
        replies.clear();
    }
    /// Makes no sound; only adds up the time it was asked to run.
    void run(double microseconds, std::vector<s16>& out) {
        static_cast<void>(out);
        run_time += microseconds;
    }

    std::array<float, 2> gains{1.0f, 1.0f}; ///< music, effects
    std::deque<u8> commands;                ///< bytes from the main processor
    std::deque<u8> replies;                 ///< bytes for the main processor
    double run_time = 0.0;                  ///< microseconds run so far
};
