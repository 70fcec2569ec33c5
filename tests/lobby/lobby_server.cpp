// The test lobby fixture: certificates by openssl, lobby.py started as a child
// that dies with the test, its ready line awaited, stopped by its pid.

#include "lobby_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"

#ifndef QK_PYTHON3
#error "QK_PYTHON3 names the Python with aiohttp"
#endif
#ifndef QK_LOBBY_SCRIPT
#error "QK_LOBBY_SCRIPT names lobby.py"
#endif

namespace qklobby_test {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds a loaded machine meets (the lobby's start took over 20 s at a load of
// 35 on eight cores): a lobby that ends is seen at once and an answer ends with
// its connection, so only a lobby that hangs waits this long.
constexpr auto ready_limit = std::chrono::seconds(300);
// Bounds the reading of one whole answer in control(), not each single read.
constexpr int control_timeout_ms = 120000;

// Short-lived certificates: the CA, one for 127.0.0.1 and localhost, one for
// another name signed by the same CA, and a self-signed one.
constexpr const char* certificate_config = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = qk1 test
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[wrong]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:elsewhere.invalid
)";

}  // namespace

// Nothing is thrown for a failed step: the constructor leaves its reason in m_error and returns,
// and running() is then false. The order matters, as the certificates need openssl and the folder,
// and the lobby is given the folder with the finished certificates.
LobbyServer::LobbyServer(const Options& options) {
    m_openssl = test_child::find_program("openssl");
    if (m_openssl.empty()) {
        m_error = "openssl is missing: install the Debian package openssl (tools/setup.sh installs it)";
        return;
    }
    // mkdtemp writes the chosen name over the six X's, so it needs a buffer of its own to change.
    // m_folder is set only after it succeeds, which keeps the destructor from removing a folder
    // that was never made.
    std::string folder = (std::filesystem::temp_directory_path() / "qk1-lobby-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        m_error = "could not make a temporary folder for the lobby";
        return;
    }
    m_folder = folder;
    if (!make_certificates()) return;

    // Options left empty are still passed, as empty arguments, so each switch keeps its value
    // beside it.
    const std::vector<std::string> args = {
        QK_PYTHON3, QK_LOBBY_SCRIPT, "--certs", m_folder.string(),
        "--long-poll-ms", std::to_string(options.long_poll_ms),
        "--turn", options.turn, "--turn-user", options.turn_user,
        "--turn-credential", options.turn_credential, "--country", options.country,
        "--countries", options.countries,
        "--hostile", options.hostile,
    };
    const pid_t pid = test_child::start(args, m_folder / "lobby.out");
    if (pid < 0) {
        m_error = "could not start the lobby";
        return;
    }
    m_pid = pid;
    // The output is read after the wait has failed, so the message shows what the lobby wrote up
    // to then. After a timeout or an unreadable ready line the child still has its pid here, and
    // the destructor stops it.
    if (!wait_ready()) m_error += "; its output ends:\n" + output_tail();
}

