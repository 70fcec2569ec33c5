// The online client's own cost per frame: two Online objects, each on an
// interpreted board of the synthetic boot program, joined over UDP on
// 127.0.0.1 and stepped in turns. The time of one side's poll and step is
// taken without the session's save, frame, run-again and desync-check times
// (its own counters), so what is left is the client's and the session's
// bookkeeping and the socket calls, whose time is told apart on Linux (the
// datagram calls are wrapped here). A counting operator new tells the
// allocations per frame, and on Linux which of them came from the client's
// own code rather than from inside the session's calls (wrapped at link
// time, see CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <sys/socket.h>
#endif

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "online/online.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<u64> allocations{0};
/// Allocations made outside the session's calls: the client's own code.
std::atomic<u64> own_allocations{0};
/// How deep the running code is in the session's calls.
thread_local int in_session = 0;
/// The time spent in the datagram calls, both sides, and their number.
std::atomic<u64> socket_ns{0};
std::atomic<u64> socket_calls{0};

}  // namespace

#if defined(__linux__)
namespace {

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

u64 now_ns() {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

extern "C" ssize_t sendto(int fd, const void* data, size_t n, int flags, const struct sockaddr* to, socklen_t length) {
    using real_t = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    static const real_t real = next_symbol<real_t>("sendto");
    const u64 t0 = now_ns();
    const ssize_t r = real(fd, data, n, flags, to, length);
    socket_ns.fetch_add(now_ns() - t0, std::memory_order_relaxed);
    socket_calls.fetch_add(1, std::memory_order_relaxed);
    return r;
}

extern "C" ssize_t recvmsg(int fd, struct msghdr* message, int flags) {
    using real_t = ssize_t (*)(int, struct msghdr*, int);
    static const real_t real = next_symbol<real_t>("recvmsg");
    const u64 t0 = now_ns();
    const ssize_t r = real(fd, message, flags);
    socket_ns.fetch_add(now_ns() - t0, std::memory_order_relaxed);
    socket_calls.fetch_add(1, std::memory_order_relaxed);
    return r;
}

extern "C" int recvmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags, struct timespec* timeout) {
    using real_t = int (*)(int, struct mmsghdr*, unsigned int, int, struct timespec*);
    static const real_t real = next_symbol<real_t>("recvmmsg");
    const u64 t0 = now_ns();
    const int r = real(fd, messages, count, flags, timeout);
    socket_ns.fetch_add(now_ns() - t0, std::memory_order_relaxed);
    socket_calls.fetch_add(1, std::memory_order_relaxed);
    return r;
}
#endif

#if defined(QK_BENCH_SESSION_CALLS)
// The session's calls the client makes in a frame, wrapped by the linker
// (--wrap): what they allocate, the adapter's and the board's share within,
// is the session's, not the client's.
namespace {
struct InSession {
    InSession() { ++in_session; }
    ~InSession() { --in_session; }
};
}  // namespace

extern "C" {
void __real__ZN5qknet7Session4pollEd(qknet::Session* s, double now);
bool __real__ZN5qknet7Session10poll_eventERNS0_5EventE(qknet::Session* s, qknet::Session::Event& out);
bool __real__ZN5qknet7Session4stepEt(qknet::Session* s, u16 input);
u32 __real__ZNK5qknet7Session9confirmedEv(const qknet::Session* s);

void __wrap__ZN5qknet7Session4pollEd(qknet::Session* s, double now) {
    const InSession in;
    __real__ZN5qknet7Session4pollEd(s, now);
}
bool __wrap__ZN5qknet7Session10poll_eventERNS0_5EventE(qknet::Session* s, qknet::Session::Event& out) {
    const InSession in;
    return __real__ZN5qknet7Session10poll_eventERNS0_5EventE(s, out);
}
bool __wrap__ZN5qknet7Session4stepEt(qknet::Session* s, u16 input) {
    const InSession in;
    return __real__ZN5qknet7Session4stepEt(s, input);
}
u32 __wrap__ZNK5qknet7Session9confirmedEv(const qknet::Session* s) {
    const InSession in;
    return __real__ZNK5qknet7Session9confirmedEv(s);
}
}
#endif

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        if (in_session == 0) own_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::vector<u8> match_image() {
    boot_program::extras more;
    more.default_options = true;
    more.input_sum = true;
    return boot_program::main_image(0x1000000, more);
}

double wall_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Side {
    kestrel board;
    Online online{board, false};
    Side() : board(boot_program::regions(match_image())) {}
};

/// Two sides in a match by address, past its start; null session on failure.
struct Pair {
    Side a, b;
    u32 n = 0;
    bool ready = false;

