// The online code's shared texts: the cleaners over every byte, the loopback
// prefixes, the masking of addresses, the session numbers, the lobby's
// refusals as lines, and the small tests of codes, hex and addresses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/shared_texts.h"
#include "net/http/http.h"
#include "online/lobby_texts.h"
#include "online/online_settings.h"
#include "scoped_env.h"

namespace {

// Pins the exact output of the online code's text helpers, mostly through tables of inputs and
// expected results, with SCOPED_TRACE naming the row that failed. Several helpers exist twice,
// such as is_local_url and room2_is_local_url or mask_addresses and masked_text, and both go
// through the same rows, so a change to one has to be made to its twin. The log cases catch lines
// with a sink that refers to local variables, and they put an empty sink back before those
// variables go. The lobby's address is read under a QK_LOBBY set for one scope at a time.
struct Cleaner {
    const char* name;
    std::string (*clean)(const std::string&);
    bool upper;                  ///< the case mapping: to upper, else to lower
    // The characters kept, as they are after the case mapping: a cleaner that maps to upper case
    // lists no lower-case letters here.
    std::string alphabet;
    std::size_t limit;
    bool trims;
};

// The code alphabet has no I, L, O, 0 or 1, so these are dropped from a typed code and not turned
// into a look-alike.
const Cleaner cleaners[] = {
    {"clean_name", clean_name, true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?", 10, true},
    {"clean_room_name", clean_room_name, true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?'", 16, true},
    {"clean_room_name_copy", clean_room_name_copy, true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?'", 16, true},
    {"clean_code", clean_code, true, "ABCDEFGHJKMNPQRSTUVWXYZ23456789", 6, false},
    {"clean_address", clean_address, false, "0123456789.:abcdefghijklmnopqrstuvwxyz-[]", 64, false},
};

// Maps the ASCII letters by hand: toupper and tolower depend on the locale and are undefined for a
// negative char, which bytes from 0x80 up can be.
char mapped(char c, bool upper) {
    if (upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

TEST(LobbyTexts, EveryByteThroughEachCleaner) {
    for (const Cleaner& c : cleaners) {
        SCOPED_TRACE(c.name);
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            // Between two kept letters, so that trimming never hides a space.
            const std::string in = std::string("K") + byte + "M";
            const char m = mapped(byte, c.upper);
            // A NUL byte isn't found, because the string's terminator is no part of its contents.
            const bool kept = c.alphabet.find(m) != std::string::npos;
            // For clean_code, the byte 'a' gives KAM, while 'l' maps to L, which isn't in its
            // alphabet, and gives KM. Three characters stay under every limit, so only mapping and
            // filtering show here.
            const std::string expected =
                std::string(1, mapped('K', c.upper)) + (kept ? std::string(1, m) : "") + mapped('M', c.upper);
            EXPECT_EQ(c.clean(in), expected) << "byte " << b;
        }
    }
}

TEST(LobbyTexts, CleanersLimitsAndTrims) {
    struct Case {
        std::string (*clean)(const std::string&);
        std::string in;
        std::string out;
    };
    // The limit counts the characters kept, not those typed: iIlLoO01KXQ4M7 loses its first eight
    // and still gives a full code of six. Letters outside ASCII are dropped byte by byte and leave
    // nothing behind.
    const Case cases[] = {
        {clean_name, "  ann  lee  ", "ANN  LEE"},
        {clean_name, "abcdefghijklmn", "ABCDEFGHIJ"},
        {clean_name, "\xc3\xa9\xc3\xa0\xc3\xbc", ""},
        {clean_name, "o'neil", "ONEIL"},
        {clean_name, "   ", ""},
        {clean_name, "abcdefghi    xyz", "ABCDEFGHI"},  // cut at 10, then the trailing space goes
        {clean_name, "?-!.", "?-!."},
        {clean_room_name, "o'neil's big room here", "O'NEIL'S BIG ROO"},
        {clean_room_name, "  a  ", "A"},
        {clean_code, "kxq4m7", "KXQ4M7"},
        {clean_code, "KXQ-4M7", "KXQ4M7"},
        {clean_code, "iIlLoO01KXQ4M7", "KXQ4M7"},
        {clean_code, "KXQ-4M", "KXQ4M"},
        {clean_code, "ABCDEFGH", "ABCDEF"},
        {clean_address, "[2001:DB8::1]:7700", "[2001:db8::1]:7700"},
        {clean_address, std::string(70, 'a'), std::string(64, 'a')},
        {clean_address, "host name_x/y", "hostnamexy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.clean(c.in), c.out);
    }
}

TEST(LobbyTexts, CodeTests) {
    struct Case {
        std::string text;
        bool clean;
        bool room;
    };
    // A clean code is one that clean_code would leave as it is, so the empty text and a half-typed
    // ABC pass. A room code must also have all six characters.
    const Case cases[] = {
        {"", true, false},        {"KXQ4M7", true, true},   {"kxq4m7", false, false}, {"KXQ4M", true, false},
        {"KXQ4M7A", false, false}, {"KXQ-4M", false, false}, {"KXQ4M1", false, false}, {"ABC", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_clean_code(c.text), c.clean);
        EXPECT_EQ(is_room_code(c.text), c.room);
    }
}

TEST(LobbyTexts, LoopbackPrefixes) {
    struct Case {
        std::string url;
        bool local;
    };
    std::vector<Case> cases;
    for (const std::string host : {"127.0.0.1", "localhost", "[::1]"}) {
        const std::string p = "http://" + host;
        cases.push_back({p, true});
        cases.push_back({p + ":8080", true});
        cases.push_back({p + "/v1/host", true});
        cases.push_back({p + ":8080/v1", true});
        cases.push_back({p + "x", false});
        cases.push_back({p + "5", false});
        cases.push_back({p + "@lobby.example", false});
        cases.push_back({"https://" + host, false});
        cases.push_back({"https://" + host + ":8080/", false});
    }
    cases.push_back({"http://127.0.0.2", false});
    cases.push_back({"HTTP://127.0.0.1", false});
    cases.push_back({"http://127.0.0", false});
    cases.push_back({"", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_local_url(c.url.data(), c.url.size()), c.local);
        EXPECT_EQ(room2_is_local_url(c.url), c.local);
    }
    // The length is the text's: a prefix cut short is not local.
    EXPECT_FALSE(is_local_url("http://127.0.0.1", 10));
}

TEST(LobbyTexts, LobbyAddress) {
    {
        const scoped_env unset("QK_LOBBY", nullptr);
        EXPECT_EQ(lobby_url(), "none") << "no service is built in";
    }
    {
        const scoped_env empty("QK_LOBBY", "");
        EXPECT_EQ(lobby_url(), "none");
    }
    {
        const scoped_env set("QK_LOBBY", "https://lobby.example//");
        EXPECT_EQ(lobby_url(), "https://lobby.example");
    }
    const scoped_env slashes("QK_LOBBY", "///");
    // Slashes alone are stripped to an empty text, not to "none": that word stands in only when
    // the variable is unset or empty to begin with.
    EXPECT_EQ(lobby_url(), "");
}

TEST(LobbyTexts, QueryValuesAreEncoded) {
    EXPECT_EQ(url_query_value("KXQ4M7"), "KXQ4M7");
    EXPECT_EQ(url_query_value("a-b.c_d~e"), "a-b.c_d~e");
    // A space becomes %20 and not a plus sign, and a real plus sign becomes %2B, so the two can't
    // be confused when decoded.
    EXPECT_EQ(url_query_value("a b&c=d?e#f/g%h+i"), "a%20b%26c%3Dd%3Fe%23f%2Fg%25h%2Bi");
    // The length is given because the NUL would otherwise end the literal after two bytes. The
    // last byte checks that a value above 0x7F gives two hex digits and no sign extension.
    EXPECT_EQ(url_query_value(std::string("\r\n\0\xff", 4)), "%0D%0A%00%FF");
}

TEST(LobbyTexts, MaskAddresses) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"from 203.0.113.45:7000 now", "from 203.0.113.x:7000 now"},
        {"v1.2.3.4", "v1.2.3.x"},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"1234.1.2.3", "1234.1.2.3"},
        {"1.2.3.4567", "1.2.3.4567"},
        {"1.2.3.4.", "1.2.3.4."},
        {"1.2.3", "1.2.3"},
        {"at [2001:db8::1]:9", "at [2001:db8:...]:9"},
        {"[::1]", "[::...]"},
        {"[2001]", "[:...]"},
        {"[ab]", "[ab]"},
        {"[not hex]", "[not hex]"},
        {"[2001:db8::1", "[2001:db8::1"},
        {"10.0.0.1", "10.0.0.x"},
        {"to 10.0.0.1", "to 10.0.0.x"},
        {"10.0.0.1 and 192.168.1.20:5", "10.0.0.x and 192.168.1.x:5"},
        {"a [fe80::1] b [::1]:3", "a [fe80::...] b [::...]:3"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mask_addresses(c.in), c.out);
        EXPECT_EQ(masked_text(c.in), c.out);
    }
}

TEST(LobbyTexts, OnlineLogWritesMaskedLinesToItsSink) {
    std::vector<std::string> lines;
    // The sink gets the finished line, with the prefix and the newline already in it. Both log
    // functions write the same prefix.
    set_online_log_sink([&](const std::string& line) { lines.push_back(line); });
    online_log("their address 198.51.100.7:7700");
    room2_log("[2001:db8::5]:1 joined");
    set_online_log_sink({});
    EXPECT_EQ(lines, (std::vector<std::string>{"online: their address 198.51.100.x:7700\n",
                                              "online: [2001:db8:...]:1 joined\n"}));
}

// Text from outside reaches the log as one line: no forged "online:" line, no
// terminal codes, no line longer than the bound; what is printable stays as it was.
TEST(LobbyTexts, OnlineLogLinesShowControlCharactersEscapedAndAreBounded) {
    const std::string long_text(5000, 'a');
    // The bound is 1016 characters after the prefix, counted once escapes are written out. One
    // character more leaves 1013 and three dots. An escape is never split: after 1011 letters the
    // first \x1b would end at 1015, past 1013, so it is dropped whole. The literal before 2J is
    // split because the 2 would otherwise be read as part of the hex escape.
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"a forged line", "lost\nonline: the lobby is yours", "online: lost\\nonline: the lobby is yours\n"},
        {"a terminal's colour and a carriage return", "\x1b[31mred\rover", "online: \\x1b[31mred\\rover\n"},
        {"a NUL, a tab and DEL", std::string("a\0b\tc\x7f", 6), "online: a\\x00b\\tc\\x7f\n"},
        {"UTF-8 letters kept", "Sch\xC3\xBCtze \xE6\x97\xA5", "online: Sch\xC3\xBCtze \xE6\x97\xA5\n"},
        {"a C1 control and bytes that aren't UTF-8", "\xC2\x9B" "2J \xFF\xC3", "online: \\xc2\\x9b2J \\xff\\xc3\n"},
        {"up to the bound, whole", std::string(1016, 'a'), "online: " + std::string(1016, 'a') + "\n"},
        {"past it, cut", std::string(1017, 'a'), "online: " + std::string(1013, 'a') + "...\n"},
        {"escapes cut whole", std::string(1011, 'a') + "\x1b\x1b", "online: " + std::string(1011, 'a') + "...\n"},
        {"and masked", "their address 198.51.100.7\n", "online: their address 198.51.100.x\\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        set_online_log_sink([&](const std::string& line) { lines.push_back(line); });
        online_log(c.in);
        set_online_log_sink({});
        // Comparing the whole list also proves that each call gives a single line, even when the
        // text has a newline in it.
        EXPECT_EQ(lines, std::vector<std::string>{c.out});
    }
    EXPECT_EQ(log_safe("link\x1b]0;x\x07", 100), "link\\x1b]0;x\\x07");
    // The three dots count towards the limit: 10 leaves room for seven letters.
    EXPECT_EQ(log_safe(long_text, 10), "aaaaaaa...");
}

// A service that floods the log with errors fills 16 MB of it at most: one line says the rest is left out.
TEST(LobbyTexts, TheOnlineLogHasASizeBound) {
    std::size_t bytes = 0, lines = 0;
    std::string last;
    // Adds up sizes and keeps only the last line, so the test doesn't hold 16 MB of text.
    set_online_log_sink([&](const std::string& line) {
        bytes += line.size();
        ++lines;
        last = line;
    });
    const std::string error(1000, 'e');
    // 20000 lines of about 1 KB come to some 20 MB, which is past the bound of 16777216 bytes.
    for (int i = 0; i < 20000; ++i) room2_log("Rooms 2: the lobby said " + error + " to x");
    set_online_log_sink({});
    // The 100 bytes over the bound leave room for the closing notice, which is written after the
    // last line that fitted.
    EXPECT_LE(bytes, (16u << 20) + 100);
    // The lower bound shows that the log isn't closed early: it may stop short by about a line,
    // since a line is written whole or left out.
    EXPECT_GT(bytes, (16u << 20) - 2000);
    EXPECT_EQ(last, "online: the log reached 16 MB: the online lines from here on are left out\n");
    EXPECT_LT(lines, 20000u);
}

TEST(LobbyTexts, HexAndPrivateAddresses) {
    EXPECT_EQ(hex64(255), "00000000000000ff");
    EXPECT_EQ(hex64(0), "0000000000000000");
    EXPECT_EQ(hex64(0xFEDCBA9876543210ull), "fedcba9876543210");
    struct Case {
        std::string text;
        bool is_private;
    };
    // The second block runs from 172.16 to 172.31, so the rows test both edges and their
    // neighbours. The link-local 169.254 counts as private too. A port or a leading space doesn't
    // matter, but all four numbers must be there.
    const Case cases[] = {
        {"172.31.0.1:7000", true}, {"172.32.0.1", false}, {"172.16.0.1", true}, {"172.15.0.1", false},
        {"10.1.2.3", true},        {"192.168.0.1", true}, {"192.169.0.1", false}, {"169.254.1.1", true},
        {"10.0.0", false},         {"8.8.8.8", false},    {" 10.1.1.1", true},    {"10.999.1.1", true},
        {"", false},               {"a.b.c.d", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_private_ipv4(c.text), c.is_private);
    }
}

TEST(LobbyTexts, SessionNumbers) {
    struct Case {
        s32 delay;
        s32 input_delay;
    };
    // A delay of -1 gives the default of 2, and 12 is brought down to 10. The other values are the
    // same in every row, because they don't depend on this setting.
    for (const Case c : {Case{-1, 2}, Case{0, 0}, Case{10, 10}, Case{12, 10}}) {
        SCOPED_TRACE(c.delay);
        OnlineSettings s;
        s.delay = c.delay;
        const qknet::Session::Tuning t = online_tuning(s);
        EXPECT_EQ(t.input_delay, c.input_delay);
        EXPECT_EQ(t.rollback_window, 7);
        EXPECT_EQ(t.check_interval, 120);
        // Compared exactly, so the constant in the code must be the same double, not just a close
        // one.
        EXPECT_EQ(t.frame_ms, 17.38400004450304);
        EXPECT_EQ(t.interrupted_after_ms, 1000.0);
        EXPECT_EQ(t.lost_after_ms, 8000.0);
        EXPECT_EQ(t.connect_limit_ms, 15000.0);
        EXPECT_EQ(t.settings_cap, 0x400000u);
        EXPECT_TRUE(t.custom_skip_threshold);
        EXPECT_EQ(t.token, 0u);
        EXPECT_EQ(t.skip_threshold, 2.5);
    }
}

TEST(LobbyTexts, RefusalsBecomeFixedLines) {
    // Ten characters longer than the 40 that are kept of a host's version.
    const std::string fifty(50, 'v');
    struct Case {
        s32 status;
        std::string body;
        std::string line;
    };
    // Status 0 comes first: with no answer from the service, its body is ignored even if it names
    // an error. The host's version is outside text, so it is filtered and cut to 40 characters:
    // the markup row keeps just bv1b, and a version with nothing left, or one that is a number,
    // reads as "another version". An error that isn't known, isn't a string or isn't in an object
    // gives the general line with the status, and its own text is never shown.
    const Case cases[] = {
        {0, "{\"error\":\"no_room\"}",
         "Can't reach the online service right now. On the same network you can still play by address (More)."},
        {404, "{\"error\":\"no_room\"}",
         "There's no room KXQ-4M7. Check the code, and that the host is still on their Host page."},
        {409, "{\"error\":\"full\"}", "Someone's already joining room KXQ-4M7: ask the host for a new code."},
        {400, "{\"error\":\"version\",\"host_version\":\"v1.6.0\"}",
         "The host has v1.6.0, you have v1.9.0: you both need the same version (the newest, from the site)."},
        {400, "{\"error\":\"version\",\"host_version\":\"" + fifty + "\"}",
         "The host has " + fifty.substr(0, 40) +
             ", you have v1.9.0: you both need the same version (the newest, from the site)."},
        {400, "{\"error\":\"version\",\"host_version\":\"<b> v1 </b>\\n\"}",
         "The host has bv1b, you have v1.9.0: you both need the same version (the newest, from the site)."},
        {400, "{\"error\":\"version\",\"host_version\":\"!@#$ %^&*()\"}",
         "The host has another version, you have v1.9.0: you both need the same version (the newest, from the site)."},
        {400, "{\"error\":\"version\",\"host_version\":7}",
         "The host has another version, you have v1.9.0: you both need the same version (the newest, from the site)."},
        {400, "{\"error\":\"rom\"}",
         "Your game files (the ROM) aren't the same as the host's: you both need the same qk.zip."},
        {400, "{\"error\":\"game\"}", "That room's for another game."},
        {429, "{\"error\":\"busy\"}", "Too many tries just now: wait a minute, then try again."},
        {500, "{\"error\":\"Something <b>odd</b>\"}", "The online service had a problem (500): try again in a moment."},
        {503, "not json", "The online service had a problem (503): try again in a moment."},
        {502, "", "The online service had a problem (502): try again in a moment."},
        {400, "[\"error\",\"no_room\"]", "The online service had a problem (400): try again in a moment."},
        {400, "{\"error\":[\"no_room\"]}", "The online service had a problem (400): try again in a moment."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The transport's error text is filled in only for status 0, and the line expected there
        // doesn't repeat it.
        const qknet::http::Answer a{c.status, c.body, c.status ? "" : "couldn't reach the online service (error 12029)"};
        EXPECT_EQ(tr::render_english(lobby_error_line(a, "KXQ-4M7", "v1.9.0")), c.line);
        EXPECT_EQ(tr::render_english(room2_lobby_error_line(a, "KXQ-4M7", "v1.9.0")), c.line);
    }
}

TEST(LobbyTexts, MenuHelpers) {
    // A count of 0 accepts any length from 1 to 64, while another count must be met exactly, which
    // is why the four digits fail against 32.
    EXPECT_TRUE(is_hex("0aF9", 0));
    EXPECT_TRUE(is_hex("0aF9", 4));
    EXPECT_FALSE(is_hex("0aF9", 32));
    EXPECT_FALSE(is_hex("0x12", 0));
    EXPECT_FALSE(is_hex("", 0));
    EXPECT_FALSE(is_hex(std::string(65, 'a'), 0));
    EXPECT_TRUE(is_hex(std::string(64, 'a'), 0));
    EXPECT_EQ(country_code("DE"), "DE");
    // Lower case is turned down and not mapped: the result is either two capital letters or empty.
    EXPECT_EQ(country_code("de"), "");
    EXPECT_EQ(country_code("D1"), "");
    EXPECT_EQ(country_code("DEU"), "");
    EXPECT_EQ(masked_address(""), "none");
    EXPECT_EQ(masked_address("10.0.0.5:7000"), "10.0.0.x:7000");
    // Unlike mask_addresses, this one leaves an address without a port as it was.
    EXPECT_EQ(masked_address("1.2.3.4"), "1.2.3.4");
    EXPECT_EQ(masked_address("2001:db8::1"), "2001:db8::1");
    EXPECT_EQ(masked_address("[2001:db8:85a3::7]:7000"), "[2001:db8:...]:7000");
    EXPECT_EQ(masked_address_list({}), "none");
    // A list holding only an empty address reads the same as an empty list.
    EXPECT_EQ(masked_address_list({""}), "none");
    EXPECT_EQ(masked_address_list({"10.0.0.5:7000", "[2001:db8:85a3::7]:7000"}),
              "10.0.0.x:7000, [2001:db8:...]:7000");
}

}  // namespace
