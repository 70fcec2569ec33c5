// The datagram layer: the writers' byte layout, the reader's ok rule, the text
// cleaning, and the game interface's base versions.

#include <gtest/gtest.h>

#include "net/datagrams.h"
#include "net/game.h"
#include "net_test_support.h"

using namespace qknet;
using qknet_test::bytes;
using qknet_test::bytes_of;

namespace {

TEST(Datagrams, WritersLayFieldsOutLittleEndian) {
    bytes d = write_header(Message::inputs, 0x0102030405060708ull);
    // The first 8 is the message byte and the second is the low byte of the number. 4 magic bytes
    // + 1 + 8 = 13, so header_size has to be 13 for the slice at begin() + 13 below to start at
    // the first field put after the header.
    EXPECT_EQ(d, (bytes{'Q', 'K', 'N', 'P', 8, 8, 7, 6, 5, 4, 3, 2, 1}));
    ASSERT_EQ(d.size(), header_size);
    put_u8(d, 0xAB);
    put_u16(d, 0x1234);
    put_u32(d, 0xDEADBEEF);
    put_u64(d, 0x1122334455667788ull);
    put_str8(d, "hi");
    put_str8(d, "");
    EXPECT_EQ(bytes(d.begin() + 13, d.end()),
              (bytes{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 2,
                     'h', 'i', 0}));
    // The length takes a single byte, so a text is cut at 255 characters: 300 go in, and one
    // length byte plus 255 letters come out.
    bytes long_text;
    put_str8(long_text, std::string(300, 'z'));
    ASSERT_EQ(long_text.size(), 256u);
    EXPECT_EQ(long_text[0], 255);
}

TEST(Datagrams, ReaderClearsOkOnTheFirstShortReadAndYieldsNothingAfter) {
    const bytes d{1, 2, 3, 4, 5, 6};
    {
        // Two bytes and then four use up all six. Ending exactly on the last byte keeps ok; only
        // the next read, which finds nothing, clears it and gives 0.
        Reader r(d);
        EXPECT_EQ(r.read_u16(), 0x0201);
        EXPECT_EQ(r.read_u32(), 0x06050403u);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.remaining(), 0u);
        EXPECT_EQ(r.read_u8(), 0);
        EXPECT_FALSE(r.ok);
    }
    {
        Reader r(d, 3); // a number past the end takes what remains as its low bytes
        EXPECT_EQ(r.read_u64(), 0x060504ull);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.read_u8(), 0);
        EXPECT_EQ(r.read_str8(), "");
        // A read of zero bytes lacks nothing, yet it must not set ok again once an earlier read
        // has cleared it.
        EXPECT_TRUE(r.read_bytes(0).empty());
        EXPECT_FALSE(r.ok);
    }
    struct Row {
        bytes data;
        std::string text;
        bool ok;
    };
    // Unlike a number, a text that runs short gives none of what is there: length 3 over two
    // letters reads as empty, not as "ab". An empty result can also be a complete text, so only ok
    // tells the two apart.
    const Row rows[] = {
        {{}, "", false},                 // no length byte
        {{3, 'a', 'b'}, "", false},      // text runs past the end
        {{2, 'a', 'b'}, "ab", true},     // exactly to the end
        {{0}, "", true},                 // an empty text is complete
        {{255, 'x'}, "", false},         // a long length over a short datagram
    };
    for (const Row& row : rows) {
        Reader r(row.data);
        EXPECT_EQ(r.read_str8(), row.text);
        EXPECT_EQ(r.ok, row.ok);
    }
    Reader r(d);
    EXPECT_EQ(r.read_bytes(6).size(), 6u);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.read_bytes(1).empty());
    EXPECT_FALSE(r.ok);
}

TEST(Datagrams, CleaningRules) {
    struct Row {
        std::string in;
        std::size_t max;
        std::string out;
    };
    // The limit counts the characters kept, not those read: J is the twelfth character of the
    // first input but the tenth kept. Control characters and bytes outside ASCII drop out, while
    // spaces stay.
    const Row texts[] = {
        {"ABCDE\nFGH\tIJKLMN", 10, "ABCDEFGHIJ"}, // fourteen letters, a newline and a tab
        {"caf\xc3\xa9 au lait", 32, "caf au lait"},
        {"~ok~\x7f\x01", 10, "~ok~"},
        {"", 10, ""},
        {"0123456789AB", 10, "0123456789"},
    };
    for (const Row& row : texts) EXPECT_EQ(clean_text(row.in, row.max), row.out) << row.in;
    struct Version {
        std::string in, out;
    };
    // Here spaces, brackets and the marks ! and ? go as well. When nothing is left the fixed text
    // stands in, so the result is not empty, and a long version is cut at 40 characters.
    const Version versions[] = {
        {"v1.5.0 (beta)", "v1.5.0beta"},
        {"     ", "another version"},
        {"()[]{} !?", "another version"},
        {"a+b-c.d_e", "a+b-c.d_e"},
        {"\nv2\r", "v2"},
        {std::string(45, '9'), std::string(40, '9')},
    };
    for (const Version& v : versions) EXPECT_EQ(clean_version(v.in), v.out) << v.in;
}

TEST(Datagrams, RandomNumbersDiffer) {
    // Two evenly spread 64-bit numbers match by chance once in 2^64 pairs, so a failure here means
    // the generator repeats itself.
    EXPECT_NE(random_u64(), random_u64());
}

TEST(Datagrams, IsNetplayNeedsTheWholeMagic) {
    EXPECT_TRUE(is_netplay(bytes_of("QKNP")));
    EXPECT_FALSE(is_netplay(bytes_of("QKN")));
    // Length alone is not enough: this one is long enough but differs in its fourth byte. The
    // magic by itself passes above, without the rest of a header.
    EXPECT_FALSE(is_netplay(bytes_of("QKNX....")));
}

/// A game that gives only the four operations without a base version.
struct BareGame : Game {
    // Keeps the last state handed to load, so the test can see what the base load_snapshot passed
    // on.
    std::vector<unsigned char> loaded;
    bool begin(const std::vector<unsigned char>&) override { return true; }
    void save(std::vector<unsigned char>& out) override { out = {1, 2}; }
    bool load(const std::vector<unsigned char>& state) override {
        loaded = state;
        // Accepts only the size that save writes, which gives the test one state that loads and
        // one that is refused.
        return state.size() == 2;
    }
    void step(const std::uint16_t[2], bool, const Session&) override {}
};

TEST(Game, BaseVersionsTakeNoSnapshots) {
    BareGame game;
    Game& g = game;
    EXPECT_EQ(g.fingerprint(), 0u);
    EXPECT_EQ(g.unhashed_prefix(), 0u);
    // Starts with two bytes in it, so that finding it empty shows that the base write_tail clears
    // the vector and does not just leave it alone.
    std::vector<unsigned char> tail{9, 9};
    g.write_tail(5, tail);
    EXPECT_TRUE(tail.empty());
    // The base version hands its first argument to load and returns load's answer: two bytes
    // succeed, and the single byte below fails.
    EXPECT_TRUE(g.load_snapshot({7, 8}, {1}, 3));
    EXPECT_EQ(game.loaded, (bytes{7, 8}));
    EXPECT_FALSE(g.load_snapshot({7}, {}, 3));
    EXPECT_EQ(g.snapshot_limits().min, 0u);
    EXPECT_EQ(g.snapshot_limits().max, 0xFFFFFFFFFFFFFFFFull);
    // Nothing to compare: the base version only has to accept the call from a game that does not
    // override it.
    g.set_peer_text("X1");
}

} // namespace
