#pragma once
// Saves that never stall the frame loop and never leave a half-written file:
// a background thread writes queued whole files, each through a temporary
// file that replaces the target only once it is complete on the disk.

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/common/types.h"
#include "core/romset/rom_files.h"

// bg_saver.cpp

/// A temporary file's name beside the target, new for every call in any
/// process: "TARGET.<process id>-<count>.tmp". Two copies of the program
/// saving to one folder never write into each other's temporary files.
std::string temporary_name(std::string_view target);

/// Writes the bytes to a temporary file of their own (temporary_name), commits
/// them to the disk unless told not to and renames the file over the target;
/// true when the target now holds exactly these bytes. On failure the target
/// is untouched and the temporary file removed.
bool write_file_atomic(std::string_view target, const u8* bytes, std::size_t count, bool commit = true);

/// How an atomic write went, for callers that tell the failures apart.
struct atomic_write_outcome {
    bool ok = false;      ///< the target holds the bytes
    bool opened = false;  ///< the temporary file could be opened
    int error = 0;        ///< the system's error number of the failed step
};
/// write_file_atomic, saying which step failed.
atomic_write_outcome write_file_atomic_outcome(std::string_view target, const u8* bytes, std::size_t count,
                                               bool commit = true);

// replace_file (the final rename, shared with the ROM set's copies) is in core/romset/rom_files.h.

/// The background file writer: one thread, a queue of whole files by path.
class bg_saver {
public:
    /// Starts the thread.
    bg_saver();
    /// Stops the saver the same way as stop().
    ~bg_saver();
    bg_saver(const bg_saver&) = delete;
    bg_saver& operator=(const bg_saver&) = delete;

    /// Queues a whole file; a later put of a path still queued replaces it.
    /// Returns at once; after stop() the file is dropped.
    void put(std::string_view path, const u8* bytes, std::size_t count);
    /// Writes everything queued, then ends the thread and joins it.
    void stop();
    /// Logs "couldn't save PATH" unless this path's failure was logged already.
    void report_failure(const std::string& path);

private:
    void write_loop();

    std::mutex lock;
    std::condition_variable wake;
    std::map<std::string, std::vector<u8>> pending;
    bool stop_flag = false;
    std::mutex report_lock;
    std::set<std::string> reported;  ///< paths whose failure was logged
    std::thread th;
};
