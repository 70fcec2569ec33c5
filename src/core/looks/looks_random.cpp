#include "core/looks/looks_random.h"

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace kestrel_looks {

namespace {

u64 steady_nanoseconds() {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

u32 parse_seed(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Unsigned arithmetic wraps, which keeps the low 32 bits of any length.
    u32 v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<u32>(*p - '0');
    return negative ? 0u - v : v;
}

u32 looks_random(context& c, u32 n) {
    looks_state& s = c.state;
    if (s.draw_observer) s.draw_observer(n);
    u32 x = s.look_random_state;
    if (x == 0) {
        if (!s.switches.seed) s.switches.seed = parse_seed(std::getenv("QK_SEED"));
        x = s.look_random_state = *s.switches.seed;
    }
    if (x == 0) {
        // Not stored: a start that steps to 0 is seeded again at the next draw.
        const u64 ns = s.clock ? s.clock() : steady_nanoseconds();
        x = trunc32(c.frame_counter) * 0x9E3779B1u ^ trunc32(ns) ^ 0x9E3779B9u;
    }
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s.look_random_state = x;
    return n ? x % n : 0;
}

void set_looks_seed(looks_state& s, u32 seed) { s.look_random_state = seed ? seed : 1; }

} // namespace kestrel_looks
