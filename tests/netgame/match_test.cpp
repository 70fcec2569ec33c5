// Two copies of the board play each other through two sessions over a
// simulated wire with 100 ms each way and a tenth of the datagrams lost:
// the host on the interpreter from a fresh board, the joiner on native code
// from a board with a past of its own. They stay in step through 20,000
// frames of rollbacks and end on the same machine and the same sound; a
// watcher started from the host's snapshot follows the host; and a match
// whose hashes are made to differ ends on its desync check.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "netgame/identity.h"
#include "netgame_support.h"

namespace netgame_test {
namespace {

/// One side of a match: its board and adapter, its session, what it heard.
struct player {
    match_side& side;
    std::unique_ptr<qknet::Session> session;
    std::vector<qknet::Session::Event> events;
    bytes sound;  ///< everything sound_out was given
    double next_frame_at = 0;
    u32 random;
    std::uint16_t input = 0;

    player(match_side& side, u32 seed) : side(side), random(seed) {
        side.adapter->sound_out = [this](bytes& b) { sound.insert(sound.end(), b.begin(), b.end()); };
        // As the online code does: frames below the peer's input count are final.
        side.adapter->confirmed_count = [this] {
            return session && session->state == 1 ? static_cast<u32>(session->remote_inputs.size()) : 0xFFFFFFFFu;
        };
    }
    /// A new input about every fifth frame.
    std::uint16_t next_input() {
        random = random * 1664525u + 1013904223u;
        if ((random >> 28) < 3) input = static_cast<std::uint16_t>((random >> 8) & 0x3FF);
        return input;
    }
    int ended_with(const std::string& text) const {
        int n = 0;
        for (const qknet::Session::Event& e : events) n += e.kind == 3 && e.text == text;
        return n;
    }
};

/// Two players over one wire, each polled every simulated millisecond and
/// stepped once per frame of its clock (the joiner half a frame later).
struct net_match {
    qknet::SimWire wire;
    player host, joiner;
    double now = 0;
    u32 last_frame = 0xFFFFFFFF;  ///< the final frame: run only with both inputs known

    net_match(match_side& h, match_side& j, const qknet::SimWire::Path& path, const bytes& blob)
        : wire(path, path, 99), host(h, 11), joiner(j, 12) {
        qknet::Session::Tuning tuning;
        const qknet::PeerInfo info{"qk1", qk1net::net_version("v1.9.0"), qk1net::rom_identity(*h.board), "HOST", ""};
        host.session = std::make_unique<qknet::Session>(wire.end_a(), *h.adapter, info, tuning, true, blob);
        qknet::PeerInfo joiner_info = info;
        joiner_info.name = "JOINER";
        joiner.session = std::make_unique<qknet::Session>(wire.end_b(), *j.adapter, joiner_info, tuning, false, bytes{});
    }

