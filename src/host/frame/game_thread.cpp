/*
 * Hands one job at a time to a worker thread and lets the poster wait for it. busy marks the slot
 * taken from post until the job returns, and one condition variable signals both directions, so
 * each side rechecks its state under the lock.
 */
#include "host/frame/game_thread.h"

#include "host/frame/frame_pacing.h"

#include <utility>

// thread is the last member declared, so the lock and flags exist before body uses them.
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
            // Unlocked while the job runs, so wait and the destructor can take the lock meanwhile.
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

bool may_post_frame(const post_facts& f) {
    return !f.no_game_thread && !f.record_set && f.running && f.captures_on && !f.key_paused && !f.menu_shown &&
           !f.hold_active && f.online_phase != 3 && f.online_phase != 4 && !f.online_board && !f.tab_held &&
           f.due >= 0.5 && (f.sound_queued < 0 || f.sound_queued <= sound_queue_limit);
}
