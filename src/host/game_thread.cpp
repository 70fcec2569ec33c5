/*
 * Runs one posted job at a time on a second thread. Setting busy hands the job over and clearing
 * it reports the end, both under one lock and one condition variable.
 */
#include "host/game_thread.h"

#include <utility>

// The thread is the last member declared, so body finds the others constructed.
game_thread::game_thread() : thread([this] { body(); }) {}

game_thread::~game_thread() {
    {
        const std::lock_guard<std::mutex> hold(lock);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void game_thread::post(std::function<void()> next) {
    std::function<void()> old;
    {
        const std::lock_guard<std::mutex> hold(lock);
        old = std::exchange(job, std::move(next));
        busy = true;
    }
    wake.notify_all();
}

void game_thread::wait() {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait(hold, [this] { return !busy; });
}

void game_thread::body() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        if (quit) return;  // quit wins over a posted job
        if (busy) {
            std::function<void()> run = std::move(job);
            job = nullptr;
            // Unlocked so that wait can block on the condition meanwhile; busy stays true until
            // the job returns.
            hold.unlock();
            run();
            hold.lock();
            busy = false;
            wake.notify_all();
            continue;
        }
        wake.wait(hold);
    }
}
