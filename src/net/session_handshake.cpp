// The handshake: hello, answer or refusal, the start settings in chunks with
// their acknowledgements, ready and go. The joiner asks and resends every
// 100 ms; the host answers, sends the settings in a window of 32 chunks and
// starts on the first ready.

#include <algorithm>

#include "net/session.h"

namespace qknet {

namespace {

/// The chunks that carry size bytes.
u64 chunks_for(u64 size) { return (size + chunk_bytes - 1) / chunk_bytes; }

/// How many chunks the host sends ahead of the joiner's acknowledgement.
constexpr u32 chunk_window = 32;
/// The most answers a host sends on its own timer without an acknowledgement.
constexpr s32 max_answers = 10;
/// Once those are spent, a hello is still answered, at most this often, until
/// the connect limit: answers lost for a second must not end a match whose path came back.
constexpr f64 late_answer_gap_ms = 250;

} // namespace

// The joiner

void Session::send_hello() {
    std::vector<unsigned char> d = write_header(Message::hello, token);
    put_u16(d, protocol_version);
    put_str8(d, own.game_id);
    put_str8(d, own.version);
    put_u64(d, own.rom_id);
    put_str8(d, own.name);
    put_u8(d, static_cast<u8>(tuning.input_delay));
    if (!own.choice.empty()) put_str8(d, own.choice);
    send_raw(d);
    last_handshake_send_ms = now_ms;
}

void Session::send_chunk_ack() {
    std::vector<unsigned char> d = write_header(Message::chunk_ack, token);
    put_u32(d, chunks_done);
    put_u64(d, settings_id);
    send_raw(d);
}

void Session::send_ready() {
    std::vector<unsigned char> d = write_header(Message::ready, token);
    put_u64(d, settings_id);
    send_raw(d);
}

void Session::on_answer(Reader& r) {
    const std::string name = r.read_str8();
    const u32 size = r.read_u32();
    const u32 count = r.read_u32();
    const u64 id = r.read_u64();
    if (!r.ok || size > tuning.settings_cap || count != chunks_for(size)) return;
    std::string choice = r.read_str8();
    if (!r.ok) choice.clear();
    peer_choice = clean_text(choice, 32);
    settings_id = id;
    link.lock();
    peer_name = clean_text(name, 10);
    if (peer_name.empty()) peer_name = "PLAYER 1";
    log("the host answered (%s): its settings, %u bytes", peer_name.c_str(), size);
    settings.assign(size, 0);
    chunks_have.assign(count, false);
    settings_size = size;
    chunk_count = count;
    if (count == 0) {
        begin_joiner_game();
    } else {
        send_chunk_ack();
        last_handshake_send_ms = now_ms;
    }
}

void Session::on_chunk(Reader& r) {
    const u32 index = r.read_u32();
    const u16 length = r.read_u16();
    const std::span<const unsigned char> data = r.read_bytes(length);
    if (!r.ok || index >= chunk_count) return;
    // Offsets in 64 bits; and only the exact length of that chunk: a short
    // middle chunk would leave zeros in the copy and the games would begin apart.
    const u64 offset = static_cast<u64>(index) * chunk_bytes;
    if (offset + length > settings_size || length != std::min<u64>(chunk_bytes, settings_size - offset)) return;
    std::copy(data.begin(), data.end(), settings.begin() + static_cast<std::ptrdiff_t>(offset));
    chunks_have[index] = true;
    while (chunks_done < chunk_count && chunks_have[chunks_done]) ++chunks_done;
    send_chunk_ack();
    if (chunks_done == chunk_count) {
        log("the host's settings all here: starting the game");
        begin_joiner_game();
    }
}

void Session::begin_joiner_game() {
    game_begun = true;
    game.set_peer_text(peer_choice);
    if (game.begin(settings)) {
        // A begin may take long: the connect and silence timers start again.
        restart_timers = true;
        send_ready();
        return;
    }
    send_goodbyes(0);
    end(5, "The game couldn't start from the host's settings.");
}

void Session::on_go() { start(); }

void Session::on_refusal(Reader& r) {
    const u8 reason = r.read_u8();
    const std::string version = r.read_str8();
    if (!r.ok) return;
    switch (reason) {
    case 1:
        end(5, "The host has " + clean_version(version) + ", you have " + own.version +
                   ": you both need the same version.");
        break;
    case 2: end(5, "The host is playing another game."); break;
    case 3: end(5, "Your game files (the ROM) aren't the same as the host's."); break;
    default: end(5, "The host couldn't take you."); break;
    }
}

// The host

void Session::send_answer() {
    std::vector<unsigned char> d = write_header(Message::answer, token);
    put_str8(d, own.name);
    put_u32(d, settings_size);
    put_u32(d, chunk_count);
    put_u64(d, settings_id);
    if (!own.choice.empty()) put_str8(d, own.choice);
    send_raw(d);
    ++answers_sent;
    last_handshake_send_ms = now_ms;
}

void Session::send_chunks(u32 first, u32 last) {
    for (u64 i = first; i < std::min<u64>(chunk_count, last); ++i) {
        const u64 offset = i * chunk_bytes;
        const u64 length = std::min<u64>(chunk_bytes, settings_size - offset);
        std::vector<unsigned char> d = write_header(Message::chunk, token);
        put_u32(d, static_cast<u32>(i));
        put_u16(d, static_cast<u16>(length));
        d.insert(d.end(), settings.begin() + static_cast<std::ptrdiff_t>(offset),
                 settings.begin() + static_cast<std::ptrdiff_t>(offset + length));
        send_raw(d);
    }
    last_handshake_send_ms = now_ms;
}

void Session::refuse(u64 hello_token, u8 reason, const std::string& text) {
    std::vector<unsigned char> d = write_header(Message::refusal, hello_token);
    put_u8(d, reason);
    put_str8(d, own.version);
    send_raw(d);
    send_raw(d);
    // A host open to anyone has checked no sender: a stranger's wrong hello
    // must not end what the player started. It is refused and counted, and
    // the session waits on for a player who fits.
    if (host && !token_known && tuning.token == 0) {
        ++strangers_refused;
        last_refusal = text;
        return;
    }
    end(5, text);
}

void Session::on_hello(Reader& r, u64 hello_token) {
    const u16 protocol = r.read_u16();
    const std::string game_id = r.read_str8();
    const std::string version = r.read_str8();
    const u64 rom_id = r.read_u64();
    const std::string name = r.read_str8();
    r.read_u8(); // the joiner's input delay: each side keeps its own
    if (!r.ok) return;
    std::string choice = r.read_str8();
    if (!r.ok) choice.clear();
    if (protocol != protocol_version || version != own.version) {
        refuse(hello_token, 1,
               "Your opponent has " + clean_version(version) + ", you have " + own.version +
                   ": you both need the same version.");
        return;
    }
    if (game_id != own.game_id) {
        refuse(hello_token, 2, "Your opponent is playing another game.");
        return;
    }
    if (rom_id != own.rom_id) {
        refuse(hello_token, 3, "Your game files (the ROM) aren't the same as your opponent's.");
        return;
    }
    if (!token_known) {
        token = hello_token;
        token_known = true;
        settings_id = random_u64();
        link.lock();
        connect_start_ms = now_ms;
        peer_name = clean_text(name, 10);
        if (peer_name.empty()) peer_name = "PLAYER 2";
        peer_choice = clean_text(choice, 32);
        if (peer_choice.empty()) log("a player's hello: %s; sending the settings", peer_name.c_str());
        else log("a player's hello: %s (%s); sending the settings", peer_name.c_str(), peer_choice.c_str());
    }
    if (acked) return;
    const f64 since = now_ms - last_handshake_send_ms;
    if (answers_sent == 0 || since >= (answers_sent < max_answers ? 100 : late_answer_gap_ms)) send_answer();
}

void Session::on_chunk_ack(Reader& r) {
    const u32 received = r.read_u32();
    const u64 id = r.read_u64();
    if (!r.ok || id != settings_id) return;
    if (!acked) {
        acked = true;
        if (chunk_count >= received) chunks_done = std::max(chunks_done, received);
        send_chunks(chunks_done, static_cast<u32>(std::min<u64>(u64{chunks_done} + chunk_window, no_frame)));
        last_ack_ms = now_ms;
    } else if (chunks_done < received && received <= chunk_count) {
        const u32 old = chunks_done;
        chunks_done = received;
        last_ack_ms = now_ms;
        // Only the part of the new window not sent yet.
        send_chunks(std::max(old + chunk_window, received), received + chunk_window);
    }
}

void Session::on_ready(Reader& r) {
    if (!acked) {
        const u64 id = r.read_u64();
        if (!r.ok || id != settings_id) return;
        acked = true;
    }
    if (!game_begun) {
        log("the player's game is ready: starting this one");
        game_begun = true;
        game.set_peer_text(peer_choice);
        if (!game.begin(settings)) {
            // The joiner hears it at once instead of waiting out its connect limit.
            send_goodbyes(0);
            end(5, "The game couldn't start.");
            return;
        }
    }
    start();
    send_raw(write_header(Message::go, token));
}

// Both: what the receive loop resends while the handshake runs.

void Session::resend_handshake() {
    if (now_ms - last_handshake_send_ms < 100) return;
    if (!host) {
        if (peer_name.empty()) {
            send_hello();
        } else {
            if (game_begun) send_ready();
            else send_chunk_ack();
            last_handshake_send_ms = now_ms;
        }
        return;
    }
    if (peer_name.empty() || game_begun) return;
    if (!acked) {
        if (answers_sent < max_answers && now_ms - last_handshake_send_ms >= 200) send_answer();
    } else if (now_ms - last_ack_ms >= std::max(2 * ping_ms, 300.0)) {
        send_chunks(chunks_done, static_cast<u32>(std::min<u64>(u64{chunks_done} + chunk_window, no_frame)));
        last_ack_ms = now_ms;
    }
}

} // namespace qknet
