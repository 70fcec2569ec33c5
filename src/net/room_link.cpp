// The room link's socket, candidates, routes, sending and receiving, the
// knocks, learning, the fixed path and the status text. The STUN server and
// the relay are in room_link_relay.cpp.

#include "net/room_link.h"

#include <algorithm>

#include "net/address_text.h"
#include "net/datagrams.h"
#include "net/stun.h"
#include "net/udp_link.h"

namespace qknet {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool begins_qkn(std::span<const u8> datagram) {
    // Asks for four bytes though three are compared, because receive reads the fourth once this
    // has returned true.
    return datagram.size() >= 4 && datagram[0] == 'Q' && datagram[1] == 'K' && datagram[2] == 'N';
}

} // namespace

// The two-character prefix keeps the direct and the relayed way to one address apart in
// route_counts. gather_text tests for "r " and cuts off two characters, so the prefixes have to
// keep that length.
std::string RoomLink::Route::key() const { return (through_relay ? "r " : "d ") + address; }

RoomLink::RoomLink(SocketApi& sockets, MsClock clock)
    : m_sockets(sockets), m_clock(std::move(clock)), m_state(std::make_unique<State>()) {
    m_state->gather_start_ms = now();
}

RoomLink::~RoomLink() { close(); }

// Marking the socket invalid makes a second call harmless and is what send_to, receive and
// local_port test for.
void RoomLink::close_socket() {
    State& s = *m_state;
    if (s.socket == invalid_socket) return;
    m_sockets.close(s.socket);
    s.socket = invalid_socket;
}

bool RoomLink::open(u16 port, std::string& error) {
    State& s = *m_state;
    close_socket(); // opening again replaces the socket instead of leaking it
    if (!open_link_socket(m_sockets, s.winsock_started, s.socket, s.dual_stack, error)) return false;
    // The address to bind has to be of the socket's own family, and a dual-stack socket is an IPv6
    // one.
    const AddressFamily family = s.dual_stack ? AddressFamily::ipv6 : AddressFamily::ipv4;
    if (m_sockets.bind(s.socket, SocketAddress::any(family, port))) return true;
    // The retry happens once at most, since the inner call has port 0 and goes on to the error
    // text. After it the port differs from the one asked for, so callers get the real one from
    // local_port.
    if (port != 0) {
        // Any free port serves: the peer learns it through the online service.
        close_socket();
        return open(0, error);
    }
    error = "Couldn't open a port: " + socket_error_text(m_sockets);
    return false;
}

// With this on, candidates returns nothing, routes leaves out the direct ways, and receive counts
// datagrams that come directly but does not deliver them.
void RoomLink::set_relay_only(bool on) { m_state->relay_only = on; }

// set_peer consults this while it admits addresses, so a later change leaves the current peer's
// list as it is.
void RoomLink::set_loopback_ok(bool on) { m_state->loopback_ok = on; }

std::vector<std::string> RoomLink::candidates() {
    const State& s = *m_state;
    std::vector<std::string> out;
    if (s.relay_only) return out;
    const std::string local = local_ipv4(m_sockets);
    if (!local.empty()) out.push_back(local + ":" + std::to_string(local_port()));
    // Without address translation the public address can equal the local one; it is then listed
    // once.
    if (!s.public_address.empty() && !contains(out, s.public_address)) out.push_back(s.public_address);
    return out;
}

u16 RoomLink::local_port() {
    SocketAddress local;
    // Asks the socket itself, because open may have settled for another port. Gives 0 when there
    // is no socket or the question fails.
    if (m_state->socket == invalid_socket || !m_sockets.local_name(m_state->socket, local)) return 0;
    return local.port();
}

