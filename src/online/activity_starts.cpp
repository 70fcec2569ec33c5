// Starting the online activity: hosting and joining by address or by room
// code, the random search, asking what a code is; retrying and playing again;
// the input delay.

#include <algorithm>
#include <climits>

#include "online/shared_texts.h"
#include "version/version.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "net/session.h"
#include "net/udp_link.h"
#include "online/lobby_texts.h"
#include "online/online.h"

namespace {

/// A port as a decimal integer: blanks skipped, a sign, the digits up to the
/// first other character; none read as 0. A number too large for a port stays
/// too large (the caller refuses it).
long long read_port(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long n = 0;
    // The cap at 2^40 after each digit keeps n * 10 from overflowing however long the text is, and
    // still leaves the number far above 65535.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = std::min(n * 10 + (text[i] - '0'), 1LL << 40);
    return negative ? -n : n;
}

std::string getting_ready(const qknet::PeerInfo& identity) {
    return ": getting ready (" + identity.version + ", game files " + hex64(identity.rom_id) + ")";
}

}  // namespace

// The last match's record is not cleared here but once the start is under way
// (`last_match = LastMatch{}` in each start): a refused Play again or New
// opponent leaves the match-over page showing the match it offers to repeat.
void Online::start_common(Kind new_kind, const OnlineSettings& s, bool hosts, bool by_address) {
    // Ends the running activity, then clears what it left behind. Callers set their own fields,
    // such as random_match and join_deadline_ms, after this call, because it zeroes them.
    stop_all();
    status.clear();
    failed_step = 0;
    peer_name.clear();
    status2.clear();
    random_match = 0;
    ticket.clear();
    peer_country.clear();
    if (by_address) own_country.clear();
    kind = new_kind;
    join_deadline_ms = 0;
    // s may be this object's own settings, as when peek_answer passes them on; then there is
    // nothing to copy.
    if (&s != &settings) settings = s;
    side = hosts ? 1 : 0;
    auto_delay_settled = 0;
    auto_delay = s.delay < 0;
}

// Works from settings, so the caller's settings must be stored first. It fills lobby, which
// open_room_link and the lobby requests read. A refusal id below 0 means there is no objection.
bool Online::lobby_check(tr::line& line) {
    lobby = lobby_of(settings);
    tr::line refusal = lobby_refusal(lobby);
    if (refusal.id < 0) return true;
    line = std::move(refusal);
    return false;
}

bool Online::open_room_link(tr::line& line) {
    room_link = make_room_link();
    room_link->set_loopback_ok(is_local_url(lobby.data(), lobby.size()));
    std::string error;
    if (!room_link->open(0, error)) {
        line = tr::line::from_text(error);
        // A link that failed to open is dropped, so later tests of room_link, as in search_again,
        // find none.
        room_link.reset();
        return false;
    }
    room_link->set_relay_only(settings.hide_ip != 0);
    return true;
}

// Name and choice are taken anew at each start, since the settings may have changed; the game's
// id, version and ROM identity are filled in only while the id is empty.
void Online::set_identity() {
    identity.name = settings.name;
    identity.choice = qk1net::ziraved_choice_code(settings.ziraved, *board);
    adapter.own_code = identity.choice;
    // A start made before the online menu first opened still says which game this is.
    if (identity.game_id.empty()) {
        identity.game_id = "qk1";
        identity.version = qk1net::net_version(program_version);
        identity.rom_id = qk1net::rom_identity(*board);
    }
    if (build_version.empty()) build_version = program_version;
}

bool Online::host_code(const OnlineSettings& s, tr::line& line, const std::string& want) {
    start_common(1, s, true, false);
    want_code = clean_code(want);
    reopening = 0;
    // The order matters: lobby_check sets lobby, which open_room_link reads, and after a refusal
    // || leaves the link unopened.
    if (!lobby_check(line) || !open_room_link(line)) return false;
    last_match = LastMatch{};
    set_identity();
    via_lobby = 1;
    set_phase(1, 1);
    peer_found_ms = now_ms;
    online_log("hosting with a room code" + getting_ready(identity));
    start_job(gather(lobby, game_json(*this)));
    return true;
}

