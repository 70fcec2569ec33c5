// The test links: late sending, a drop window and the in-process wire.

#include "net/test_links.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "net/datagrams.h"

namespace qknet {

// LagLink

std::unique_ptr<LagLink> LagLink::from_env(Link* inner, MsClock clock) {
    const char* text = std::getenv("QK3_NET_LAG");
    if (!text || !*text) return nullptr;
    double v[6] = {};
    std::sscanf(text, "%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    // A value that is not finite would keep datagrams queued for ever, in a
    // queue that only grows; it reads as 0 like a missing one.
    for (double& x : v)
        if (!std::isfinite(x)) x = 0;
    return std::make_unique<LagLink>(inner, v[0], v[1], v[2], v[3], v[4], v[5], std::move(clock));
}

LagLink::LagLink(Link* inner, double delay_ms, double jitter_ms, double loss, double spike_period_s,
                 double spike_delay_ms, double spike_length_s, MsClock clock)
    : inner(inner), delay_ms(delay_ms), jitter_ms(jitter_ms), loss(loss), spike_period_s(spike_period_s),
      spike_delay_ms(spike_delay_ms), spike_length_s(spike_length_s), start_ms(clock()), m_clock(std::move(clock)) {}

std::string LagLink::describe() const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "(test) packets sent %.0f ms late, jitter %.0f, %.0f%% lost; every %.0f s %.0f ms for %.1f s",
                  delay_ms, jitter_ms, 100 * loss, spike_period_s, spike_delay_ms, spike_length_s);
    return line;
}

double LagLink::next_random() {
    random_state = random_state * 1664525u + 1013904223u;
    return static_cast<double>(random_state >> 8) / 16777216.0;
}

void LagLink::flush() {
    const double now = m_clock();
    // Due datagrams leave in queue order; one with little delay may leave
    // before an earlier one with more.
    for (std::size_t i = 0; i < queue.size();) {
        if (queue[i].due_ms <= now) {
            const std::vector<unsigned char> bytes = std::move(queue[i].bytes);
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
            inner->send(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
        } else {
            ++i;
        }
    }
}

void LagLink::send(const char* data, int length) {
    flush();
    if (loss > next_random()) return;
    const double now = m_clock();
    double delay = delay_ms + next_random() * jitter_ms;
    if (spike_period_s > 0) {
        const double t = (now - start_ms) / 1000;
        if (std::fmod(t, spike_period_s) >= spike_period_s - spike_length_s)
            delay = spike_delay_ms + next_random() * jitter_ms;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    queue.push_back({now + delay, std::vector<unsigned char>(bytes, bytes + std::max(length, 0))});
    flush();
}

bool LagLink::receive(std::vector<unsigned char>& out) {
    flush();
    return inner->receive(out);
}

void LagLink::lock() { inner->lock(); }

// The delay is on the way out: what the inner link says of its reads holds.
bool LagLink::drained() const { return inner->drained(); }

// SimWire

SimWire::SimWire(const Path& a_to_b, const Path& b_to_a, u32 seed) : paths{a_to_b, b_to_a}, generator(seed) {}

double SimWire::uniform() {
    for (;;) {
        const u64 first = generator();
        const u64 second = generator();
        // The 64-bit value can round up to 2^64 as a double: draw again.
        const double v = static_cast<double>(first | second << 32) * 0x1p-64;
        if (v < 1) return v;
    }
}

void SimWire::send_from(int side, const char* data, int length) {
    ++sent;
    if (cut) {
        ++dropped;
        return;
    }
    const Path& path = paths[side];
    if (path.loss > uniform()) {
        ++dropped;
        return;
    }
    const double due = clock_ms + path.delay_ms + uniform() * path.jitter_ms;
    std::deque<InFlight>& q = queues[side];
    // After every datagram due at or before this one: equal times keep their order.
    const auto at = std::upper_bound(q.begin(), q.end(), due,
                                     [](double d, const InFlight& f) { return d < f.due_ms; });
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    q.insert(at, {due, std::vector<unsigned char>(bytes, bytes + std::max(length, 0))});
}

bool SimWire::take_for(int side, std::vector<unsigned char>& out) {
    std::deque<InFlight>& q = queues[1 - side];
    if (q.empty() || q.front().due_ms > clock_ms) return false;
    out = std::move(q.front().bytes);
    q.pop_front();
    return true;
}

void SimWire::End::send(const char* data, int length) { wire->send_from(side, data, length); }

bool SimWire::End::receive(std::vector<unsigned char>& out) { return wire->take_for(side, out); }

} // namespace qknet

// DropLink

DropLink::DropLink(qknet::Link* inner, double window_start_ms, double window_end_ms, qknet::MsClock clock)
    : inner(inner), window_start_ms(window_start_ms), window_end_ms(window_end_ms), m_clock(std::move(clock)) {}

bool DropLink::inside() const {
    const double now = m_clock();
    return window_start_ms <= now && now < window_end_ms;
}

void DropLink::send(const char* data, int length) {
    if (!inside()) inner->send(data, length);
}

bool DropLink::receive(std::vector<unsigned char>& out) {
    // During the window everything that arrives is read and thrown away.
    while (inner->receive(out))
        if (!inside()) return true;
    return false;
}

void DropLink::lock() { inner->lock(); }
