// One-shot requests against the test lobby: what goes out, what comes back
// (any status, a bounded body), and every failure with its number.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "http_test_support.h"

namespace qknet_http_test {

namespace {

using qknet::http::Answer;
using qknet::http::request;

class HttpRequest : public LobbyTest {};
class HttpFailure : public LobbyTest {
protected:
    void TearDown() override {
        qknet::http::set_resolver({});
        LobbyTest::TearDown();
    }
};

/// The values of a header in the echo of a request.
std::vector<std::string> header_values(const qknet::json::Value& echo, const std::string& name) {
    std::vector<std::string> values;
    for (const qknet::json::Value& pair : echo.get("headers").items) {
        std::string key = pair.items.size() == 2 ? pair.items[0].string() : "";
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == name) values.push_back(pair.items[1].string());
    }
    return values;
}

TEST_F(HttpRequest, SendsTheUserAgentAndOneContentTypeEveryTime) {
    struct Case {
        const char* method;
        const char* body;
    };
    for (const Case c : {Case{"GET", ""}, Case{"POST", ""}, Case{"POST", "{\"a\":1}"}}) {
        SCOPED_TRACE(std::string(c.method) + " with " + c.body);
        const Answer a = request(c.method, url("/test/echo?x=1"), c.body, 5000, 65536);
        ASSERT_EQ(a.status, 200) << a.error;
        EXPECT_EQ(a.error, "");
        qknet::json::Value echo;
        ASSERT_TRUE(qknet::json::parse(a.body, echo)) << a.body;
        EXPECT_EQ(echo.get("method").string(), c.method);
        EXPECT_EQ(echo.get("query").string(), "x=1");
        EXPECT_EQ(echo.get("body").string(), c.body);
        EXPECT_EQ(header_values(echo, "content-type"), std::vector<std::string>{"application/json"});
        EXPECT_EQ(header_values(echo, "user-agent"), std::vector<std::string>{"REDivoro"});
        EXPECT_EQ(header_values(echo, "host"), std::vector<std::string>{"127.0.0.1:" +
                                                                        std::to_string(lobby().port(Port::http))});
    }
}

TEST_F(HttpRequest, EveryStatusIsAnAnswerAndNoRedirectIsFollowed) {
    Answer a = request("POST", url("/test/status/404"), "{}", 5000, 65536);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "{\"status\": 404}");
    EXPECT_EQ(a.error, "");

    a = request("POST", url("/test/status/500"), "", 5000, 65536);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, "{\"status\": 500}");

    a = request("GET", url("/test/redirect"), "", 5000, 65536);
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.body, "{\"moved\":true}");
    const qknet::json::Value log = lobby().log();
    EXPECT_EQ(qklobby_test::requests_to(log, "/test/redirect").size(), 1u);
    EXPECT_TRUE(qklobby_test::requests_to(log, "/test/echo").empty()) << "the redirect was followed";
}

TEST_F(HttpRequest, KeepsTheLongestPrefixThatFitsTheBound) {
    struct Case {
        std::size_t length;
        bool chunked;
        u64 max_bytes;
    };
    const Case cases[] = {
        {5000, false, 0},    {5000, false, 1},    {5000, false, 4999}, {5000, false, 5000},
        {5000, false, 9000}, {5000, true, 0},     {5000, true, 2500},  {5000, true, 5000},
        {0, false, 0},       {200000, true, 65536},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.chunked ? " chunked" : "") + " at most " +
                     std::to_string(c.max_bytes));
        const Answer a = request("GET", url("/test/bytes/" + std::to_string(c.length) + (c.chunked ? "?chunked=1" : "")),
                                 "", 5000, c.max_bytes);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(a.body, pattern(std::min<u64>(c.length, c.max_bytes)));
    }
}

