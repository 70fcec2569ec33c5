#pragma once
// The message digests STUN and TURN need: MD5 for the long-term credential
// key, SHA-1 and HMAC-SHA1 for MESSAGE-INTEGRITY. The published algorithms,
// written out so the netplay core needs no crypto library.

#include <cstddef>

#include "core/common/types.h"

namespace qknet {

// digest.cpp

/// The MD5 digest of length bytes at data into out[16].
void md5(const void* data, std::size_t length, u8* out);
/// The SHA-1 digest of length bytes at data into out[20].
void sha1(const void* data, std::size_t length, u8* out);
/// HMAC over SHA-1 (64-byte block) into out[20]; a key above 64 bytes is hashed first.
void hmac_sha1(const void* key, std::size_t key_length, const void* data, std::size_t length, u8* out);

}  // namespace qknet
