// The TURN server fixture: finds turnserver, picks a port, starts the server
// as a child that dies with this process, waits for its first Binding answer
// and stops it again by its pid.

#include "turn_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "net/stun.h"

namespace qknet_test {

namespace {

using Clock = std::chrono::steady_clock;

/// Bounds on waiting for the server; generous, since the machine may be busy.
constexpr auto ready_limit = std::chrono::seconds(15);
constexpr auto stop_limit = std::chrono::seconds(5);

// Takes the port in host byte order and stores it in network order. Port 0 asks the system to
// choose one when the address is bound.
sockaddr_in loopback(u16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

/// A port of 127.0.0.1 that is free for UDP and TCP alike when asked.
u16 free_port() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero marks a failed attempt; it is replaced only once the UDP socket has been given a
        // port.
        u16 port = 0;
        sockaddr_in a = loopback(0);
        socklen_t length = sizeof a;
        // The UDP socket is bound to port 0 first, and getsockname then tells which port the
        // system chose. The TCP socket must get that same number, otherwise the attempt is given
        // up and the next one starts with new sockets.
        if (udp >= 0 && tcp >= 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(udp, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            port = ntohs(a.sin_port);
            const sockaddr_in same = loopback(port);
            if (::bind(tcp, reinterpret_cast<const sockaddr*>(&same), sizeof same) != 0) port = 0;
        }
        // Both sockets are closed before the port is returned, because the server has to bind it
        // itself. From here on nothing reserves the port.
        if (udp >= 0) ::close(udp);
        if (tcp >= 0) ::close(tcp);
        if (port != 0) return port;
    }
    return 0;
}

} // namespace

// A constructor has no result to return, so each failure leaves its text in m_error, which
// running() and error() read. The folder is made once and shared by all start attempts.
TurnServer::TurnServer() {
    m_program = test_child::find_program("turnserver");
    if (m_program.empty()) {
        m_error = "turnserver is missing: install the Debian package coturn (tools/setup.sh installs it)";
        return;
    }
    // mkdtemp replaces the six X in place, so the template must be a writable string. m_folder is
    // set only after success, which keeps the destructor from removing a folder that was never
    // made.
    std::string folder = (std::filesystem::temp_directory_path() / "qk1-turn-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        m_error = "could not make a temporary folder for turnserver";
        return;
    }
    m_folder = folder;
    // Another process may take the chosen port before the server binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start_once()) return;
        // Ends a child that started but never answered before the next attempt takes a new port.
        // m_error is left alone, so after the third failure it still holds the last reason.
        stop();
    }
}

// The server is stopped before its folder goes, since its log and pid file are in there. The error
// code overload keeps a failed removal from throwing out of the destructor.
TurnServer::~TurnServer() {
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string TurnServer::address() const { return "127.0.0.1:" + std::to_string(m_port); }

bool TurnServer::start_once() {
    // running() requires an empty error, so the text of an earlier attempt must go before this one
    // can count as a success.
    m_error.clear();
    m_port = free_port();
    if (m_port == 0) {
        m_error = "found no free port for turnserver";
        return false;
    }
    const std::string folder = m_folder.string();
    const std::vector<std::string> args = {
        m_program,
        "-n", // no configuration file: the options below are all there is
        "--listening-ip=127.0.0.1",
        "--listening-port=" + std::to_string(m_port),
        "--relay-ip=127.0.0.1",
        "--lt-cred-mech",
        std::string("--user=") + user + ":" + password,
        std::string("--realm=") + realm,
        "--allow-loopback-peers",
        "--no-tls",
        "--no-dtls",
        "--no-cli",
        "--fingerprint",
        "--log-file=" + folder + "/turnserver.log",
        "--simple-log",
        "--no-stdout-log",
        "--pidfile=" + folder + "/turnserver.pid",
        "--relay-threads=1", // the machine is shared; a test needs no thread per core
    };
    // The child's output file lies beside the server's own log, and log_tail() reads both.
    const pid_t pid = test_child::start(args, folder + "/turnserver.out");
    if (pid < 0) {
        m_error = "could not start turnserver";
        return false;
    }
    // Stored before the wait, because wait_ready() watches this pid and stop() needs it if the
    // server never answers.
    m_pid = pid;
    return wait_ready();
}

// Sends Binding requests until a matching answer comes, the child ends or the time is up. UDP
// gives no sign that the server was not listening yet, so every round sends a new request.
bool TurnServer::wait_ready() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) {
        m_error = "could not open a socket to ask turnserver";
        return false;
    }
    const sockaddr_in server = loopback(m_port);
    const Clock::time_point give_up = Clock::now() + ready_limit;
    bool ready = false;
    while (!ready && Clock::now() < give_up) {
        int status = 0;
        if (test_child::ended(m_pid, status)) {
            // The child is gone, so its pid is forgotten and the later stop() does not work with a
            // number the system may give to another process.
            m_pid = -1;
            m_error = "turnserver ended at start (status " + std::to_string(status) + ")";
            break;
        }
        qknet::stun::Message request;
        request.type = qknet::stun::binding_request;
        // Every request gets its own transaction id, and only the answer to the latest one counts.
        // A late answer to an earlier request just leads to another round.
        qknet::stun::new_transaction_id(request.transaction_id.data());
        const std::vector<u8> bytes = qknet::stun::encode(request, {});
        ::sendto(probe, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        pollfd p{probe, POLLIN, 0};
        // Waits at most 100 ms for an answer; a timeout or an error goes back to the loop's checks
        // of the child and the clock.
        if (::poll(&p, 1, 100) != 1) continue;
        u8 buffer[2048];
        const ssize_t n = ::recv(probe, buffer, sizeof buffer, 0);
        qknet::stun::Message answer;
        // The length is tested first, so a failed recv, which returns -1, is never converted to a
        // huge unsigned size.
        ready = n > 0 && qknet::stun::decode(buffer, static_cast<std::size_t>(n), answer) &&
                answer.type == qknet::stun::binding_success && answer.transaction_id == request.transaction_id;
    }
    ::close(probe);
    // Keeps the more exact text if the child was found to have ended; otherwise the loop ran out
    // of time.
    if (!ready && m_error.empty()) m_error = "turnserver did not answer a Binding request in time";
    if (!ready) m_error += "; its log ends:\n" + log_tail();
    return ready;
}

// Runs after a failed attempt and again in the destructor, so it can be reached with m_pid already
// at -1. Resetting the pid also makes running() false.
void TurnServer::stop() {
    test_child::stop(m_pid, stop_limit);
    m_pid = -1;
}

std::string TurnServer::log_tail() const {
    // The log comes second so that the cut below, which keeps the last 2000 characters, drops the
    // child's plain output first. Of 2500 characters the first 500 go.
    const std::string text =
        test_child::read_file(m_folder / "turnserver.out") + test_child::read_file(m_folder / "turnserver.log");
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

} // namespace qknet_test
