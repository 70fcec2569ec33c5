#pragma once
// The clock the links read, in milliseconds: the steady clock in the program,
// a clock the test moves by hand in tests.

#include <functional>

namespace qknet {

/// A clock in milliseconds.
using MsClock = std::function<double()>;

// clock.cpp

/// The steady (monotonic) clock in milliseconds.
double steady_clock_ms();

} // namespace qknet
