// The online service's transport on loopback, each beside a baseline: a 4 KiB
// POST on a kept Client connection against a minimal keep-alive server of this
// file (beside the same exchange over a plain socket); a fresh HTTPS request
// with its handshake (beside a fresh plain one), the WebSocket's owner calls
// (beside a locked queue) and the memory an open socket holds, against the
// test lobby.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lobby/lobby_server.h"
#include "net/http/http.h"

namespace {
namespace bench_http {

/// A minimal HTTP/1.1 server: one kept connection at a time, every request
/// answered with a short JSON body.
class MinimalServer {
public:
    MinimalServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~MinimalServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1/watch/push"; }
    u16 port() const { return m_port; }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            talk(fd);
            ::close(fd);
        }
    }

    void talk(int fd) {
        static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
        std::string in;
        char buffer[65536];
        while (!m_stop) {
            const std::size_t head_end = in.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::size_t length = 0;
                const std::size_t at = in.find("Content-Length: ");
                if (at != std::string::npos && at < head_end) length = std::strtoul(in.c_str() + at + 16, nullptr, 10);
                if (in.size() >= head_end + 4 + length) {
                    in.erase(0, head_end + 4 + length);
                    if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
                    continue;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            in.append(buffer, static_cast<std::size_t>(n));
        }
    }

    int m_listen = -1;
    u16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

qklobby_test::LobbyServer& lobby() {
    static qklobby_test::LobbyServer server;
    static const bool trusted = server.running() && qknet::http::set_ca_file(server.ca_file());
    static_cast<void>(trusted);
    return server;
}

void net_http_client_post_4k(benchmark::State& state) {
    MinimalServer server;
    qknet::http::Client client;
    const std::string body(4096, 'x');
    const std::string url = server.url();
    for (auto _ : state) {
        const qknet::http::Answer a = client.request("POST", url, body, 5000, 65536);
        if (a.status != 200) state.SkipWithError(a.error.c_str());
        benchmark::DoNotOptimize(a.body.data());
    }
}

/// The baseline of the kept POST: the same request and answer over a plain
/// blocking socket, no HTTP client at all.
void net_raw_socket_post_4k(benchmark::State& state) {
    MinimalServer server;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.port());
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return state.SkipWithError("no connection");
    const std::string request = "POST /v1/watch/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: 4096\r\n\r\n" + std::string(4096, 'x');
    char buffer[4096];
    for (auto _ : state) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < 82) {  // the whole answer
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return state.SkipWithError("the server went");
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

/// The baseline of the fresh HTTPS request: a fresh plain one.
void net_http_fresh_request(benchmark::State& state) {
    if (!lobby().running()) return state.SkipWithError(lobby().error().c_str());
    const std::string url = lobby().url() + "/test/status/200";
    for (auto _ : state) {
        const qknet::http::Answer a = qknet::http::request("GET", url, "", 5000, 65536);
        if (a.status != 200) state.SkipWithError(a.error.c_str());
    }
}

void net_https_fresh_request(benchmark::State& state) {
    if (!lobby().running()) return state.SkipWithError(lobby().error().c_str());
    const std::string url = lobby().url(qklobby_test::LobbyServer::Port::https) + "/test/status/200";
    for (auto _ : state) {
        const qknet::http::Answer a = qknet::http::request("GET", url, "", 5000, 65536);
        if (a.status != 200) state.SkipWithError(a.error.c_str());
    }
}

/// A socket to a lobby route that took the upgrade, or null.
std::unique_ptr<qknet::http::Socket> open_socket(const std::string& path) {
    auto s = std::make_unique<qknet::http::Socket>(lobby().url() + path);
    for (int i = 0; i < 1000 && s->state() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return s->status() == 101 ? std::move(s) : nullptr;
}

void net_socket_send(benchmark::State& state) {
    if (!lobby().running()) return state.SkipWithError(lobby().error().c_str());
    const auto s = open_socket("/test/ws/silent");
    if (!s) return state.SkipWithError("no socket");
    const std::string message(64, 'm');
    for (auto _ : state) s->send(message, false);
}

void net_socket_receive(benchmark::State& state) {
    if (!lobby().running()) return state.SkipWithError(lobby().error().c_str());
    const auto s = open_socket("/test/ws/flood?count=4000&size=64");
    if (!s) return state.SkipWithError("no socket");
    // The lobby closes after its flood: once closed, the socket has read it all.
    for (int i = 0; i < 2000 && s->state() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    qknet::http::Socket::Message m;
    for (auto _ : state) {
        if (!s->receive(m)) state.SkipWithError("ran out of messages");
        benchmark::DoNotOptimize(m.data.data());
    }
}

/// The baseline of the owner's calls: a message into and out of a deque under a mutex.
void net_locked_queue(benchmark::State& state) {
    std::mutex mutex;
    std::deque<qknet::http::Socket::Message> queue;
    const std::string message(64, 'm');
    for (auto _ : state) {
        {
            const std::lock_guard lock(mutex);
            queue.push_back({message, 0});
        }
        qknet::http::Socket::Message m;
        {
            const std::lock_guard lock(mutex);
            m = std::move(queue.front());
            queue.pop_front();
        }
        benchmark::DoNotOptimize(m.data.data());
    }
}

void net_socket_memory(benchmark::State& state) {
    if (!lobby().running()) return state.SkipWithError(lobby().error().c_str());
    constexpr int count = 16;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        std::vector<std::unique_ptr<qknet::http::Socket>> sockets;
        for (int i = 0; i < count; ++i) sockets.push_back(open_socket("/test/ws/silent"));
        const std::size_t after = mallinfo2().uordblks;
        state.counters["heap_bytes_per_socket"] = static_cast<double>(after - before) / count;
    }
}

BENCHMARK(net_raw_socket_post_4k)->Unit(benchmark::kMicrosecond);
BENCHMARK(net_http_client_post_4k)->Unit(benchmark::kMicrosecond);
BENCHMARK(net_http_fresh_request)->Unit(benchmark::kMicrosecond);
BENCHMARK(net_https_fresh_request)->Unit(benchmark::kMicrosecond);
BENCHMARK(net_locked_queue);
BENCHMARK(net_socket_send)->Iterations(200);
BENCHMARK(net_socket_receive)->Iterations(3500);
BENCHMARK(net_socket_memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace bench_http
}  // namespace
