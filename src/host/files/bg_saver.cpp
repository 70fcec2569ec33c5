#include "host/files/bg_saver.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/romset/host_paths.h"
#include "host/files/host_files.h"

bool write_file_atomic(std::string_view target, const u8* bytes, std::size_t count) {
    return write_file_atomic_outcome(target, bytes, count).ok;
}

atomic_write_outcome write_file_atomic_outcome(std::string_view target, const u8* bytes, std::size_t count) {
    const std::string temporary = std::string(target) + ".tmp";
    errno = 0;
    std::FILE* f = open_file(temporary, "wb");
    if (!f) return {false, false, errno};
    bool ok = count == 0 || std::fwrite(bytes, 1, count, f) == count;
    ok = ok && std::fflush(f) == 0 && commit_file(f);
    ok = (std::fclose(f) == 0) && ok;
    if (ok) return {replace_file(target, temporary), true, 0};
    std::error_code ec;
    std::filesystem::remove(make_path(temporary), ec);
    return {false, true, 0};
}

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
        batch.swap(pending);
        hold.unlock();
        for (const auto& [path, bytes] : batch) {
            if (write_file_atomic(path, bytes.data(), bytes.size())) continue;
            report_failure(path);
        }
        batch.clear();
        hold.lock();
    }
}
