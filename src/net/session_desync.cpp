// The desync check: each side hashes the saved state of every
// check_interval-th frame once its inputs are confirmed, in four slices spread
// over the frames left before the state leaves the ring, and compares the
// peer's hashes with its own.

#include <cstring>
#include <string>

#include "net/session.h"

namespace qknet {

namespace {

constexpr u64 hash_seed = 0x9e3779b97f4a7c15ull;
constexpr u64 fnv_prime = 0x100000001b3ull;
constexpr s32 slices_per_state = 4;

u64 word_at(const unsigned char* p) {
    u64 w = 0;
    for (int i = 0; i < 8; ++i) w |= static_cast<u64>(p[i]) << (8 * i);
    return w;
}

} // namespace

u64 hash_bytes(const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Four independent lanes over 32-byte blocks, so the multiplies overlap.
    u64 x0 = static_cast<u64>(length) ^ hash_seed, x1 = 0xc2b2ae3d27d4eb4full, x2 = 0x165667b19e3779f9ull,
        x3 = 0x27d4eb2f165667c5ull;
    const std::size_t blocks = length / 32;
    for (std::size_t b = 0; b < blocks; ++b, p += 32) {
        x0 = (x0 ^ word_at(p)) * 0xff51afd7ed558ccdull;
        x0 ^= x0 >> 29;
        x1 = (x1 ^ word_at(p + 8)) * 0xff51afd7ed558ccdull;
        x1 ^= x1 >> 29;
        x2 = (x2 ^ word_at(p + 16)) * 0xff51afd7ed558ccdull;
        x2 ^= x2 >> 29;
        x3 = (x3 ^ word_at(p + 24)) * 0xff51afd7ed558ccdull;
        x3 ^= x3 >> 29;
    }
    u64 h = x0 ^ 3 * x1 ^ 5 * x2 ^ 7 * x3;
    for (std::size_t i = blocks * 32; i < length; ++i) h = (h ^ *p++) * fnv_prime;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

void Session::check_desync(bool advance) {
    const u32 slots = static_cast<u32>(ring.size());
    if (advance) {
        if (hashing && frame - hash_frame > slots) hashing = false; // the state has left the ring
        if (!hashing) {
            u64 d = next_check;
            const u64 have = remote_inputs.size();
            if (have >= d) {
                for (;;) {
                    if (d >= frame || (mispredicted_from != no_frame && mispredicted_from < d)) break;
                    if (frame - d <= slots) {
                        hashing = true;
                        hash_frame = static_cast<u32>(d);
                        hash_slices = 0;
                        hash_acc = hash_seed;
                        d += static_cast<u64>(tuning.check_interval);
                        break;
                    }
                    // Missed: the state of d left the ring before it was confirmed.
                    d += static_cast<u64>(tuning.check_interval);
                    if (have < d) break;
                }
                next_check = static_cast<u32>(std::min<u64>(d, no_frame));
            }
        }
        if (hashing) {
            const s64 start = monotonic_ns();
            // Just enough slices now to finish before the slot is reused.
            const s64 frames_left = std::max<s64>(s64{hash_frame} + slots - 1 - frame, 1);
            const s64 left = slices_per_state - hash_slices;
            const s64 now_slices = (left + frames_left - 1) / frames_left;
            for (s64 i = 0; i < now_slices && hashing; ++i) {
                const u32 slot = hash_frame % slots;
                if (ring_frames[slot] != hash_frame) {
                    hashing = false; // overwritten
                    break;
                }
                const std::vector<unsigned char>& b = ring[slot];
                const u64 p = std::min<u64>(game.unhashed_prefix(), b.size());
                const u64 l = b.size() - p;
                const u64 k = static_cast<u64>(hash_slices);
                const u64 from = p + k * l / 4, to = p + (k + 1) * l / 4;
                hash_acc = (hash_bytes(b.data() + from, to - from) ^ hash_acc) * fnv_prime;
                if (++hash_slices == slices_per_state) {
                    hashing = false;
                    own_hashes[hash_frame] = hash_acc;
                    while (own_hashes.size() > 64) own_hashes.erase(own_hashes.begin());
                }
            }
            hash_ms += static_cast<f64>(monotonic_ns() - start) / 1000000.0;
        }
    }

    for (auto it = peer_hashes.begin(); it != peer_hashes.end();) {
        const auto own_hash = own_hashes.find(it->first);
        if (own_hash == own_hashes.end()) {
            ++it;
        } else if (own_hash->second == it->second) {
            agreed_frame = it->first;
            agreed_hash = it->second;
            it = peer_hashes.erase(it);
        } else {
            const u32 at = it->first;
            // The peer may not have this side's hash of the frame yet: it goes
            // out now, so that both sides end on the desync.
            for (int i = 0; i < 3; ++i) send_inputs();
            end(4, "The match went out of step (a desync) at frame " + std::to_string(at) + ".");
            return;
        }
    }
}

} // namespace qknet
