// The worker pool. Every job field is guarded by job_lock; run_lock keeps the
// runs of different callers apart. Every worker takes part in every job, even
// one that has no chunk left for it, so busy always drains to zero and no
// worker is still inside a job when the next one is published.

#include "core/common/row_pool.h"

#include <algorithm>
#include <cstdlib>

namespace {

/// True on a worker while it runs chunks, and on a caller for its whole run.
thread_local bool in_pool = false;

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
    const s64 hw = static_cast<s64>(std::thread::hardware_concurrency());
    return static_cast<s32>(std::clamp<s64>(hw - 2, 0, 7));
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
    {
        std::lock_guard<std::mutex> lock(job_lock);
        stop = true;
    }
    work_ready.notify_all();
    for (std::thread& t : workers) t.join();
}

void row_pool::take_chunks(range_fn f, void* ctx, s32 job_rows) {
    for (;;) {
        s32 k, n;
        {
            std::lock_guard<std::mutex> lock(job_lock);
            if (next >= chunks) return;
            k = next++;
            n = chunks;
        }
        f(ctx, k * job_rows / n, (k * job_rows + job_rows) / n);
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
    {
        std::lock_guard<std::mutex> lock(job_lock);
        fn = f;
        fn_ctx = ctx;
        rows = count;
        next = 0;
        busy = w;
        chunks = std::min(std::max(per_thread, 1) * parties, count);
        ++generation;
    }
    work_ready.notify_all();
    take_chunks(f, ctx, count);
    {
        std::unique_lock<std::mutex> lock(job_lock);
        work_done.wait(lock, [this] { return busy == 0; });
        fn = nullptr;
        fn_ctx = nullptr;
    }
    in_pool = false;
}

void row_pool::worker_loop() {
    u32 seen = 0;
    for (;;) {
        range_fn f;
        void* ctx;
        s32 job_rows;
        {
            std::unique_lock<std::mutex> lock(job_lock);
            work_ready.wait(lock, [&] { return stop || generation != seen; });
            if (stop) return;
            seen = generation;
            f = fn;
            ctx = fn_ctx;
            job_rows = rows;
        }
        in_pool = true;
        take_chunks(f, ctx, job_rows);
        in_pool = false;
        std::lock_guard<std::mutex> lock(job_lock);
        if (--busy == 0) work_done.notify_one();
    }
}
