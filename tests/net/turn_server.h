#pragma once
// A real TURN server for the tests: the system's turnserver (Debian package
// coturn), started with command-line options only on 127.0.0.1 and a free
// port, long-term credentials for one fixed user, loopback peers allowed. It
// is ready once it answers a Binding request, stopped by its pid when the
// fixture goes, and dies with the test process should that end first.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "core/common/types.h"

namespace qknet_test {

class TurnServer {
public:
    static constexpr const char* user = "qk1test";
    static constexpr const char* password = "ringside-42";
    static constexpr const char* realm = "qk1.test";

    /// Starts the server and waits (bounded) until it answers; see running() and error().
    TurnServer();
    ~TurnServer();
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    /// Whether the server answers.
    bool running() const { return m_pid > 0 && m_error.empty(); }
    /// Why it does not run, with the end of its log.
    const std::string& error() const { return m_error; }
    /// "127.0.0.1:port".
    std::string address() const;
    u16 port() const { return m_port; }

private:
    bool start_once();
    bool wait_ready();
    void stop();
    std::string log_tail() const;

    std::filesystem::path m_folder;
    std::string m_program;
    pid_t m_pid = -1;
    u16 m_port = 0;
    std::string m_error;
};

} // namespace qknet_test
