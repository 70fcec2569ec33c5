// MD5, SHA-1 and HMAC-SHA1 against their published answers and against
// Python's hashlib and hmac over the lengths where padding changes course.

#include "net/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python_reference.h"

namespace {

using net_test::hex;

// The size is passed along with the pointer, so zero bytes inside the text are hashed like the
// others and do not end it.
std::string md5_hex(const std::string& s) {
    u8 out[16];
    qknet::md5(s.data(), s.size(), out);
    return hex(out, sizeof out);
}
std::string sha1_hex(const std::string& s) {
    u8 out[20];
    qknet::sha1(s.data(), s.size(), out);
    return hex(out, sizeof out);
}
// Key and data each carry their own length, so either may be empty or hold zero bytes. The result
// has SHA-1's 20 bytes.
std::string hmac_hex(const std::string& key, const std::string& data) {
    u8 out[20];
    qknet::hmac_sha1(key.data(), key.size(), data.data(), data.size(), out);
    return hex(out, sizeof out);
}

// Bytes that differ from block to block, so a block read twice or skipped shows.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    // The same seed gives the same bytes on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits by design.
    u32 x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat soon: the lowest
        // byte has a period of 256, which would make every fourth 64-byte block the same.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace

TEST(Digest, PublishedAnswers) {
    // RFC 1321's test suite.
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5_hex("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
    // 62 characters fit in one block, but their padding does not, so this case runs into a second
    // block.
    EXPECT_EQ(md5_hex("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              "d174ab98d277d9f5a5611c2c9f419d9f");
    EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");

    // FIPS 180-4's examples.
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 letters is the shortest length whose padding no longer fits in the first block.
    EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1000000 / 64 = 15625 exactly, so the padding takes up a block of its own after many full
    // ones.
    EXPECT_EQ(sha1_hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

    // RFC 2202's HMAC-SHA1 cases.
    EXPECT_EQ(hmac_hex(std::string(20, '\x0b'), "Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hmac_hex("Jefe", "what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(hmac_hex(std::string(20, '\xaa'), std::string(50, '\xdd')), "125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    // The key is the bytes 1 to 25 in order.
    std::string counting;
    for (char c = 1; c <= 25; ++c) counting += c;
    EXPECT_EQ(hmac_hex(counting, std::string(50, '\xcd')), "4c9007f4026250c6bc8414f9bf50c86c2d7235da");
    // Despite the wording of the message, all 20 bytes of the result are compared.
    EXPECT_EQ(hmac_hex(std::string(20, '\x0c'), "Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    // A key longer than the 64-byte block is first hashed down to 20 bytes; the 80-byte keys here
    // and below take that path.
    EXPECT_EQ(hmac_hex(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    EXPECT_EQ(hmac_hex(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
              "e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

TEST(Digest, AgreeWithPython) {
    // Padding needs one marker byte and eight length bytes: 55 + 1 + 8 = 64 just fits, while 56
    // needs another block. 119 and 120 are the same edge one block later.
    const std::size_t lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 1 << 20};
    // A key of 64 bytes is used as it is, and 65 is the first length that gets hashed.
    const std::size_t key_lengths[] = {0, 1, 20, 63, 64, 65, 200};
    std::vector<std::string> expected;
    std::string input;
    // An empty input is written as a dash, since its hex would leave nothing on the line to stand
    // for it.
    auto word = [](const std::string& s) { return s.empty() ? std::string("-") : hex(s.data(), s.size()); };
    // Answers are matched by position, so each line added to input needs its digest pushed to
    // expected in the same order.
    for (const std::size_t n : lengths) {
        const std::string data = pattern(n, static_cast<unsigned>(n));
        input += "md5 " + word(data) + "\n";
        expected.push_back(md5_hex(data));
        input += "sha1 " + word(data) + "\n";
        expected.push_back(sha1_hex(data));
    }
    // This text also has a published answer above, which ties the Python side to it.
    input += "md5 " + word("abc") + "\n";
    expected.push_back(md5_hex("abc"));
    for (const std::size_t k : key_lengths)
        for (const std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{64}, std::size_t{100}}) {
            // Key seeds start at 1000 and data seeds stay at or below 107, so key and data differ
            // even when both are 64 bytes long.
            const std::string key = pattern(k, static_cast<unsigned>(1000 + k));
            const std::string data = pattern(n, static_cast<unsigned>(n + 7));
            input += "hmac " + word(key) + " " + word(data) + "\n";
            expected.push_back(hmac_hex(key, data));
        }
    // One call covers all 61 lines: 16 lengths with two digests each, the single "abc", and 7 x 4
    // HMAC pairs.
    EXPECT_EQ(net_test::python_reference("digests", input), expected);
}
