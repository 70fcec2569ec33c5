// Splitting the service's URLs: the forms that pass, and every refusal that
// keeps an address from steering a request (user info, plain HTTP off the
// machine, bytes that could start a header).

#include <gtest/gtest.h>

#include <string>

#include "net/http/http.h"

namespace {

struct Split {
    const char* url;
    bool ok;
    const char* host = "";
    int port = 0;
    bool secure = false;
    const char* path = "";
};

TEST(CrackUrl, SplitsAndRefuses) {
    const Split cases[] = {
        {"https://lobby.example/v1/host", true, "lobby.example", 443, true, "/v1/host"},
        {"HTTPS://lobby.example", true, "lobby.example", 443, true, "/"},
        {"https://lobby.example:8443/v1/room/ws?code=ABC&key=12", true, "lobby.example", 8443, true,
         "/v1/room/ws?code=ABC&key=12"},
        {"https://lobby.example?x=1", true, "lobby.example", 443, true, "/?x=1"},
        {"https://lobby.example/a#fragment", true, "lobby.example", 443, true, "/a"},
        {"https://[2001:db8::1]:9/x", true, "[2001:db8::1]", 9, true, "/x"},
        {"https://192.0.2.7/", true, "192.0.2.7", 443, true, "/"},
        // Plain HTTP only to this machine.
        {"http://127.0.0.1:8080/v1", true, "127.0.0.1", 8080, false, "/v1"},
        {"http://127.9.8.7", true, "127.9.8.7", 80, false, "/"},
        {"http://localhost:1/", true, "localhost", 1, false, "/"},
        {"http://LocalHost/", true, "LocalHost", 80, false, "/"},
        {"http://[::1]:65535/", true, "[::1]", 65535, false, "/"},
        {"http://[0:0:0:0:0:0:0:1]/", true, "[0:0:0:0:0:0:0:1]", 80, false, "/"},
        {"http://0.0.0.0:8080/", false},
        {"http://192.0.2.7/", false},
        {"http://lobby.example/", false},
        {"http://localhost.example/", false},
        {"http://127.1/", false},         // not a dotted quad: a name, off the machine
        {"http://0177.0.0.1/", false},    // octal elsewhere
        {"http://2130706433/", false},
        {"http://[::2]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://127.0.0.1./", false},
        // User info, even where the part before it looks local.
        {"http://127.0.0.1:80@lobby.example/", false},
        {"https://user:pass@lobby.example/", false},
        {"https://@lobby.example/", false},
        // Ports.
        {"https://lobby.example:0/", false},
        {"https://lobby.example:65536/", false},
        {"https://lobby.example:99999999/", false},
        {"https://lobby.example:-1/", false},
        {"https://lobby.example:/", false},
        {"https://lobby.example:8a/", false},
        {"https://[::1]8080/", false},
        // Bytes outside 0x21..0x7E anywhere: no header can be slipped in.
        {"https://lobby.example/a b", false},
        {"https://lobby.example/a\r\nX-Evil: 1", false},
        {"https://lobby.example/\t", false},
        {"https://lobby.example/caf\xc3\xa9", false},
        {"https://lobby.example/\x7f", false},
        // Shapes.
        {"ftp://lobby.example/", false},
        {"lobby.example/v1", false},
        {"https://", false},
        {"https:///path", false},
        {"https://[::1/", false},
        {"https://[zz::1]/", false},
        {"https://a]b/", false},
        {"", false},
    };
    for (const Split& c : cases) {
        SCOPED_TRACE(c.url);
        std::string host, path;
        u16 port = 0;
        bool secure = false;
        ASSERT_EQ(qknet::http::crack_url(c.url, host, port, secure, path), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(secure, c.secure);
        EXPECT_EQ(path, c.path);
    }
}

TEST(CrackUrl, LengthLimits) {
    std::string host, path;
    u16 port = 0;
    bool secure = false;
    const std::string label(63, 'a');
    const std::string host255 = label + "." + label + "." + label + "." + std::string(63, 'b');
    ASSERT_EQ(host255.size(), 255u);
    EXPECT_TRUE(qknet::http::crack_url("https://" + host255 + "/", host, port, secure, path));
    EXPECT_FALSE(qknet::http::crack_url("https://" + host255 + "c/", host, port, secure, path));

    const std::string path2047 = "/" + std::string(2046, 'p');
    EXPECT_TRUE(qknet::http::crack_url("https://h" + path2047, host, port, secure, path));
    EXPECT_FALSE(qknet::http::crack_url("https://h" + path2047 + "p", host, port, secure, path));
    // The query is not part of the path's bound.
    EXPECT_TRUE(qknet::http::crack_url("https://h" + path2047 + "?" + std::string(5000, 'q'), host, port, secure,
                                       path));
    EXPECT_EQ(path.size(), 2047u + 1 + 5000);
}

}  // namespace
