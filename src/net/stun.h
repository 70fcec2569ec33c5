#pragma once
// STUN and TURN messages as the room link speaks them: the in-memory message,
// its encoding with an optional MESSAGE-INTEGRITY, the test that tells a STUN
// datagram from the netplay datagrams sharing the socket, the parser, XOR
// addresses, transaction ids and the long-term credential key. Only what the
// link sends and reads; no FINGERPRINT, no channels.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/common/types.h"

namespace qknet::stun {

/// Message types the link sends or acts on.
constexpr u16 binding_request = 0x0001;
constexpr u16 binding_success = 0x0101;
constexpr u16 allocate_request = 0x0003;
constexpr u16 allocate_success = 0x0103;
constexpr u16 allocate_error = 0x0113;
constexpr u16 refresh_request = 0x0004;
constexpr u16 refresh_success = 0x0104;
constexpr u16 refresh_error = 0x0114;
constexpr u16 create_permission_request = 0x0008;
constexpr u16 create_permission_success = 0x0108;
constexpr u16 create_permission_error = 0x0118;
constexpr u16 send_indication = 0x0016;
constexpr u16 data_indication = 0x0017;

/// Attribute types.
constexpr u16 mapped_address = 0x0001;
constexpr u16 username_attribute = 0x0006;
constexpr u16 message_integrity = 0x0008;
constexpr u16 error_code_attribute = 0x0009;
constexpr u16 lifetime = 0x000D;
constexpr u16 xor_peer_address = 0x0012;
constexpr u16 data_attribute = 0x0013;
constexpr u16 realm_attribute = 0x0014;
constexpr u16 nonce_attribute = 0x0015;
constexpr u16 xor_relayed_address = 0x0016;
constexpr u16 requested_transport = 0x0019;
constexpr u16 xor_mapped_address = 0x0020;

/// The value REQUESTED-TRANSPORT carries: protocol 17 (UDP), then three zero bytes.
constexpr u32 transport_udp = 0x11000000;
/// The fixed word at bytes 4-7 of every message.
constexpr u32 magic_cookie = 0x2112A442;
constexpr std::size_t header_size = 20;

using TransactionId = std::array<u8, 12>;

/// One attribute: its type and its value, unpadded.
struct Attribute {
    u16 type = 0;
    std::vector<u8> value;
};

/// An address an address attribute carries.
struct Endpoint {
    u8 family = 0;                   ///< 0 for IPv4, 1 for IPv6
    std::array<u8, 16> address{};    ///< network order; IPv4 uses the first 4
    u16 port = 0;                    ///< host order

    /// Family, port and the 4 or 16 address bytes in use.
    bool operator==(const Endpoint& other) const;
};

// stun.cpp

/// One message: type as on the wire, transaction id, attributes in order.
struct Message {
    u16 type = 0;
    TransactionId transaction_id{};
    std::vector<Attribute> attributes;

    /// Appends an attribute holding a copy of length bytes.
    void add(u16 attribute_type, const void* bytes, std::size_t length);
    /// Appends a 4-byte attribute holding value big-endian.
    void add_u32(u16 attribute_type, u32 value);
    /// Appends an XOR address attribute; the transaction id must already be set.
    void add_address(u16 attribute_type, const Endpoint& endpoint);
    /// The value of the first attribute of the type, or null.
    const std::vector<u8>* find(u16 attribute_type) const;
    /// The first address attribute of the type (XORed unless MAPPED-ADDRESS).
    bool address(u16 attribute_type, Endpoint& out) const;
    /// (byte 2 & 7) x 100 + byte 3 of the first ERROR-CODE; 0 without a usable one.
    int error_code() const;
    /// The bytes of the first attribute of the type; empty when absent.
    std::string text(u16 attribute_type) const;
};

/// The message on the wire; with a non-empty key MESSAGE-INTEGRITY comes last.
/// Empty when an attribute or the whole message is too long for the 16-bit lengths.
std::vector<u8> encode(const Message& message, const std::vector<u8>& key);
/// True for a datagram shaped as a STUN message: cookie, type bits, exact length.
bool looks_like_stun(const u8* bytes, std::size_t n);
/// Reads a datagram into out, up to and with its MESSAGE-INTEGRITY; false for anything malformed.
bool decode(const u8* bytes, std::size_t n, Message& out);
/// Whether the MESSAGE-INTEGRITY of a received message checks under key;
/// what follows it (FINGERPRINT) is ignored; false when it is missing or short.
bool check_integrity(const u8* bytes, std::size_t n, const std::vector<u8>& key);
/// Fills id with 12 bytes from the process's one generator.
void new_transaction_id(u8* id);
/// MD5 of username ":" realm ":" password (no SASLprep).
std::vector<u8> long_term_key(const std::string& username, const std::string& realm, const std::string& password);
/// "a.b.c.d:port", or "[" eight unshortened hex groups "]:port".
std::string endpoint_text(const Endpoint& endpoint);

}  // namespace qknet::stun
