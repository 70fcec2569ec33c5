// Address texts: the host part, private ranges and usable candidates.

#include "net/address_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace qknet;

TEST(AddressText, Host) {
    struct Case {
        const char* text;
        const char* host;
    };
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
