// libFuzzer target over the watch records' readers: every input is read as a
// start record, a relayed frames record, a host's frames body, a snapshot
// record and a JSON header. What a reader accepts keeps within the format's
// bounds and reads back the same once written again.
// Run as `watch_fuzz -qk_write_seeds=FOLDER` it writes records of every kind,
// whole and cut short, as seeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/seed_mode.h"
#include "net/watch_records.h"

namespace {

namespace w = qknet::watch;
using bytes = std::vector<u8>;

// Writes the fields by hand in the order read_frames takes them. Both the seeds and the round trip
// in LLVMFuzzerTestOneInput use it, so a change to the record's layout has to be made here too, or
// that round trip traps.
bytes relayed_record(const w::RelayedFrames& r) {
    w::Writer out;
    out.put_head(w::Kind::relayed, r.match);
    out.put_u8(r.lobby_state);
    out.put_u32(r.held);
    out.put_u32(r.watchers);
    for (const u8 t : r.frames.tally) out.put_u8(t);
    out.put_u8(r.frames.flags);
    // A constant rather than a field of r, so the round trip says nothing about this word.
    out.put_u32(0xFFFFFFFF);
    w::put_frames(out, r.frames);
    return out.bytes;
}

// Leaves out match, flags and tally. The hash counts are compared first, which keeps b.hashes[i]
// in range below.
bool same_frames(const w::Frames& a, const w::Frames& b) {
    if (a.first != b.first || a.inputs != b.inputs || a.hashes.size() != b.hashes.size()) return false;
    for (std::size_t i = 0; i < a.hashes.size(); ++i)
        if (a.hashes[i].frame != b.hashes[i].frame || a.hashes[i].hash != b.hashes[i].hash) return false;
    return true;
}

int write_seeds(const std::string& folder) {
    std::vector<bytes> seeds;
    w::Start s;
    s.match = 0x1122334455667788ull;
    s.header = {"qk1", "v1.5.0", "0011223344556677", "v1.5.0-2-gabc", "ANN", "BOB", "DE", "", true};
    s.start_bytes = bytes(300, 7);
    seeds.push_back(w::start_record(s));
    // The second start record covers the other side of both choices: snap off and no start bytes.
    s.header.snap = false;
    s.start_bytes.clear();
    seeds.push_back(w::start_record(s));

    w::Frames f;
    f.match = 99;
    f.first = 120;
    // Each frame takes two inputs, so 80 of them are 40 frames: 120 to 159. The second hash below
    // sits on the last of these.
    for (u16 i = 0; i < 80; ++i) f.inputs.push_back(static_cast<u16>(i * 13));
    f.hashes = {{120, 0xABCDEFull}, {159, 0x123456ull}};
    f.flags = 1;
    seeds.push_back(w::frames_record(f));
    w::RelayedFrames r;
    r.match = 99;
    r.lobby_state = 2;
    // One past the last frame carried: 120 + 80 / 2 = 160.
    r.held = 160;
    r.watchers = 4;
    r.frames = f;
    seeds.push_back(relayed_record(r));
    // A relayed record that carries no frames but still reports 160 held.
    r.frames.inputs.clear();
    r.frames.hashes.clear();
    seeds.push_back(relayed_record(r));

    w::Snapshot snap;
    snap.match = 5;
    snap.frame = 400;
    snap.fingerprint = 0x51A75;
    // Zero except at each seventh index, which holds the index's low byte: 259 gives 3.
    for (int i = 0; i < 3000; ++i) snap.state.push_back(static_cast<u8>(i % 7 == 0 ? i : 0));
    snap.tail = {'Q', 'K', '1', 'T', 1, 2};
    // Must follow the filling of state, since the hash is taken over its bytes.
    snap.state_hash = w::state_hash(snap.state, 16);
    seeds.push_back(w::pack_snapshot(snap, 1));
    snap.tail.clear();
    seeds.push_back(w::pack_snapshot(snap, 9));

    // Counted before the loop appends, so the cut copies are not cut again.
    const std::size_t whole = seeds.size();
    for (std::size_t i = 0; i < whole; ++i) {
        const bytes& b = seeds[i];
        seeds.emplace_back(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
        seeds.emplace_back(b.begin(), b.end() - 1);
    }
    const std::string header = R"({"game":"qk1","terms":"v1","p1":"A\u0001B","snap":1.0})";
    seeds.emplace_back(header.begin(), header.end());

    int written = 0;
    for (const bytes& b : seeds)
        std::ofstream(folder + "/seed" + std::to_string(written++), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    std::printf("%d seeds\n", written);
    return 0;
}

}  // namespace

// libFuzzer calls this once at startup, before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::write_if_asked(*argc, *argv, write_seeds);
    return 0;
}

// The readers run independently on the same bytes. A refusal is a normal outcome; only a broken
// rule after acceptance traps, which libFuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const u8> in(data, size);

