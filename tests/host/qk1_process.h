#pragma once
// Runs the program qk1 as a process: in a working folder of the test's, with
// environment variables added, its standard output and error kept together.

#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qk1_process {

struct result {
    int exit_code = -1;  ///< -1 when it did not exit by itself
    std::string output;

    /// How many lines equal the text.
    int count_lines(const std::string& line) const {
        int n = 0;
        std::size_t at = 0;
        while ((at = output.find(line + "\n", at)) != std::string::npos) {
            if (at == 0 || output[at - 1] == '\n') ++n;
            at += line.size();
        }
        return n;
    }
    bool says(const std::string& text) const { return output.find(text) != std::string::npos; }
};

/// A port of the loopback free a moment ago for sockets of the type (SOCK_DGRAM, SOCK_STREAM); 0 when none could
/// be had.
inline int free_port(int type) {
    const int s = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

/// A UDP port of the loopback free a moment ago; 0 when none could be had.
inline int free_udp_port() { return free_port(SOCK_DGRAM); }

/// The switches every test run gets: no sound device, SDL's software renderer,
/// no dialogs. The software renderer's window shows its pictures through the
/// display's own framebuffer, not an OpenGL texture: starting OpenGL on the
/// software driver was a tenth of a run's start (runs on SDL's GPU renderer
/// never use that path).
inline std::vector<std::string> quiet_env() {
    return {"SDL_AUDIO_DRIVER=dummy", "SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0", "QK_HIDDEN=1"};
}

/// The switch of the scripted runs: each pass counts exactly one board frame.
inline const std::string step_hz = "QK_STEP_HZ=57.52416014726185";

/// The 3D on the CPU from the start: for runs that examine nothing of the 3D
/// renderer's choice, whose GPU device and its test picture (on the software
/// driver, where Auto settles on the CPU anyway) are a sixth of a start.
inline const std::string cpu_3d = "QK_3D=cpu";

/// A run's switches with its picture drawn at 1x, for runs that examine nothing
/// of the picture's scale. In the tests' 1280 x 720 windows the automatic scale
/// is 2x, where the board draws four times the pixels and the software renderer
/// smooths them down to the window every pass: a sixth of such a program's time,
/// in the tests that run two and three programs at once.
inline std::vector<std::string> at_1x(std::vector<std::string> args) {
    args.insert(args.end(), {"--scale", "1"});
    return args;
}

/// The quiet switches and more after them.
inline std::vector<std::string> env_with(std::vector<std::string> more) {
    std::vector<std::string> env = quiet_env();
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

/// AddressSanitizer's quarantine of freed memory kept small (a build without
/// the sanitizer ignores it); it still catches a use of memory just freed.
/// For runs that draw on Mesa's software GPU: the driver's shader threads take
/// a block of about 200 bytes at a page's alignment for each piece of a picture
/// and free it at once; the quarantine counts a freed block by the bytes asked
/// for, not the 10 KiB the aligned block holds, so its default 256 MB held
/// gigabytes and the runs were killed for want of memory at 5 to 9 GB; with
/// 1 MB (and 64 KiB a thread) a run levels off at about 470 MB. And for a
/// program whose memory is measured to stay level: the default quarantine goes
/// on filling for as long as the program's freed blocks take to reach 256 MB,
/// which at a 1x picture was past the measure's start (114 MiB grown in 8 s).
/// Options set for the whole run come first.
inline std::string small_quarantine() {
    const char* set = std::getenv("ASAN_OPTIONS");
    std::string options = "ASAN_OPTIONS=";
    if (set && *set) options += std::string(set) + ":";
    return options + "quarantine_size_mb=1:thread_local_quarantine_size_kb=64";
}

/// In the child: the working folder and the environment ("NAME" alone unsets
/// NAME), then the program; never returns.
[[noreturn]] inline void exec_child(const std::filesystem::path& cwd, const std::vector<std::string>& env,
                                    const char* program, const std::vector<std::string>& args) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const std::string& e : env) {
        if (e.find('=') == std::string::npos) ::unsetenv(e.c_str());
        else ::putenv(const_cast<char*>(e.c_str()));
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
}

/// Runs qk1; while_running gets the process id while it runs (before its
/// output is read, so it must not wait for much output).
inline result run(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::function<void(pid_t)>& while_running = {},
                  const char* program = QK1_PROGRAM) {
    int fds[2];
    result r;
    if (::pipe(fds) != 0) return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        exec_child(cwd, env, program, args);
    }
    ::close(fds[1]);
    if (while_running) while_running(pid);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) r.output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

/// Runs qk1 with a pseudo-terminal as its standard output and error, as
/// when started from a console.
inline result run_on_terminal(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
    result r;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    if (pid == 0) exec_child(cwd, env, QK1_PROGRAM, args);
    // The terminal reads end with an error once the child closed its side.
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) r.output.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

/// qk1 started and left running: its output read on a thread of its own as it
/// comes, so that a test can wait for a line, then stop or kill the process.
class running {
public:
    running(const std::filesystem::path& cwd, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const char* program = QK1_PROGRAM) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
            exec_child(cwd, env, program, args);
        }
        ::close(fds[1]);
        m_reader = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                const std::lock_guard lock(m_mutex);
                m_output.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
    }
    running(const running&) = delete;
    running& operator=(const running&) = delete;
    /// A process still running is killed.
    ~running() {
        if (m_pid > 0 && !m_waited) kill();
        if (m_reader.joinable()) m_reader.join();
    }

    pid_t pid() const { return m_pid; }
    /// The output so far.
    std::string output() const {
        const std::lock_guard lock(m_mutex);
        return m_output;
    }
    /// Waits up to ms for the text in the output; true when it came.
    bool wait_for(const std::string& text, int ms) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    /// Asks the process to quit as a closed window does (SDL turns SIGTERM
    /// into a quit event once its handler is set up).
    void close() {
        if (m_pid > 0 && !m_waited) ::kill(m_pid, SIGTERM);
    }
    /// Kills the process at once and waits for it.
    void kill() {
        if (m_pid <= 0 || m_waited) return;
        ::kill(m_pid, SIGKILL);
        finish(5000);
    }
    /// Waits up to ms for the process to end by itself (then kills it); its exit code and whole output.
    result finish(int ms) {
        result r;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (m_pid > 0 && !m_waited) {
            const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
            if (got == m_pid) {
                m_waited = true;
                if (WIFEXITED(status)) m_exit = WEXITSTATUS(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= give_up) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_waited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_reader.joinable()) m_reader.join();
        r.exit_code = m_exit;
        r.output = output();
        return r;
    }

private:
    pid_t m_pid = -1;
    bool m_waited = false;
    int m_exit = -1;
    mutable std::mutex m_mutex;
    std::string m_output;
    std::thread m_reader;
};

/// The resident memory of a running process in KiB; -1 once it is gone.
inline long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

/// How long a process test waits for an event of its programs (a line, a
/// file): a passing test waits only for the event, so the bound is what a
/// sanitizer build on a loaded machine meets.
inline constexpr int event_wait_ms = 600000;

/// How much a program's resident memory may grow where it should stay level:
/// a few KiB in a plain build; AddressSanitizer's allocator (its redzones, the
/// freed blocks it holds back, their shadow) took 21 to 25 MiB more over the
/// same seconds.
#ifdef __SANITIZE_ADDRESS__
inline constexpr long level_kib = 64 * 1024;
#else
inline constexpr long level_kib = 16 * 1024;
#endif

/// Whether the process has a handler for the signal (it has set up SDL's).
inline bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace qk1_process
