/*
 * Counts the Linux affinity mask, else falls back to the hardware count, which may be 0 and
 * becomes 1.
 */
#include "core/common/usable_cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

s32 usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<s32>(std::max(1u, std::thread::hardware_concurrency()));
}
