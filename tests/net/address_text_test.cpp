// Address texts: the host part, private ranges, usable candidates, the
// canonical form, socket addresses, STUN endpoints and name resolution.

#include "net/address_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/stun.h"

using namespace qknet;

namespace {

// The system's name lookup behind a network that may refuse to start and a
// resolver that may know nothing; counts what was asked.
struct LookupSockets : SocketApi {
    bool start_fails = false, knows_nothing = false;
    int starts = 0, stops = 0;
    std::vector<AddressFamily> asked;

    // The count goes up even when the start is refused, so starts counts attempts and not
    // successes.
    bool start() override { return ++starts, !start_fails; }
    void stop() override { ++stops; }
    bool resolve(const std::string& host, const std::string& service, AddressFamily family,
                 std::vector<SocketAddress>& out) override {
        // Noted before the lookup, so a family counts as asked even when the resolver knows
        // nothing.
        asked.push_back(family);
        out.clear();
        // Otherwise the system's own resolver answers; the tests hand it numeric addresses, which
        // need no name server.
        return !knows_nothing && system_sockets().resolve(host, service, family, out);
    }
    // Nothing else is asked of the layer here.
    SocketHandle open_udp(AddressFamily) override { return invalid_socket; }
    bool set_ipv6_only(SocketHandle, bool) override { return false; }
    bool set_buffer_sizes(SocketHandle, int) override { return false; }
    bool set_non_blocking(SocketHandle) override { return false; }
    bool bind(SocketHandle, const SocketAddress&) override { return false; }
    bool connect(SocketHandle, const SocketAddress&) override { return false; }
    bool local_name(SocketHandle, SocketAddress&) override { return false; }
    bool send_to(SocketHandle, std::span<const u8>, const SocketAddress&) override { return false; }
    Received receive_from(SocketHandle, std::span<u8>, SocketAddress&) override { return {}; }
    void close(SocketHandle) override {}
    int last_error() const override { return 0; }
};

}  // namespace