    w::Start start;
    if (w::read_start(in, start)) {
        if (start.match == 0 || start.start_bytes.size() > w::max_start_bytes || start.header.game.empty())
            __builtin_trap();
        w::Start back;
        // The headers are compared through their JSON text, so a field header_json does not write
        // would go unnoticed.
        if (!w::read_start(w::start_record(start), back) || back.match != start.match ||
            back.start_bytes != start.start_bytes || w::header_json(back.header) != w::header_json(start.header))
            __builtin_trap();
    }

    w::RelayedFrames relayed;
    if (w::read_frames(in, relayed)) {
        const w::Frames& f = relayed.frames;
        // Inputs come in pairs, so their number is even and half of it is the frame count. first
        // plus that half is the end frame, which may equal max_frames but not pass it.
        if (f.inputs.size() > 2 * w::max_relayed_frames || f.inputs.size() % 2 != 0 ||
            f.first + f.inputs.size() / 2 > w::max_frames || relayed.held > w::max_frames || f.match != relayed.match)
            __builtin_trap();
        w::RelayedFrames back;
        if (!w::read_frames(relayed_record(relayed), back) || !same_frames(back.frames, f) ||
            back.held != relayed.held || back.watchers != relayed.watchers)
            __builtin_trap();
    }

    // A host's frames record: its body after the head.
    w::Cursor cursor(in);
    // Skips the head without looking at its kind or match, so the body reader is reached even when
    // these are wrong.
    cursor.read_bytes(w::head_size);
    w::Frames body;
    // The limit of 4096 counts frames, hence up to 8192 inputs.
    if (cursor.ok && w::read_frames_body(cursor, body, 4096) && body.inputs.size() > 2 * 4096) __builtin_trap();

    w::Snapshot snap;
    if (w::unpack_snapshot(in, snap, 0, w::max_state_bytes)) {
        if (snap.match == 0 || snap.frame > w::max_frames || snap.state.size() > w::max_state_bytes ||
            snap.tail.size() > w::max_tail_bytes)
            __builtin_trap();
        w::Snapshot back;
        // The second read gets the state's own size for both size arguments, where the first
        // allowed 0 to max_state_bytes. match, frame and fingerprint are not compared.
        if (!w::unpack_snapshot(w::pack_snapshot(snap, 1), back, snap.state.size(), snap.state.size()) ||
            back.state != snap.state || back.tail != snap.tail || back.state_hash != snap.state_hash)
            __builtin_trap();
    }

    w::Header header;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (w::read_header_json(text, header)) {
        // Both tests are needed whether char is signed or not: byte 0xE9 is -23 or 233, and either
        // one traps.
        for (const std::string* t : {&header.game, &header.p1, &header.c2})
            for (const char c : *t)
                if (c < 32 || c > 126) __builtin_trap();
        // Only game must be non-empty; p1 and c2 may be blank.
        if (header.game.empty() || header.game.size() > 16 || header.p1.size() > 10 || header.c2.size() > 2)
            __builtin_trap();
    }
    return 0;
}
