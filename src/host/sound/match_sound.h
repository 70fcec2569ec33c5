#pragma once
// The match sound board: during an online match the board's own sound board
// is taken out of the board and runs on a thread of its own, which plays the
// sound-command bytes the netplay adapter releases and feeds the host's audio
// stream. Frames the adapter queues (while a watcher catches up) are played
// silently, so that the sound board's state follows them unheard.
//
// The adapter and the online client call the hooks on the main thread; the
// thread takes the bytes and records under the holder's mutex and runs the
// sound board outside it.

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/common/types.h"
#include "core/sound/ksaudio.h"
#include "core/sound/match_sound_queue.h"

class kestrel;

/// The player's music volume in bits 0-7 and effects volume in bits 8-15
/// (percent); the Sound page and the restart write it, the thread reads it
/// once a frame.
extern std::atomic<u32> match_sound_volumes;
/// Stores the two volumes (0 to 100 each) for the match sound board.
void set_match_sound_volumes(int music, int effects);

class match_sound {
public:
    /// The thread waits while the stream holds more than this (about three frames).
    static constexpr int stream_limit = 10007;

    // match_sound.cpp

    match_sound();
    /// Stops a running thread first (with its log line).
    ~match_sound();
    match_sound(const match_sound&) = delete;
    match_sound& operator=(const match_sound&) = delete;

    /// Stops the thread with its log line when one runs; the counters start again.
    void stop();
    /// Stops, then, when there is a stream and a board, resets the board,
    /// takes the volumes, forgets every byte and record, clears and resumes
    /// the stream and starts the thread.
    void restart(SDL_AudioStream* stream, int music, int effects);
    /// The bytes hook: bytes to play as they arrive (queued while catching up).
    void take_bytes(const std::vector<u8>& bytes);
    /// The frame hook: one frame's bytes to play silently; only while the thread runs.
    void take_frame(const std::vector<u8>& bytes);
    /// The count hook: the frames queued, 0 while no thread runs.
    u64 queued_frames();
    /// Frames merged away since the last clear.
    u64 frames_let_go() const { return m_queue.frames_caught_up.load(std::memory_order_relaxed); }
    /// The thread runs.
    bool running() const { return m_thread.joinable(); }
    /// Queued frames are being played silently.
    bool catching_up() const { return m_catch_up.load(); }

    /// Match begin: the board's own sound board comes here, unless one already has.
    void take_board(kestrel& board);
    /// Match over: the thread stops and the sound board goes back into the board.
    void give_back(kestrel& board);

    std::unique_ptr<ksaudio> board;        ///< the board's own, for the match
    std::atomic<bool> pause{false};        ///< the host holds the thread still
    std::atomic<u64> frames_played{0};     ///< real-time frames since the restart
    std::atomic<u64> bytes_from_game{0};   ///< bytes the bytes hook took

private:
    void run();
    void record_frame(const std::vector<s16>& samples);

    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<u8> m_pending;       ///< from the bytes hook, not yet taken (guarded)
    std::atomic<bool> m_stop{false};
    match_sound_queue m_queue;       ///< guarded
    u64 m_bytes_before_queue = 0;    ///< pending bytes older than the queue's first record (guarded)
    std::atomic<bool> m_catch_up{false};
    SDL_AudioStream* m_stream = nullptr;

    // QK_MATCH_SOUND: every frame put into the stream, raw; the thread's alone.
    struct file_closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bool m_record_tried = false;
    std::unique_ptr<std::FILE, file_closer> m_record;
    std::vector<u8> m_record_bytes;
};
