#include "core/romset/plain_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif


#if defined(_WIN32)

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::string> read_plain_file(const std::filesystem::path& path, std::size_t most) {
    const std::unique_ptr<std::FILE, file_closer> f(_wfopen(path.c_str(), L"rb"));
    struct _stat64 st {};
    if (!f || _fstat64(_fileno(f.get()), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
    std::string out;
    char chunk[4096];
    while (out.size() < most) {
        const std::size_t n = std::fread(chunk, 1, std::min(sizeof chunk, most - out.size()), f.get());
        out.append(chunk, n);
        if (n == 0) break;
    }
    if (std::ferror(f.get())) return std::nullopt;
    return out;
}

bool write_plain_file(const std::filesystem::path& path, std::string_view text, unsigned, bool sync) {
    // The data folder is the user's own; the file takes its rights.
    std::FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
              (!sync || _commit(_fileno(f)) == 0);
    return std::fclose(f) == 0 && ok;
}

#else

namespace {

/// A descriptor closed when it goes.
struct descriptor {
    int fd = -1;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool regular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> read_plain_file(const std::filesystem::path& path, std::size_t most) {
    // Non-blocking: opening a FIFO would otherwise wait for its writer.
    const descriptor d{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (d.fd < 0 || !regular(d.fd)) return std::nullopt;
    std::string out;
    char chunk[4096];
    while (out.size() < most) {
        const ssize_t n = ::read(d.fd, chunk, std::min(sizeof chunk, most - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
}

bool write_plain_file(const std::filesystem::path& path, std::string_view text, unsigned mode, bool sync) {
    // Emptied only once it is known to be a regular file: O_TRUNC would go first.
    descriptor d{
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode & 07777)};
    if (d.fd < 0 || !regular(d.fd) || ::ftruncate(d.fd, 0) != 0) return false;
    // A file made before keeps its mode through the open; the umask takes bits off a new one.
    bool ok = ::fchmod(d.fd, mode & 07777) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(d.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && (!sync || ::fsync(d.fd) == 0);
    // The close's own report counts: some file systems tell a failed write only there.
    const int fd = d.fd;
    d.fd = -1;
    return ::close(fd) == 0 && ok;
}

#endif
