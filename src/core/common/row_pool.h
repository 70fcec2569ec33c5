#pragma once
// The process's one pool of worker threads: a parallel-for over an index range
// (picture rows, or a short list of independent jobs). The caller takes chunks
// beside the workers; a run from inside a run executes inline; runs from two
// threads take turns, each with every worker that is awake for it.
//
// A picture hands the pool many small jobs one after another, so a run must
// cost microseconds: chunks are handed out and counted with atomics, workers
// that have just finished a job spin a little while for the next one before
// they sleep, and the caller never waits for a sleeping worker to wake up
// (one that wakes too late finds the job done and goes back to sleep).

#include <atomic>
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
    /// Workers for the process: QK_THREADS less one (0..63), else the cores the process may use less two (0..7).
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
    void take_chunks(range_fn f, void* ctx, s32 job_rows, s32 job_chunks);

    std::vector<std::thread> workers;
    std::mutex run_lock;
    /// Where workers and the caller sleep once they have spun long enough.
    std::mutex sleep_lock;
    std::condition_variable wake;      ///< workers: a new job, or stop
    std::condition_variable finished;  ///< the caller: the last chunk is done
    // The job: written by the caller before it opens the job, read by the
    // workers that join it; never changed while a worker is inside it.
    range_fn fn = nullptr;
    void* fn_ctx = nullptr;
    s32 rows = 0;
    s32 chunks = 0;
    /// The open job's number, 0 while none is open; jobs count from 1 and wrap past 0.
    std::atomic<u32> open{0};
    /// Bumped for every job and at stop: what workers look for.
    std::atomic<u32> generation{0};
    std::atomic<s32> next{0};      ///< the next chunk to hand out
    std::atomic<s32> done{0};      ///< chunks finished
    std::atomic<s32> inside{0};    ///< workers inside the open job
    std::atomic<s32> sleepers{0};  ///< workers asleep on `wake`
    std::atomic<bool> caller_sleeps{false};
    std::atomic<bool> stop{false};
    u32 last_job = 0;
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