// Replaces the peer and drops what was learned about the one before: its path, its last source and
// its learned addresses. The totals in route_counts are not reset here, so gather_text can still
// show ways to an earlier peer.
void RoomLink::set_peer(const std::vector<std::string>& candidates, const std::string& relayed, bool host_side) {
    State& s = *m_state;
    // A usable, sendable address in canonical form, or empty.
    const auto admit = [&s](const std::string& text) {
        const std::string address = normal_address_text(text);
        SocketAddress parsed;
        if (address.empty() || !is_usable_candidate(address, s.loopback_ok) ||
            !parse_socket_address(address, s.dual_stack, parsed) || contains(s.peer_candidates, address))
            return std::string();
        return address;
    };
    // Cleared before the first admit, which checks for duplicates against this list.
    s.peer_candidates.clear();
    for (const std::string& text : candidates) {
        // Counts admitted addresses only; refused or repeated ones use up no place.
        if (s.peer_candidates.size() >= max_peer_candidates) break;
        const std::string address = admit(text);
        if (!address.empty()) s.peer_candidates.push_back(address);
    }
    // The relayed address comes on top; when it is also a direct candidate the
    // peer published it twice and a path to it says nothing about relaying.
    s.peer_relayed = admit(relayed);
    if (!s.peer_relayed.empty()) s.peer_candidates.push_back(s.peer_relayed);

    const double t = now();
    s.host_side = host_side;
    s.has_peer = !s.peer_candidates.empty();
    // Otherwise the hosting side would go on sending to the former peer's address, and lock could
    // fix it as the path.
    s.source_known = false;
    s.path_fixed = false;
    s.learned_count = 0;
    s.permissions_due = true;
    s.permission_tries.clear();
    s.next_knock_ms = 0;
    // The knocking window ends 30 seconds after this call: with t at 5000 it closes at 35000.
    s.knock_until_ms = t + 30000;
    tick();
}

void RoomLink::forget_peer() {
    State& s = *m_state;
    // With the list empty, routes has nothing to offer and the joining side's send reaches no one.
    s.peer_candidates.clear();
    s.has_peer = false;
    s.permission_tries.clear();
    s.source_known = false;
    s.path_fixed = false;
}

bool RoomLink::path_chosen() const { return m_state->path_fixed; }

// True for a relay on either side: this side's, marked on the route, or the peer's, known by its
// address. An address the peer also gave as a direct candidate does not count, since set_peer then
// left peer_relayed empty. False until a path is fixed.
bool RoomLink::via_relay() const {
    const State& s = *m_state;
    return s.path_fixed && (s.fixed_route.through_relay ||
                            (!s.peer_relayed.empty() && s.peer_relayed == s.fixed_route.address));
}

bool RoomLink::relay_flag() const { return false; }

std::string RoomLink::path_text() const {
    const State& s = *m_state;
    if (!s.path_fixed) return "no way yet";
    return (s.fixed_route.through_relay ? "through this side's relay to " : "to ") + s.fixed_route.address;
}

std::string RoomLink::public_address() const { return m_state->public_address; }

std::string RoomLink::gather_text(const std::function<std::string(const std::string&)>& filter) const {
    static constexpr const char* words[] = {"none", "still asking", "ready", "failed"};
    const State& s = *m_state;
    // Addresses may be private to the player: without the caller's mask they stay out.
    const auto shown = [&filter](const std::string& address) { return filter ? filter(address) : std::string(); };
    std::string text = "relay ";
    // The range test guards the index into words; a state outside 0 to 3 reads as "none".
    text += s.relay_state >= 0 && s.relay_state <= 3 ? words[s.relay_state] : "none";
    for (const Note& note : s.notes) {
        // what and detail are written without the mask, so an address in a note belongs in who.
        text += "; " + note.what;
        if (!note.who.empty()) text += shown(note.who);
        text += note.detail;
    }
    for (const auto& [key, count] : s.route_counts) {
        const bool relayed = key.starts_with("r ");
        text += (relayed ? "; through this side's relay to " : "; to ") + shown(key.substr(2));
        text += ": sent " + std::to_string(count.sent);
        if (count.failed != 0)
            text += " (" + std::to_string(count.failed) + " failed, error " + std::to_string(count.last_error) + ")";
        text += ", got " + std::to_string(count.got) + " and " + std::to_string(count.knocks) + " knocks";
    }
    if (s.unexpected_count != 0) {
        // Counts datagrams, while the list after it holds distinct senders up to a limit, so the
        // number can exceed the entries shown.
        text += "; " + std::to_string(s.unexpected_count) + " from no one expected (";
        for (std::size_t i = 0; i < s.unexpected_senders.size(); ++i)
            text += (i ? ", " : "") + shown(s.unexpected_senders[i]);
        text += ")";
    }
    return text;
}

