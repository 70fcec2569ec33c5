// The worker pool: every index exactly once, the inline thresholds, chunking,
// nesting, callers taking turns, and the worker count from the environment.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#include "core/common/row_pool.h"
#include "core/common/usable_cores.h"
#include "scoped_env.h"

namespace {

/// The ranges one run handed out, and on which threads.
struct recorded_run {
    // Sorted by start once the run is over, so neighbours in the list are neighbours in the index
    // range.
    std::vector<std::pair<s32, s32>> ranges;
    // In the order the ranges were recorded, which the sort of ranges does not touch: an entry
    // belongs to a known range only when there is a single one.
    std::vector<std::thread::id> threads;
};

// Runs the pool once and notes each range it hands out. The callback may be entered by several
// threads at once, hence the local mutex around both vectors.
recorded_run record(row_pool& pool, s32 rows, s32 per_thread, bool allow_small) {
    recorded_run out;
    std::mutex lock;
    pool.run(
        rows,
        [&](s32 from, s32 to) {
            std::lock_guard<std::mutex> guard(lock);
            out.ranges.emplace_back(from, to);
            out.threads.push_back(std::this_thread::get_id());
        },
        per_thread, allow_small);
    // Threads record their ranges in no fixed order; sorting makes the result comparable with a
    // walk from index 0 upwards.
    std::sort(out.ranges.begin(), out.ranges.end());
    return out;
}

// One pool size and one run, with the number of ranges the split must give.
struct chunk_case {
    const char* what;
    s32 workers;
    s32 rows;
    // Chunks wanted for each party, where the parties are the workers plus the calling thread: 3
    // workers at 4 per party want 16.
    s32 per_thread;
    bool allow_small;
    s32 chunks;     ///< ranges expected (1: the run went inline)
};

TEST(RowPool, CoversEveryIndexOnceInTheExpectedChunks) {
    // The expected count is the smaller of rows and parties times per_thread: 3 workers and 384
    // rows at 4 give 4 x 4 = 16, while 10 rows give 10. Below two rows per party the run is a
    // single call, unless allow_small is set.
    const chunk_case cases[] = {
        {"no rows run inline as fn(0, 0)", 3, 0, 1, false, 1},
        {"no workers: one call", 0, 384, 4, false, 1},
        {"7 workers, 15 rows: below 2 x 8, inline", 7, 15, 1, false, 1},
        {"7 workers, 16 rows: 8 chunks of 2", 7, 16, 1, false, 8},
        {"384 rows, 7 workers, 1 per party: 8 chunks of 48", 7, 384, 1, false, 8},
        {"the rasteriser's 4 per party", 3, 384, 4, false, 16},
        {"fewer rows than chunks wanted: one index each", 3, 10, 4, false, 10},
        {"per_thread below 1 counts as 1", 3, 100, 0, false, 4},
        {"allow_small: 2 rows go to the pool", 3, 2, 1, true, 2},
        {"allow_small: 1 row inline", 3, 1, 1, true, 1},
        {"uneven split", 2, 100, 1, false, 3},
    };
    for (const chunk_case& c : cases) {
        SCOPED_TRACE(c.what);
        row_pool pool(c.workers);
        const recorded_run run = record(pool, c.rows, c.per_thread, c.allow_small);
        // Has to stop the case on a mismatch: with no range recorded, threads[0] below would be
        // read from an empty vector.
        ASSERT_EQ(static_cast<s32>(run.ranges.size()), c.chunks);
        s32 at = 0, smallest = c.rows, largest = 0;
        for (const auto& [from, to] : run.ranges) {
            // Each range must start where the one before it ended, so a gap and an overlap both
            // fail here. 100 rows on 3 parties pass as three ranges of 33 or 34.
            EXPECT_EQ(from, at);
            smallest = std::min(smallest, to - from);
            largest = std::max(largest, to - from);
            at = to;
        }
        EXPECT_EQ(at, c.rows);
        EXPECT_LE(largest - smallest, 1) << "chunk sizes differ by at most one";
        // With one range there is one thread entry too, so the first entry is that range's thread.
        if (c.chunks == 1) {
            EXPECT_EQ(run.threads[0], std::this_thread::get_id()) << "inline runs on the caller";
        }
    }
}

TEST(RowPool, ManyRunsEachCoverTheRangeExactlyOnce) {
    row_pool pool(3);
    // 8 rows is the least that 3 workers plus the caller share out (2 x 4). Steps of 7 up to 295
    // then leave varying remainders over the 16 chunks.
    for (s32 rows = 8; rows < 300; rows += 7) {
        // One counter per index, starting at zero: a skipped index stays 0 and one handed out
        // twice shows 2. They are atomic so that a wrongly doubled index is counted rather than
        // raced on.
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(rows));
        pool.run(
            rows,
            [&](s32 from, s32 to) {
                for (s32 i = from; i < to; ++i) hits[static_cast<std::size_t>(i)].fetch_add(1);
            },
            4, false);
        for (s32 i = 0; i < rows; ++i) ASSERT_EQ(hits[static_cast<std::size_t>(i)].load(), 1) << rows << " rows, index " << i;
    }
}