    Pair() {
        tr::line why;
        int port = 0;
        for (int tries = 0; tries < 20 && port == 0; ++tries) {
            const int candidate = 20000 + static_cast<int>(wall_ms()) % 20000;
            OnlineSettings s;
            s.name = "ANN";
            s.port = candidate;
            if (a.online.host_address(s, why)) port = candidate;
        }
        if (port == 0) return;
        OnlineSettings s;
        s.name = "BOB";
        s.port = port;
        s.address = "127.0.0.1:" + std::to_string(port);
        if (!b.online.join_address(s, why)) return;
        const double give_up = wall_ms() + 30000;
        while (wall_ms() < give_up && !(a.online.phase == 3 && b.online.phase == 3 && a.online.session &&
                                        a.online.session->frame >= 200))
            turn_b(), turn_a();
        ready = a.online.phase == 3 && b.online.phase == 3;
    }
    u16 input() const { return static_cast<u16>((n / 7) & 0x3F); }
    void turn_a() {
        a.online.poll(wall_ms());
        if (a.online.phase == 3) a.online.step(input());
        ++n;
    }
    void turn_b() {
        b.online.poll(wall_ms());
        if (b.online.phase == 3) b.online.step(input());
    }
    /// The session's own frame times so far on side a.
    double session_ms() const {
        const qknet::Session& s = *a.online.session;
        return s.save_ms + s.simulate_ms + s.resimulate_ms + s.hash_ms;
    }
};

// Per frame: side a's poll and step, less the session's own frame work.
void BM_OnlinePollStep(benchmark::State& state) {
    Pair pair;
    if (!pair.ready) {
        state.SkipWithError("the pair did not connect");
        return;
    }
    double sockets_s = 0, own_s = 0;
    const u64 calls_before = socket_calls.load();
    for (auto _ : state) {
        pair.turn_b();
        const double before = pair.session_ms();
        const u64 sockets_before = socket_ns.load();
        const auto t0 = std::chrono::steady_clock::now();
        pair.turn_a();
        const auto t1 = std::chrono::steady_clock::now();
        const double own = std::chrono::duration<double>(t1 - t0).count() - (pair.session_ms() - before) / 1000.0;
        state.SetIterationTime(own > 0 ? own : 0);
        own_s += own;
        sockets_s += static_cast<double>(socket_ns.load() - sockets_before) / 1e9;
    }
    state.counters["frame"] = static_cast<double>(pair.a.online.session->frame);
    // Per frame, in µs: the datagram calls' share of the time measured, and the rest.
    const double frames = static_cast<double>(state.iterations());
    state.counters["sockets_us"] = sockets_s / frames * 1e6;
    state.counters["without_sockets_us"] = (own_s - sockets_s) / frames * 1e6;
    // Both sides' datagram calls, per frame of one side.
    state.counters["socket_calls"] = static_cast<double>(socket_calls.load() - calls_before) / frames;
}
BENCHMARK(BM_OnlinePollStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

// Allocations in side a's poll and step over 10,000 steady frames.
void BM_OnlineAllocations(benchmark::State& state) {
    Pair pair;
    if (!pair.ready) {
        state.SkipWithError("the pair did not connect");
        return;
    }
    u64 frames = 0;
    allocations = 0;
    own_allocations = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            pair.turn_b();
            counting = true;
            pair.turn_a();
            counting = false;
            ++frames;
        }
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocations.load()) / static_cast<double>(frames);
    state.counters["allocs"] = static_cast<double>(allocations.load());
#if defined(QK_BENCH_SESSION_CALLS)
    // The client's own, outside the session's calls; the rest is the session's (its adapter and board included).
    state.counters["online_allocs"] = static_cast<double>(own_allocations.load());
    state.counters["session_allocs"] = static_cast<double>(allocations.load() - own_allocations.load());
#endif
}
BENCHMARK(BM_OnlineAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
