// The session as a whole: construction, events, the start and the end of a
// match, and the door every received datagram goes through.

#include "net/session.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace qknet {

Session::Session(Link& link, Game& game, const PeerInfo& own, const Tuning& tuning, bool host,
                 std::vector<unsigned char> settings)
    : link(link), game(game), own(own), tuning(tuning), host(host),
      ring(static_cast<std::size_t>(std::clamp(tuning.rollback_window, 1, 30)) + 2) {
    this->own.name = clean_text(own.name, 10);
    this->own.choice = clean_text(own.choice, 32);
    this->tuning.input_delay = std::clamp(tuning.input_delay, 0, 15);
    this->tuning.rollback_window = std::clamp(tuning.rollback_window, 1, 30);
    this->tuning.check_interval = std::max(tuning.check_interval, 1);
    ring_frames.assign(ring.size(), no_frame);
    if (host) {
        this->settings = std::move(settings);
        settings_size = static_cast<u32>(this->settings.size());
        chunk_count = static_cast<u32>((static_cast<u64>(settings_size) + chunk_bytes - 1) / chunk_bytes);
    } else {
        token = tuning.token != 0 ? tuning.token : random_u64();
        token_known = true;
    }
}

Session::~Session() = default;

void Session::log(const char* format, ...) const {
    if (!log_fn) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log_fn(line);
}

bool Session::poll_event(Event& out) {
    if (events.empty()) return false;
    out = std::move(events.front());
    events.pop_front();
    return true;
}

void Session::start() {
    if (state != 0) return;
    // The owner may have written any delay since construction; step keeps to 0..15 alike.
    tuning.input_delay = std::clamp(tuning.input_delay, 0, 15);
    log("the match begins (input delay %d)", tuning.input_delay);
    state = 1;
    local_inputs.assign(static_cast<std::size_t>(tuning.input_delay), 0);
    // Every slot holds a state from the start, so that a rollback's load
    // never meets an empty one; the tags say none of them is usable yet.
    for (std::vector<unsigned char>& slot : ring) game.save(slot);
    events.push_back({0, peer_name});
}

void Session::end(s32 reason, const std::string& text) {
    if (state == 2) return;
    log("ended: %s", text.c_str());
    end_reason = reason;
    state = 2;
    events.push_back({3, text});
}

void Session::send_raw(const std::vector<unsigned char>& datagram) {
    link.send(reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()));
    last_send_ms = now_ms;
}

void Session::send_goodbyes(u8 reason) {
    std::vector<unsigned char> goodbye = write_header(Message::goodbye, token);
    if (reason != 0) put_u8(goodbye, reason);
    // Three in a row: the peer ends at once even when one or two are lost.
    for (int i = 0; i < 3; ++i) send_raw(goodbye);
}

bool Session::accept(const std::vector<unsigned char>& datagram) {
    if (datagram.size() < header_size || !is_netplay(datagram)) return false;
    Reader header(datagram, 4);
    const u8 type = header.read_u8();
    const u64 their_token = header.read_u64();
    if (type < static_cast<u8>(Message::hello) || type > static_cast<u8>(Message::goodbye)) return false;
    if (!token_known) {
        // Only a host before its first hello: a configured token picks the joiner.
        if (type != static_cast<u8>(Message::hello)) return false;
        if (tuning.token != 0 && their_token != tuning.token) return false;
    } else if (their_token != token) {
        return false;
    }
    handle(datagram);
    return true;
}

void Session::handle(const std::vector<unsigned char>& datagram) {
    Reader r(datagram, 4);
    const auto type = static_cast<Message>(r.read_u8());
    const u64 their_token = r.read_u64();
    const bool handshake = state == 0;
    switch (type) {
    case Message::hello:
        if (host && handshake) on_hello(r, their_token);
        break;
    case Message::answer:
        if (!host && handshake && peer_name.empty() && !game_begun) on_answer(r);
        break;
    case Message::refusal:
        if (!host && handshake) on_refusal(r);
        break;
    case Message::chunk:
        if (!host && handshake && !peer_name.empty() && chunk_count > 0 && !game_begun) on_chunk(r);
        break;
    case Message::chunk_ack:
        if (host && handshake && !game_begun) on_chunk_ack(r);
        break;
    case Message::ready:
        if (host && !peer_name.empty()) on_ready(r);
        break;
    case Message::go:
        if (!host && game_begun) on_go();
        break;
    case Message::inputs: on_inputs(r); break;
    case Message::goodbye:
        if (state != 2) on_goodbye(r);
        break;
    }
}

} // namespace qknet