TEST_F(HttpRequest, HttpsWithTheTestAuthority) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const std::string base = "https://" + host + ":" + std::to_string(lobby().port(Port::https));
        const Answer a = request("POST", base + "/test/status/201", "{}", 5000, 65536);
        EXPECT_EQ(a.status, 201) << a.error;
        EXPECT_EQ(a.error, "");
    }
    // Plain HTTP to localhost is this machine too.
    const Answer a = request("GET", "http://localhost:" + std::to_string(lobby().port(Port::http)) + "/test/status/200",
                             "", 5000, 65536);
    EXPECT_EQ(a.status, 200) << a.error;
}

TEST_F(HttpRequest, BrokenAnswersGiveWhatCameOrAClearError) {
    struct Case {
        const char* path;
        s32 timeout_ms;
        u64 max_bytes;
        int status;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"/bad-chunk", 5000, 65536, 200, "hello", ""},
        {"/short-body", 5000, 65536, 200, "0123456789", ""},
        {"/silent-body", 300, 65536, 200, "0123456789", ""},
        {"/endless", 5000, 5000, 200, pattern(5000), ""},
        {"/not-http", 5000, 65536, 0, "", reach_error(12152)},
        {"/long-head", 5000, 65536, 0, "", reach_error(12152)},
        {"/bad-status", 5000, 65536, 0, "", reach_error(12152)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Clock::time_point start = Clock::now();
        const Answer a = request("GET", url(c.path, Port::raw), "", c.timeout_ms, c.max_bytes);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.error, c.error);
        EXPECT_LT(ms_since(start), 4000);
    }
}

TEST_F(HttpFailure, EveryNumberProvoked) {
    // A port nobody listens on: bound, then closed again.
    u16 closed_port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
        closed_port = ntohs(a.sin_port);
        ::close(fd);
    }
    struct Case {
        std::string why;
        std::string url;
        s32 timeout_ms;
        int number;
    };
    const Case cases[] = {
        {"a closed port", "http://127.0.0.1:" + std::to_string(closed_port) + "/", 5000, 12029},
        {"a held head", url("/test/hold?ms=5000"), 300, 12002},
        {"closed after the request", url("/close", Port::raw), 5000, 12030},
        {"reset after the request", url("/reset", Port::raw), 5000, 12030},
        {"not HTTP", url("/not-http", Port::raw), 5000, 12152},
        {"a certificate for another name", url("/test/echo", Port::wrong_name), 5000, 12175},
        {"a self-signed certificate", url("/test/echo", Port::self_signed), 5000, 12175},
        {"plain HTTP behind https://", "https://127.0.0.1:" + std::to_string(lobby().port(Port::http)) + "/", 5000,
         12175},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Clock::time_point start = Clock::now();
        const Answer a = request("GET", c.url, "", c.timeout_ms, 65536);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.body, "");
        EXPECT_EQ(a.error, reach_error(c.number));
        EXPECT_LT(ms_since(start), c.timeout_ms + 3000.0);
    }
}

TEST_F(HttpFailure, NameLookupThroughTheResolver) {
    std::atomic<int> asked{0};
    // A name that is not found.
    qknet::http::set_resolver([&](const std::string& host, std::vector<std::string>&) {
        EXPECT_EQ(host, "lobby.invalid");
        ++asked;
        return false;
    });
    Answer a = request("GET", "https://lobby.invalid/v1/online", "", 5000, 65536);
    EXPECT_EQ(a.error, reach_error(12007));
    EXPECT_EQ(asked.load(), 1);

    // A slow lookup costs the transfer its time-out.
    qknet::http::set_resolver([](const std::string&, std::vector<std::string>& addresses) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10000));
        addresses.push_back("127.0.0.1");
        return true;
    });
    const Clock::time_point start = Clock::now();
    a = request("GET", "https://lobby.invalid/v1/online", "", 300, 65536);
    EXPECT_EQ(a.error, reach_error(12002));
    EXPECT_LT(ms_since(start), 5000);

    // A name found: connected to its address, the certificate checked against the name.
    qknet::http::set_resolver([](const std::string&, std::vector<std::string>& addresses) {
        addresses = {"not an address", "127.0.0.1"};
        return true;
    });
    a = request("GET", "https://lobby.invalid:" + std::to_string(lobby().port(Port::https)) + "/test/echo", "", 5000,
                65536);
    EXPECT_EQ(a.error, reach_error(12175)) << "the certificate names localhost and 127.0.0.1 only";
    // localhost is never asked of the resolver.
    asked = 0;
    qknet::http::set_resolver([&](const std::string&, std::vector<std::string>&) {
        ++asked;
        return false;
    });
    a = request("GET", "https://localhost:" + std::to_string(lobby().port(Port::https)) + "/test/status/200", "", 5000,
                65536);
    EXPECT_EQ(a.status, 200) << a.error;
    EXPECT_EQ(asked.load(), 0);
}