TEST(RowPool, RunsAfterPausesWakeTheSleepingWorkers) {
    // Pauses longer than the workers' spin: each run finds them asleep, or
    // waking, or just falling asleep; every run still covers its range once.
    row_pool pool(3);
    for (int round = 0; round < 40; ++round) {
        // Every fourth round waits 2 ms; the others grow with the round number, from 40 us in
        // round 1 to 1560 us in round 39, which sweeps across the moment the workers doze off.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 4 == 0 ? 2000 : 40 * round));
        std::vector<std::atomic<int>> hits(64);
        pool.run(
            64,
            [&](s32 from, s32 to) {
                for (s32 i = from; i < to; ++i) hits[static_cast<std::size_t>(i)].fetch_add(1);
            },
            1, false);
        // Read straight after run returns, so this also fails if run comes back before the last
        // range is done.
        for (auto& h : hits) ASSERT_EQ(h.load(), 1) << "round " << round;
    }
}

/// CPU time of the whole process, every thread's, in seconds.
double process_cpu_seconds() {
#if defined(_WIN32)
    FILETIME created, ended, kernel, user;
    // The creation and exit times are required outputs of the call but play no part in the sum.
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        // A FILETIME counts steps of 100 ns in two 32-bit halves. The high half is widened before
        // the shift, as a 32-bit value cannot be shifted by 32.
        return static_cast<double>((static_cast<u64>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
#else
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
#endif
}

TEST(RowPool, IdleWorkersSleepInsteadOfSpinning) {
    row_pool pool(3);
    std::atomic<int> total{0};
    // Gives the workers something to do first, so that they go through their spin and into sleep
    // afterwards.
    pool.run(
        64, [&](s32 from, s32 to) { total.fetch_add(to - from); }, 1, false);
    // Past the spin, three idle workers cost next to nothing: spinning, they
    // would take up to three cores for the whole pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Taken after the 20 ms pause, which keeps the spin that follows a run out of the measurement.
    const double before = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The limit is 50 ms of CPU time over a 300 ms pause; even a single worker spinning throughout
    // could use about 300 ms.
    EXPECT_LT(process_cpu_seconds() - before, 0.05);
    EXPECT_EQ(total.load(), 64);
}

TEST(RowPool, ParallelJobsWithoutWorkersRunInOrderOnTheCaller) {
    row_pool pool(0);
    std::vector<s32> order;
    const std::thread::id caller = std::this_thread::get_id();
    // The callback takes one job index, not a range. With no workers it stays on this thread, so
    // order can be a plain vector without a lock.
    parallel_jobs(pool, 5, [&](s32 i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<s32>{0, 1, 2, 3, 4}));
}

TEST(RowPool, ParallelJobsRunsEachJobOnce) {
    row_pool pool(3);
    std::vector<std::atomic<int>> hits(5);
    // Checks how often each job runs, not where: the jobs may land on any of the four threads.
    parallel_jobs(pool, 5, [&](s32 i) { hits[static_cast<std::size_t>(i)].fetch_add(1); });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}

TEST(RowPool, NestedRunsGoInlineOnWorkersAndCaller) {
    row_pool pool(3);
    std::atomic<int> inner_total{0};
    std::atomic<int> inner_calls{0};
    pool.run(
        16,
        [&](s32 from, s32 to) {
            const std::thread::id me = std::this_thread::get_id();
            // Called from inside a range of the same pool. Handing this out again could leave
            // threads waiting for one another, so it must run on the spot: one call of 100 rows
            // instead of the 16 chunks that 4 per party would give.
            pool.run(
                100,
                [&](s32 a, s32 b) {
                    EXPECT_EQ(std::this_thread::get_id(), me);
                    inner_calls.fetch_add(1);
                    inner_total.fetch_add(b - a);
                },
                4, false);
            // The outer range is of no interest here; the casts keep the compiler from warning
            // about unused parameters.
            static_cast<void>(from);
            static_cast<void>(to);
        },
        1, false);
    // Each of the outer chunks ran one inline inner call of 100 rows.
    EXPECT_EQ(inner_calls.load(), 4) << "3 workers, 1 chunk per party: 4 outer chunks";
    // Four inner calls of 100 rows make 400; a split or repeated inner run would break one of the
    // two counts.
    EXPECT_EQ(inner_total.load(), 100 * inner_calls.load());
}

TEST(RowPool, TwoCallersTakeTurns) {
    row_pool pool(3);
    // Ranges currently inside the callback, per caller. A caller's own ranges may overlap one
    // another, so only the other caller's counter is looked at.
    std::atomic<int> active[2] = {0, 0};
    std::atomic<int> overlaps{0};
    auto caller = [&](int me) {
        for (int round = 0; round < 200; ++round) {
            pool.run(
                64,
                [&](s32, s32) {
                    // The own counter goes up before the other is read, so two ranges that enter
                    // together cannot both read zero. An overlap can still slip by if one leaves
                    // early, which is why there are 200 rounds.
                    active[me].fetch_add(1);
                    if (active[1 - me].load() != 0) overlaps.fetch_add(1);
                    active[me].fetch_sub(1);
                },
                4, false);
        }
    };
    std::thread a(caller, 0), b(caller, 1);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(RowPool, WorkerCountFromTheEnvironment) {
    // The variable counts threads including the caller, so 8 means 7 workers. The result stops at
    // 63 and does not go below 0; leading digits count, so "3x" reads as 3, and a word without
    // digits gives no workers.
    const std::pair<const char*, s32> cases[] = {
        {"8", 7}, {"100", 63}, {"1", 0}, {"0", 0}, {"word", 0}, {"3x", 2}, {"", 0},
    };
    for (const auto& [text, workers] : cases) {
        scoped_env env("QK_THREADS", text);
        EXPECT_EQ(row_pool::default_workers(), workers) << "QK_THREADS=\"" << text << "\"";
    }
    scoped_env unset("QK_THREADS", nullptr);
    // Without the variable, two usable cores are left free and the result stays within 0 to 7: 1
    // core gives 0, 4 give 2, and 12 give 7.
    EXPECT_EQ(row_pool::default_workers(), std::clamp(usable_cores() - 2, 0, 7));
}

#if defined(__linux__)
// A process held to fewer cores than the machine has (a container, taskset)
// sizes its threads by the cores it was given, not by the machine's.
TEST(RowPool, TheWorkersFollowTheCoresTheProcessMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    // Pid 0 means the calling thread. Its mask is the starting point, because the test itself may
    // already be held to part of the machine.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cores;
    // The numbers of the permitted cores may have gaps, so they are collected here instead of
    // assuming 0, 1, 2 and so on.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cores.push_back(c);
    ASSERT_FALSE(cores.empty());
    scoped_env unset("QK_THREADS", nullptr);
    // The affinity is the calling thread's: a thread of its own is held, the test's is not.
    for (const std::size_t given : {std::size_t{1}, std::size_t{2}, std::size_t{4}, cores.size()}) {
        if (given > cores.size()) continue;
        // Neither value can come out of a successful pass, as given is at least 1 and the worker
        // count at least 0. If setting the affinity fails, the thread returns early and both
        // checks below report it.
        s32 seen = 0, workers = -1;
        std::thread held([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < given; ++i) CPU_SET(cores[i], &some);
            if (sched_setaffinity(0, sizeof some, &some) != 0) return;
            seen = usable_cores();
            workers = row_pool::default_workers();
        });
        // The thread writes seen and workers through references; joining first makes it correct to
        // read them without a lock.
        held.join();
        EXPECT_EQ(seen, static_cast<s32>(given));
        EXPECT_EQ(workers, std::clamp(static_cast<s32>(given) - 2, 0, 7)) << given << " cores given";
    }
}
#endif

TEST(RowPool, TheInstanceIsOneAndReady) {
    row_pool& a = row_pool::instance();
    EXPECT_EQ(&a, &row_pool::instance());
    std::atomic<int> total{0};
    // The total comes to 1000 however many workers this machine gives the shared pool, including
    // none.
    a.run(
        1000, [&](s32 from, s32 to) { total.fetch_add(to - from); }, 4, false);
    EXPECT_EQ(total.load(), 1000);
}

} // namespace
