/*
 * Runs a child program and feeds it bytes through a pipe. start makes the pipe and spawns the
 * child, write sends whole buffers, and close ends the input and collects the exit code. The
 * object owns the descriptor and the process id, -1 meaning none, and a move hands both over so
 * that one object alone closes the pipe and waits for the child.
 */
#include "host/testrun/encoder_pipe.h"

#include <utility>

encoder_pipe::encoder_pipe(encoder_pipe&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), child_(std::exchange(other.child_, -1)) {}

encoder_pipe& encoder_pipe::operator=(encoder_pipe&& other) noexcept {
    if (this != &other) {
        // The child already held is finished first, or its descriptor and process would be lost.
        // The self-assignment test keeps this from closing the pipe being moved.
        close();
        fd_ = std::exchange(other.fd_, -1);
        child_ = std::exchange(other.child_, -1);
    }
    return *this;
}

encoder_pipe::~encoder_pipe() { close(); }

#ifdef _WIN32
// TODO: Windows: the encoder started with its standard input a pipe.

std::optional<encoder_pipe> encoder_pipe::start(const std::vector<std::string>&, std::string* error) {
    if (error) *error = "not on this system";
    return std::nullopt;
}

bool encoder_pipe::write(const void*, std::size_t, std::string*) { return false; }

int encoder_pipe::close() { return -1; }

#else

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

std::optional<encoder_pipe> encoder_pipe::start(const std::vector<std::string>& args, std::string* error) {
    if (args.empty()) return std::nullopt;
    // A reader that goes away must fail our write, not end the program.
    ::signal(SIGPIPE, SIG_IGN);

    int fds[2];
    // Close-on-exec keeps the original descriptors out of the child. If it inherited the write
    // end, it would never see its input end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end becomes the child's standard input (dup2 drops close-on-exec there).
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child gets the usual SIGPIPE back, which our ignoring would hand down.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's read end is closed as well: if it stayed open, writing to an ended child would
    // fill the pipe and block instead of failing.
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (failed != 0) {
        ::close(fds[1]);
        // posix_spawnp returns its error number, so errno isn't used here.
        if (error) *error = std::strerror(failed);
        return std::nullopt;
    }
    encoder_pipe p;
    p.fd_ = fds[1];
    p.child_ = pid;
    return p;
}

bool encoder_pipe::write(const void* data, std::size_t size, std::string* error) {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A pipe may take only part of the buffer, so the loop goes on from where the last write
        // stopped.
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int encoder_pipe::close() {
    // Closing comes before waiting: a child that reads to the end of its input would otherwise
    // never exit, and waitpid would hang.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (child_ < 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(child_), &status, 0);
    } while (r < 0 && errno == EINTR);
    // A second close, such as the destructor's, then returns -1 without waiting again.
    child_ = -1;
    return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
