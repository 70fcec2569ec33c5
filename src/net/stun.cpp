/*
 * Builds, parses and authenticates STUN messages as raw datagrams. A Message gathers attributes
 * and encode turns it into bytes, signing them when a key is given; decode goes the other way.
 * check_integrity works on the received bytes rather than on a decoded Message, because the digest
 * covers the exact bytes sent, and its key must equal the one given to encode, such as one from
 * long_term_key. The transaction id must be in place before IPv6 addresses are added or read,
 * since it is part of their mask. The one changing state shared between calls is the random
 * generator behind new_transaction_id, guarded by a mutex.
 */
#include "net/stun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "net/digest.h"

namespace qknet::stun {

namespace {

constexpr std::size_t integrity_size = 20;
constexpr u16 xor_port = magic_cookie >> 16;

u16 load_be16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
void store_be16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
void put_be16(std::vector<u8>& out, u16 v) {
    out.push_back(static_cast<u8>(v >> 8));
    out.push_back(static_cast<u8>(v));
}
// Rounds up to a multiple of 4, the alignment of attributes: 5 becomes 8, and 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The 16 bytes address bytes are XORed with: the cookie, then the transaction id.
std::array<u8, 16> xor_mask(const TransactionId& id) {
    // The first four bytes are the cookie in network order. An IPv4 address uses only these, so
    // its masked form does not depend on the transaction id.
    std::array<u8, 16> mask{0x21, 0x12, 0xA4, 0x42};
    std::copy(id.begin(), id.end(), mask.begin() + 4);
    return mask;
}

// Calls visit(type, offset of the value, value length) for each attribute of a
// datagram that looks_like_stun accepted, until visit returns false; false
// when a value runs past the end.
template <typename Visit>
bool walk_attributes(const u8* bytes, std::size_t n, Visit&& visit) {
    std::size_t offset = header_size;
    while (offset + 4 <= n) {
        const u16 type = load_be16(bytes + offset);
        const std::size_t length = load_be16(bytes + offset + 2);
        // Written as a subtraction, which cannot wrap because the loop condition gives offset + 4
        // <= n. It keeps every value handed to visit inside the datagram.
        if (length > n - offset - 4) return false;
        if (!visit(type, offset + 4, length)) return true;
        // The length field leaves out the padding, so it is added here: a value of 5 bytes moves
        // the offset by 4 + 8 = 12.
        offset += 4 + padded(length);
    }
    return true;
}

}  // namespace

bool Endpoint::operator==(const Endpoint& other) const {
    // Family 0 is IPv4 and uses 4 bytes; what the other 12 hold makes no difference to equality.
    const std::size_t used = family == 0 ? 4 : 16;
    return family == other.family && port == other.port &&
           std::equal(address.begin(), address.begin() + used, other.address.begin());
}

// Copies the bytes, so the caller's buffer may go at once. The size is not checked here; encode
// refuses a value above 65535 bytes.
void Message::add(u16 attribute_type, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const u8*>(bytes);
    attributes.push_back({attribute_type, std::vector<u8>(p, p + length)});
}

void Message::add_u32(u16 attribute_type, u32 value) {
    const u8 bytes[4] = {static_cast<u8>(value >> 24), static_cast<u8>(value >> 16), static_cast<u8>(value >> 8),
                         static_cast<u8>(value)};
    add(attribute_type, bytes, sizeof bytes);
}

// Always writes the XORed form: port 3478 (0x0D96) is stored as 0x0D96 ^ 0x2112 = 0x2C84. For IPv6
// the transaction id must already be final, or the receiver unmasks with another id and gets a
// wrong address.
void Message::add_address(u16 attribute_type, const Endpoint& endpoint) {
    const bool ipv6 = endpoint.family != 0;
    const std::size_t size = ipv6 ? 16 : 4;
    const std::array<u8, 16> mask = xor_mask(transaction_id);
    std::vector<u8> value(4 + size);
    value[1] = ipv6 ? 2 : 1;
    store_be16(value.data() + 2, endpoint.port ^ xor_port);
    for (std::size_t i = 0; i < size; ++i) value[4 + i] = endpoint.address[i] ^ mask[i];
    attributes.push_back({attribute_type, std::move(value)});
}

// Gives the first attribute of the type when there are several. The pointer is into attributes, so
// adding another attribute may leave it dangling.
const std::vector<u8>* Message::find(u16 attribute_type) const {
    for (const Attribute& a : attributes)
        if (a.type == attribute_type) return &a.value;
    return nullptr;
}

bool Message::address(u16 attribute_type, Endpoint& out) const {
    const std::vector<u8>* value = find(attribute_type);
    // 8 bytes are the 4 in front plus an IPv4 address; IPv6 needs 20. Both checks come before out
    // is touched, so it keeps its old value on false.
    if (value == nullptr || value->size() < 8) return false;
    const bool ipv6 = (*value)[1] == 2;
    if (ipv6 && value->size() < 20) return false;
    const std::size_t size = ipv6 ? 16 : 4;
    // mapped_address alone carries its address in the clear; every other type is unmasked with the
    // same XOR that add_address applied.
    const bool xored = attribute_type != mapped_address;
    const std::array<u8, 16> mask = xor_mask(transaction_id);
    out = Endpoint();
    out.family = ipv6 ? 1 : 0;
    out.port = load_be16(value->data() + 2) ^ (xored ? xor_port : 0);
    for (std::size_t i = 0; i < size; ++i) out.address[i] = (*value)[4 + i] ^ (xored ? mask[i] : 0);
    return true;
}

int Message::error_code() const {
    const std::vector<u8>* value = find(error_code_attribute);
    if (value == nullptr || value->size() < 4) return 0;
    // The hundreds digit is in the low three bits of the third byte and the rest in the fourth: 4
    // and 38 give 438. 0 stands for no usable error attribute.
    return ((*value)[2] & 7) * 100 + (*value)[3];
}

std::string Message::text(u16 attribute_type) const {
    const std::vector<u8>* value = find(attribute_type);
    return value == nullptr ? std::string() : std::string(value->begin(), value->end());
}

// An empty key means an unsigned message. An empty result means the message did not fit the length
// fields, so check for it before sending.
std::vector<u8> encode(const Message& message, const std::vector<u8>& key) {
    // Both length fields are 16 bits: a message they cannot describe is not sent.
    std::size_t body = key.empty() ? 0 : 4 + integrity_size;
    for (const Attribute& a : message.attributes) {
        if (a.value.size() > 0xFFFF) return {};
        body += 4 + padded(a.value.size());
    }
    if (body > 0xFFFF) return {};

    std::vector<u8> out;
    out.reserve(header_size + body);
    put_be16(out, message.type);
    // Holds the place of the length, which is filled in once the attributes are written.
    put_be16(out, 0);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<u8>(magic_cookie >> shift));
    out.insert(out.end(), message.transaction_id.begin(), message.transaction_id.end());
    for (const Attribute& a : message.attributes) {
        put_be16(out, a.type);
        put_be16(out, static_cast<u16>(a.value.size()));
        out.insert(out.end(), a.value.begin(), a.value.end());
        // Padding the whole buffer pads the value, since the header and each earlier attribute end
        // on a multiple of 4.
        out.resize(padded(out.size()), 0);
    }
    if (!key.empty()) {
        // The digest covers the header with the length the message has once
        // the integrity attribute is in.
        store_be16(out.data() + 2, static_cast<u16>(out.size() - header_size + 4 + integrity_size));
        u8 digest[integrity_size];
        hmac_sha1(key.data(), key.size(), out.data(), out.size(), digest);
        put_be16(out, message_integrity);
        put_be16(out, integrity_size);
        out.insert(out.end(), digest, digest + integrity_size);
    }
    store_be16(out.data() + 2, static_cast<u16>(out.size() - header_size));
    return out;
}

