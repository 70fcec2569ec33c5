#pragma once
// A private X display of a chosen size for a test that needs its own screen:
// an Xvfb of its own, which tells the display number it took once it is
// ready, and which goes with the object. It never resets when its last client
// leaves, so that a program started after another is never refused.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

class private_display {
public:
    /// size as Xvfb takes it: "1280x720x24".
    explicit private_display(const std::string& size) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("private display: no pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The number arrives when the server takes connections; end of file means it never started.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            throw std::runtime_error("private display: Xvfb did not start");
        }
        m_display = ":" + number;
    }
    ~private_display() { stop(); }
    private_display(const private_display&) = delete;
    private_display& operator=(const private_display&) = delete;

    /// The environment entry that points a program at this display.
    std::string env() const { return "DISPLAY=" + m_display; }

private:
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t m_pid = -1;
    std::string m_display;
};
