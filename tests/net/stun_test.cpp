// STUN and TURN messages: encoding, recognising, decoding, XOR addresses,
// error codes, integrity, and the sample messages of RFC 5769.

#include "net/stun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/digest.h"
#include "net_test_support.h"

// Inside the STUN namespace, so that its names come before any of the same
// name elsewhere.
namespace qknet::stun {

namespace {

// Checks the STUN codec in both directions: messages are built with add, encoded and compared byte
// by byte, or raw bytes are decoded and queried by attribute. The published samples and the
// hand-written attribute values come from hex text through from_hex, which ignores everything but
// hex digits. An empty key makes encode leave out the integrity attribute, while any other key
// makes it append one. check_integrity works on the raw datagram rather than on a decoded Message,
// so the tests can change single bytes and check again.
std::vector<u8> from_hex(const std::string& text) {
    std::vector<u8> out;
    std::string digits;
    for (const char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    // Digits are paired only after the spaces are gone, so the hex literals may be joined without
    // a space between them. An odd digit at the end is dropped.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<u8>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

using qknet_test::bytes_of;

// RFC 5769, section 2: three messages signed with a short-term password and
// one with a long-term key; the first three pad with spaces and end in a
// FINGERPRINT.
const std::vector<u8> sample_request = from_hex(
    "00 01 00 58 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae 80 22 00 10 53 54 55 4e 20 74 65 73 74 20 63 6c"
    "69 65 6e 74 00 24 00 04 6e 00 01 ff 80 29 00 08 93 2f f9 b1 51 26 3b 36 00 06 00 09 65 76 74 6a 3a 68 36 76"
    "59 20 20 20 00 08 00 14 9a ea a7 0c bf d8 cb 56 78 1e f2 b5 b2 d3 f2 49 c1 b5 71 a2 80 28 00 04 e5 7a 3b cf");
const std::vector<u8> sample_ipv4_response = from_hex(
    "01 01 00 3c 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae 80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
    "00 20 00 08 00 01 a1 47 e1 12 a6 43 00 08 00 14 2b 91 f5 99 fd 9e 90 c3 8c 74 89 f9 2a f9 ba 53 f0 6b e7 d7"
    "80 28 00 04 c0 7d 4c 96");
const std::vector<u8> sample_ipv6_response = from_hex(
    "01 01 00 48 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae 80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
    "00 20 00 14 00 02 a1 47 01 13 a9 fa a5 d3 f1 79 bc 25 f4 b5 be d2 b9 d9 00 08 00 14 a3 82 95 4e 4b e6 7b f1"
    "17 84 c9 7c 82 92 c2 75 bf e3 ed 41 80 28 00 04 c8 fb 0b 4c");
// This sample has no FINGERPRINT, so its integrity attribute is the last 24 bytes; in the other
// three, 8 more bytes follow it.
const std::vector<u8> sample_long_term_request = from_hex(
    "00 01 00 60 21 12 a4 42 78 ad 34 33 c6 ad 72 c0 29 da 41 2e 00 06 00 12 e3 83 9e e3 83 88 e3 83 aa e3 83 83"
    "e3 82 af e3 82 b9 00 00 00 15 00 1c 66 2f 2f 34 39 39 6b 39 35 34 64 36 4f 4c 33 34 6f 4c 39 46 53 54 76 79"
    "36 34 73 41 00 14 00 0b 65 78 61 6d 70 6c 65 2e 6f 72 67 00 00 08 00 14 f6 70 24 65 6d d6 4a 3e 02 b8 e0 71"
    "2e 85 c9 a2 8c a8 96 66");
// A short-term password is used as the HMAC key as it is, whereas a long-term key is first derived
// with long_term_key.
const std::vector<u8> short_term_password = bytes_of("VOgYmcXo6WrTqBz/QlBxDz");
// "マトリックス" in UTF-8; its password "TheMatrIX" is unchanged by SASLprep.
const std::string sample_username = "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9";

// A decode failure is reported here, and the caller still gets a Message, because ASSERT can't be
// used in a function that returns a value.
Message decoded(const std::vector<u8>& bytes) {
    Message m;
    EXPECT_TRUE(decode(bytes.data(), bytes.size(), m));
    return m;
}

// A message holding one attribute with the given value bytes.
std::vector<u8> with_attribute(u16 type, const std::vector<u8>& value) {
    Message m;
    m.type = binding_success;
    // The id is fixed at 10 11 .. 1B because IPv6 addresses are XORed with it; hand-written values
    // decode to known addresses only with this id.
    for (int i = 0; i < 12; ++i) m.transaction_id[i] = static_cast<u8>(0x10 + i);
    m.add(type, value.data(), value.size());
    return encode(m, {});
}

}  // namespace

TEST(Stun, EncodesHeaderAttributesAndPadding) {
    Message request;
    request.type = binding_request;
    new_transaction_id(request.transaction_id.data());
    const std::vector<u8> bare = encode(request, {});
    ASSERT_EQ(bare.size(), 20u);
    EXPECT_EQ(bare[2], 0);
    EXPECT_EQ(bare[3], 0);
    // The magic cookie fills bytes 4 to 7 and the transaction id bytes 8 to 19.
    EXPECT_EQ(std::vector<u8>(bare.begin() + 4, bare.begin() + 8), (std::vector<u8>{0x21, 0x12, 0xA4, 0x42}));
    EXPECT_TRUE(std::equal(request.transaction_id.begin(), request.transaction_id.end(), bare.begin() + 8));

    Message m;
    m.type = allocate_request;
    m.add(realm_attribute, "abcde", 5);
    m.add_u32(lifetime, 600);
    const std::vector<u8> out = encode(m, {});
    // The realm takes 4 bytes of header, 5 of value and 3 of padding, 12 in all; the lifetime
    // takes 4 + 4. The attribute's own length stays 5, but the length in the message header counts
    // the padding: 12 + 8 = 20.
    ASSERT_EQ(out.size(), 20u + 12 + 8);
    EXPECT_EQ(std::vector<u8>(out.begin() + 20, out.begin() + 32),
              (std::vector<u8>{0x00, 0x14, 0x00, 0x05, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
    // 600 is 0x0258, written high byte first.
    EXPECT_EQ(std::vector<u8>(out.begin() + 32, out.end()), (std::vector<u8>{0x00, 0x0D, 0x00, 0x04, 0, 0, 0x02, 0x58}));
    EXPECT_EQ(out[3], 20);
}

TEST(Stun, IntegrityIsLastAndCoversTheFinalLength) {
    Message m;
    m.type = allocate_request;
    new_transaction_id(m.transaction_id.data());
    m.add_u32(requested_transport, transport_udp);
    m.add(username_attribute, "user", 4);
    const std::vector<u8> key = long_term_key("user", "realm", "pass");
    const std::vector<u8> out = encode(m, key);
    // The integrity attribute is a 4-byte header and a 20-byte SHA-1 digest, 24 bytes together.
    ASSERT_EQ(out.size(), 20u + 8 + 8 + 24);
    EXPECT_EQ((out[2] << 8 | out[3]), static_cast<int>(out.size() - 20));
    EXPECT_EQ(std::vector<u8>(out.end() - 24, out.end() - 20), (std::vector<u8>{0x00, 0x08, 0x00, 0x14}));
    u8 digest[20];
    // The digest covers the 36 bytes before the integrity attribute, but the header among them
    // already gives the final body length of 40. Hashing before the length is filled in would
    // produce a digest that other implementations refuse.
    qknet::hmac_sha1(key.data(), key.size(), out.data(), out.size() - 24, digest);
    EXPECT_TRUE(std::equal(digest, digest + 20, out.end() - 20));
    EXPECT_TRUE(check_integrity(out.data(), out.size(), key));
    EXPECT_FALSE(check_integrity(out.data(), out.size(), long_term_key("user", "realm", "other")));

    // The key is MD5 of "username:realm:password".
    u8 md5[16];
    const std::string joined = "user:realm:pass";
    qknet::md5(joined.data(), joined.size(), md5);
    EXPECT_EQ(key, std::vector<u8>(md5, md5 + 16));
}

TEST(Stun, RecognisesStunDatagrams) {
    // The real size and the length field are set separately, so that a row can break one rule
    // while keeping the others.
    auto datagram = [](std::size_t size, u16 length, u8 first) {
        std::vector<u8> d(size, 0);
        d[0] = first;
        d[2] = static_cast<u8>(length >> 8);
        d[3] = static_cast<u8>(length);
        d[4] = 0x21, d[5] = 0x12, d[6] = 0xA4, d[7] = 0x42;
        return d;
    };
    struct Case {
        std::vector<u8> bytes;
        bool stun;
        const char* why;
    };
    std::vector<u8> no_cookie = datagram(24, 4, 0);
    no_cookie[7] = 0x43;
    // The length field counts only what follows the 20-byte header, so length 4 belongs in 24
    // bytes. The first byte must have its top two bits clear, which makes 0x3F the highest
    // allowed. The 22-byte row has a matching size and fails only because 2 is not a multiple of
    // 4.
    const Case cases[] = {
        {datagram(24, 4, 0x01), true, "length 4 in 24 bytes"},
        {datagram(24, 8, 0x01), false, "the size does not match"},
        {datagram(24, 4, 0x40), false, "first byte 0x40"},
        {datagram(24, 4, 0x3F), true, "first byte 0x3F"},
        {datagram(22, 2, 0x00), false, "length not a multiple of 4"},
        {datagram(20, 0, 0x00), true, "header alone"},
        {datagram(19, 0, 0x00), false, "shorter than a header"},
        {no_cookie, false, "no magic cookie"},
        {bytes_of("QKNP0000000000000000"), false, "a netplay datagram"},
    };
    for (const Case& c : cases) EXPECT_EQ(looks_like_stun(c.bytes.data(), c.bytes.size()), c.stun) << c.why;
    Message m;
    // decode refuses the datagram with the wrong size as well, so a caller that skips
    // looks_like_stun still gets a failure.
    EXPECT_FALSE(decode(cases[1].bytes.data(), cases[1].bytes.size(), m));
}

TEST(Stun, DecodesAttributesInOrder) {
    Message m;
    m.type = data_indication;
    for (int i = 0; i < 12; ++i) m.transaction_id[i] = static_cast<u8>(i * 7);
    m.add(data_attribute, "one", 3);
    m.add(0x8022, "", 0);
    m.add(data_attribute, "second", 6);
    const std::vector<u8> out = encode(m, {});
    Message back;
    // An attribute left over from earlier use must be gone after decode; otherwise a reused
    // Message would mix two datagrams.
    back.add(realm_attribute, "stale", 5);
    ASSERT_TRUE(decode(out.data(), out.size(), back));
    EXPECT_EQ(back.type, data_indication);
    EXPECT_EQ(back.transaction_id, m.transaction_id);
    ASSERT_EQ(back.attributes.size(), 3u);
    EXPECT_EQ(back.attributes[1].type, 0x8022);
    EXPECT_TRUE(back.attributes[1].value.empty());
    // When a type occurs twice, text and find give the first one. For a missing type, text gives
    // an empty string and find a null pointer, so only find can tell missing from empty.
    EXPECT_EQ(back.text(data_attribute), "one");
    EXPECT_EQ(back.text(realm_attribute), "");
    EXPECT_EQ(back.find(realm_attribute), nullptr);
    ASSERT_NE(back.find(data_attribute), nullptr);
    EXPECT_EQ(back.find(data_attribute)->size(), 3u);

    // A value running past the end fails; a value that ends exactly at the end reads.
    std::vector<u8> cut = out;
    // A length of 5 pads to 8, so this value now covers bytes 24 to 31 and swallows the empty
    // attribute at 28. Reading goes on at 32, where the second data attribute starts, so the
    // message still decodes.
    cut[20 + 3] = 5;  // "one" claims 5 bytes: still inside, the next header shifts
    EXPECT_TRUE(decode(cut.data(), cut.size(), back));
    cut[20 + 2] = 0x01;  // 261 bytes: past the end
    EXPECT_FALSE(decode(cut.data(), cut.size(), back));
}

TEST(Stun, XorAddresses) {
    Message m;
    m.type = send_indication;
    for (int i = 0; i < 12; ++i) m.transaction_id[i] = static_cast<u8>(0xA0 + i);
    Endpoint v4;
    v4.address[0] = 192, v4.address[1] = 0, v4.address[2] = 2, v4.address[3] = 7;
    v4.port = 3478;
    Endpoint v6;
    v6.family = 1;
    for (int i = 0; i < 16; ++i) v6.address[i] = static_cast<u8>(0x20 + i * 3);
    v6.port = 65535;
    m.add_address(xor_peer_address, v4);
    m.add_address(xor_relayed_address, v6);
    const std::vector<u8> out = encode(m, {});
    ASSERT_EQ(out.size(), 20u + 12 + 24);
    // The port is XORed with the upper half of the cookie and an IPv4 address with the whole
    // cookie: 3478 is 0x0D96, and 0x0D96 ^ 0x2112 = 0x2C84. The range starts at 24 to skip the
    // attribute's own header.
    EXPECT_EQ(std::vector<u8>(out.begin() + 24, out.begin() + 32),
              (std::vector<u8>{0, 1, (3478 ^ 0x2112) >> 8, (3478 ^ 0x2112) & 0xFF, 192 ^ 0x21, 0 ^ 0x12, 2 ^ 0xA4, 7 ^ 0x42}));
    // The second attribute starts at 32 and its value at 36, so 37 is the family byte. IPv6 is 2
    // on the wire but 1 in Endpoint.
    EXPECT_EQ(out[37], 2);
    const Message back = decoded(out);
    Endpoint e;
    ASSERT_TRUE(back.address(xor_peer_address, e));
    EXPECT_EQ(e, v4);
    EXPECT_EQ(endpoint_text(e), "192.0.2.7:3478");
    ASSERT_TRUE(back.address(xor_relayed_address, e));
    EXPECT_EQ(e, v6);
    // An address is looked up by its exact type; the peer and relayed addresses don't stand in for
    // a missing mapped one.
    EXPECT_FALSE(back.address(xor_mapped_address, e));

    // Endpoints compare only the address bytes their family uses.
    Endpoint other = v4;
    // An IPv4 endpoint uses only the first four bytes, so whatever is left in the others must not
    // make two equal endpoints differ.
    other.address[10] = 99;
    EXPECT_EQ(other, v4);
    other.port = 1;
    EXPECT_FALSE(other == v4);
}

TEST(Stun, AddressValuesOfEveryShape) {
    struct Case {
        u16 type;
        std::string value;
        bool ok;
        std::string text;
        const char* why;
    };
    // With transaction id 10 11 .. 1B; the XOR of a zero address is the cookie and the id.
    const Case cases[] = {
        {xor_mapped_address, "00 02 21 12 00 00 00 00", false, "", "IPv6 in 8 bytes"},
        {xor_mapped_address, "00 02 21 12 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", false, "", "IPv6 in 19 bytes"},
        {xor_mapped_address, "00 01 21 13 21 12 a4 43", true, "0.0.0.1:1", "IPv4 in 8 bytes"},
        {xor_mapped_address, "00 01 21 13 21 12 a4 43 ff ff", true, "0.0.0.1:1", "IPv4 with bytes to spare"},
        {xor_mapped_address, "00 07 21 13 21 12 a4 43", true, "0.0.0.1:1", "an unknown family reads as IPv4"},
        {xor_mapped_address, "00 01 21 13 21 12 a4", false, "", "7 bytes"},
        {mapped_address, "00 01 0d 96 c0 00 02 07", true, "192.0.2.7:3478", "MAPPED-ADDRESS is not XORed"},
        {mapped_address, "00 02 00 09 20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01", true,
         "[2001:db8:0:0:0:0:0:1]:9", "MAPPED-ADDRESS of IPv6"},
        {xor_peer_address, "00 02 21 12 21 12 a4 42 10 11 12 13 14 15 16 17 18 19 1a 1b", true,
         "[0:0:0:0:0:0:0:0]:0", "XOR of the cookie and id gives zeros"},
    };
    for (const Case& c : cases) {
        const Message m = decoded(with_attribute(c.type, from_hex(c.value)));
        Endpoint e;
        // The requested type also decides whether the value is XORed, which is why the
        // MAPPED-ADDRESS rows hold plain ports and addresses.
        ASSERT_EQ(m.address(c.type, e), c.ok) << c.why;
        if (c.ok) {
            EXPECT_EQ(endpoint_text(e), c.text) << c.why;
        }
    }
}

TEST(Stun, ErrorCodes) {
    struct Case {
        std::string value;
        int code;
    };
    // The code is the low three bits of the third byte times 100, plus the fourth byte: 04 26 is 4
    // * 100 + 38 = 438. The higher bits are ignored, so 0c gives the same 4, and ff ff gives 700 +
    // 255 = 955. Fewer than four bytes read as 0, the same as no ERROR-CODE, and text after the
    // code doesn't matter.
    const Case cases[] = {
        {"00 00 04 01", 401}, {"00 00 04 26", 438}, {"00 00 0c 26", 438}, {"00 00 05 00 41 42", 500},
        {"00 00 ff ff", 955}, {"00 00 04", 0}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(with_attribute(error_code_attribute, from_hex(c.value))).error_code(), c.code) << c.value;
    EXPECT_EQ(decoded(with_attribute(realm_attribute, from_hex("00 00 04 01"))).error_code(), 0) << "no ERROR-CODE";
}

TEST(Stun, EndpointTexts) {
    Endpoint loopback;
    loopback.family = 1;
    loopback.address[15] = 1;
    loopback.port = 3478;
    // All eight groups are written out, without the "::" shorthand, so one address has one text.
    // The brackets keep the port apart from the groups.
    EXPECT_EQ(endpoint_text(loopback), "[0:0:0:0:0:0:0:1]:3478");
    Endpoint v4;
    v4.address = {255, 255, 255, 255};
    v4.port = 65535;
    EXPECT_EQ(endpoint_text(v4), "255.255.255.255:65535");
}

TEST(Stun, RefusesMessagesTooLongForTheirLengths) {
    Message m;
    m.type = send_indication;
    const std::vector<u8> big(0x10000, 1);
    m.add(data_attribute, big.data(), big.size());
    // A value of 0x10000 bytes doesn't fit the 16-bit length field, and encode answers with an
    // empty vector rather than a truncated length. Callers must check for that before sending.
    EXPECT_TRUE(encode(m, {}).empty());
    Message near;
    near.type = send_indication;
    near.add(data_attribute, big.data(), 0xFFED);  // padded to 0xFFF0: a body of 0xFFFC, the largest
    near.add(lifetime, big.data(), 4);
    const std::vector<u8> out = encode(near, {});
    // The parts are 4 + 0xFFF0 for the data and 8 for the lifetime, together 0xFFFC, the largest
    // multiple of 4 that 16 bits hold. The 20 header bytes aren't counted in the length field.
    ASSERT_EQ(out.size(), 20u + 0xFFFC);
    // The 24 bytes of the integrity attribute would take the length past 16 bits, so the same
    // message that fits unsigned is refused when a key is given.
    EXPECT_TRUE(encode(near, {1, 2, 3}).empty()) << "no room left for the integrity attribute";
}

TEST(Stun, NothingAfterTheIntegrityIsRead) {
    Message m;
    m.type = allocate_success;
    for (int i = 0; i < 12; ++i) m.transaction_id[i] = static_cast<u8>(i + 1);
    m.add(realm_attribute, "r", 1);
    const std::vector<u8> key = long_term_key("u", "r", "p");
    std::vector<u8> out = encode(m, key);
    // A LIFETIME appended on the path, the header's length grown to cover it.
    const std::vector<u8> tail = from_hex("00 0d 00 04 00 00 0e 10");
    out.insert(out.end(), tail.begin(), tail.end());
    // The body is now 8 + 24 + 8 = 40 bytes, so changing the low length byte is enough.
    out[3] = static_cast<u8>(out.size() - header_size);
    // The digest was made with a length of 32, ending at the integrity attribute. The check must
    // put that length in place of the header's 40, or any message with something after the
    // integrity would fail.
    EXPECT_TRUE(check_integrity(out.data(), out.size(), key));
    const Message back = decoded(out);
    // decode keeps the realm and the integrity attribute and stops there, so a caller can't pick
    // up a lifetime that the digest doesn't cover.
    ASSERT_EQ(back.attributes.size(), 2u);
    EXPECT_EQ(back.attributes.back().type, message_integrity);
    EXPECT_EQ(back.find(lifetime), nullptr);
    // Nor the FINGERPRINT that ends the samples.
    EXPECT_EQ(decoded(sample_ipv4_response).attributes.back().type, message_integrity);
}

TEST(Stun, Rfc5769Samples) {
    const Message v4 = decoded(sample_ipv4_response);
    Endpoint e;
    ASSERT_TRUE(v4.address(xor_mapped_address, e));
    // The port bytes a1 47 XORed with 21 12 give 80 55, which is 32853.
    EXPECT_EQ(endpoint_text(e), "192.0.2.1:32853");
    EXPECT_EQ(v4.text(0x8022), "test vector");
    const Message v6 = decoded(sample_ipv6_response);
    ASSERT_TRUE(v6.address(xor_mapped_address, e));
    EXPECT_EQ(e.family, 1);
    EXPECT_EQ(endpoint_text(e), "[2001:db8:1234:5678:11:2233:4455:6677]:32853");

    const std::vector<u8> long_term_key_bytes = long_term_key(sample_username, "example.org", "TheMatrIX");
    struct Signed {
        const std::vector<u8>* bytes;
        std::vector<u8> key;
    };
    // The key differs by mechanism: the password's own bytes for the first three, the derived key
    // for the long-term request.
    const Signed samples[] = {{&sample_request, short_term_password},
                              {&sample_ipv4_response, short_term_password},
                              {&sample_ipv6_response, short_term_password},
                              {&sample_long_term_request, long_term_key_bytes}};
    for (const Signed& s : samples) {
        const std::vector<u8>& bytes = *s.bytes;
        EXPECT_TRUE(check_integrity(bytes.data(), bytes.size(), s.key));
        // Every byte before the integrity attribute counts; the FINGERPRINT after it does not.
        const std::size_t integrity_at = bytes.size() - (s.bytes == &sample_long_term_request ? 24 : 32);
        // The flipped bytes lie in the message type, the transaction id, the first attribute's
        // value, just before the integrity attribute, and in the digest itself. In the first
        // sample the one just before is a padding byte, so padding is covered by the digest too.
        for (const std::size_t at : {std::size_t{1}, std::size_t{9}, std::size_t{25}, integrity_at - 1, integrity_at + 5}) {
            std::vector<u8> flipped = bytes;
            flipped[at] ^= 0x01;
            EXPECT_FALSE(check_integrity(flipped.data(), flipped.size(), s.key)) << "byte " << at;
        }
        std::vector<u8> fingerprint_changed = bytes;
        fingerprint_changed.back() ^= 0xFF;
        // In the first three samples the last byte belongs to the FINGERPRINT, which
        // check_integrity doesn't look at. In the long-term sample it is the end of the digest, so
        // there the change must be caught.
        EXPECT_EQ(check_integrity(fingerprint_changed.data(), fingerprint_changed.size(), s.key),
                  s.bytes != &sample_long_term_request);
    }

    // The long-term sample rebuilt from its parts encodes to its bytes exactly.
    const Message parsed = decoded(sample_long_term_request);
    // An exact match is possible because this sample pads with zeros, as encode does; a sample
    // padded with spaces would differ. The attributes must be added in the sample's order, since
    // encode writes them in the order they were added.
    Message rebuilt;
    rebuilt.type = binding_request;
    rebuilt.transaction_id = parsed.transaction_id;
    rebuilt.add(username_attribute, sample_username.data(), sample_username.size());
    const std::string nonce = "f//499k954d6OL34oL9FSTvy64sA";
    rebuilt.add(nonce_attribute, nonce.data(), nonce.size());
    rebuilt.add(realm_attribute, "example.org", 11);
    EXPECT_EQ(parsed.text(nonce_attribute), nonce);
    EXPECT_EQ(encode(rebuilt, long_term_key_bytes), sample_long_term_request);
}

TEST(Stun, IntegrityCheckRefusesWhatItCannotCheck) {
    const std::vector<u8> key = short_term_password;
    Message m;
    m.type = allocate_success;
    m.add_u32(lifetime, 600);
    const std::vector<u8> unsigned_message = encode(m, {});
    EXPECT_FALSE(check_integrity(unsigned_message.data(), unsigned_message.size(), key)) << "no attribute";
    // The attribute is present but holds 5 bytes instead of a 20-byte digest, so it must be
    // refused without comparing past its end.
    m.add(message_integrity, "short", 5);
    const std::vector<u8> short_integrity = encode(m, {});
    EXPECT_FALSE(check_integrity(short_integrity.data(), short_integrity.size(), key)) << "short attribute";
    std::vector<u8> cut = sample_ipv4_response;
    // This removes just the FINGERPRINT and leaves the integrity attribute whole, but the header's
    // length still counts the 8 missing bytes, so the datagram is refused for its size.
    cut.resize(cut.size() - 8);
    EXPECT_FALSE(check_integrity(cut.data(), cut.size(), key)) << "not a whole message";
    EXPECT_FALSE(check_integrity(cut.data(), 0, key));
}

TEST(Stun, TransactionIdsAreFreshAcrossThreads) {
    constexpr int threads = 8, per_thread = 500;
    // The outer vector gets its full size before any thread starts, and each thread appends only
    // to its own entry, so the test itself needs no lock.
    std::vector<std::vector<TransactionId>> made(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&made, t] {
            // Each id is written straight into the new element, and the pointer is used before the
            // next emplace_back can move the storage.
            for (int i = 0; i < per_thread; ++i) new_transaction_id(made[t].emplace_back().data());
        });
    for (std::thread& t : running) t.join();
    std::set<TransactionId> distinct;
    for (const auto& ids : made) distinct.insert(ids.begin(), ids.end());
    // The set merges equal ids, so a single repeat within or between threads would leave fewer
    // than 8 * 500 = 4000.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * per_thread));
}

} // namespace qknet::stun