bool looks_like_stun(const u8* bytes, std::size_t n) {
    // The size test comes first, so the fixed header bytes may be read after it. A STUN message
    // has its top two bits clear, hence a first byte below 64.
    if (n < header_size || bytes[0] >= 64) return false;
    if (bytes[4] != 0x21 || bytes[5] != 0x12 || bytes[6] != 0xA4 || bytes[7] != 0x42) return false;
    const std::size_t length = load_be16(bytes + 2);
    // The datagram must end exactly where the header says. With the multiple of 4 this lets
    // walk_attributes step over padding without passing the end.
    return length % 4 == 0 && n == header_size + length;
}

// Parses without verifying: a caller that needs the sender proven calls check_integrity on the
// same bytes. When an attribute runs past the end it returns false, with out holding the
// attributes before it.
bool decode(const u8* bytes, std::size_t n, Message& out) {
    if (!looks_like_stun(bytes, n)) return false;
    out = Message();
    out.type = load_be16(bytes);
    std::copy(bytes + 8, bytes + header_size, out.transaction_id.begin());
    // The integrity covers only what comes before it: an attribute after it
    // could have been added by anyone on the path, so none is read.
    return walk_attributes(bytes, n, [&](u16 type, std::size_t at, std::size_t length) {
        out.add(type, bytes + at, length);
        return type != message_integrity;
    });
}

