#pragma once
// Links that make a network worse in controlled ways, so that a session can be
// tried under lag, loss and outages: LagLink sends late, DropLink drops
// everything during one window, and SimWire joins two sessions inside one
// process on a clock its owner drives. A wrapping link neither owns nor
// deletes the link it wraps.

#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "net/clock.h"
#include "net/link.h"

namespace qknet {

// test_links.cpp

/// Sends this side's datagrams late, with jitter, losses and periodic lag spikes.
class LagLink : public Link {
public:
    /// A LagLink around inner from QK3_NET_LAG ("delay,jitter,loss,spike period,spike delay,spike
    /// length"); null when the variable is unset or empty.
    static std::unique_ptr<LagLink> from_env(Link* inner, MsClock clock = steady_clock_ms);

    LagLink(Link* inner, double delay_ms, double jitter_ms, double loss, double spike_period_s,
            double spike_delay_ms, double spike_length_s, MsClock clock = steady_clock_ms);

    /// One line for the log.
    std::string describe() const;

    void send(const char* data, int length) override;
    bool receive(std::vector<unsigned char>& out) override;
    void lock() override;
    bool drained() const override;

    /// The link's next number in [0, 1) from its LCG.
    double next_random();

    /// A datagram waiting to leave.
    struct Queued {
        double due_ms = 0;
        std::vector<unsigned char> bytes;
    };

    Link* inner;
    double delay_ms, jitter_ms, loss, spike_period_s, spike_delay_ms, spike_length_s;
    double start_ms;
    u32 random_state = 12345;
    std::vector<Queued> queue;

private:
    /// Hands every due datagram to the inner link, in queue order.
    void flush();

    MsClock m_clock;
};

/// The SimWire's clock and queues, one per direction.
class SimWire {
public:
    /// One direction's delay, jitter and loss.
    struct Path {
        double delay_ms = 30;
        double jitter_ms = 0;
        double loss = 0;
    };

    /// One end of the wire, a link.
    class End : public Link {
    public:
        End(SimWire* wire, int side) : wire(wire), side(side) {}
        void send(const char* data, int length) override;
        bool receive(std::vector<unsigned char>& out) override;
        void lock() override {}

        SimWire* wire;
        int side;
    };

    /// A datagram on its way.
    struct InFlight {
        double due_ms = 0;
        std::vector<unsigned char> bytes;
    };

    SimWire(const Path& a_to_b, const Path& b_to_a, u32 seed);
    SimWire(const SimWire&) = delete;
    SimWire& operator=(const SimWire&) = delete;

    Link& end_a() { return m_end_a; }
    Link& end_b() { return m_end_b; }

    /// Sends from side s (0 = A): lost, dropped while cut, or queued by due time.
    void send_from(int side, const char* data, int length);
    /// Takes the first due datagram sent by the other side.
    bool take_for(int side, std::vector<unsigned char>& out);
    /// A uniform number in [0, 1) from two outputs of the generator.
    double uniform();

    /// The wire's time; only its owner moves it.
    double clock_ms = 0;
    u64 sent = 0;
    u64 dropped = 0;
    Path paths[2];
    std::deque<InFlight> queues[2];

private:
    End m_end_a{this, 0};
    End m_end_b{this, 1};

public:
    std::mt19937 generator;
    /// While set every datagram is dropped.
    bool cut = false;
};

} // namespace qknet

/// Drops everything both ways while the clock is inside one window [start, end).
class DropLink : public qknet::Link {
public:
    DropLink(qknet::Link* inner, double window_start_ms, double window_end_ms,
             qknet::MsClock clock = qknet::steady_clock_ms);

    void send(const char* data, int length) override;
    bool receive(std::vector<unsigned char>& out) override;
    void lock() override;

    qknet::Link* inner;
    double window_start_ms, window_end_ms;

private:
    bool inside() const;

    qknet::MsClock m_clock;
};
