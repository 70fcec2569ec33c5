// Spectating's costs to a playing host: a level-1 pack of a 4 MiB state (a
// mixed one and an incompressible one) on one core; the frame thread's
// longest stop in the snapshot taker's calls while its jobs copy out of a
// session's ring (the copies cancelled at times), beside one 1 MiB copy; and
// the watch feed's cost per frame over a ten-minute match: its take of the
// confirmed inputs and hashes, and its share of the records packed at the
// lobby's pace.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "net/session.h"
#include "net/watch_records.h"
#include "online/watch_feed.h"
#include "online/watch_snapper.h"

namespace {
namespace bench_watch {

namespace w = qknet::watch;
using Clock = std::chrono::steady_clock;

constexpr std::size_t four_mib = 4u << 20;

/// 4 MiB in 4 KiB blocks: half zeros, a quarter small counters, a quarter random, as game memory is.
std::vector<u8> mixed_state() {
    std::mt19937 random(1);
    std::vector<u8> v(four_mib);
    for (std::size_t block = 0; block < four_mib / 4096; ++block) {
        u8* b = v.data() + block * 4096;
        switch (random() % 4) {
        case 0:
        case 1: break;
        case 2:
            for (int i = 0; i < 4096; ++i) b[i] = static_cast<u8>((i / 16) & 0x1F);
            break;
        default:
            for (int i = 0; i < 4096; ++i) b[i] = static_cast<u8>(random());
        }
    }
    return v;
}

std::vector<u8> random_state() {
    std::mt19937 random(2);
    std::vector<u8> v(four_mib);
    for (u8& b : v) b = static_cast<u8>(random());
    return v;
}

void pack(benchmark::State& state, std::vector<u8> bytes) {
    w::Snapshot s;
    s.match = 1;
    s.frame = 1000;
    s.state = std::move(bytes);
    s.tail.assign(20000, 3);
    std::size_t packed = 0;
    for (auto _ : state) {
        const std::vector<u8> record = w::pack_snapshot(s, 1);
        packed = record.size();
        benchmark::DoNotOptimize(record.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.state.size()));
    state.counters["packed_bytes"] = static_cast<double>(packed);
}

void watch_pack_4mib_mixed(benchmark::State& state) { pack(state, mixed_state()); }
void watch_pack_4mib_random(benchmark::State& state) { pack(state, random_state()); }

/// A link that drops everything.
struct NullLink : qknet::Link {
    void send(const char*, int) override {}
    bool receive(std::vector<unsigned char>&) override { return false; }
};

/// A 4 MiB state saved cheaply: its buffer kept, its first byte the frame's.
struct BigGame : qknet::Game {
    u32 frame = 0;
    bool begin(const std::vector<unsigned char>&) override { return true; }
    void save(std::vector<unsigned char>& out) override {
        out.resize(four_mib);
        out[0] = static_cast<u8>(frame);
    }
    bool load(const std::vector<unsigned char>&) override { return true; }
    void step(const std::uint16_t*, bool, const qknet::Session&) override { ++frame; }
    u32 fingerprint() const override { return 0x51A75; }
    void write_tail(u32 f, std::vector<unsigned char>& out) override { out.assign(2000, static_cast<u8>(f)); }
};

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

/// The longest the frame thread spent in the taker's calls over 1000 frames,
/// a take wanted on every frame; window: the session's rollback window (its
/// ring holds window + 2 states), frame_ms: the frames' spacing (0: at once,
/// so that nearly every copy is cancelled).
void snapper_stop(benchmark::State& state, s32 window, double frame_ms) {
    double longest = 0, total = 0;
    s32 cancels = 0, taken = 0;
    std::vector<double> stops;
    for (auto _ : state) {
        NullLink link;
        BigGame game;
        qknet::Session::Tuning t;
        t.rollback_window = window;
        t.check_interval = 1 << 30;
        qknet::Session session(link, game, {"qk1", "v1", 1, "A", ""}, t, true, {});
        session.remote_inputs.assign(2000, 0);
        session.start();
        w::Snapper snapper;
        snapper.min_gap_ms = 0;
        for (int frame = 0; frame < 1000; ++frame) {
            snapper.want(frame);
            const Clock::time_point a = Clock::now();
            const bool copying = snapper.job && snapper.job->copying.load();
            snapper.collect(session);
            if (copying && !snapper.job) ++cancels;
            const Clock::time_point b = Clock::now();
            session.step(0);
            const Clock::time_point c = Clock::now();
            snapper.step(session, game, 77, frame * 17.0);
            if (snapper.state == w::Snapper::sending) {
                ++taken;
                snapper.finish(false);
            }
            const Clock::time_point d = Clock::now();
            const double stop = ms_between(a, b) + ms_between(c, d);
            longest = std::max(longest, stop);
            total += stop;
            stops.push_back(stop);
            while (ms_between(a, Clock::now()) < frame_ms) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        snapper.reset();
    }
    // One 1 MiB copy, the most a cancel may wait for, timed the same way.
    std::vector<u8> from(w::Snapper::copy_piece, 1), to(w::Snapper::copy_piece);
    double piece = 1e9;
    for (int i = 0; i < 50; ++i) {
        const Clock::time_point a = Clock::now();
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
        piece = std::min(piece, ms_between(a, Clock::now()));
    }
    std::sort(stops.begin(), stops.end());
    state.counters["longest_stop_ms"] = longest;
    state.counters["p99_stop_ms"] = stops[stops.size() * 99 / 100];
    state.counters["p999_stop_ms"] = stops[stops.size() * 999 / 1000];
    state.counters["mean_stop_ms"] = total / (1000.0 * static_cast<double>(state.iterations()));
    state.counters["one_mib_copy_ms"] = piece;
    state.counters["cancelled"] = cancels;
    state.counters["packed"] = taken;
}

void watch_snapper_stop_cancelling(benchmark::State& state) { snapper_stop(state, 1, 0); }
void watch_snapper_stop_paced(benchmark::State& state) { snapper_stop(state, 7, 4); }

/// The feed over a ten-minute match (34500 frames): every frame its take of
/// the confirmed frame, a hash every 120 frames, and a record every 12 frames
/// (the lobby's pace of 200 ms), answered at once.
void watch_feed_per_frame(benchmark::State& state) {
    constexpr u32 frames = 34500;
    NullLink link;
    BigGame game;
    for (auto _ : state) {
        state.PauseTiming();
        qknet::Session session(link, game, {"qk1", "v1", 1, "A", ""}, {}, true, {});
        session.local_inputs.reserve(frames);
        session.remote_inputs.reserve(frames);
        w::Feed feed;
        w::Start start;
        start.match = 5;
        start.header.game = "qk1";
        feed.begin(start, 0);
        w::Push push;
        feed.pack(0, push);
        feed.answered(push, true, 0, 0, 0);
        state.ResumeTiming();
        for (u32 f = 0; f < frames; ++f) {
            session.local_inputs.push_back(static_cast<u16>(f));
            session.remote_inputs.push_back(static_cast<u16>(f >> 1));
            session.frame = f + 1;
            if (f % 120 == 0) {
                session.own_hashes[f] = f * 0x9e3779b97f4a7c15ull;
                if (session.own_hashes.size() > 64) session.own_hashes.erase(session.own_hashes.begin());
            }
            feed.take_inputs(session);
            if (f % 12 == 11 && feed.pack(f * 17.4, push)) feed.answered(push, true, static_cast<s32>(f), 0, f * 17.4);
        }
        benchmark::DoNotOptimize(feed.acked);
    }
    state.counters["per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace bench_watch
}  // namespace

BENCHMARK(bench_watch::watch_pack_4mib_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_watch::watch_pack_4mib_random)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_watch::watch_snapper_stop_cancelling)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bench_watch::watch_snapper_stop_paced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bench_watch::watch_feed_per_frame)->Unit(benchmark::kMillisecond);
