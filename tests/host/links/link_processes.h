#pragma once
// Processes the single-copy tests look at: copies of this test program (the
// same executable as the test, or a copy of it at another path) that wait
// until their standard input closes, other programs, zombies and the dead.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lobby_server.h"

namespace link_processes {

/// This test program's own path.
inline std::filesystem::path own_executable() { return std::filesystem::read_symlink("/proc/self/exe"); }

using qklobby_test::eventually;

/// Writes a whole file, making its folder first.
inline void write_text(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

/// The process's state letter from /proc (R, S, Z, ...); 0 when gone.
inline char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    const std::size_t close = fields.rfind(')');
    return close == std::string::npos || close + 2 >= fields.size() ? 0 : fields[close + 2];
}

/// A program started with a pipe as its standard input; closing the pipe
/// ends a waiting copy of the test (or cat). Killed and reaped at the end.
class waiter {
public:
    /// A fork of the test that waits, without starting a program: the same executable by another road.
    waiter() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            char c = 0;
            while (::read(fds[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        m_input = fds[1];
    }
    /// program runs with args; with wait_env the test copy's wait switch is set.
    waiter(const std::filesystem::path& program, std::vector<std::string> args = {}, bool wait_env = true) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // Everything the child needs is made before the fork: after it only async-signal-safe calls.
        const std::string path = program.string();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string wait = "QK_LINKS_TEST_WAIT=1";
        std::vector<char*> envp{wait.data(), nullptr};
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[0], 0);
            ::execve(argv[0], argv.data(), wait_env ? envp.data() : environ);
            ::_exit(127);
        }
        ::close(fds[0]);
        m_input = fds[1];
        // The child is the test's fork until its exec: wait for the program asked for.
        const std::filesystem::path expected = std::filesystem::canonical(program);
        eventually([&] {
            std::error_code ec;
            return std::filesystem::read_symlink("/proc/" + std::to_string(m_pid) + "/exe", ec) == expected;
        }, 20000);
    }
    ~waiter() {
        end();
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    waiter(const waiter&) = delete;
    waiter& operator=(const waiter&) = delete;

    pid_t pid() const { return m_pid; }
    /// Closes its input: the program ends by itself (and stays a zombie until reaped).
    void end() {
        if (m_input >= 0) ::close(m_input);
        m_input = -1;
    }
    /// Ends it and waits until it is a zombie.
    bool zombie() {
        end();
        return eventually([&] { return state_of(m_pid) == 'Z'; }, 20000);
    }
    /// Ends it and reaps it: its id names nobody.
    void reap() {
        end();
        ::waitpid(m_pid, nullptr, 0);
        m_reaped = true;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    bool m_reaped = false;
};

}  // namespace link_processes
