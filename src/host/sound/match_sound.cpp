// The match sound board's holder, its hooks and its thread.

#include "host/sound/match_sound.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/board/kestrel.h"
#include "core/sound/match_sound_feed.h"
#include "core/sound/wav_header.h"

std::atomic<u32> match_sound_volumes{100u | (100u << 8)};

// Both volumes go into one word, so the thread can't read a new music volume with an old effects
// one. The clamp keeps each inside its 8 bits: 50 and 120 are stored as 50 | (100 << 8) = 25650.
void set_match_sound_volumes(int music, int effects) {
    const u32 m = static_cast<u32>(std::clamp(music, 0, 100));
    const u32 e = static_cast<u32>(std::clamp(effects, 0, 100));
    match_sound_volumes.store(m | (e << 8));
}

match_sound::match_sound() = default;

match_sound::~match_sound() {
    // A thread still running would end the program when it is destroyed.
    stop();
}

// run() tests m_stop in both of its loops, so the join waits for little more than the frame in
// hand. The counters are logged after the join, when the thread no longer adds to them.
void match_sound::stop() {
    if (m_thread.joinable()) {
        m_stop.store(true);
        m_thread.join();
        std::fprintf(stderr,
                     "online: the match's sound board played %llu frames, %llu bytes from the game; %llu frames "
                     "caught up let go\n",
                     static_cast<unsigned long long>(frames_played.load()),
                     static_cast<unsigned long long>(bytes_from_game.load()),
                     static_cast<unsigned long long>(frames_let_go()));
    }
    // Lowered after the join: still up, it would end the next run() before its first frame.
    m_stop.store(false);
    frames_played.store(0);
    bytes_from_game.store(0);
}

void match_sound::restart(SDL_AudioStream* stream, int music, int effects) {
    // The old thread has to be gone before the reset, because run() uses the board and the stream
    // without the mutex.
    stop();
    if (!stream || !board) return;
    board->reset();
    set_match_sound_volumes(music, effects);
    {
        // m_bytes_before_queue counts bytes of m_pending, so the two are emptied together. A
        // catch-up flag left up would send live bytes to the queue.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.clear();
        m_queue.clear();
        m_bytes_before_queue = 0;
        m_catch_up.store(false);
    }
    SDL_ClearAudioStream(stream);
    SDL_ResumeAudioStreamDevice(stream);
    m_stream = stream;
    m_thread = std::thread([this] { run(); });
}

void match_sound::take_bytes(const std::vector<u8>& bytes) {
    // The flag is tested under the mutex that run() holds when it lowers it, so bytes can't join a
    // queue the thread has just found empty and left.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Behind queued frames, bytes wait their turn in the queue.
    if (m_catch_up.load()) m_queue.push_bytes(bytes);
    else m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    bytes_from_game.fetch_add(bytes.size());
}

void match_sound::take_frame(const std::vector<u8>& bytes) {
    if (!running()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bytes already pending are older than the queue: they go first.
    if (!m_catch_up.load()) m_bytes_before_queue = m_pending.size();
    // With 5 bytes pending when the first record comes, m_bytes_before_queue is 5, and run() moves
    // those 5 into the feed ahead of the record.
    m_queue.push_frame(bytes);
    m_catch_up.store(true);
}

u64 match_sound::queued_frames() {
    if (!running()) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.frame_records;
}

void match_sound::take_board(kestrel& k) {
    if (!board) board = std::move(k.sound);
}

void match_sound::give_back(kestrel& k) {
    // The thread must end before the board is moved away from under it. Afterwards board is null,
    // so a second call leaves k.sound alone.
    stop();
    if (board) k.sound = std::move(board);
}

void match_sound::run() {
    match_sound_feed feed;
    // No u32 equals -1 as an s64, so the first real-time frame always sets the gains.
    s64 last_volumes = -1;
    std::vector<s16> samples, scratch;
    samples.reserve(2048);
    scratch.reserve(2048);
    sound_record record;
    while (!m_stop.load()) {
        // Queued frames, back to back and unheard.
        while (m_catch_up.load() && !m_stop.load()) {
            bool got = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto older = static_cast<std::ptrdiff_t>(std::min<u64>(m_bytes_before_queue, m_pending.size()));
                feed.carry_over.insert(feed.carry_over.end(), m_pending.begin(), m_pending.begin() + older);
                m_pending.erase(m_pending.begin(), m_pending.begin() + older);
                m_bytes_before_queue = 0;
                got = m_queue.pop(record);
                if (!got) m_catch_up.store(false);
            }
            if (!got) break;
            feed.play_silently(*board, record, scratch);
        }

        // The device's pace: about three frames ahead at most.
        if (pause.load() || SDL_GetAudioStreamQueued(m_stream) > stream_limit) {
            // Back to the top after each sleep, so that a stop or newly queued frames are noticed
            // even while paused.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }

        {
            std::lock_guard<std::mutex> lock(m_mutex);
            feed.carry_over.insert(feed.carry_over.end(), m_pending.begin(), m_pending.end());
            m_pending.clear();
        }
        const u32 volumes = match_sound_volumes.load();
        if (static_cast<s64>(volumes) != last_volumes) {
            last_volumes = volumes;
            board->gains = {static_cast<float>(volumes & 0xFF) / 100.0f, static_cast<float>((volumes >> 8) & 0xFF) / 100.0f};
        }
        samples.clear();
        feed.play_real_time(*board, samples);
        frames_played.fetch_add(1);
        record_frame(samples);
        if (!samples.empty())
            SDL_PutAudioStreamData(m_stream, samples.data(), static_cast<int>(samples.size() * sizeof(s16)));
    }
}

void match_sound::record_frame(const std::vector<s16>& samples) {
    // One try per holder: a failed open isn't repeated, and after a restart the frames go on in
    // the same file.
    if (!m_record_tried) {
        m_record_tried = true;
        if (const char* path = std::getenv("QK_MATCH_SOUND"); path && *path) m_record.reset(std::fopen(path, "wb"));
    }
    if (!m_record || samples.empty()) return;
    m_record_bytes.clear();
    append_sample_bytes(m_record_bytes, samples);
    std::fwrite(m_record_bytes.data(), 1, m_record_bytes.size(), m_record.get());
    std::fflush(m_record.get());
}
