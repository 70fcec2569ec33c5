#pragma once
// The process's one pool of worker threads: a parallel-for over an index range
// (picture rows, or a short list of independent jobs). The caller takes chunks
// beside the workers; a run from inside a run executes inline; runs from two
// threads take turns, each with every worker.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/common/types.h"

class row_pool {
public:
    /// The range function: called with a half-open range [from, to).
    using range_fn = void (*)(void* ctx, s32 from, s32 to);

    // row_pool.cpp

    /// The one pool, built on first use with the worker count below.
    static row_pool& instance();
    /// Workers for the process: QK_THREADS less one (0..63), else the hardware threads less two (0..7).
    static s32 default_workers();

    /// A pool with its own workers (the instance uses default_workers()).
    explicit row_pool(s32 workers);
    ~row_pool();
    row_pool(const row_pool&) = delete;
    row_pool& operator=(const row_pool&) = delete;

    /// Runs fn over ranges that cover 0..rows-1 once each; returns when all have run.
    /// per_thread chunks per party (below 1 counts as 1); allow_small lowers the inline threshold to 2.
    template <class F>
    void run(s32 rows, F&& fn, s32 per_thread, bool allow_small) {
        auto call = [](void* ctx, s32 from, s32 to) { (*static_cast<std::remove_reference_t<F>*>(ctx))(from, to); };
        run_raw(rows, call, &fn, per_thread, allow_small);
    }
    void run_raw(s32 rows, range_fn fn, void* ctx, s32 per_thread, bool allow_small);

    /// Number of worker threads (the caller makes one party more).
    s32 worker_count() const { return static_cast<s32>(workers.size()); }

private:
    void worker_loop();
    /// Takes chunks of the current job until none is left.
    void take_chunks(range_fn f, void* ctx, s32 job_rows);

    std::vector<std::thread> workers;
    std::mutex job_lock;
    std::mutex run_lock;
    std::condition_variable work_ready;
    std::condition_variable work_done;
    range_fn fn = nullptr;
    void* fn_ctx = nullptr;
    s32 rows = 0;
    s32 chunks = 0;
    s32 next = 0;
    s32 busy = 0;
    u32 generation = 0;
    bool stop = false;
};

/// Runs fn(i) once for each i in 0..n-1 on the given pool; within a chunk in ascending order.
template <class F>
void parallel_jobs(row_pool& pool, s32 n, F&& fn) {
    pool.run(
        n, [&fn](s32 from, s32 to) {
            for (s32 i = from; i < to; ++i) fn(i);
        },
        1, true);
}

/// Runs fn(i) once for each i in 0..n-1 on the process's pool.
template <class F>
void parallel_jobs(s32 n, F&& fn) {
    parallel_jobs(row_pool::instance(), n, std::forward<F>(fn));
}