bool check_integrity(const u8* bytes, std::size_t n, const std::vector<u8>& key) {
    if (!looks_like_stun(bytes, n)) return false;
    std::size_t found = 0, found_length = 0;
    const bool whole = walk_attributes(bytes, n, [&](u16 type, std::size_t at, std::size_t length) {
        if (type != message_integrity) return true;
        found = at;
        found_length = length;
        return false;
    });
    // A value's offset lies past the header, so 0 can only mean that no integrity attribute was
    // found.
    if (!whole || found == 0 || found_length != integrity_size) return false;

    // The sender's digest covers everything before the attribute, with the
    // header's length ending right after it.
    const std::size_t attribute_start = found - 4;
    std::vector<u8> signed_part(bytes, bytes + attribute_start);
    // Later attributes raise the header's length, so the copy gets the one the sender signed: with
    // 12 bytes of attributes before the integrity, 32 - 20 + 24 = 36.
    store_be16(signed_part.data() + 2, static_cast<u16>(attribute_start - header_size + 4 + integrity_size));
    u8 digest[integrity_size];
    hmac_sha1(key.data(), key.size(), signed_part.data(), signed_part.size(), digest);
    // Compared in full whatever differs, so timing tells nothing about the key.
    u8 difference = 0;
    for (std::size_t i = 0; i < integrity_size; ++i) difference |= digest[i] ^ bytes[found + i];
    return difference == 0;
}

// Writes 12 bytes to id. The generator is seeded once, on the first call, which the language makes
// safe between threads; the lock then covers each draw.
void new_transaction_id(u8* id) {
    static std::mutex guard;
    static std::mt19937_64 generator = [] {
        const u64 clock = static_cast<u64>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        u64 random = 0;
        try {
            random = std::random_device()();
        } catch (const std::exception&) {
            // No entropy source on this system: the clock alone still keeps ids apart.
        }
        return std::mt19937_64(random ^ clock);
    }();
    // Requests go out from the main thread and the online code's threads alike.
    const std::lock_guard lock(guard);
    for (int i = 0; i < 12; ++i) id[i] = static_cast<u8>(generator());
}

// The MD5 digest of the three joined by colons, such as user:realm:password, serves as the HMAC
// key. Each part must match the other side's byte for byte.
std::vector<u8> long_term_key(const std::string& username, const std::string& realm, const std::string& password) {
    const std::string text = username + ":" + realm + ":" + password;
    std::vector<u8> key(16);
    md5(text.data(), text.size(), key.data());
    return key;
}

std::string endpoint_text(const Endpoint& endpoint) {
    const std::array<u8, 16>& a = endpoint.address;
    char text[64];
    if (endpoint.family == 0) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a[0], a[1], a[2], a[3], endpoint.port);
        return text;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        // Each pair of bytes makes one group without leading zeros, and runs of zero groups are
        // not shortened: [2001:db8:0:0:0:0:0:1]:3478.
        std::snprintf(text, sizeof text, i == 0 ? "%x" : ":%x", static_cast<unsigned>(a[2 * i] << 8 | a[2 * i + 1]));
        out += text;
    }
    std::snprintf(text, sizeof text, "]:%u", endpoint.port);
    return out + text;
}

}  // namespace qknet::stun
