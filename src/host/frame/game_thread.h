#pragma once
// The game thread: runs one posted job (a board frame) while the main thread
// presents the previous picture. One slot, no queue: the loop posts at most
// one job a pass and waits for it in the same pass.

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

/// What decides whether a pass posts a frame to the game thread.
struct post_facts {
    bool no_game_thread = false;  ///< QK_NO_GAME_THREAD
    bool record_set = false;      ///< QK_RECORD names a folder
    bool running = true;
    bool captures_on = false;     ///< smooth motion's capture drawing
    bool key_paused = false;      ///< the P key's pause
    bool menu_shown = false;
    bool hold_active = false;     ///< the hold of smooth motion
    int online_phase = 0;
    bool online_board = false;    ///< the board is an online match's
    bool tab_held = false;
    double due = 0.0;             ///< schedule - frames done after this pass's inline frames
    int sound_queued = -1;        ///< bytes in the audio stream; -1 no stream
};

// game_thread.cpp

/// Every condition but the last (before_frame's) for posting a frame: the
/// frame then runs during the present, which only pays while pictures are
/// blended from captures and the game runs on its own.
bool may_post_frame(const post_facts& f);
