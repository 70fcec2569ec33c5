// The netplay core's own costs: the state hash over a rollback state of this
// board's size (1.2 MB) beside a memcpy of the same bytes, one quarter of it
// (one slice of the desync check), and the session's work per step with a
// game whose whole state is 64 bytes: steady play, and a step that rolls
// back 7 frames.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "net/session.h"

namespace {
namespace bench_session {

constexpr std::size_t board_state_bytes = 1200000;

std::vector<unsigned char> filled(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    return v;
}

void net_hash_bytes_1_2mb(benchmark::State& state) {
    const std::vector<unsigned char> data = filled(board_state_bytes);
    for (auto _ : state) benchmark::DoNotOptimize(qknet::hash_bytes(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void net_hash_bytes_quarter(benchmark::State& state) {
    const std::vector<unsigned char> data = filled(board_state_bytes / 4);
    for (auto _ : state) benchmark::DoNotOptimize(qknet::hash_bytes(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void net_memcpy_1_2mb(benchmark::State& state) {
    const std::vector<unsigned char> data = filled(board_state_bytes);
    std::vector<unsigned char> copy(data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), data.data(), data.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

/// A link that drops everything.
struct NullLink : qknet::Link {
    void send(const char*, int) override {}
    bool receive(std::vector<unsigned char>&) override { return false; }
};

/// A game whose state is 64 bytes that every frame changes.
struct SmallGame : qknet::Game {
    unsigned char state[64] = {};
    bool begin(const std::vector<unsigned char>&) override { return true; }
    void save(std::vector<unsigned char>& out) override { out.assign(state, state + sizeof state); }
    bool load(const std::vector<unsigned char>& saved) override {
        if (saved.size() != sizeof state) return false;
        std::memcpy(state, saved.data(), sizeof state);
        return true;
    }
    void step(const std::uint16_t inputs[2], bool, const qknet::Session&) override {
        for (unsigned char& b : state) b = static_cast<unsigned char>(b * 5 + inputs[0] + inputs[1]);
    }
};

/// A host session that has started, by the datagrams a joiner would send.
struct Started {
    NullLink link;
    SmallGame game;
    qknet::Session session{link, game, {"qk1", "v", 1, "H", ""}, {}, true, {}};

    Started() {
        std::vector<unsigned char> hello = qknet::write_header(qknet::Message::hello, 9);
        qknet::put_u16(hello, 2);
        qknet::put_str8(hello, "qk1");
        qknet::put_str8(hello, "v");
        qknet::put_u64(hello, 1);
        qknet::put_str8(hello, "J");
        qknet::put_u8(hello, 2);
        session.accept(hello);
        std::vector<unsigned char> ready = qknet::write_header(qknet::Message::ready, 9);
        qknet::put_u64(ready, session.settings_id);
        session.accept(ready);
    }
};

void net_session_step_steady(benchmark::State& state) {
    Started s;
    qknet::Session& q = s.session;
    u16 input = 0;
    for (auto _ : state) {
        // The peer's input for the frame, as predicted; its acknowledgement keeps the message short.
        const u16 remote = q.remote_inputs.empty() ? 0 : q.remote_inputs.back();
        q.now_ms += 17.384; // the owner's clock, which poll would set
        q.merge_remote(static_cast<u32>(q.remote_inputs.size()), {&remote, 1});
        q.peer_acked = static_cast<u32>(q.local_inputs.size()) - 3;
        benchmark::DoNotOptimize(q.step(++input & 0xFF));
    }
    state.counters["rollbacks"] = static_cast<double>(q.rollbacks);
}

void net_session_step_rollback_7(benchmark::State& state) {
    Started s;
    qknet::Session& q = s.session;
    for (int i = 0; i < 7; ++i) q.step(0);
    u16 remote = 0;
    for (auto _ : state) {
        // The peer's input 7 frames back differs from the guess: load, run 7 frames again, then the new one.
        ++remote;
        q.now_ms += 17.384; // the owner's clock, which poll would set
        q.merge_remote(static_cast<u32>(q.remote_inputs.size()), {&remote, 1});
        q.peer_acked = static_cast<u32>(q.local_inputs.size()) - 3;
        benchmark::DoNotOptimize(q.step(0));
    }
    state.counters["rolled back"] = static_cast<double>(q.last_rollback);
    state.counters["rollbacks"] = static_cast<double>(q.rollbacks);
}

BENCHMARK(net_hash_bytes_1_2mb)->Unit(benchmark::kMicrosecond);
BENCHMARK(net_memcpy_1_2mb)->Unit(benchmark::kMicrosecond);
BENCHMARK(net_hash_bytes_quarter)->Unit(benchmark::kMicrosecond);
BENCHMARK(net_session_step_steady)->Unit(benchmark::kMicrosecond);
BENCHMARK(net_session_step_rollback_7)->Unit(benchmark::kMicrosecond);

} // namespace bench_session
} // namespace