bool Online::join_code(const OnlineSettings& s, const std::string& room, tr::line& line, bool wait) {
    // Checked before start_common, so a mistyped code is refused without ending the activity that
    // is running.
    const std::string cleaned = clean_code(room);
    if (cleaned.size() != 6) {
        line = tr::line(tr::ROOM_CODE_BAD);
        return false;
    }
    // Taken now because last_match is reset further down.
    const std::string host_name = wait ? last_match.opponent : std::string();
    start_common(2, s, false, false);
    // Asked again for a minute only when the player chose to wait: a wrong code is said at once.
    join_deadline_ms = wait ? now_ms + 60000 : 0;
    queue_pos = 0;
    queue_of = 0;
    awaited_host = host_name;
    next_try_ms = 0;
    if (!lobby_check(line) || !open_room_link(line)) return false;
    last_match = LastMatch{};
    set_identity();
    via_lobby = 1;
    code = cleaned;
    set_phase(2, 1);
    peer_found_ms = now_ms;
    online_log("joining room " + room_code_text(*this) + getting_ready(identity));
    start_job(gather(lobby, game_json(*this)));
    return true;
}

bool Online::find_random(const OnlineSettings& s, tr::line& line) {
    start_common(5, s, false, false);
    want_code.clear();
    if (!lobby_check(line) || !open_room_link(line)) return false;
    last_match = LastMatch{};
    set_identity();
    via_lobby = 1;
    random_match = 1;
    connect_failures = 0;
    set_phase(2, 1);
    code.clear();
    players = 0;
    peer_found_ms = now_ms;
    online_log("finding a random opponent" + getting_ready(identity));
    start_job(gather(lobby, game_json(*this)));
    return true;
}

bool Online::host_address(const OnlineSettings& s, tr::line& line) {
    start_common(3, s, true, true);
    // A port out of range is moved to the nearest bound instead of being refused: 80 becomes 1024.
    udp_port = static_cast<u32>(std::clamp(s.port, 1024, 65535));
    local_address = qknet::local_ipv4(*sockets);
    set_identity();
    if (!udp_host_start(line)) return false;
    last_match = LastMatch{};
    online_log("hosting on UDP port " + std::to_string(udp_port) + " (" +
               (local_address.empty() ? std::string("no network address") : local_address) + ")");
    return true;
}

bool Online::join_address(const OnlineSettings& s, tr::line& line) {
    // The address is read in one of three ways: "[::1]:8000" gives host "::1" and port 8000,
    // "host:8000" splits at its only colon, and text with no colon, or several outside brackets,
    // is taken whole as the host with port 7700.
    start_common(4, s, false, true);
    const std::string address = settings.address;
    if (address.empty()) {
        line = tr::line(tr::ADDR_TYPE_FIRST);
        return false;
    }
    std::string host = address;
    long long port = 7700;
    bool split = false;  // brackets or one colon: the host may be empty, the port wrong
    if (address[0] == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string::npos) {
            line = tr::line(tr::ADDR_NO_BRACKET);
            return false;
        }
        host = address.substr(1, close - 1);
        if (close + 1 < address.size() && address[close + 1] == ':') port = read_port(address.substr(close + 2));
        split = true;
    } else if (std::count(address.begin(), address.end(), ':') == 1) {
        const std::size_t colon = address.find(':');
        host = address.substr(0, colon);
        port = read_port(address.substr(colon + 1));
        split = true;
    }
    // An empty host ("[]" too) is never handed to the resolver, which may read it as this machine.
    if (split && host.empty()) {
        line = tr::line(tr::ADDR_TYPE_FIRST);
        return false;
    }
    // read_port gives 0 when no digits follow the colon, so "host:" is refused here just as
    // "host:70000" is. The cast to u16 below relies on this range.
    if (split && (port < 1 || port > 65535)) {
        line = tr::line(tr::ADDR_BAD_PORT);
        return false;
    }
    udp_link = std::make_unique<qknet::UdpLink>(*sockets);
    std::string error;
    if (!udp_link->connect(host, static_cast<u16>(port), error)) {
        line = tr::line::from_text(error);
        udp_link.reset();
        return false;
    }
    last_match = LastMatch{};
    set_identity();
    udp_join_session();
    peer_address = host + (port != 7700 ? ":" + std::to_string(port) : std::string());
    phase = 2;
    online_log("joining " + host + ", port " + std::to_string(port));
    return true;
}

// Asks the lobby about a code before joining anything: the request is left running and peek_answer
// acts on its reply. Setting kind to 2 makes a later retry join this code.
bool Online::peek_code(const OnlineSettings& s, const std::string& room, tr::line& line) {
    const std::string cleaned = clean_code(room);
    if (cleaned.size() != 6) {
        line = tr::line(tr::CODE_BAD);
        return false;
    }
    stop_all();
    last_match = LastMatch{};
    status.clear();
    failed_step = 0;
    if (&s != &settings) settings = s;
    if (!lobby_check(line)) return false;
    peeked_code = cleaned;
    code = cleaned;
    via_lobby = 1;
    kind = 2;
    set_phase(2, 4);
    peek_fetch = fetch("POST", lobby + "/v1/peek", "{\"code\":" + qknet::json::quote(cleaned) + "}", 8000, 4096);
    online_log("the code " + room_code_text(*this) + ": asking the lobby what it is");
    return true;
}

