// The worker pool. run_lock keeps the runs of different callers apart. A run
// opens its job, takes chunks beside the workers, waits for every chunk to be
// done, then closes the job and waits for the workers still inside it to
// leave, so that no worker reads the job's fields once the next run writes
// them. A worker joins a job by counting itself inside and then checking the
// job is still open; the caller closes it and then reads the count: with
// both steps sequentially consistent, either the worker sees the job closed
// or the caller sees the worker inside.

#include "core/common/row_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/common/usable_cores.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

/// True on a worker while it runs chunks, and on a caller for its whole run.
thread_local bool in_pool = false;

/// How long a worker looks for the next job before it sleeps, and how long
/// a caller looks for the last chunk before it sleeps: a picture's jobs come
/// closer together than this, an idle program's far apart.
constexpr auto spin_time = std::chrono::microseconds(50);

/// A short pause in a spin: the other hyperthread gets the core.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

/// Spins until `ready()` or until spin_time has passed; true when ready.
template <class F>
bool spin_until(F ready) {
    const auto until = std::chrono::steady_clock::now() + spin_time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

/// Leading decimal digits; text that is not a number reads as 0.
s64 leading_number(const char* text) {
    s64 n = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > 1000000) break; // far above any clamp
    }
    return n;
}

} // namespace

s32 row_pool::default_workers() {
    if (const char* text = std::getenv("QK_THREADS"))
        return static_cast<s32>(std::clamp<s64>(leading_number(text) - 1, 0, 63));
    return std::clamp<s32>(usable_cores() - 2, 0, 7);
}

row_pool& row_pool::instance() {
    static row_pool pool(default_workers());
    return pool;
}

row_pool::row_pool(s32 count) {
    workers.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (s32 i = 0; i < count; ++i) workers.emplace_back([this] { worker_loop(); });
}

row_pool::~row_pool() {
    stop.store(true);
    generation.fetch_add(1);
    { std::lock_guard<std::mutex> lock(sleep_lock); }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
}

void row_pool::take_chunks(range_fn f, void* ctx, s32 job_rows, s32 job_chunks) {
    for (;;) {
        const s32 k = next.fetch_add(1, std::memory_order_relaxed);
        if (k >= job_chunks) return;
        f(ctx, k * job_rows / job_chunks, (k * job_rows + job_rows) / job_chunks);
        // The last chunk done wakes a caller that stopped spinning.
        if (done.fetch_add(1) + 1 == job_chunks && caller_sleeps.load()) {
            { std::lock_guard<std::mutex> lock(sleep_lock); }
            finished.notify_one();
        }
    }
}

void row_pool::run_raw(s32 count, range_fn f, void* ctx, s32 per_thread, bool allow_small) {
    const s32 w = worker_count();
    const s32 parties = w + 1;
    const s32 threshold = allow_small ? 2 : 2 * parties;
    if (w == 0 || count < threshold || in_pool) {
        f(ctx, 0, count);
        return;
    }
    std::lock_guard<std::mutex> run_guard(run_lock);
    in_pool = true;
    // No worker is inside a job here (the last run saw to that): the fields are ours.
    const s32 job_chunks = std::min(std::max(per_thread, 1) * parties, count);
    fn = f;
    fn_ctx = ctx;
    rows = count;
    chunks = job_chunks;
    next.store(0, std::memory_order_relaxed);
    done.store(0, std::memory_order_relaxed);
    last_job = last_job + 1 == 0 ? 1 : last_job + 1;
    open.store(last_job);
    generation.fetch_add(1);
    if (sleepers.load() > 0) {
        // Taking the lock once makes sure no worker is between its last look and its sleep.
        { std::lock_guard<std::mutex> lock(sleep_lock); }
        wake.notify_all();
    }

    take_chunks(f, ctx, count, job_chunks);
    const auto all_done = [&] { return done.load(std::memory_order_acquire) == job_chunks; };
    if (!spin_until(all_done)) {
        std::unique_lock<std::mutex> lock(sleep_lock);
        caller_sleeps.store(true);
        finished.wait(lock, all_done);
        caller_sleeps.store(false);
    }
    open.store(0);
    // A worker that joined may still be between its last look for a chunk and leaving.
    while (inside.load() != 0) relax();
    fn = nullptr;
    fn_ctx = nullptr;
    in_pool = false;
}

void row_pool::worker_loop() {
    // Jobs count from 0 at construction, which comes before any run.
    u32 seen = 0;
    for (;;) {
        const auto new_job = [&] { return generation.load() != seen || stop.load(); };
        if (!spin_until(new_job)) {
            std::unique_lock<std::mutex> lock(sleep_lock);
            // A job published after the count went up wakes us; one before, the wait sees.
            sleepers.fetch_add(1);
            wake.wait(lock, new_job);
            sleepers.fetch_sub(1);
        }
        if (stop.load()) return;
        seen = generation.load();
        inside.fetch_add(1);
        const u32 job = open.load();
        if (job == 0) {
            // Too late: the job is done and closed, or not open yet.
            inside.fetch_sub(1);
            continue;
        }
        in_pool = true;
        take_chunks(fn, fn_ctx, rows, chunks);
        in_pool = false;
        inside.fetch_sub(1, std::memory_order_release);
    }
}
