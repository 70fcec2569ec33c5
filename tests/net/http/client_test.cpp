// The kept connection of a Client and the streamed GET.

#include <gtest/gtest.h>

#include <set>

#include "http_test_support.h"

namespace qknet_http_test {

namespace {

using qknet::http::Answer;

class HttpClient : public LobbyTest {};
class HttpStream : public LobbyTest {};

/// The client ports the lobby saw requests of path come from, in order.
std::vector<int> peers(const std::string& path) {
    std::vector<int> ports;
    for (const qknet::json::Value& r : qklobby_test::requests_to(lobby().log(), path))
        ports.push_back(static_cast<int>(r.get("peer").number));
    return ports;
}

TEST_F(HttpClient, ReusesItsConnectionPerHostAndPort) {
    qknet::http::Client client;
    for (int i = 0; i < 3; ++i) {
        const Answer a = client.request("POST", url("/test/echo"), std::string(4096, 'x'), 5000, 65536);
        ASSERT_EQ(a.status, 200) << a.error;
    }
    std::vector<int> ports = peers("/test/echo");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], ports[1]);
    EXPECT_EQ(ports[1], ports[2]);

    // Another port: a new connection; and back, another new one.
    Answer a = client.request("POST", url("/test/echo", Port::https), "{}", 5000, 65536);
    ASSERT_EQ(a.status, 200) << a.error;
    a = client.request("POST", url("/test/echo"), "{}", 5000, 65536);
    ASSERT_EQ(a.status, 200) << a.error;
    ports = peers("/test/echo");
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(std::set<int>(ports.begin(), ports.end()).size(), 3u);
    EXPECT_NE(ports[4], ports[2]);

    // A body cut at the bound drops the connection.
    a = client.request("GET", url("/test/bytes/5000"), "", 5000, 100);
    EXPECT_EQ(a.body, pattern(100));
    a = client.request("POST", url("/test/echo"), "{}", 5000, 65536);
    ASSERT_EQ(a.status, 200) << a.error;
    ports = peers("/test/echo");
    EXPECT_NE(ports.back(), ports[4]);
}

TEST_F(HttpClient, KeepsTheTimeOutsOfItsFirstRequest) {
    qknet::http::Client client;
    ASSERT_EQ(client.request("POST", url("/test/echo"), "{}", 300, 65536).status, 200);
    const Clock::time_point start = Clock::now();
    const Answer a = client.request("POST", url("/test/hold?ms=20000"), "{}", 20000, 65536);
    EXPECT_EQ(a.error, reach_error(12002));
    EXPECT_LT(ms_since(start), 5000);
}

TEST_F(HttpClient, RetriesOnceWhenTheServerClosedTheKeptConnection) {
    qknet::http::Client client;
    Answer a = client.request("POST", url("/kept", Port::raw), "{}", 5000, 65536);
    ASSERT_EQ(a.status, 200) << a.error;
    EXPECT_EQ(a.body, "ok");
    // The server lets the connection go after 100 ms, before a second request.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    a = client.request("POST", url("/kept", Port::raw), "{}", 5000, 65536);
    EXPECT_EQ(a.status, 200) << a.error;
    EXPECT_EQ(a.body, "ok");
    const std::vector<int> ports = peers("/kept");
    ASSERT_EQ(ports.size(), 2u) << "the second request is sent once on the new connection";
    EXPECT_NE(ports[0], ports[1]);

    // Never after an answer began: a request whose answer was cut is not sent again.
    a = client.request("GET", url("/short-body", Port::raw), "", 5000, 65536);
    EXPECT_EQ(a.body, "0123456789");
    EXPECT_EQ(qklobby_test::requests_to(lobby().log(), "/short-body").size(), 1u);
    // Nor a request refused before it was sent on a new connection.
    a = client.request("GET", url("/close", Port::raw), "", 5000, 65536);
    EXPECT_EQ(a.error, reach_error(12030));
    EXPECT_EQ(qklobby_test::requests_to(lobby().log(), "/close").size(), 1u);
}

TEST_F(HttpStream, HandsOverEachPieceUntilTheCallbackStops) {
    std::string got;
    Answer a = qknet::http::stream(
        url("/test/bytes/100000?chunked=1"),
        [&](const char* data, std::size_t size) {
            got.append(data, size);
            return true;
        },
        5000, 5000);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(got, pattern(100000));

    int calls = 0;
    a = qknet::http::stream(
        url("/endless", Port::raw),
        [&](const char*, std::size_t) {
            ++calls;
            return false;
        },
        5000, 5000);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(calls, 1);

    // The receive time-out bounds each wait for more.
    got.clear();
    const Clock::time_point start = Clock::now();
    a = qknet::http::stream(
        url("/silent-body", Port::raw),
        [&](const char* data, std::size_t size) {
            got.append(data, size);
            return true;
        },
        5000, 300);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(got, "0123456789");
    EXPECT_LT(ms_since(start), 5000);
}

}  // namespace

}  // namespace qknet_http_test
