#pragma once
// The game thread: runs one posted job (a board frame) while the main thread
// presents the previous picture. One slot, no queue: the loop posts at most
// one job a pass and waits for it in the same pass.
// TODO: game thread: the thread's name and priority.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class game_thread {
public:
    /// Starts the thread, idle.
    game_thread();
    /// Sets quit, wakes the thread and joins it; a job not yet taken is not run.
    ~game_thread();
    game_thread(const game_thread&) = delete;
    game_thread& operator=(const game_thread&) = delete;

    /// Puts the job in the slot and wakes the thread; the slot must be idle.
    void post(std::function<void()> job);
    /// Returns once the posted job has finished.
    void wait();

private:
    void body();

    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> job;
    bool busy = false;
    bool quit = false;
    std::thread thread;
};
