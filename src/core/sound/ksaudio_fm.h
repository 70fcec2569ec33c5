#pragma once
// The sound board's FM chip: a YM3438 in ymfm, and the glue that is its
// interface. The chip's interrupt and busy lines are not wired on the board
// and it has no memory of its own; only its two timers are kept, counted
// down by the board as it makes FM samples.

#include <array>

#include "core/common/types.h"
#include "core/sound/ksaudio.h"
#include "ymfm_opn.h"

class ksaudio::ym_glue : public ymfm::ymfm_interface {
public:
    ym_glue() : chip(*this) {}

    /// Keeps the timer's length in FM clocks; negative stops it.
    void ymfm_set_timer(uint32_t tnum, int32_t duration_in_clocks) override {
        if (tnum < timers.size()) timers[tnum] = duration_in_clocks;
    }

    /// Tells the chip that timer tnum ran out.
    void timer_expired(u32 tnum) { m_engine->engine_timer_expired(tnum); }

    ymfm::ym3438 chip;
    std::array<s64, 2> timers{-1, -1}; ///< FM clocks left; -1 off
};