void RoomLink::poll() { tick(); }

// Direct ways come first, then the relayed ones once the relay is ready (state 2). With three
// candidates, one of them private, that makes three direct and two relayed routes. The list is
// empty when relay_only is on and the relay is not ready.
std::vector<RoomLink::Route> RoomLink::routes() const {
    const State& s = *m_state;
    std::vector<Route> out;
    if (!s.relay_only)
        for (const std::string& address : s.peer_candidates) out.push_back({address, false});
    // A relay cannot reach into the peer's private network.
    if (s.relay_state == 2)
        for (const std::string& address : s.peer_candidates)
            if (!is_private_address(address)) out.push_back({address, true});
    return out;
}

void RoomLink::send_to(const Route& route, std::span<const u8> data) {
    State& s = *m_state;
    RouteCount& count = s.route_counts[route.key()];
    // Counted before the attempt, so the failures are part of the sent total: five sent with two
    // failed means three went out.
    ++count.sent;
    if (route.through_relay) {
        wrap_for_relay(route.address, data);
        return;
    }
    SocketAddress to;
    // No socket call has failed on this path, so last_error keeps its earlier value.
    if (s.socket == invalid_socket || !parse_socket_address(route.address, s.dual_stack, to)) {
        ++count.failed;
        return;
    }
    if (!m_sockets.send_to(s.socket, data, to)) {
        ++count.failed;
        // Read straight after the failed send, before another socket call can replace it.
        count.last_error = m_sockets.last_error();
    }
}

void RoomLink::send_on_routes(std::span<const u8> data) {
    // routes returns a fresh list, so nothing done while sending can disturb the loop.
    for (const Route& route : routes()) send_to(route, data);
}

void RoomLink::send(const char* data, int length) {
    State& s = *m_state;
    // A negative length would turn into an enormous size in the cast below.
    if (length < 0) return;
    const std::span<const u8> bytes(reinterpret_cast<const u8*>(data), static_cast<std::size_t>(length));
    // Until lock fixes a path, the joining side sends a copy over each route, so the peer may get
    // the same datagram more than once; the hosting side answers only the latest source it
    // accepted.
    if (s.path_fixed) send_to(s.fixed_route, bytes);
    else if (!s.host_side) send_on_routes(bytes);
    else if (s.source_known) send_to(s.last_source, bytes);
    // Otherwise the hosting side stays silent, apart from its knocks, until the joiner is heard.
}

// Ports are left out of the comparison because a router may give the peer another port than the
// one it published.
bool RoomLink::is_peer_host(const std::string& address) const {
    const std::string host = address_host(address);
    return std::any_of(m_state->peer_candidates.begin(), m_state->peer_candidates.end(),
                       [&host](const std::string& c) { return address_host(c) == host; });
}

