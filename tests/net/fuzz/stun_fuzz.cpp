// libFuzzer target over the STUN parser and everything the room link asks of
// a decoded message, and over the address text functions with the same bytes
// taken as text. A decoded message also encodes back to one that decodes the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/address_text.h"
#include "net/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qknet::stun;
    Message m;
    if (decode(data, size, m)) {
        for (const u16 type : {mapped_address, xor_peer_address, xor_relayed_address, xor_mapped_address, data_attribute}) {
            Endpoint e;
            if (m.address(type, e) && endpoint_text(e).empty()) __builtin_trap();
            (void)m.text(type);
        }
        const int code = m.error_code();
        if (code < 0 || code > 7 * 100 + 255) __builtin_trap();
        (void)check_integrity(data, size, {});
        (void)check_integrity(data, size, long_term_key("user", "realm", "pass"));

        const std::vector<u8> again = encode(m, {});
        Message back;
        if (!again.empty()) {
            if (!decode(again.data(), again.size(), back) || back.type != m.type ||
                back.transaction_id != m.transaction_id || back.attributes.size() != m.attributes.size())
                __builtin_trap();
            for (std::size_t i = 0; i < m.attributes.size(); ++i)
                if (back.attributes[i].type != m.attributes[i].type || back.attributes[i].value != m.attributes[i].value)
                    __builtin_trap();
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)qknet::address_host(text);
    (void)qknet::is_private_address(text);
    if (qknet::is_usable_candidate(text, false) && !qknet::is_usable_candidate(text, true)) __builtin_trap();
    // The canonical text is a fixed point, and reads as the same address.
    const std::string normal = qknet::normal_address_text(text);
    if (!normal.empty() && qknet::normal_address_text(normal) != normal) __builtin_trap();
    for (const bool dual_stack : {false, true}) {
        qknet::SocketAddress a;
        if (qknet::parse_socket_address(text, dual_stack, a) && qknet::socket_address_text(a) != normal) __builtin_trap();
    }
    Endpoint e;
    if (qknet::stun::endpoint_from_text(text, e) && qknet::normal_address_text(endpoint_text(e)) != normal) __builtin_trap();
    return 0;
}
