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

/// The HTTPS live stream.
struct Online::Stream {
    /// Records waiting for the main thread, at most this many, of at most this many bytes in all.
    static constexpr std::size_t max_records = 4096;
    static constexpr u64 max_bytes = 32u << 20;

    std::mutex mutex;  ///< guards queue and bytes
    std::deque<std::vector<u8>> queue;
    u64 bytes = 0;
    std::atomic<bool> stop{false};   ///< set by the main thread
    std::atomic<bool> ended{false};  ///< set by the thread last
    s32 status = 0;                  ///< written before ended
    std::string error;               ///< written before ended
    std::shared_ptr<qknet::http::CancelToken> cancel = std::make_shared<qknet::http::CancelToken>();
};

/// A snapshot download.
struct Online::SnapGet {
    std::atomic<bool> done{false};  ///< set by the thread last
    s32 status = 0;
    bool ok = false;
    u64 packed = 0;
    qknet::watch::Snapshot snapshot;
};

/// One message of the watch WebSocket.
struct Online::WatchMessage {
    u8 kind = 0;  ///< 1 a relayed frames record, 2 a JSON object
    qknet::watch::RelayedFrames frames;
    qknet::json::Value json;
};

/// Reads a watch WebSocket message on the socket's thread; false drops it.
bool read_watch_message(std::string_view data, bool binary, Online::WatchMessage& out);
