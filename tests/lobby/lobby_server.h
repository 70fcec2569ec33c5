#pragma once
// The test lobby (lobby.py, on aiohttp) as a fixture: a throw-away CA and
// certificates made by the system's openssl in a temporary folder, the lobby
// started as a child of the test that dies with it, its ready line awaited
// with a bound, and a stop by its pid (SIGTERM, SIGKILL after 5 s).
// A missing aiohttp or openssl fails the fixture and names the package.
//
// The lobby listens on 127.0.0.1 only: plain HTTP, HTTPS with a certificate
// for 127.0.0.1 and localhost, HTTPS with a certificate for another name, HTTPS
// with a self-signed one, and a raw port for answers aiohttp won't write.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/common/types.h"
#include "net/json.h"

namespace qklobby_test {

class LobbyServer {
public:
    struct Options {
        int long_poll_ms = 2000;         ///< the longest a long poll is held
        std::string turn;                ///< "host:port" given by /v1/turn; empty: none
        std::string turn_user;
        std::string turn_credential;
        std::string country = "DE";      ///< the country the lobby sees every client in
        /// Countries by arrival ("DE,JP"): the first client gets the first, the next the second; empty: country.
        std::string countries;
        /// The lobby's hostile behaviours, comma-separated (service_hostile.py); empty: none.
        std::string hostile;
    };
    enum class Port { http, https, wrong_name, self_signed, raw };

    LobbyServer() : LobbyServer(Options{}) {}
    explicit LobbyServer(const Options& options);
    ~LobbyServer();
    LobbyServer(const LobbyServer&) = delete;
    LobbyServer& operator=(const LobbyServer&) = delete;

    /// Whether the lobby answers; else error() says why.
    bool running() const { return m_pid > 0 && m_error.empty(); }
    /// Why it does not run, with the end of its output.
    const std::string& error() const { return m_error; }

    u16 port(Port which) const;
    /// "http://127.0.0.1:P" (or https://) of a port, without a slash at the end.
    std::string url(Port which = Port::http) const;
    /// The test CA's certificate file, for qknet::http::set_ca_file.
    std::string ca_file() const;

    /// A request of the fixture's own (plain HTTP, not the client under test):
    /// the answer's body, empty on failure; status set when given.
    std::string control(const std::string& method, const std::string& path, const std::string& body = {},
                        int* status = nullptr) const;
    /// Everything the lobby logged (requests, WebSocket messages and closes).
    qknet::json::Value log() const;
    /// Forgets the log, scripts, rooms and searches.
    void reset() const;
    /// The next count requests of path get this answer (status 0: dropped unanswered).
    void script(const std::string& path, int status, const std::string& body, int delay_ms = 0, int count = 1) const;
    /// The end of the lobby's output, for failure messages.
    std::string output_tail() const;

private:
    bool make_certificates();
    bool wait_ready();
    void stop();

    std::filesystem::path m_folder;
    std::string m_openssl;
    pid_t m_pid = -1;
    u16 m_ports[5] = {};
    std::string m_error;
};

/// Milliseconds since start on the steady clock.
inline double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// Waits, at most limit_ms, until done() holds; whether it did.
template <class Done>
bool eventually(Done done, int limit_ms = 5000) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// The requests of a log whose path is path (WebSocket entries aside), copied.
std::vector<qknet::json::Value> requests_to(const qknet::json::Value& log, const std::string& path);

}  // namespace qklobby_test
