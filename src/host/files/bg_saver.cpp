/*
 * Writes whole files so that a reader sees the old contents or the new ones. The bytes go to a
 * uniquely named temporary file, are flushed and if asked committed, and the closed file is then
 * renamed over the target. The saver queues copies of files under one lock, and its thread takes
 * the whole queue at once and writes it with the lock released, so a put does not wait for the
 * disk.
 */
#include "host/files/bg_saver.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/romset/host_paths.h"
#include "host/files/host_files.h"

std::string temporary_name(std::string_view target) {
    static std::atomic<u64> count{0};
    char suffix[48];
    // In process 4660 the third call for "a.cfg" gives "a.cfg.1234-2.tmp": the id is in hex, the
    // count in decimal.
    std::snprintf(suffix, sizeof suffix, ".%llx-%llu.tmp", static_cast<unsigned long long>(this_process_id()),
                  static_cast<unsigned long long>(count.fetch_add(1, std::memory_order_relaxed)));
    return std::string(target) + suffix;
}

bool write_file_atomic(std::string_view target, const u8* bytes, std::size_t count, bool commit) {
    return write_file_atomic_outcome(target, bytes, count, commit).ok;
}

atomic_write_outcome write_file_atomic_outcome(std::string_view target, const u8* bytes, std::size_t count,
                                               bool commit) {
    const std::string temporary = temporary_name(target);
    errno = 0;
    std::FILE* f = open_file(temporary, "wb");
    if (!f) return {false, false, errno};
    // The first failing step's error: a full disk shows at the write or the flush.
    int error = 0;
    // Keeps the first error and passes the result on; a failure that set no errno counts as EIO.
    const auto step = [&error](bool done) {
        if (!done && error == 0) error = errno != 0 ? errno : EIO;
        return done;
    };
    errno = 0;
    bool ok = step(count == 0 || std::fwrite(bytes, 1, count, f) == count);
    ok = ok && step(std::fflush(f) == 0) && (!commit || step(commit_file(f)));
    // The close stands first in the condition so that it runs even after a failed write; the
    // rename needs a closed file.
    ok = step(std::fclose(f) == 0) && ok;
    if (ok) {
        errno = 0;
        if (replace_file(target, temporary)) return {true, true, 0};
        step(false);
    }
    std::error_code ec;
    std::filesystem::remove(make_path(temporary), ec);
    return {false, true, error};
}

// The thread is the last member declared, so the lock, queue and flags it uses exist before it
// starts.
bg_saver::bg_saver() : th([this] { write_loop(); }) {}

bg_saver::~bg_saver() { stop(); }

void bg_saver::put(std::string_view path, const u8* bytes, std::size_t count) {
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (stop_flag) return;
        pending[std::string(path)].assign(bytes, bytes + count);
    }
    wake.notify_one();
}

void bg_saver::stop() {
    {
        const std::lock_guard<std::mutex> hold(lock);
        stop_flag = true;
    }
    wake.notify_all();
    if (th.joinable()) th.join();
}

void bg_saver::report_failure(const std::string& path) {
    // Once per path: a folder that stays unwritable would repeat it every minute.
    const std::lock_guard<std::mutex> hold(report_lock);
    if (reported.insert(path).second) std::fprintf(stderr, "couldn't save %s\n", path.c_str());
}

void bg_saver::write_loop() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        // The thread ends only with an empty queue: a stop drains it first.
        while (pending.empty()) {
            if (stop_flag) return;
            wake.wait(hold);
        }
        std::map<std::string, std::vector<u8>> batch;
        // A put during the writing lands in the fresh queue and is written in the next round, so
        // the newer bytes win.
        batch.swap(pending);
        hold.unlock();
        for (const auto& [path, bytes] : batch) {
            if (write_file_atomic(path, bytes.data(), bytes.size())) continue;
            report_failure(path);
        }
        // Frees the written bytes before the lock is taken again.
        batch.clear();
        hold.lock();
    }
}
