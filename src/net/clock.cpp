/*
 * Turns the monotonic nanosecond count from datagrams into fractional milliseconds.
 */
#include "net/clock.h"

#include "net/datagrams.h"

namespace qknet {

double steady_clock_ms() { return static_cast<double>(monotonic_ns()) / 1000000.0; }

} // namespace qknet
