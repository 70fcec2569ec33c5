/*
 * Wraps the file calls that differ between Windows and POSIX and builds small queries and readers
 * on them. Paths come in as UTF-8 and failures go back as null, false or untouched output, not as
 * filesystem exceptions, since those calls take an error code.
 */
#include "host/files/host_files.h"

#include <algorithm>
#include <filesystem>

#include "core/romset/host_paths.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

std::FILE* open_file(std::string_view path, const char* mode) {
#ifdef _WIN32
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(make_path(path).c_str(), wide_mode.c_str());
#else
    return std::fopen(std::string(path).c_str(), mode);
#endif
}

void skip_byte_order_mark(std::FILE* f) {
    unsigned char mark[3] = {};
    const std::size_t got = std::fread(mark, 1, sizeof mark, f);
    if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return;
    // Also reached for files shorter than three bytes; the rewind clears the end-of-file state, so
    // reading starts afresh.
    std::rewind(f);
}

// Commits what the system already has, so the caller must fflush the stream first, as
// write_file_atomic_outcome does.
bool commit_file(std::FILE* f) {
#ifdef _WIN32
    return ::_commit(::_fileno(f)) == 0;
#else
    return ::fsync(::fileno(f)) == 0;
#endif
}

u64 this_process_id() {
#ifdef _WIN32
    return static_cast<u64>(::_getpid());
#else
    return static_cast<u64>(::getpid());
#endif
}

bool path_exists(std::string_view path) {
    std::error_code ec;
    const auto status = std::filesystem::status(make_path(path), ec);
    if (ec) return false;
    return status.type() != std::filesystem::file_type::not_found;
}

bool can_open(const std::string& path) { return file_ptr(open_file(path, "rb")) != nullptr; }

bool is_folder(std::string_view path) {
    std::error_code ec;
    return std::filesystem::is_directory(make_path(path), ec);
}

bool make_folders(std::string_view path) {
    std::error_code ec;
    std::filesystem::create_directories(make_path(path), ec);
    // Asks the disk instead of using create_directories' result, which is false for a folder that
    // was already there.
    return is_folder(path);
}

void read_file_exact(std::string_view path, std::span<u8> dest) {
    const file_ptr f(open_file(path, "rb"));
    if (!f) return;
    // One byte more than wanted tells a longer file from an exact one.
    std::vector<u8> buffer(dest.size() + 1, 0);
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f.get());
    // With a dest of 512 bytes the buffer holds 513: a 600-byte file gives 513 and a 100-byte one
    // 100, and both leave dest as it was.
    if (got == dest.size()) std::copy_n(buffer.begin(), dest.size(), dest.begin());
}

bool read_whole_file(std::string_view path, std::vector<u8>& out) {
    out.clear();
    const file_ptr f(open_file(path, "rb"));
    if (!f) return false;
    u8 chunk[65536];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get())) out.insert(out.end(), chunk, chunk + n);
    // A zero count ends the loop at the file's end and on an error alike; ferror tells them apart.
    return !std::ferror(f.get());
}