TEST_F(HttpFailure, BadAddressesAreRefusedBeforeAnyByte) {
    const std::string port = std::to_string(lobby().port(Port::http));
    const std::string cases[] = {
        "ftp://127.0.0.1:" + port + "/",
        "http://0.0.0.0:" + port + "/test/echo",
        "http://127.0.0.1:" + port + "@127.0.0.1:" + port + "/test/echo",
        "http://127.0.0.1:" + port + "/test/echo x",
        "http://127.0.0.1:" + port + "/test/echo\r\nX-Slipped: 1",
        "https://" + std::string(256, 'h') + "/",
    };
    for (const std::string& u : cases) {
        SCOPED_TRACE(u);
        const Answer a = request("GET", u, "", 5000, 65536);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.error, "a bad address for the online service");
    }
    const Answer a = request("GET\r\nX: 1", url("/test/echo"), "", 5000, 65536);
    EXPECT_EQ(a.error, "a bad address for the online service");
    EXPECT_TRUE(lobby().log().items.empty()) << "a refused address reached the lobby";
}

TEST_F(HttpFailure, ClosedFromAnotherThread) {
    // Before the head: the transfer ends at once with 12017.
    auto token = std::make_shared<qknet::http::CancelToken>();
    Answer a;
    std::thread held([&] { a = request("GET", url("/test/hold?ms=20000"), "", 20000, 65536, token); });
    ASSERT_TRUE(eventually([] { return !qklobby_test::requests_to(lobby().log(), "/test/hold").empty(); }));
    Clock::time_point start = Clock::now();
    token->cancel();
    held.join();
    EXPECT_LT(ms_since(start), 3000);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.error, reach_error(12017));

    // A token cancelled earlier closes what starts with it.
    a = request("GET", url("/test/echo"), "", 5000, 65536, token);
    EXPECT_EQ(a.error, reach_error(12017));

    // While reading: what came is kept, with no error.
    token = std::make_shared<qknet::http::CancelToken>();
    std::thread reading([&] { a = request("GET", url("/endless", Port::raw), "", 20000, 1u << 30, token); });
    ASSERT_TRUE(eventually([] { return !qklobby_test::requests_to(lobby().log(), "/endless").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    start = Clock::now();
    token->cancel();
    reading.join();
    EXPECT_LT(ms_since(start), 3000);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.error, "");
    EXPECT_GT(a.body.size(), 0u);
    EXPECT_EQ(a.body, pattern(a.body.size()));

    // During a slow lookup.
    qknet::http::set_resolver([](const std::string&, std::vector<std::string>&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10000));
        return false;
    });
    token = std::make_shared<qknet::http::CancelToken>();
    std::thread looking([&] { a = request("GET", "https://lobby.invalid/", "", 20000, 65536, token); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    start = Clock::now();
    token->cancel();
    looking.join();
    EXPECT_LT(ms_since(start), 3000);
    EXPECT_EQ(a.error, reach_error(12017));
}

}  // namespace

}  // namespace qknet_http_test