// The lobby is stopped before its folder goes, since its output file and certificates lie there.
// Errors of the removal are taken in a code, because a destructor must not throw.
LobbyServer::~LobbyServer() {
    stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool LobbyServer::make_certificates() {
    const std::filesystem::path config = m_folder / "certificates.cnf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before openssl reads it.
    std::ofstream(config) << certificate_config;
    const std::filesystem::path log = m_folder / "openssl.out";
    const auto path = [&](const char* name) { return (m_folder / name).string(); };
    // Shared by the steps that make a new key. Without -nodes openssl would ask for a passphrase
    // to protect the key file.
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::vector<std::string>> steps = {
        with({m_openssl, "req", "-x509", "-config", config.string(), "-extensions", "ca", "-days", "2",
              "-subj", "/CN=qk1 test CA", "-keyout", path("ca.key"), "-out", path("ca.pem")}, key),
        with({m_openssl, "req", "-new", "-config", config.string(), "-subj", "/CN=localhost",
              "-keyout", path("server.key"), "-out", path("server.csr")}, key),
        {m_openssl, "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
         "-set_serial", "2", "-days", "2", "-extfile", config.string(), "-extensions", "server",
         "-out", path("server.pem")},
        with({m_openssl, "req", "-new", "-config", config.string(), "-subj", "/CN=elsewhere.invalid",
              "-keyout", path("wrong.key"), "-out", path("wrong.csr")}, key),
        {m_openssl, "x509", "-req", "-in", path("wrong.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
         "-set_serial", "3", "-days", "2", "-extfile", config.string(), "-extensions", "wrong",
         "-out", path("wrong.pem")},
        with({m_openssl, "req", "-x509", "-config", config.string(), "-extensions", "server", "-days", "2",
              "-subj", "/CN=localhost", "-keyout", path("self.key"), "-out", path("self.pem")}, key),
    };
    for (const std::vector<std::string>& step : steps) {
        if (test_child::run(step, log) != 0) {
            m_error = "openssl could not make the test certificates:\n" + test_child::read_file(log);
            return false;
        }
    }
    return true;
}

// Polls the output file until the ready line is complete, and fills m_ports from it. It fails in
// three ways, each with its text in m_error: the child ended, the line doesn't read, or the time
// ran out.
bool LobbyServer::wait_ready() {
    const Clock::time_point give_up = Clock::now() + ready_limit;
    const std::filesystem::path out = m_folder / "lobby.out";
    while (Clock::now() < give_up) {
        int status = 0;
        if (test_child::ended(m_pid, status)) {
            // The child is gone, so its pid is forgotten and stop() can't later be handed a number
            // that may belong to another process.
            m_pid = -1;
            m_error = "the lobby ended at start (status " + std::to_string(status) + ")";
            return false;
        }
        const std::string text = test_child::read_file(out);
        const std::size_t at = text.find("lobby ready ");
        // The line counts only once its newline is there; a read in the middle of the child's
        // write could otherwise cut off a port number.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            std::istringstream line(text.substr(at + 12, text.find('\n', at) - at - 12));
            // In the order of the Port enum, since port() uses the enum's value as the index into
            // m_ports. A new port needs its place in both, and in the array's size and this loop's
            // bound.
            const char* names[] = {"http=", "https=", "wrongname=", "selfsigned=", "raw="};
            for (int i = 0; i < 5; ++i) {
                std::string word;
                line >> word;
                // rfind from position 0 tests for a prefix. For the word http=8080 the five
                // characters of the name are skipped and 8080 is stored.
                if (word.rfind(names[i], 0) != 0) {
                    m_error = "the lobby's ready line doesn't read: " + text.substr(at);
                    return false;
                }
                m_ports[i] = static_cast<u16>(std::atoi(word.c_str() + std::strlen(names[i])));
            }
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "the lobby did not get ready in time";
    return false;
}

void LobbyServer::stop() {
    test_child::stop(m_pid);
    m_pid = -1;
}

u16 LobbyServer::port(Port which) const { return m_ports[static_cast<int>(which)]; }

std::string LobbyServer::url(Port which) const {
    // The raw port speaks unencrypted HTTP as well, so three of the five ports get https.
    const bool plain = which == Port::http || which == Port::raw;
    return std::string(plain ? "http" : "https") + "://127.0.0.1:" + std::to_string(port(which));
}

std::string LobbyServer::ca_file() const { return (m_folder / "ca.pem").string(); }

std::string LobbyServer::output_tail() const {
    const std::string text = test_child::read_file(m_folder / "lobby.out");
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

// Writes one request by hand over a fresh connection and reads until the lobby closes it. An empty
// result can mean a failure or an empty body; status tells them apart, as it stays 0 unless an
// HTTP/1.1 answer with a complete head came back.
std::string LobbyServer::control(const std::string& method, const std::string& path, const std::string& body,
                                 int* status) const {
    if (status) *status = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port(Port::http));
    std::string reply;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        // Connection: close makes the end of the connection mark the end of the answer, so no
        // length has to be read from the head.
        const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        std::size_t sent = 0;
        while (sent < request.size()) {
            // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return, where SIGPIPE would end the test program.
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(control_timeout_ms);
        char buffer[16384];
        while (Clock::now() < give_up) {
            pollfd p{fd, POLLIN, 0};
            // Waits in slices of 100 ms so that the deadline is looked at again even when nothing
            // arrives.
            if (::poll(&p, 1, 100) != 1) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    const std::size_t head_end = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return {};
    // The status follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200.
    if (status) *status = std::atoi(reply.c_str() + 9);
    return reply.substr(head_end + 4);
}

qknet::json::Value LobbyServer::log() const {
    qknet::json::Value value;
    qknet::json::parse(control("GET", "/test/log"), value);
    return value;
}

void LobbyServer::reset() const { control("POST", "/test/reset"); }

void LobbyServer::script(const std::string& path, int status, const std::string& body, int delay_ms,
                         int count) const {
    // The path and body are quoted as JSON strings, so a body that is itself JSON travels as text
    // and its quotation marks don't break the request.
    control("POST", "/test/script",
            "{\"path\":" + qknet::json::quote(path) + ",\"status\":" + std::to_string(status) +
                ",\"body\":" + qknet::json::quote(body) + ",\"delay_ms\":" + std::to_string(delay_ms) +
                ",\"count\":" + std::to_string(count) + "}");
}

std::vector<qknet::json::Value> requests_to(const qknet::json::Value& log, const std::string& path) {
    std::vector<qknet::json::Value> found;
    for (const qknet::json::Value& entry : log.items)
        if (entry.get("path").string() == path && entry.get("ws").kind == qknet::json::kind_null)
            found.push_back(entry);
    return found;
}

}  // namespace qklobby_test