    void tick() {
        wire.clock_ms = now;
        for (player* p : {&host, &joiner}) {
            qknet::Session& s = *p->session;
            s.poll(now);
            qknet::Session::Event e;
            while (s.poll_event(e)) p->events.push_back(e);
            if (s.state != 1) continue;
            if (p->next_frame_at == 0) p->next_frame_at = now + (p == &host ? 0 : s.tuning.frame_ms / 2);
            const bool last = last_frame != 0xFFFFFFFF && s.frame >= last_frame;
            const bool waits = last_frame != 0xFFFFFFFF && s.frame + 1 == last_frame && s.remote_inputs.size() < last_frame;
            if (now >= p->next_frame_at && !last && !waits) {
                s.step(p->next_input());
                p->next_frame_at += s.tuning.frame_ms;
            }
        }
        now += 1;
    }
    bool playing() const { return host.session->state == 1 && joiner.session->state == 1; }
    /// Ticks until the condition holds, a side ends, or the time runs out.
    template <typename F>
    bool run_until(F done, double limit_ms) {
        const double until = now + limit_ms;
        while (now < until) {
            if (done()) return true;
            if (host.session->state == 2 || joiner.session->state == 2) return done();
            tick();
        }
        return done();
    }
};

/// A board with a past: frames run with inputs, its memories and options
/// changed and the unmasked fighter on; begin must set all a match depends on.
void give_a_past(kestrel& board) {
    for (int i = 0; i < 300; ++i) {
        board.input_ports[1] = static_cast<u8>(~(i / 7));
        board.run_frame();
    }
    for (std::size_t i = 0; i < board.ram_a.size(); i += 3) board.ram_a[i] ^= 0x5A;
    for (std::size_t i = 0; i < board.ram_b.size(); i += 5) board.ram_b[i] ^= 0xA5;
    board.set_coin_setting(0x0202);
    board.set_assignment(kestrel::game_assignment::difficulty, 3);
    board.set_nuvo_unmasked(true);
}

TEST(AdapterMatch, TwoBoardsStayInStepThroughTwentyThousandFramesOfRollbacks) {
    constexpr u32 frames = 20000;
    constexpr u32 snapshot_at = 8000;
    constexpr u32 watched = 600;
    match_side host_side(false);
    match_side joiner_side(true);
    give_a_past(*joiner_side.board);
    host_side.adapter->keep_tail = true;
    host_side.adapter->hosting = true;
    // The host's states around the snapshot, for the watcher to follow: a
    // confirmed state of the ring is at most its nine frames old.
    host_side.adapter->hashes_from = snapshot_at - 10;
    host_side.adapter->hashes_to = snapshot_at + watched;

    const bytes blob = qk1net::start_blob(*host_side.board, "", 0xC0FFEE);
    net_match m(host_side, joiner_side, {100, 0, 0.1}, blob);
    ASSERT_TRUE(m.run_until([&] { return m.playing(); }, 10000));

    // The watcher's snapshot: a confirmed state of the host's ring, cleared of
    // its stack area as anything that leaves the process is, with its tail.
    bytes snapshot, tail;
    u32 snapshot_frame = 0;
    ASSERT_TRUE(m.run_until([&] { return m.host.session->frame >= snapshot_at; }, 400000));
    const std::vector<unsigned char>* ring_state = m.host.session->snapshot_state(snapshot_frame);
    ASSERT_NE(ring_state, nullptr);
    snapshot = *ring_state;
    qk1net::clear_stack_area(snapshot);
    host_side.adapter->write_tail(snapshot_frame, tail);
    /// The host's sound of frames [from, to), from its tail's records.
    const auto host_frames_sound = [&](u32 from, u32 to) {
        bytes out;
        for (const auto& r : host_side.adapter->tail)
            if (r.frame >= from && r.frame < to) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        return out;
    };
    bytes heard_before = host_frames_sound(0, snapshot_frame);

    m.last_frame = frames + 2;
    ASSERT_TRUE(m.run_until([&] { return m.host.session->frame == m.last_frame && m.joiner.session->frame == m.last_frame; },
                            600000))
        << m.host.session->frame << " " << m.joiner.session->frame;
    for (const player* p : {&m.host, &m.joiner}) {
        EXPECT_EQ(p->session->state, 1);
        EXPECT_TRUE(p->events.size() == 1 && p->events[0].kind == 0) << "started, and nothing since";
        EXPECT_GT(p->session->rollbacks, 1000u);
    }
    EXPECT_GT(m.wire.dropped, 0u);

    // The same machine: every frame's inputs were known when the last one ran.
    EXPECT_EQ(host_side.board->ram_a, joiner_side.board->ram_a);
    EXPECT_EQ(host_side.board->ram_b, joiner_side.board->ram_b);
    bytes host_state, joiner_state;
    host_side.adapter->save(host_state);
    joiner_side.adapter->save(joiner_state);
    EXPECT_EQ(state_hash(*host_side.adapter, host_state), state_hash(*joiner_side.adapter, joiner_state));
    EXPECT_EQ(load_le64(host_state.data()), 0u);
    EXPECT_GT(load_le64(joiner_state.data()), 0u);
    std::size_t checks = 0;
    for (const auto& [f, h] : m.host.session->own_hashes) {
        const auto other = m.joiner.session->own_hashes.find(f);
        if (other == m.joiner.session->own_hashes.end()) continue;
        EXPECT_EQ(other->second, h) << f;
        ++checks;
    }
    EXPECT_GT(checks, 30u);

    // The same sound, each frame's messages once and in frame order: the
    // host's newest frames are its tail's records.
    EXPECT_EQ(m.host.sound, m.joiner.sound);
    bytes newest;
    for (const auto& r : host_side.adapter->tail) newest.insert(newest.end(), r.bytes.begin(), r.bytes.end());
    ASSERT_LE(newest.size(), m.host.sound.size());
    EXPECT_TRUE(std::equal(newest.begin(), newest.end(), m.host.sound.end() - static_cast<long>(newest.size())));
    EXPECT_GT(newest.size(), 5000u);

    // The watcher begins from the wrapped start, then takes the snapshot: the
    // tail first, then its frames' sound, on the host's states.
    match_side watcher_side(false);
    qk1net::Adapter& watcher = *watcher_side.adapter;
    watcher.watching = true;
    ASSERT_TRUE(watcher.begin(qk1net::wrap_start(blob, "")));
    bytes watcher_expects = watcher.boot_sound;  // its own boot's, heard first
    watcher.catching_up = true;
    bytes watcher_heard;
    std::size_t calls = 0;
    watcher.watch_sound_out = [&](bytes& b) {
        watcher_heard.insert(watcher_heard.end(), b.begin(), b.end());
        ++calls;
    };
    ASSERT_TRUE(watcher.load_snapshot(snapshot, tail, snapshot_frame));
    idle_session idle;
    for (u32 f = snapshot_frame; f < snapshot_frame + watched; ++f) {
        watcher.step(host_side.adapter->inputs.at(f).data(), false, idle.session);
        bytes state;
        watcher.write_state(state);
        ASSERT_EQ(state_hash(watcher, state), host_side.adapter->hashes.at(f)) << f;
    }
    EXPECT_EQ(calls, 1 + snapshot_frame + watched) << "the boot's, a tail record for every frame before, one call a frame";
    const bytes watched_sound = host_frames_sound(snapshot_frame, snapshot_frame + watched);
    watcher_expects.insert(watcher_expects.end(), heard_before.begin(), heard_before.end());
    watcher_expects.insert(watcher_expects.end(), watched_sound.begin(), watched_sound.end());
    ASSERT_EQ(watcher_heard.size(), watcher_expects.size());
    const auto apart = std::mismatch(watcher_heard.begin(), watcher_heard.end(), watcher_expects.begin());
    EXPECT_TRUE(apart.first == watcher_heard.end()) << "apart from byte " << apart.first - watcher_heard.begin();
    EXPECT_GT(watched_sound.size(), watched / 2);

    // The next match on the same boards: one side's hashes are made to differ
    // from frame 300, and the match ends at the first check from there.
    joiner_side.adapter->desync_test_frame = 300;
    net_match again(host_side, joiner_side, {100, 0, 0.1}, qk1net::start_blob(*host_side.board, "", 7));
    ASSERT_TRUE(again.run_until([&] { return again.playing(); }, 10000));
    // The side that finds the desync first tells the other with its hash.
    for (int ms = 0; ms < 30000 && (again.host.session->state != 2 || again.joiner.session->state != 2); ++ms)
        again.tick();
    const std::string desync = "The match went out of step (a desync) at frame 360.";
    EXPECT_EQ(again.host.ended_with(desync) + again.joiner.ended_with(desync), 2)
        << again.host.events.back().text << " / " << again.joiner.events.back().text;
}

} // namespace
} // namespace netgame_test
