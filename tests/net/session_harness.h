#pragma once
// Two sessions, a host on end A and a joiner on end B of a SimWire, on a
// simulated clock the test steps a few ms at a time, both sides polled on
// each step. Each side's link is tapped: what it sends is kept, and datagrams
// can be slipped in ahead of the wire's.

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/datagrams.h"
#include "net/session.h"
#include "net/test_links.h"
#include "net_test_support.h"
#include "toy_game.h"

namespace qknet_test {

/// A link around another that keeps what is sent and can inject what arrives.
struct TapLink : qknet::Link {
    explicit TapLink(qknet::Link& inner) : inner(inner) {}
    qknet::Link& inner;
    std::vector<bytes> sent;
    std::deque<bytes> injected;
    bool drop_out = false;
    int locks = 0;

    void send(const char* data, int length) override {
        sent.emplace_back(reinterpret_cast<const unsigned char*>(data),
                          reinterpret_cast<const unsigned char*>(data) + length);
        if (!drop_out) inner.send(data, length);
    }
    bool receive(std::vector<unsigned char>& out) override {
        if (!injected.empty()) {
            out = std::move(injected.front());
            injected.pop_front();
            return true;
        }
        return inner.receive(out);
    }
    void lock() override {
        ++locks;
        inner.lock();
    }
    /// Datagrams of the type sent so far.
    std::vector<bytes> of_type(qknet::Message type) const {
        std::vector<bytes> out;
        for (const bytes& d : sent)
            if (d.size() >= 5 && d[4] == static_cast<unsigned char>(type)) out.push_back(d);
        return out;
    }
};

inline qknet::PeerInfo peer_info(const std::string& name, const std::string& choice = {}) {
    return {"qk1", "v1.5.0", 0x51c0ffee12345678ull, name, choice};
}

/// A joiner's hello, field by field; a field left out cuts the datagram there.
struct HelloFields {
    u64 token = 77;
    u16 protocol = 2;
    std::string game_id = "qk1", version = "v1.5.0";
    u64 rom_id = peer_info("").rom_id;
    std::string name = "JOINY";
    bool with_delay = true;
    std::optional<std::string> choice;
};

inline bytes hello(const HelloFields& f) {
    bytes d = qknet::write_header(qknet::Message::hello, f.token);
    qknet::put_u16(d, f.protocol);
    qknet::put_str8(d, f.game_id);
    qknet::put_str8(d, f.version);
    qknet::put_u64(d, f.rom_id);
    qknet::put_str8(d, f.name);
    if (f.with_delay) qknet::put_u8(d, 2);
    if (f.choice) qknet::put_str8(d, *f.choice);
    return d;
}

/// One side: its game, tapped link, session, log lines and events.
struct Side {
    ToyGame game;
    std::unique_ptr<TapLink> tap;
    std::unique_ptr<qknet::Session> session;
    std::vector<std::string> log;
    std::vector<qknet::Session::Event> events;
    double rate = 1.0; ///< this side's clock runs at wire time x rate

    void make(qknet::Link& end, const qknet::PeerInfo& info, const qknet::Session::Tuning& tuning, bool host,
              bytes blob) {
        tap = std::make_unique<TapLink>(end);
        session = std::make_unique<qknet::Session>(*tap, game, info, tuning, host, std::move(blob));
        session->log_fn = [this](const std::string& line) { log.push_back(line); };
    }
    void poll(double wire_ms) {
        session->poll(wire_ms * rate);
        qknet::Session::Event e;
        while (session->poll_event(e)) events.push_back(e);
    }
    int count(int kind) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [kind](const qknet::Session::Event& e) { return e.kind == kind; }));
    }
    bool has_log(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

/// A host and a joiner over one wire.
struct SessionPair {
    qknet::SimWire wire;
    Side host, joiner;
    double now = 0;
    double step_ms = 2;

    SessionPair(qknet::SimWire::Path host_to_joiner, qknet::SimWire::Path joiner_to_host, u32 seed, bytes blob,
                const qknet::Session::Tuning& host_tuning = {}, const qknet::Session::Tuning& joiner_tuning = {},
                const qknet::PeerInfo& host_info = peer_info("HOSTY"),
                const qknet::PeerInfo& joiner_info = peer_info("JOINY"))
        : wire(host_to_joiner, joiner_to_host, seed) {
        host.make(wire.end_a(), host_info, host_tuning, true, std::move(blob));
        joiner.make(wire.end_b(), joiner_info, joiner_tuning, false, {});
    }

    /// One step of the clock: the wire, then both sides polled.
    void tick() {
        wire.clock_ms = now;
        host.poll(now);
        joiner.poll(now);
        now += step_ms;
    }
    /// Ticks until the condition holds or the time limit passes; true when it held.
    bool run_until(const std::function<bool()>& done, double limit_ms) {
        const double until = now + limit_ms;
        while (now <= until) {
            if (done()) return true;
            tick();
        }
        return done();
    }
    void run_for(double ms) {
        const double until = now + ms;
        while (now < until) tick();
    }
    bool both_playing() const { return host.session->state == 1 && joiner.session->state == 1; }
    bool both_ended() const { return host.session->state == 2 && joiner.session->state == 2; }
};

} // namespace qknet_test
