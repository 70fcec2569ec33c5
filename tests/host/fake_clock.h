#pragma once
// A clock the test moves: sleeps are recorded and pass at once.

#include <vector>

#include "host/frame/pass_clock.h"

struct fake_clock final : pass_clock {
    u64 t = 5'000'000'000;  ///< SDL's clock does not start at 0 either
    std::vector<u64> sleeps;

    u64 now_ns() override { return t; }
    void sleep_ns(u64 ns) override {
        sleeps.push_back(ns);
        t += ns;
    }
    void advance_ms(double ms) { t += static_cast<u64>(ms * 1e6); }
};
