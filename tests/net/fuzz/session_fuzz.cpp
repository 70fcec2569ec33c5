// libFuzzer target over everything a netplay session takes from the network.
// A host and a joiner run a clean handshake over the simulated wire for a
// while (byte 0 picks how long and the start blob's size: every handshake
// phase, and play with frames running), then the input's records are slipped in at either side as
// received datagrams, with both sides polled after each. A record is
//   flags (u8), length (u16, little-endian), that many bytes
// flags: bit 0 the joiner receives it (else the host); bit 1 the header gets
// the receiving session's token (a fuzzer cannot guess 64 random bits);
// bit 2 an acknowledgement or ready gets the host's settings id; bits 3-5
// the ms to run after it (x 5); bit 6 the wire is cut for that time; bit 7
// frames run meanwhile.
// Run as `session_fuzz -qk_write_seeds=FOLDER` it writes seeds from the
// datagrams two sessions really send each other instead.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "session_harness.h"
#include "fuzz/seed_mode.h"

namespace {

using qknet_test::bytes;
using qknet_test::SessionPair;

constexpr double phase_ms[8] = {0, 20, 35, 70, 120, 300, 600, 2000};
constexpr std::size_t blob_sizes[3] = {0, 3000, 40000};

qknet::Session::Tuning tuning() {
    qknet::Session::Tuning t;
    t.token = 0x0123456789abcdefull; // the joiner's; the host adopts it
    return t;
}

/// Runs the pair for a while, each side stepping a frame every 17 ms when asked.
void run(SessionPair& pair, double ms, bool frames) {
    const double until = pair.now + ms;
    while (pair.now < until) {
        const bool frame_due = frames && static_cast<long>(pair.now) % 17 < static_cast<long>(pair.step_ms);
        pair.tick();
        if (!frame_due) continue;
        const auto input = static_cast<std::uint16_t>(static_cast<long>(pair.now) / 70 & 0x3FF);
        pair.host.session->step(input);
        pair.joiner.session->step(static_cast<std::uint16_t>(input ^ 0x155));
    }
}

std::unique_ptr<SessionPair> pair_at(std::uint8_t phase) {
    auto pair = std::make_unique<SessionPair>(qknet::SimWire::Path{30, 4, 0}, qknet::SimWire::Path{30, 4, 0}, 77,
                                              bytes(blob_sizes[(phase >> 3) % 3], 0x5A), qknet::Session::Tuning{},
                                              tuning());
    pair->step_ms = 5;
    run(*pair, phase_ms[phase & 7], (phase & 7) == 7);
    return pair;
}

void put_u64_at(bytes& d, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) d[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The seeds: for each phase, records of the datagrams each side really
// sent during a clean handshake and play, addressed to the other side.
int write_seeds(const std::string& folder) {
    int written = 0;
    for (std::uint8_t blob = 0; blob < 3; ++blob) {
        const std::uint8_t phase_byte = static_cast<std::uint8_t>(7 | blob << 3);
        const std::unique_ptr<SessionPair> pair = pair_at(phase_byte);
        for (int from_joiner = 0; from_joiner < 2; ++from_joiner) {
            const qknet_test::Side& from = from_joiner ? pair->joiner : pair->host;
            // One seed per message type, for every phase.
            for (int type = 1; type <= 9; ++type) {
                const bytes* sample = nullptr;
                for (const bytes& d : from.tap->sent)
                    if (d.size() >= 5 && d[4] == type) sample = &d;
                if (!sample) continue;
                for (std::uint8_t phase = 0; phase < 8; ++phase) {
                    bytes seed{static_cast<unsigned char>(phase | blob << 3)};
                    const std::uint8_t flags = static_cast<std::uint8_t>((from_joiner ? 0 : 1) | 2 | 4 | 8 | 128);
                    seed.push_back(flags);
                    seed.push_back(static_cast<unsigned char>(sample->size()));
                    seed.push_back(static_cast<unsigned char>(sample->size() >> 8));
                    seed.insert(seed.end(), sample->begin(), sample->end());
                    std::ofstream(folder + "/seed" + std::to_string(written++), std::ios::binary)
                        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
                }
            }
        }
    }
    std::printf("%d seeds\n", written);
    return written > 0 ? 0 : 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::write_if_asked(*argc, *argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::unique_ptr<SessionPair> pair = pair_at(data[0]);
    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t flags = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        bytes d(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        qknet_test::Side& side = flags & 1 ? pair->joiner : pair->host;
        if ((flags & 2) && d.size() >= qknet::header_size) {
            std::memcpy(d.data(), "QKNP", 4);
            put_u64_at(d, 5, side.session->token);
        }
        if ((flags & 4) && d.size() >= 5) {
            const std::uint64_t id = pair->host.session->settings_id;
            if (d[4] == 5 && d.size() >= 25) put_u64_at(d, 17, id);
            if (d[4] == 6 && d.size() >= 21) put_u64_at(d, 13, id);
        }
        side.tap->injected.push_back(std::move(d));
        pair->wire.cut = flags & 64;
        run(*pair, 5.0 * ((flags >> 3) & 7) + 1, flags & 128);
        pair->wire.cut = false;
        // What arrives is kept within its bounds.
        for (const qknet_test::Side* s : {&pair->host, &pair->joiner}) {
            const qknet::Session& q = *s->session;
            if (q.settings.size() > q.tuning.settings_cap && !q.host) __builtin_trap();
            if (q.state < 0 || q.state > 2) __builtin_trap();
            if (q.remote_inputs.size() > std::uint64_t{q.frame} + q.tuning.rollback_window + 26) __builtin_trap();
            if (q.peer_acked > q.local_inputs.size()) __builtin_trap();
            if (q.peer_hashes.size() > 64 || q.own_hashes.size() > 64) __builtin_trap();
        }
    }
    return 0;
}
