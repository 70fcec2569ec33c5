// libFuzzer target over what the board's netplay adapter reads from the
// network before the board is touched: the watchers' wrap (unwrap_start), the
// start blob and both fighter choice codes (begin's checks), and the snapshot
// tail with the sound parser it then feeds (load_snapshot's tail reader).
// Byte 0 picks the reader. The blob's 64 KiB of RAM play no part in its
// checks, so the input gives the bytes around them: for the wrap and the
// blob, bytes 1-4 come before 65536 zero bytes and the rest after them.
// Run as `adapter_fuzz -qk_write_seeds=FOLDER` it writes seeds instead: valid
// wraps, blobs and tails.
#include <cstddef>
#include <cstdint>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/byte_order.h"
#include "netgame/blobs.h"
#include "netgame/choice_codes.h"
#include "netgame/sound_messages.h"
#include "fuzz/seed_mode.h"

namespace {

using bytes = std::vector<std::uint8_t>;

/// Bytes 1-4 of the input, the RAM's zeros, then the rest, in a buffer kept
/// from run to run (fresh 64 KiB each run cost most of the time).
const bytes& around_ram(const std::uint8_t* data, std::size_t size) {
    static bytes out;
    out.assign(data + 1, data + std::min<std::size_t>(size, 5));
    out.resize(out.size() + qk1net::blob_ram_size, 0);
    if (size > 5) out.insert(out.end(), data + 5, data + size);
    return out;
}

/// begin's checks of a blob and the two players' codes.
void check_start(const bytes& blob, const std::string& second) {
    qk1net::start_fields f;
    if (!qk1net::read_start_blob(blob, f)) return;
    if (f.ram.size() != qk1net::blob_ram_size || f.code.size() != blob[qk1net::blob_code_length_at]) __builtin_trap();
    std::string look;
    qk1net::look_text_from_code(f.code, look);
    qk1net::look_text_from_code(second, look);
    if (look.size() > 6) __builtin_trap();
}

// The seeds.
int write_seeds(const std::string& folder) {
    int written = 0;
    const auto put = [&](std::uint8_t mode, const bytes& body) {
        bytes seed{mode};
        seed.insert(seed.end(), body.begin(), body.end());
        std::ofstream(folder + "/seed" + std::to_string(written++), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    };
    /// A blob or wrap as the fuzzer gives it: without the RAM's bytes.
    const auto without_ram = [](const bytes& b) {
        bytes out(b.begin(), b.begin() + 4);
        out.insert(out.end(), b.begin() + 4 + static_cast<long>(qk1net::blob_ram_size), b.end());
        return out;
    };
    const bytes ram(qk1net::blob_ram_size, 0);
    for (const char* code : {"", "R", "X3", "S12345", "S0", "Q1"}) {
        const bytes blob = qk1net::make_start_blob(ram, {3, 3, 1, 0, 1, 0xFFFF}, 77, code);
        put(1, without_ram(blob));
        for (const char* second : {"", "R", "X7", "S32769"}) put(0, without_ram(qk1net::wrap_start(blob, second)));
    }
    qk1net::snapshot_tail tail;
    tail.first = 40;
    tail.records = {{0x90, 0x3C, 0x7F}, {}, {0x3E, 0x7F, 0xF8}, {0xC2, 0x05, 0xF0, 0x01}};
    tail.status = 0x90;
    tail.partial = {0x90, 0x40};
    bytes t;
    qk1net::write_tail_bytes(tail, t);
    bytes with_frame{44, 0, 0, 0};
    with_frame.insert(with_frame.end(), t.begin(), t.end());
    put(2, with_frame);
    std::printf("%d seeds\n", written);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::write_if_asked(*argc, *argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0: {
        const bytes& wrapped = around_ram(data, size);
        static bytes blob;
        std::array<std::string, 2> texts;
        if (!qk1net::unwrap_start(wrapped, blob, texts)) return 0;
        if (texts[1].size() > qk1net::code_room || blob.size() >= wrapped.size()) __builtin_trap();
        check_start(blob, texts[1]);
        return 0;
    }
    case 1: {
        const std::size_t split = size > 1 ? data[1] : 0;
        const bytes& blob = around_ram(data, size);
        // The joiner's own code: the last `split` bytes, as a text of any bytes.
        const std::size_t n = std::min(split, size - 1);
        check_start(blob, std::string(reinterpret_cast<const char*>(data + size - n), n));
        return 0;
    }
    default: {
        if (size < 5) return 0;
        const std::uint32_t frame = load_le32(data + 1);
        qk1net::snapshot_tail tail;
        if (!qk1net::read_tail({data + 5, size - 5}, frame, tail)) return 0;
        if (tail.records.size() > qk1net::tail_frames || tail.partial.size() > 255) __builtin_trap();
        // The sound then goes on from the tail's parser state, over the records' bytes.
        std::uint8_t status = tail.status;
        std::vector<std::uint8_t> partial = tail.partial;
        qk1net::message_list messages;
        for (const bytes& r : tail.records) qk1net::split_messages(r, status, partial, messages);
        if (status != 0 && status < 0x80) __builtin_trap();
        return 0;
    }
    }
}