void Online::peek_answer() {
    // Can be called over and over: it returns at once until the request is done, and the request's
    // other fields are read only after done is seen set.
    if (!peek_fetch || !peek_fetch->done.load()) return;
    const qknet::http::Answer a{peek_fetch->status, std::move(peek_fetch->body), std::move(peek_fetch->error)};
    peek_fetch.reset();
    set_phase(0, 0);
    via_lobby = 0;
    qknet::json::Value v;
    const bool json = parse_answer(a.body.data(), a.body.size(), v);
    // A copy, because the starts below take the code by reference while they rewrite this object's
    // fields.
    const std::string room = peeked_code;
    tr::line line;
    bool tried = true, started = false;
    const qknet::json::Value& watch = v.get("watch");
    // Watching needs all of this: a 200, readable JSON, the state "playing" and watch as a true
    // boolean. Another 200, such as a playing room with watch false, goes on to join_code.
    if (a.status == 200 && json && v.get("state").string() == "playing" && watch.kind == qknet::json::kind_bool &&
        watch.flag) {
        started = watch_begin(settings, room, line);
    } else if (a.status == 200 || a.status == 404) {
        // A 404 is tried as well, so the player gets the outcome of the join itself.
        started = join_code(settings, room, line, false);
    } else {
        tried = false;
    }
    if (tried) {
        if (!started) {
            // Set only after the start has failed, since start_common clears status on its way.
            status = line;
            notices.push_back({2, line});
        }
        return;
    }
    // Other answers start nothing. kind is 2 and code still holds the peeked code, so retry joins
    // that room.
    status = lobby_error_line(a, room_code_text(*this), build_version);
    failed_step = 4;
    kind = 2;
    notices.push_back({2, status});
}

// Repeats the last start according to kind. Codes go in as temporary copies, because the starts
// take them by reference and may overwrite the member they came from; host_code assigns want_code,
// for one.
bool Online::retry(const OnlineSettings& s, tr::line& line) {
    switch (kind) {
    case 1: return host_code(s, line, std::string(want_code));
    case 2: return join_code(s, std::string(code), line, false);
    case 3: return host_address(s, line);
    case 4: return join_address(s, line);
    case 5: return find_random(s, line);
    case 6: return watch_begin(s, std::string(watch_code), line);
    case 7: {
        OnlineSettings with_rules = s;
        with_rules.rules = settings.rules;  // the last room's rules
        return room2_create(with_rules, line);
    }
    case 8: return room2_enter(s, std::string(room2_code), line, false);
    default: line = tr::line(tr::NOTHING_TO_TRY); return false;
    }
}

bool Online::play_again(const OnlineSettings& s, tr::line& line) {
    // Copied first, since the starts reset last_match while they still hold a reference to the
    // code passed to them.
    const LastMatch last = last_match;
    if (!last.valid) {
        line = tr::line(tr::NO_MATCH_AGAIN);
        return false;
    }
    // The side that hosted asks for its old code again; the other side joins that code with wait
    // set, which gives it a deadline a minute away.
    if (last.via_lobby) return last.side == 1 ? host_code(s, line, last.code) : join_code(s, last.code, line, true);
    return last.side == 1 ? host_address(s, line) : join_address(s, line);
}

// Returns to the random search: the session is dropped, but room_link stays and only forgets its
// peer, so no new link has to be opened. The reason goes into status2, where it outlasts the reset
// of the search fields.
void Online::search_again(const tr::line& reason) {
    close_room();
    drop_session();
    if (room_link) room_link->forget_peer();
    ping_check = 0;
    side = 0;
    set_phase(2, poll_step);
    peer_name.clear();
    peer_country.clear();
    code.clear();
    status2 = reason;
    search_random_note();
}

void Online::search_random_note() {
    set_phase(phase, 5);
    ticket.clear();
    players = 0;
    tries = 0;
    // Makes the next try due now, so the new search does not sit out a wait set by the earlier
    // one.
    next_try_ms = now_ms;
    online_log("searching for a random opponent");
}

// A negative delay means automatic: the tuner starts afresh and the session's present delay is
// left alone here. A fixed delay reaches a running session at once, held to 0..15, so 20 becomes
// 15.
void Online::set_delay(int delay) {
    auto_delay_settled = 0;
    auto_delay = delay < 0;
    tuner = qknet::DelayTuner{};
    if (session && delay >= 0) session->tuning.input_delay = std::clamp(delay, 0, 15);
}
