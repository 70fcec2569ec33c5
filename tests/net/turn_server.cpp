// The TURN server fixture: finds turnserver, picks a port, starts the server
// as a child that dies with this process, waits for its first Binding answer
// and stops it again by its pid.

#include "turn_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "net/stun.h"

namespace qknet_test {

namespace {

using Clock = std::chrono::steady_clock;

/// Bounds on waiting for the server; generous, since the machine may be busy.
constexpr auto ready_limit = std::chrono::seconds(15);
constexpr auto stop_limit = std::chrono::seconds(5);

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin:/usr/sbin:/bin:/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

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
        u16 port = 0;
        sockaddr_in a = loopback(0);
        socklen_t length = sizeof a;
        if (udp >= 0 && tcp >= 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(udp, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            port = ntohs(a.sin_port);
            const sockaddr_in same = loopback(port);
            if (::bind(tcp, reinterpret_cast<const sockaddr*>(&same), sizeof same) != 0) port = 0;
        }
        if (udp >= 0) ::close(udp);
        if (tcp >= 0) ::close(tcp);
        if (port != 0) return port;
    }
    return 0;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TurnServer::TurnServer() {
    m_program = find_program("turnserver");
    if (m_program.empty()) {
        m_error = "turnserver is missing: install the Debian package coturn (tools/setup.sh installs it)";
        return;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "qk1-turn-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        m_error = "could not make a temporary folder for turnserver";
        return;
    }
    m_folder = folder;
    // Another process may take the chosen port before the server binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start_once()) return;
        stop();
    }
}

TurnServer::~TurnServer() {
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string TurnServer::address() const { return "127.0.0.1:" + std::to_string(m_port); }

bool TurnServer::start_once() {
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
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const int out = ::open((folder + "/turnserver.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        m_error = "could not make turnserver's output file";
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0) ::dup2(none, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) {
        m_error = "could not start turnserver (fork failed)";
        return false;
    }
    m_pid = pid;
    return wait_ready();
}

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
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "turnserver ended at start (status " + std::to_string(status) + ")";
            break;
        }
        qknet::stun::Message request;
        request.type = qknet::stun::binding_request;
        qknet::stun::new_transaction_id(request.transaction_id.data());
        const std::vector<u8> bytes = qknet::stun::encode(request, {});
        ::sendto(probe, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        pollfd p{probe, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        u8 buffer[2048];
        const ssize_t n = ::recv(probe, buffer, sizeof buffer, 0);
        qknet::stun::Message answer;
        ready = n > 0 && qknet::stun::decode(buffer, static_cast<std::size_t>(n), answer) &&
                answer.type == qknet::stun::binding_success && answer.transaction_id == request.transaction_id;
    }
    ::close(probe);
    if (!ready && m_error.empty()) m_error = "turnserver did not answer a Binding request in time";
    if (!ready) m_error += "; its log ends:\n" + log_tail();
    return ready;
}

void TurnServer::stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    const Clock::time_point give_up = Clock::now() + stop_limit;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
        if (Clock::now() >= give_up) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

std::string TurnServer::log_tail() const {
    const std::string text =
        read_file(m_folder / "turnserver.out") + read_file(m_folder / "turnserver.log");
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

} // namespace qknet_test
