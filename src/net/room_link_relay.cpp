// The room link's STUN server and TURN relay: the timers, the requests and
// their retries, the answers and challenges, relayed data both ways and the
// release of the allocation at the end.

#include <algorithm>

#include "net/address_text.h"
#include "net/room_link.h"
#include "net/stun.h"

namespace qknet {

namespace {

constexpr int max_binding_requests = 12;
constexpr double binding_interval_ms = 250;
constexpr int max_allocate_tries = 8;
constexpr double allocate_interval_ms = 500;
constexpr double refresh_retry_ms = 20000;
constexpr double permission_interval_ms = 240000;
// A relay drops everything to and from an address it has no permission for, so
// a lost CreatePermission is sent again like a lost Allocate, well before the
// connect limit and, for the renewal, before the old permission lapses.
constexpr int max_permission_tries = 8;
constexpr double permission_retry_ms = 500;
constexpr double gather_limit_ms = 4000;
constexpr double allocate_limit_ms = 6000;
constexpr double knock_interval_ms = 150;
constexpr u32 allocate_lifetime_s = 600;
constexpr double min_lifetime_s = 60;

constexpr u8 knock[8] = {'Q', 'K', 'N', 'Q', 0, 0, 0, 0};

std::string id_text(const stun::TransactionId& id) { return std::string(id.begin(), id.end()); }

stun::Message new_request(u16 type) {
    stun::Message m;
    m.type = type;
    stun::new_transaction_id(m.transaction_id.data());
    return m;
}

std::string endpoint_address(const stun::Endpoint& endpoint) {
    return normal_address_text(stun::endpoint_text(endpoint));
}

// An error answer has both class bits set.
bool is_error_answer(u16 type) { return (type & 0x0110) == 0x0110; }

template <class Map> void keep_at_most(Map& map, std::size_t limit) {
    while (map.size() > limit) map.erase(map.begin()); // the smallest transaction id
}

} // namespace

void RoomLink::set_stun(const std::string& address) {
    State& s = *m_state;
    if (address.empty()) return;
    s.stun_server = address;
    s.stun_done = false;
    s.stun_tries = 0;
    s.next_stun_ms = 0;
    s.gather_start_ms = now();
}

void RoomLink::set_relay(const std::string& address, const std::string& username, const std::string& credential) {
    State& s = *m_state;
    if (address.empty()) return;
    s.relay_server = address;
    s.username = username;
    s.credential = credential;
    s.relay_state = 1;
    s.gather_start_ms = now();
    s.allocate_tries = 0;
    s.next_allocate_ms = 0;
    s.allocate_id.clear();
    s.allocate_bytes.clear();
    s.allocate_challenges = 0;
    s.refresh_challenges = 0;
    s.permission_tries.clear();
    // The realm and nonce stay, but go out only once a challenge made a key again.
    s.key.clear();
}

bool RoomLink::gathered() const { return m_state->stun_done && m_state->relay_state != 1; }

std::string RoomLink::relay_address() const {
    return m_state->relay_state == 2 ? m_state->relayed_address : std::string();
}

void RoomLink::tick() {
    State& s = *m_state;
    const double t = now();

    if (!s.stun_done && t >= s.next_stun_ms) {
        if (s.stun_tries < max_binding_requests) {
            ++s.stun_tries;
            send_binding();
            s.next_stun_ms = t + binding_interval_ms;
        } else {
            s.stun_done = true;
        }
    }

    if (s.relay_state == 1 && t >= s.next_allocate_ms) {
        bool gave_up = false;
        if (s.allocate_tries == 0) {
            s.allocate_tries = 1;
            s.first_allocate_ms = t;
        } else if (s.allocate_tries++ >= max_allocate_tries) {
            s.relay_state = 3;
            add_note({"the relay didn't answer", "", ""});
            gave_up = true;
        }
        if (!gave_up) {
            if (s.allocate_bytes.empty()) {
                send_allocate();
            } else {
                // The same bytes again: a relay that got the first one answers the retransmission alike.
                s.pending[s.allocate_id] = {stun::allocate_request, s.allocate_signed ? s.key : std::vector<u8>()};
                keep_at_most(s.pending, max_pending);
                send_to_relay(s.allocate_bytes);
                s.next_allocate_ms = t + allocate_interval_ms;
            }
        }
    }

    if (s.relay_state == 2) {
        if (t >= s.next_refresh_ms) {
            send_refresh(static_cast<u32>(s.lifetime_s));
            s.next_refresh_ms = t + refresh_retry_ms;
        }
        if (s.has_peer && (s.permissions_due || t - s.last_permissions_ms > permission_interval_ms)) {
            const std::vector<std::string> addresses = s.peer_candidates;
            for (const std::string& address : addresses) ask_permission(address);
            s.permissions_due = false;
            s.last_permissions_ms = t;
        }
        resend_permissions(t);
    }

    if (t - s.gather_start_ms > gather_limit_ms) {
        s.stun_done = true;
        if (s.relay_state == 1 && s.relayed_address.empty() && s.allocate_tries > 0 &&
            t - s.first_allocate_ms > allocate_limit_ms) {
            s.relay_state = 3;
            add_note({"the relay didn't answer in time", "", ""});
        }
    }

    // The hosting side knocks, so that routers and relays on the way let the joiner's datagrams in.
    if (s.host_side && s.has_peer && !s.path_fixed && t < s.knock_until_ms && t >= s.next_knock_ms) {
        send_on_routes(knock);
        s.next_knock_ms = t + knock_interval_ms;
    }
}

void RoomLink::send_binding() {
    State& s = *m_state;
    const stun::Message m = new_request(stun::binding_request);
    s.pending[id_text(m.transaction_id)] = {stun::binding_request, {}};
    keep_at_most(s.pending, max_pending);
    const std::vector<u8> bytes = stun::encode(m, {});
    SocketAddress to;
    if (s.socket != invalid_socket && !bytes.empty() && parse_socket_address(s.stun_server, s.dual_stack, to))
        m_sockets.send_to(s.socket, bytes, to);
}

void RoomLink::send_to_relay(std::span<const u8> bytes) {
    const State& s = *m_state;
    SocketAddress to;
    if (s.socket != invalid_socket && !bytes.empty() && parse_socket_address(s.relay_server, s.dual_stack, to))
        m_sockets.send_to(s.socket, bytes, to);
}

std::vector<u8> RoomLink::send_request(stun::Message& message) {
    State& s = *m_state;
    if (!s.key.empty()) {
        message.add(stun::username_attribute, s.username.data(), s.username.size());
        message.add(stun::realm_attribute, s.realm.data(), s.realm.size());
        message.add(stun::nonce_attribute, s.nonce.data(), s.nonce.size());
    }
    s.pending[id_text(message.transaction_id)] = {message.type, s.key};
    // Empty when too long for the format's lengths: then nothing goes out.
    std::vector<u8> bytes = stun::encode(message, s.key);
    send_to_relay(bytes);
    keep_at_most(s.pending, max_pending);
    return bytes;
}

void RoomLink::send_allocate() {
    State& s = *m_state;
    stun::Message m = new_request(stun::allocate_request);
    m.add_u32(stun::requested_transport, stun::transport_udp);
    m.add_u32(stun::lifetime, allocate_lifetime_s);
    s.allocate_signed = !s.key.empty();
    s.allocate_bytes = send_request(m);
    s.allocate_id = id_text(m.transaction_id);
    s.next_allocate_ms = now() + allocate_interval_ms;
}

void RoomLink::send_refresh(u32 seconds) {
    stun::Message m = new_request(stun::refresh_request);
    m.add_u32(stun::lifetime, seconds);
    send_request(m);
}

void RoomLink::ask_permission(const std::string& address) {
    State& s = *m_state;
    stun::Endpoint peer;
    if (is_private_address(address) || !stun::endpoint_from_text(address, peer)) return;
    peer.port = 0; // a permission covers every port of the host
    stun::Message m = new_request(stun::create_permission_request);
    m.add_address(stun::xor_peer_address, peer);
    const std::string id = id_text(m.transaction_id);
    std::vector<u8> bytes = send_request(m);
    s.permission_asks[id] = address;
    keep_at_most(s.permission_asks, max_pending);
    if (!bytes.empty()) s.permission_tries[address] = {id, std::move(bytes), s.key, 1, now() + permission_retry_ms, 0, false};
}

void RoomLink::resend_permissions(double t) {
    State& s = *m_state;
    for (auto it = s.permission_tries.begin(); it != s.permission_tries.end();) {
        PermissionTry& p = it->second;
        if (t < p.next_ms) {
            ++it;
            continue;
        }
        if (p.tries >= max_permission_tries) {
            s.pending.erase(p.id);
            s.permission_asks.erase(p.id);
            add_note({"the relay didn't answer for ", it->first, ""});
            it = s.permission_tries.erase(it);
            continue;
        }
        if (p.renew) {
            // Challenged: a new request under the relay's new nonce, the tries
            // and challenges counting on (ask_permission replaces this entry).
            const int tries = p.tries + 1, challenges = p.challenges;
            p.renew = false;
            s.pending.erase(p.id);
            ask_permission(it->first);
            p.tries = tries;
            p.challenges = challenges;
            p.next_ms = t + permission_retry_ms;
            ++it;
            continue;
        }
        // The same bytes and transaction id: a relay that got an earlier copy answers this one alike.
        ++p.tries;
        p.next_ms = t + permission_retry_ms;
        s.pending[p.id] = {stun::create_permission_request, p.key};
        s.permission_asks[p.id] = it->first;
        keep_at_most(s.pending, max_pending);
        keep_at_most(s.permission_asks, max_pending);
        send_to_relay(p.bytes);
        ++it;
    }
}

void RoomLink::wrap_for_relay(const std::string& address, std::span<const u8> data) {
    stun::Endpoint peer;
    if (!stun::endpoint_from_text(address, peer)) return;
    stun::Message m = new_request(stun::send_indication);
    m.add_address(stun::xor_peer_address, peer);
    m.add(stun::data_attribute, data.data(), data.size());
    send_to_relay(stun::encode(m, {}));
}

bool RoomLink::take_relayed(const stun::Message& message, std::span<const u8>& datagram, Route& source) {
    const State& s = *m_state;
    if (source.address == s.stun_server && message.type == stun::binding_success &&
        s.pending.contains(id_text(message.transaction_id))) {
        on_binding_answer(message);
        return false;
    }
    if (source.address != s.relay_server) return false;
    const std::vector<u8>* data = message.find(stun::data_attribute);
    stun::Endpoint peer;
    if (message.type == stun::data_indication && data && data->size() <= DatagramReader::max_datagram &&
        message.address(stun::xor_peer_address, peer)) {
        source = {endpoint_address(peer), true};
        datagram = *data;
        return true;
    }
    on_relay_answer(message, datagram);
    return false;
}

void RoomLink::on_binding_answer(const stun::Message& message) {
    State& s = *m_state;
    s.pending.erase(id_text(message.transaction_id));
    stun::Endpoint seen;
    if (message.address(stun::xor_mapped_address, seen) || message.address(stun::mapped_address, seen))
        s.public_address = endpoint_address(seen);
    s.stun_done = true;
}

void RoomLink::on_relay_answer(const stun::Message& message, std::span<const u8> bytes) {
    State& s = *m_state;
    const std::string id = id_text(message.transaction_id);
    const auto found = s.pending.find(id);
    if (found == s.pending.end()) return;
    // An answer to a signed request proves itself under the same key; one that
    // does not is taken as never heard, and the request stays pending. A
    // challenge cannot be signed, so an error answer without integrity stands.
    const std::vector<u8>& request_key = found->second.key;
    if (!request_key.empty()) {
        const bool must_check = !is_error_answer(message.type) || message.find(stun::message_integrity);
        if (must_check && !stun::check_integrity(bytes.data(), bytes.size(), request_key)) return;
    }
    const u16 request_type = found->second.type;
    s.pending.erase(found);
    const int code = message.error_code();
    std::string asked;
    if (const auto ask = s.permission_asks.find(id); ask != s.permission_asks.end()) {
        asked = ask->second;
        s.permission_asks.erase(ask);
        // Answered: no more copies of this request. A challenge keeps it, to
        // go out again under the new nonce when its retry falls due.
        const bool challenge = (code == 401 || code == 438) && message.find(stun::nonce_attribute);
        if (const auto tried = s.permission_tries.find(asked);
            tried != s.permission_tries.end() && tried->second.id == id && !challenge)
            s.permission_tries.erase(tried);
    }
    // Only the current Allocate counts, and only while the relay is being asked.
    if (request_type == stun::allocate_request && (s.relay_state != 1 || id != s.allocate_id)) return;
    if (code == 401 || code == 438) {
        on_challenge(message, request_type, code, asked);
        return;
    }
    const std::string code_text = std::to_string(code);
    stun::Endpoint endpoint;
    switch (message.type) {
    case stun::allocate_success: {
        if (message.address(stun::xor_relayed_address, endpoint)) s.relayed_address = endpoint_address(endpoint);
        if (s.public_address.empty() && message.address(stun::xor_mapped_address, endpoint))
            s.public_address = endpoint_address(endpoint);
        if (const std::vector<u8>* lifetime = message.find(stun::lifetime); lifetime && lifetime->size() == 4) {
            const u32 seconds = u32{(*lifetime)[0]} << 24 | u32{(*lifetime)[1]} << 16 | u32{(*lifetime)[2]} << 8 |
                                u32{(*lifetime)[3]};
            s.lifetime_s = std::max<double>(seconds, min_lifetime_s);
        }
        s.relay_state = s.relayed_address.empty() ? 3 : 2;
        s.allocate_challenges = 0;
        s.permissions_due = s.has_peer;
        s.next_refresh_ms = now() + s.lifetime_s * 500; // half the lifetime
        break;
    }
    case stun::refresh_success:
        s.next_refresh_ms = now() + s.lifetime_s * 500;
        s.refresh_challenges = 0;
        break;
    case stun::create_permission_success:
        s.last_permissions_ms = now();
        add_note({"the relay let through ", asked, ""});
        break;
    case stun::allocate_error:
        s.relay_state = 3;
        add_note({"the relay refused this side: " + code_text, "", ""});
        break;
    case stun::refresh_error:
        add_note({"the relay refused to keep it: " + code_text, "", ""});
        s.relayed_address.clear();
        s.relay_state = 3;
        break;
    case stun::create_permission_error: add_note({"the relay refused ", asked, ": " + code_text}); break;
    default: break;
    }
}

void RoomLink::on_challenge(const stun::Message& message, u16 request_type, int code, const std::string& asked) {
    State& s = *m_state;
    const bool allocate = request_type == stun::allocate_request;
    const std::string realm = message.text(stun::realm_attribute);
    if (!message.find(stun::nonce_attribute)) {
        if (allocate) {
            s.relay_state = 3;
            add_note({"the relay refused this side: " + std::to_string(code), "", ""});
        }
        return;
    }
    if (allocate && code == 401 && s.allocate_signed) {
        // Credentials refused under the realm they were made for: asking
        // again would be refused alike. A new realm is worth one more try.
        if (realm.empty() || realm == s.realm) {
            s.relay_state = 3;
            add_note({"the relay refused the login", "", ""});
            return;
        }
        s.realm = realm;
    } else if (!realm.empty()) {
        s.realm = realm;
    }
    s.nonce = message.text(stun::nonce_attribute);
    s.key = stun::long_term_key(s.username, s.realm, s.credential);
    // The first challenge of an Allocate asks for the credentials and is
    // answered at once. Any other means the relay turned down a request
    // signed as it asked: a relay that keeps doing so, a fresh nonce each
    // time, never lets it through, and after the second in a row it has
    // failed. Until then the request goes out again when its retry falls
    // due, never straight at the answer.
    const std::string code_text = std::to_string(code);
    switch (request_type) {
    case stun::allocate_request:
        s.allocate_tries = std::min(s.allocate_tries, 4);
        if (!s.allocate_signed) {
            send_allocate();
        } else if (++s.allocate_challenges >= 2) {
            s.relay_state = 3;
            add_note({"the relay refused this side: " + code_text, "", ""});
        } else {
            s.allocate_bytes.clear();  // the tick signs a new one under the new nonce
        }
        break;
    case stun::refresh_request:
        // The refresh's own retry (refresh_retry_ms) sends it again.
        if (++s.refresh_challenges >= 2) {
            add_note({"the relay refused to keep it: " + code_text, "", ""});
            s.relayed_address.clear();
            s.relay_state = 3;
        }
        break;
    case stun::create_permission_request: {
        const auto tried = s.permission_tries.find(asked);
        if (tried == s.permission_tries.end()) break;
        if (++tried->second.challenges >= 2) {
            s.pending.erase(tried->second.id);
            add_note({"the relay refused ", asked, ": " + code_text});
            s.permission_tries.erase(tried);
        } else {
            tried->second.renew = true;
        }
        break;
    }
    default: break;
    }
}

void RoomLink::close() {
    State& s = *m_state;
    // Give the allocation back at once rather than leave it to time out on the relay.
    if (s.socket != invalid_socket && s.relay_state == 2) send_refresh(0);
    close_socket();
    if (s.winsock_started) {
        m_sockets.stop();
        s.winsock_started = false;
    }
}

} // namespace qknet