bool RoomLink::receive(std::vector<unsigned char>& out) {
    State& s = *m_state;
    s.reader.begin_call();
    if (s.socket == invalid_socket) return false;
    tick();
    // A bounded number of datagrams examined: a flood cannot hold the frame loop.
    for (int examined = 0; examined < max_reads_per_call; ++examined) {
        const ReceiveSlot* slot = s.reader.next(m_sockets, s.socket);
        if (!slot) return false;
        if (slot->result.status != ReceiveStatus::taken) continue;
        // The reported length is capped at the buffer's size, so the span cannot run past the
        // bytes held.
        std::span<const u8> datagram(slot->buffer.data(), std::min(slot->result.length, slot->buffer.size()));
        Route source{socket_address_text(slot->from), false};

        // Declared outside the branch because datagram may point into it until the copy into out
        // below.
        stun::Message message; // holds a relayed datagram while it is examined
        if (stun::looks_like_stun(datagram.data(), datagram.size())) {
            if (!stun::decode(datagram.data(), datagram.size(), message)) continue;
            if (!take_relayed(message, datagram, source)) continue;
        }

        const bool from_peer = begins_qkn(datagram) && is_peer_host(source.address);
        if (from_peer) {
            RouteCount& count = s.route_counts[source.key()];
            // A fourth byte of Q marks a knock; the rest counts as ordinary traffic in the status
            // text.
            if (datagram[3] == 'Q') ++count.knocks;
            else ++count.got;
            learn_source(source);
            if (s.relay_only && !source.through_relay) continue;
        } else {
            // Being unexpected does not end the matter: on the hosting side a netplay datagram
            // from an unknown address still goes on to the tests below.
            ++s.unexpected_count;
            const std::string sender = (source.through_relay ? "relayed " : "") + source.address;
            if (s.unexpected_senders.size() < max_unexpected_senders && !contains(s.unexpected_senders, sender))
                s.unexpected_senders.push_back(sender);
            if (datagram.size() < 4 || (s.relay_only && !source.through_relay)) continue;
        }

        // Only netplay datagrams go to the session; knocks end here.
        if (!is_netplay(datagram)) continue;
        if (s.path_fixed) {
            // Once the path is fixed, datagrams from any other route are dropped, even netplay
            // ones from the peer's own host.
            if (!(source == s.fixed_route)) continue;
        } else {
            // The hosting side answers whoever speaks first: the session's
            // token keeps strangers out. The joining side hears only the host.
            if (!s.host_side && !is_peer_host(source.address)) continue;
            // Follows each accepted datagram until lock, so a later speaker replaces an earlier
            // one.
            s.last_source = source;
            s.source_known = true;
        }
        out.assign(datagram.begin(), datagram.end());
        return true;
    }
    // The limit on reads was reached, so datagrams may still be waiting; the next call goes on
    // with them.
    return false;
}

bool RoomLink::drained() const { return m_state->reader.drained(); }

// Adds the peer's newly seen port to the candidates, so that routes includes it from the next send
// on. If a direct candidate has port 4000 and a datagram comes from the same host with port 5123,
// the address with 5123 joins the list. Only the joining side learns, only before a path is fixed,
// and max_learned caps the additions until set_peer starts the count again.
void RoomLink::learn_source(const Route& source) {
    State& s = *m_state;
    if (s.host_side || !s.has_peer || s.path_fixed || s.learned_count >= max_learned ||
        (s.relay_only && !source.through_relay))
        return;
    // A new port of a direct candidate's host is the peer behind a router that
    // maps each destination anew; the relay's host says nothing of the peer.
    const std::string host = address_host(source.address);
    const std::string relay_host = address_host(s.peer_relayed);
    const bool matches = std::any_of(s.peer_candidates.begin(), s.peer_candidates.end(), [&](const std::string& c) {
        // The last test matters when a direct candidate shares its host with the relayed address:
        // such a host is no evidence of the peer's own router.
        return c != s.peer_relayed && address_host(c) == host && address_host(c) != relay_host;
    });
    if (!matches || contains(s.peer_candidates, source.address)) return;
    s.peer_candidates.push_back(source.address);
    ++s.learned_count;
    s.permissions_due = true;
}

void RoomLink::lock() {
    State& s = *m_state;
    // Does nothing until receive has accepted a datagram, so a call made too early has to be
    // repeated. A path once fixed stays until set_peer or forget_peer releases it.
    if (s.path_fixed || !s.source_known) return;
    s.fixed_route = s.last_source;
    s.path_fixed = true;
}

void RoomLink::add_note(const Note& note) {
    State& s = *m_state;
    // Repeated notes are dropped, and when the list is full the earlier notes stay and new ones
    // are lost, which bounds the status text.
    if (s.notes.size() < max_notes && !std::any_of(s.notes.begin(), s.notes.end(), [&](const Note& n) {
            return n == note;
        }))
        s.notes.push_back(note);
}

} // namespace qknet
