#pragma once
// What the watcher's downloads share with their threads. The threads never
// touch Online: they fill these records, and the main thread reads a record's
// fields only once its last flag is set.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "net/http/http.h"
#include "net/watch_records.h"
#include "online/online.h"

/// The HTTPS live stream. Its thread reads each record; the main thread
/// takes a bounded number a pass.
struct Online::Stream {
    /// Records waiting for the main thread, at most this many, of at most this many bytes in all.
    static constexpr std::size_t max_records = 4096;
    static constexpr u64 max_bytes = 32u << 20;

    /// One record as the stream's thread read it.
    struct Record {
        bool read = false;  ///< a relayed frames record; false: one that didn't read (still an answer)
        qknet::watch::RelayedFrames frames;
        u64 bytes = 0;  ///< its length on the wire
    };

    std::mutex mutex;  ///< guards queue and bytes
    std::deque<Record> queue;
    u64 bytes = 0;
    std::atomic<bool> stop{false};   ///< set by the main thread
    std::atomic<bool> ended{false};  ///< set by the thread last
    s32 status = 0;                  ///< written before ended
    std::string error;               ///< written before ended
    std::shared_ptr<qknet::http::CancelToken> cancel = std::make_shared<qknet::http::CancelToken>();
};

/// A snapshot download. Its thread holds it only weakly: whatever lets go of
/// it (the deadline, a new match, the watch's end) ends the transfer too, so
/// that a lobby sending a byte now and then holds no thread or connection.
struct Online::SnapGet {
    /// A download not whole by then is let go, however slowly its bytes still come.
    static constexpr double deadline_ms = 60000;

    ~SnapGet() { cancel->cancel(); }

    std::atomic<bool> done{false};  ///< set by the thread last
    s32 status = 0;
    bool ok = false;
    u64 packed = 0;
    qknet::watch::Snapshot snapshot;
    double began_ms = 0;  ///< the main thread's, set before the thread starts
    std::shared_ptr<qknet::http::CancelToken> cancel = std::make_shared<qknet::http::CancelToken>();
};

/// One message of the watch WebSocket.
struct Online::WatchMessage {
    u8 kind = 0;  ///< 1 a relayed frames record, 2 a JSON object
    qknet::watch::RelayedFrames frames;
    qknet::json::Value json;
};

/// Reads a watch WebSocket message on the socket's thread; false drops it.
bool read_watch_message(std::string_view data, bool binary, Online::WatchMessage& out);

/// What one pass takes of a live stream (WebSocket or HTTPS): at most this
/// many records, and none more once their hash entries reach the budget.
/// A lobby that sends faster waits (the WebSocket) or is cut off (HTTPS).
inline constexpr std::size_t watch_records_per_pass = 4;
inline constexpr std::size_t watch_hashes_per_pass = 65536;
