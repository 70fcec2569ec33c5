// The WebSocket against the test lobby: states, the upgrade's status, the
// first reason, messages both ways, the keep-alive texts, the limits, the
// close on destruction, broken frames, and the socket whose messages are read
// on its own thread into results its owner takes a few at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "http_test_support.h"

namespace qknet_http_test {

namespace {

using qknet::http::Socket;

class WebSocket : public LobbyTest {};
class WebSocketLimits : public LobbyTest {};
class WebSocketReading : public LobbyTest {};

std::string ws_url(const std::string& path, Port port = Port::http) { return lobby().url(port) + path; }

/// Waits (bounded) until the socket has left connecting.
bool settled(const Socket& s) {
    return eventually([&] { return s.state() != 0; }, 10000);
}

/// Waits (bounded) for the next message.
bool next(Socket& s, Socket::Message& m, int limit_ms = 5000) {
    return eventually([&] { return s.receive(m); }, limit_ms);
}

/// The lobby's log entries of WebSocket path.
std::vector<qknet::json::Value> ws_log(const std::string& path) {
    std::vector<qknet::json::Value> found;
    for (const qknet::json::Value& e : lobby().log().items)
        if (e.get("ws").string() == path) found.push_back(e);
    return found;
}

TEST_F(WebSocket, RefusedAndFailedUpgrades) {
    struct Case {
        std::string url;
        s32 status;
        std::string error;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/", 0, "a bad address for the online service"},
        {"http://0.0.0.0:" + std::to_string(lobby().port(Port::http)) + "/test/ws/echo", 0,
         "a bad address for the online service"},
        {ws_url("/test/ws/404"), 404, "the lobby didn't take the WebSocket (404)"},
        {ws_url("/test/echo"), 200, "the lobby didn't take the WebSocket (200)"},
        {ws_url("/ws-bad-accept", Port::raw), 101, "the WebSocket couldn't start"},
        {ws_url("/not-http", Port::raw), 0, "couldn't reach the online service"},
        {ws_url("/test/ws/echo", Port::self_signed), 0, "couldn't reach the online service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Socket s(c.url);
        ASSERT_TRUE(settled(s));
        EXPECT_EQ(s.state(), 2);
        EXPECT_EQ(s.status(), c.status);
        EXPECT_EQ(s.error(), c.error);
        s.send("dropped", false);  // after the close: dropped, no harm
    }
}

TEST_F(WebSocket, MessagesBothWaysOverHttpAndHttps) {
    for (const Port port : {Port::http, Port::https}) {
        lobby().reset();
        Socket s(ws_url("/test/ws/echo", port));
        s.send("hello", false);  // queued while connecting
        s.send(std::string("\0\1\2", 3), true);
        Socket::Message m;
        ASSERT_TRUE(next(s, m)) << s.error();
        EXPECT_EQ(s.state(), 1);
        EXPECT_EQ(s.status(), 101);
        EXPECT_EQ(m.data, "hello");
        EXPECT_EQ(m.binary, 0);
        ASSERT_TRUE(next(s, m));
        EXPECT_EQ(m.data, std::string("\0\1\2", 3));
        EXPECT_EQ(m.binary, 1);
        const std::vector<qknet::json::Value> log = ws_log("/test/ws/echo");
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0].get("type").string(), "text");
        EXPECT_EQ(log[1].get("type").string(), "binary");
    }
}

TEST_F(WebSocket, KeepAliveTextsNeverReachTheOwner) {
    Socket s(ws_url("/test/ws/pong"));
    Socket::Message m;
    ASSERT_TRUE(next(s, m)) << s.error();
    EXPECT_EQ(m.data, "pong");
    EXPECT_EQ(m.binary, 1);
    ASSERT_TRUE(next(s, m));
    EXPECT_EQ(m.data, "after");
    EXPECT_EQ(m.binary, 0);
}

TEST_F(WebSocket, FragmentsAreJoined) {
    Socket s(ws_url("/ws-fragments", Port::raw));
    Socket::Message m;
    ASSERT_TRUE(next(s, m)) << s.error();
    EXPECT_EQ(m.data, "hello world");
    EXPECT_EQ(m.binary, 0);
    ASSERT_TRUE(next(s, m));
    EXPECT_EQ(m.data, std::string("\0\1\2", 3));
    EXPECT_EQ(m.binary, 1);
    ASSERT_TRUE(next(s, m));
    EXPECT_EQ(m.data, "done");
}

TEST_F(WebSocket, EndsWithTheConnectionEnded) {
    struct Case {
        std::string url;
        std::string why;
    };
    const Case cases[] = {
        {ws_url("/ws-big", Port::raw), "a message over 1 MiB"},
        {ws_url("/ws-after-close", Port::raw), "a frame after the close"},
        {ws_url("/ws-bad-utf8", Port::raw), "text that isn't UTF-8"},
        {ws_url("/test/ws/close?ms=100"), "the lobby closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Socket s(c.url);
        ASSERT_TRUE(eventually([&] { return s.state() == 2; }, 10000));
        EXPECT_EQ(s.status(), 101);
        EXPECT_EQ(s.error(), "the connection ended");
        Socket::Message m;
        EXPECT_FALSE(s.receive(m)) << "received " << m.data.substr(0, 20);
    }
}

// A lobby that breaks the protocol and then holds the connection open,
// reading nothing: the socket ends by itself at once, not at the silence.
TEST_F(WebSocket, ABrokenFrameEndsItAtOnce) {
    const char* const paths[] = {
        "/ws-masked",    "/ws-huge", "/ws-long-ping", "/ws-split-ping", "/ws-rsv", "/ws-bad-utf8-held",
        "/ws-long-close",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const Clock::time_point start = Clock::now();
        Socket s(ws_url(path, Port::raw));
        ASSERT_TRUE(eventually([&] { return s.state() == 2; }, 10000));
        // At once: well inside the 2 s asked, with room for a loaded machine.
        EXPECT_LT(ms_since(start), 5000);
        EXPECT_EQ(s.status(), 101);
        EXPECT_EQ(s.error(), "the connection ended");
        Socket::Message m;
        EXPECT_FALSE(s.receive(m)) << "received " << m.data.substr(0, 20);
    }
}

// A lobby that floods pings and never reads: the socket's own writes get
// stuck behind the full send buffer. Letting it go still takes about a second.
TEST_F(WebSocket, DestructionBehindAStuckWriteTakesAboutASecond) {
    auto s = std::make_unique<Socket>(ws_url("/ws-ping-flood", Port::raw));
    ASSERT_TRUE(settled(*s));
    ASSERT_EQ(s->state(), 1) << s->error();
    for (int i = 0; i < 16; ++i) s->send(pattern(1 << 20), true);
    // Destroyed on a thread of the test's, so that a hang fails rather than stops the run.
    const Clock::time_point start = Clock::now();
    std::promise<void> gone;
    std::future<void> done = gone.get_future();
    std::thread([socket = std::move(s), &gone]() mutable {
        socket.reset();
        gone.set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the destructor hangs";
    EXPECT_LT(ms_since(start), 3000);
}

TEST_F(WebSocket, PingsAtItsPeriodAndEndsAfterSilence) {
    {
        Socket s(ws_url("/test/ws/silent"), Socket::Timing{200, 45000});
        ASSERT_TRUE(eventually([&] { return ws_log("/test/ws/silent").size() >= 3; })) << s.error();
        for (const qknet::json::Value& e : ws_log("/test/ws/silent")) {
            if (e.get("close").kind != qknet::json::kind_null) continue;
            EXPECT_EQ(e.get("type").string(), "text");
            EXPECT_EQ(e.get("data").string(), "ping");
        }
        EXPECT_EQ(s.state(), 1);
    }
    lobby().reset();
    Socket s(ws_url("/test/ws/silent"), Socket::Timing{0, 400});
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(eventually([&] { return s.state() == 2; }, 5000));
    EXPECT_GT(ms_since(start), 300);
    EXPECT_EQ(s.error(), "the connection ended");
    EXPECT_TRUE(ws_log("/test/ws/silent").size() <= 1) << "no pings when none are asked for";
}

TEST_F(WebSocket, DestructionClosesWith1000) {
    auto open = std::make_unique<Socket>(ws_url("/test/ws/echo"));
    open->send("x", false);
    Socket::Message m;
    ASSERT_TRUE(next(*open, m)) << open->error();
    Clock::time_point start = Clock::now();
    open.reset();
    EXPECT_LT(ms_since(start), 3000);
    ASSERT_TRUE(eventually([] {
        for (const qknet::json::Value& e : ws_log("/test/ws/echo"))
            if (e.get("close").kind == qknet::json::kind_number) return true;
        return false;
    }));
    for (const qknet::json::Value& e : ws_log("/test/ws/echo"))
        if (e.get("close").kind == qknet::json::kind_number) {
            EXPECT_EQ(e.get("close").number, 1000);
        }

    // While the upgrade is held: ends at once, nothing closed at the lobby.
    auto held = std::make_unique<Socket>(ws_url("/test/ws/hold?ms=20000"));
    ASSERT_TRUE(eventually([] { return !qklobby_test::requests_to(lobby().log(), "/test/ws/hold").empty(); }));
    EXPECT_EQ(held->state(), 0);
    start = Clock::now();
    held.reset();
    EXPECT_LT(ms_since(start), 3000);
}

TEST_F(WebSocketLimits, TheOutgoingQueueHolds256) {
    Socket s(ws_url("/test/ws/hold?ms=500"));
    for (int i = 0; i < 300; ++i) s.send(std::to_string(i), false);
    int received = 0;
    Socket::Message m;
    while (received < 256 && next(s, m, 5000)) {
        EXPECT_EQ(m.data, std::to_string(received));
        ++received;
    }
    EXPECT_EQ(received, 256);
    EXPECT_FALSE(next(s, m, 300)) << "more than 256 went out: " << m.data;
}

TEST_F(WebSocketLimits, TheIncomingQueueDropsPastItsLimits) {
    struct Case {
        std::string query;
        int kept;
        std::size_t size;
    };
    const Case cases[] = {
        {"count=4100&size=1", 4096, 1},
        {"count=18&size=1048576&binary=1", 16, 1048576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        lobby().reset();
        Socket s(ws_url("/test/ws/flood?" + c.query));
        // The lobby closes after the flood: once closed, the socket has read it all.
        ASSERT_TRUE(eventually([&] { return s.state() == 2; }, 60000));
        EXPECT_EQ(s.error(), "the connection ended");
        int kept = 0;
        Socket::Message m;
        while (s.receive(m)) {
            EXPECT_EQ(m.data.size(), c.size);
            ++kept;
        }
        EXPECT_EQ(kept, c.kept);
    }
    // A message of exactly 1 MiB passes.
    Socket s(ws_url("/ws-max", Port::raw));
    Socket::Message m;
    ASSERT_TRUE(next(s, m)) << s.error();
    EXPECT_EQ(m.data, pattern(1 << 20));
    ASSERT_TRUE(next(s, m));
    EXPECT_EQ(m.data, "done");
}

/// A message as a reading socket's result: its size, its first bytes, and
/// whether it was read on a thread other than the test's.
struct Read {
    std::size_t size = 0;
    std::string head;
    bool elsewhere = false;
};

qknet::http::ReadSocket<Read>::Reader reader_for(std::thread::id test) {
    return [test](std::string_view data, bool binary, Read& out) {
        if (binary) return false;  // dropped
        out.size = data.size();
        out.head = std::string(data.substr(0, 8));
        out.elsewhere = std::this_thread::get_id() != test;
        return true;
    };
}

TEST_F(WebSocketReading, ResultsAreMadeOnTheSocketsThreadAndTakenAFewAtATime) {
    qknet::http::SocketLimits limits;
    limits.max_waiting = 8;
    qknet::http::ReadSocket<Read> s(ws_url("/test/ws/flood?count=60&size=10"), limits,
                                    reader_for(std::this_thread::get_id()));
    std::vector<Read> got;
    ASSERT_TRUE(eventually([&] {
        const std::size_t before = got.size();
        EXPECT_LE(s.take(got, 3), 3u);
        EXPECT_LE(got.size() - before, 3u);
        return !got.empty() && got.back().head == "end";
    }, 20000)) << got.size() << " " << s.error();
    ASSERT_EQ(got.size(), 61u) << "nothing dropped";
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(got[i].size, 10u);
        EXPECT_EQ(got[i].head, "01234567");
    }
    for (const Read& r : got) EXPECT_TRUE(r.elsewhere);
    Read one;
    EXPECT_FALSE(s.take(one));
}

// While its bound of results (or of their bytes) waits, the socket reads no
// further and drops nothing; its silence then is its own and ends nothing.
TEST_F(WebSocketReading, AFullQueueHoldsTheReadingBack) {
    struct Case {
        const char* what;
        std::size_t waiting;
        u64 bytes;
        std::size_t held;  // results waiting once it stopped reading
    };
    const Case cases[] = {
        {"four results", 4, 1 << 20, 4},
        {"250 bytes of messages of 100", 100, 250, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lobby().reset();
        qknet::http::SocketLimits limits;
        limits.max_waiting = c.waiting;
        limits.max_waiting_bytes = c.bytes;
        qknet::http::ReadSocket<Read> s(ws_url("/test/ws/flood?count=20&size=100"), limits,
                                        reader_for(std::this_thread::get_id()), Socket::Timing{0, 400});
        ASSERT_TRUE(eventually([&] { return s.state() == 1; }, 10000)) << s.state() << " " << s.error();
        // Three silences' time with nothing taken: still open, and only the bound read.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_EQ(s.state(), 1) << s.error();
        std::vector<Read> got;
        EXPECT_EQ(s.take(got, 1000), c.held);
        // Taking makes room: the rest follows, in order, nothing dropped.
        ASSERT_TRUE(eventually([&] {
            s.take(got, 1000);
            return !got.empty() && got.back().head == "end";
        }, 20000)) << got.size();
        EXPECT_EQ(got.size(), 21u);
    }
}

TEST_F(WebSocketReading, AMessageOverTheCallersBoundEndsIt) {
    for (const std::size_t size : {100u, 101u}) {
        SCOPED_TRACE(size);
        lobby().reset();
        qknet::http::SocketLimits limits;
        limits.max_message = 100;
        qknet::http::ReadSocket<Read> s(ws_url("/test/ws/flood?count=1&size=" + std::to_string(size)), limits,
                                        reader_for(std::this_thread::get_id()));
        ASSERT_TRUE(eventually([&] { return s.state() == 2; }, 10000));
        std::vector<Read> got;
        s.take(got, 10);
        if (size == 100) {
            ASSERT_EQ(got.size(), 2u) << "the message and the lobby's end";
            EXPECT_EQ(got[0].size, 100u);
        } else {
            EXPECT_TRUE(got.empty());
        }
        EXPECT_EQ(s.error(), "the connection ended");
    }
}

}  // namespace

}  // namespace qknet_http_test
