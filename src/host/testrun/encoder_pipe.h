#pragma once
// A child program fed through a pipe to its standard input: the video
// recording's encoder. Started without a shell from an argument vector, so
// no part of an argument (a folder's name) is read as a command. A child that
// ends early makes the next write fail with a broken pipe; the program itself
// goes on (it does not die of SIGPIPE).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class encoder_pipe {
public:
    encoder_pipe() = default;
    encoder_pipe(const encoder_pipe&) = delete;
    encoder_pipe& operator=(const encoder_pipe&) = delete;
    encoder_pipe(encoder_pipe&& other) noexcept;
    encoder_pipe& operator=(encoder_pipe&& other) noexcept;
    /// Closes the pipe and waits for the child.
    ~encoder_pipe();

    // encoder_pipe.cpp

    /// Starts args[0], looked up on the PATH, with the arguments; none (error
    /// says why) when it can't be started.
    static std::optional<encoder_pipe> start(const std::vector<std::string>& args, std::string* error = nullptr);
    /// All the bytes into the pipe, waiting while the child falls behind;
    /// false (error says why) once the child no longer reads.
    bool write(const void* data, std::size_t size, std::string* error = nullptr);
    /// Closes the pipe and waits for the child; its exit code (-1 when it
    /// did not exit by itself, or nothing was started).
    int close();
    bool open() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    long child_ = -1;  ///< the child's process id
};
