/*
 * Copies, commits and renames files so that a target's name doesn't come to stand for half-written
 * data. copy_file_via_tmp drives the rest: it fills a temporary, closes it, has sync_file commit
 * it and hands it to replace_file, and that order matters. Failures come back as false, with a
 * temporary already made removed again.
 */
#include "core/romset/rom_files.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/romset/host_paths.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

file_ptr open_file(std::string_view path, const char* mode) {
#if defined(_WIN32)
    const std::wstring wide = make_path(path).wstring();
    const std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
    return file_ptr(_wfopen(wide.c_str(), wmode.c_str()));
#else
    return file_ptr(std::fopen(std::string(path).c_str(), mode));
#endif
}

void remove_quietly(std::string_view path) {
    std::error_code ignored;
    std::filesystem::remove(make_path(path), ignored);
}

} // namespace

bool replace_file(std::string_view target, std::string_view temporary) {
    std::error_code ec;
    // std::filesystem::rename replaces an existing target on every platform
    // (a move with replace-existing on Windows).
    std::filesystem::rename(make_path(temporary), make_path(target), ec);
    if (ec) {
        remove_quietly(temporary);
        return false;
    }
    return true;
}

bool sync_file(std::string_view path) {
#if defined(_WIN32)
    // _commit needs a file open for writing; "r+b" gives that without emptying it, as "wb" would.
    file_ptr f = open_file(path, "r+b");
    return f && _commit(_fileno(f.get())) == 0;
#else
    const int fd = ::open(std::string(path).c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    // The close stands first in the test so that the descriptor is released even when fsync
    // failed.
    return ::close(fd) == 0 && ok;
#endif
}

bool is_regular_file(std::string_view path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(make_path(path), ec);
}

bool copy_file_via_tmp(std::string_view source, std::string_view destination, std::string& error) {
    file_ptr in = open_file(source, "rb");
    if (!in) {
        error = "can't read " + std::string(source);
        return false;
    }
    const std::string tmp = std::string(destination) + ".tmp";
    file_ptr out = open_file(tmp, "wb");
    if (!out) {
        error = "can't write " + tmp;
        return false;
    }

    bool ok = true;
    std::vector<unsigned char> block(0x100000);
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
        if (got == 0) {
            // A read of no bytes means the end or an error, and only ferror tells them apart.
            ok = !std::ferror(in.get());
            break;
        }
        if (std::fwrite(block.data(), 1, got, out.get()) != got) {
            ok = false;
            break;
        }
    }
    // Closed before the rename because Windows refuses to replace an open file, and the source may
    // be the destination itself.
    in.reset();
    if (ok) ok = std::fflush(out.get()) == 0;
    // release() takes the stream from its owner so that it isn't closed twice; the result counts
    // because a write error may show only here.
    if (std::fclose(out.release()) != 0) ok = false;
    // Commit the data before the rename makes it the file: a crash must leave
    // the old file or the whole new one.
    if (ok) ok = sync_file(tmp);
    if (!ok) {
        remove_quietly(tmp);
        error = "couldn't write " + std::string(destination);
        return false;
    }
    if (!replace_file(destination, tmp)) {
        error = "couldn't write " + std::string(destination);
        return false;
    }
    return true;
}
