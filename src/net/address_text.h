#pragma once
// Network addresses as the room link and the online code keep them: one
// canonical text per address ("192.0.2.7:3478", "[2001:db8::1]:9"), compared
// byte for byte, and the small operations on such texts.

#include <string>
#include <string_view>

#include "core/common/types.h"

namespace qknet {

// address_text.cpp

/// The host part: inside "[...]", else before the last ':', else the whole text.
std::string address_host(std::string_view text);
/// Whether the host is in a private, link-local or unique-local range.
bool is_private_address(std::string_view text);
/// Whether a peer may be sent to at this address: a real unicast host and port.
bool is_usable_candidate(std::string_view text, bool loopback_ok);

}  // namespace qknet