TEST(AddressText, Host) {
    struct Case {
        const char* text;
        const char* host;
    };
    // In brackets the host runs to the closing bracket, or to the end when that is lacking.
    // Without brackets the last ':' splits the text, which is why a bare ::1 leaves ":" and not an
    // empty host.
    const Case cases[] = {
        {"", ""},
        {"[2001:db8::1]:9", "2001:db8::1"},
        {"[2001:db8::1", "2001:db8::1"},
        {"[]:9", ""},
        {"192.0.2.7:3478", "192.0.2.7"},
        {"example.org", "example.org"},
        {"::1", ":"},
        {":9", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(address_host(c.text), c.host) << c.text;
}

TEST(AddressText, PrivateRanges) {
    struct Case {
        const char* text;
        bool is_private;
    };
    // The neighbours on both sides of a range pin its ends: 172.16 to 172.31 is private, 172.15
    // and 172.32 are not. 4294967306 is 2^32 + 10, which a 32-bit number would cut down to 10 and
    // so take for a private address. Letters of IPv6 prefixes count in either case.
    const Case cases[] = {
        {"10.0.0.1:5000", true},
        {"10.255.255.255", true},
        {"11.0.0.1:5000", false},
        {"172.15.0.1:5000", false},
        {"172.16.0.1:5000", true},
        {"172.31.255.255:5000", true},
        {"172.32.0.1:5000", false},
        {"192.168.0.1:0", true},  // the host alone counts
        {"192.169.0.1:1", false},
        {"169.254.1.1:1", true},
        {"169.253.1.1:1", false},
        {"192.0.2.7:3478", false},
        {"127.0.0.1:1", false},
        {"[fc00::1]:9", true},
        {"[FD12:3456::1]:9", true},
        {"[fe80::1]:9", true},
        {"[ff02::1]:9", false},
        {"[2001:db8::1]:9", false},
        {"[f]:9", false},          // too short for a prefix
        {"10.0.0:5000", false},    // three numbers: judged as text
        {" 10.+0. 1.2:5", true},   // blanks and signs as scanf takes them
        {"4294967306.0.0.1:5", false},  // no wrapping round to 10
    };
    for (const Case& c : cases) EXPECT_EQ(is_private_address(c.text), c.is_private) << c.text;
}

TEST(AddressText, UsableCandidates) {
    struct Case {
        const char* text;
        bool without_loopback;
        bool with_loopback;
    };
    // The loopback switch changes the answer for loopback addresses only, and even they need a
    // port. For IPv4 a first number of 223 is the last one taken, as multicast starts at 224.
    // Ports run from 1 to 65535 in plain digits: 08 reads as decimal 8, while a sign, a blank or
    // the six digits of 000080 are refused.
    const Case cases[] = {
        {"192.0.2.7:3478", true, true},
        {"10.0.0.1:5000", true, true},
        {"127.0.0.1:5000", false, true},
        {"[::1]:5000", false, true},
        {"[::1]", false, false},
        {"0.0.0.0:5000", false, false},
        {"224.0.0.1:5000", false, false},
        {"223.255.255.255:5000", true, true},
        {"1.256.0.1:5000", false, false},
        {"[ff02::1]:5000", false, false},
        {"[FF02::1]:5000", false, false},
        {"[::]:5000", false, false},
        {"[ff]:5000", false, false},
        {"[::ffff:192.0.2.7]:5000", false, false},
        {"[2001:db8::1]:9", true, true},
        {"[a]:9", true, true},
        {"192.0.2.7:0", false, false},
        {"192.0.2.7:65535", true, true},
        {"192.0.2.7:65536", false, false},
        {"192.0.2.7:", false, false},
        {"192.0.2.7", false, false},
        {"192.0.2.7:+80", false, false},
        {"192.0.2.7: 80", false, false},
        {"192.0.2.7:80 ", false, false},
        {"192.0.2.7:000080", false, false},
        {"192.0.2.7:08", true, true},
        {":80", false, false},
        {"[]:80", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_usable_candidate(c.text, false), c.without_loopback) << c.text;
        EXPECT_EQ(is_usable_candidate(c.text, true), c.with_loopback) << c.text;
    }
}

TEST(AddressText, CanonicalForm) {
    // The texts are std::string, unlike in the other tables, because one of them holds a NUL
    // character in the middle; a plain C string would end there and hide the rest from the
    // function.
    struct Case {
        std::string text;
        std::string normal;
    };
    // One address has one text, so that two spellings can be compared as strings: hex letters
    // become small, zero runs are shortened, and an IPv4 address mapped into IPv6 is written as
    // IPv4. Whatever isn't a numeric address with a port from 1 to 65535 gives an empty text, host
    // names and scoped addresses included.
    const Case cases[] = {
        {"192.0.2.7:3478", "192.0.2.7:3478"},
        {"[::ffff:192.0.2.7]:3478", "192.0.2.7:3478"},
        {"[2001:DB8:0:0:0:0:0:1]:9", "[2001:db8::1]:9"},
        {"[2001:db8:0:0:1:0:0:1]:9", "[2001:db8::1:0:0:1]:9"},  // the first of two equal zero runs
        {"[0:0:0:0:0:0:0:1]:3478", "[::1]:3478"},
        {"2001:db8::1:9", "[2001:db8::1]:9"},  // no brackets: the last ':' still starts the port
        {"[192.0.2.7]:80", "192.0.2.7:80"},
        {"192.0.2.7:0", ""},
        {"192.0.2.7:65536", ""},
        {"192.0.2.7", ""},
        {"192.0.2.7:", ""},
        {"192.0.2.7:+80", ""},
        {"192.0.2.7:80x", ""},
        {"192.0.2:80", ""},
        {"example.org:80", ""},
        {"[fe80::1%eth0]:9", ""},
        {std::string("192.0.2.7\0junk:80", 18), ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normal_address_text(c.text), c.normal) << c.text;
        // Running the function over its own result must change nothing, and that holds for the
        // empty text of a refused input too.
        EXPECT_EQ(normal_address_text(c.normal), c.normal) << "canonical texts stay as they are: " << c.normal;
    }
}

TEST(AddressText, SocketAddresses) {
    // The same object is filled again and again, so each parse has to replace the length and
    // family left by the one before.
    SocketAddress a;
    ASSERT_TRUE(parse_socket_address("192.0.2.7:3478", true, a));
    // 28 is the size of an IPv6 socket address and 16 below that of an IPv4 one. With the flag
    // true an IPv4 text is stored in the mapped IPv6 form, which a dual-stack socket can send to;
    // its text still comes out as plain IPv4.
    EXPECT_EQ(a.length, 28);
    EXPECT_EQ(a.family(), AddressFamily::ipv6);
    EXPECT_TRUE(a.is_v4_mapped());
    EXPECT_EQ(socket_address_text(a), "192.0.2.7:3478");

    ASSERT_TRUE(parse_socket_address("192.0.2.7:3478", false, a));
    EXPECT_EQ(a.length, 16);
    EXPECT_EQ(a.family(), AddressFamily::ipv4);
    EXPECT_EQ(a.port(), 3478);
    EXPECT_EQ(socket_address_text(a), "192.0.2.7:3478");

    // An IPv4-only socket is never handed an IPv6 address.
    EXPECT_FALSE(parse_socket_address("[2001:db8::1]:9", false, a));
    ASSERT_TRUE(parse_socket_address("[2001:db8::1]:9", true, a));
    EXPECT_EQ(a.length, 28);
    EXPECT_EQ(socket_address_text(a), "[2001:db8::1]:9");

    // The highest port shows that both of its bytes survive the trip into network order and back.
    EXPECT_EQ(socket_address_text(SocketAddress::ipv6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 65535)),
              "[::1]:65535");
    EXPECT_EQ(socket_address_text(SocketAddress::v4_mapped({10, 0, 0, 1}, 1)), "10.0.0.1:1");
    EXPECT_EQ(socket_address_text(SocketAddress{}), "") << "no family";
}

TEST(AddressText, StunEndpoints) {
    struct Case {
        const char* text;
        bool ok;
        u8 family;
        const char* endpoint;
    };
    const Case cases[] = {
        {"192.0.2.7:3478", true, 0, "192.0.2.7:3478"},
        {"[2001:db8::1]:9", true, 1, "[2001:db8:0:0:0:0:0:1]:9"},
        {"[::ffff:192.0.2.7]:1", true, 1, "[0:0:0:0:0:ffff:c000:207]:1"},
        {"192.0.2.7:0", false, 0, ""},
        {"host:1", false, 0, ""},
    };
    for (const Case& c : cases) {
        stun::Endpoint e;
        // For a refused text only the refusal is checked; the endpoint's content is then left
        // unread.
        ASSERT_EQ(stun::endpoint_from_text(c.text, e), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(e.family, c.family) << c.text;
        EXPECT_EQ(stun::endpoint_text(e), c.endpoint) << c.text;
        // What the link stores of an endpoint is the canonical text of what it was made from.
        EXPECT_EQ(normal_address_text(stun::endpoint_text(e)), normal_address_text(c.text)) << c.text;
    }
}

TEST(AddressText, Resolve) {
    EXPECT_EQ(resolve_address("127.0.0.1", 3478), "127.0.0.1:3478");
    EXPECT_EQ(resolve_address("::1", 9), "[::1]:9");
    EXPECT_EQ(resolve_address("localhost", 80), "127.0.0.1:80") << "IPv4 is asked first";

    LookupSockets v6_only;
    EXPECT_EQ(resolve_address("::1", 9, v6_only), "[::1]:9");
    // An IPv6 address has no IPv4 answer, so the IPv4 lookup comes up empty and the IPv6 one
    // follows.
    EXPECT_EQ(v6_only.asked, (std::vector<AddressFamily>{AddressFamily::ipv4, AddressFamily::ipv6}));
    // One stop for two lookups: both run within a single start of the network.
    EXPECT_EQ(v6_only.stops, 1);

    LookupSockets nothing;
    nothing.knows_nothing = true;
    EXPECT_EQ(resolve_address("127.0.0.1", 1, nothing), "");
    EXPECT_EQ(nothing.asked.size(), 2u);
    // The network is stopped again even when neither family gave an address.
    EXPECT_EQ(nothing.starts, nothing.stops);

    LookupSockets down;
    down.start_fails = true;
    EXPECT_EQ(resolve_address("127.0.0.1", 1, down), "");
    // Once the network refuses to start, no lookup may be tried.
    EXPECT_TRUE(down.asked.empty());

    LookupSockets counted;
    // A C interface would read this name only up to the NUL and resolve 127.0.0.1. The name must
    // be refused before the resolver is asked, which the empty list below proves.
    EXPECT_EQ(resolve_address(std::string("127.0.0.1\0.example", 17), 1, counted), "");
    EXPECT_TRUE(counted.asked.empty());
}
