#pragma once
// The link of matches arranged through the online service. Each side offers
// its addresses (a local one, the public one a STUN server saw, a relayed one
// on a TURN relay), learns the other side's, and then finds a way through:
// straight to one of the peer's addresses, or through a relay, its own or the
// peer's. One non-blocking UDP socket carries the netplay datagrams, the
// link's knocks ("QKNQ") and the STUN and TURN messages.
//
// The hosting side knocks on every route and stays silent until the joiner is
// heard; the joining side sends everything on every route until its session
// accepts the host's answer. The session's lock then fixes the route the
// accepted datagram came by.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "net/clock.h"
#include "net/datagram_reader.h"
#include "net/link.h"
#include "net/socket_layer.h"

namespace qknet {

namespace stun {
struct Message;
}

class RoomLink : public Link {
public:
    /// A way to the peer: an address (canonical text), straight or through this side's relay.
    struct Route {
        std::string address;
        bool through_relay = false;

        /// "d " + address, or "r " + address through the relay.
        std::string key() const;
        bool operator==(const Route&) const = default;
    };

    /// What happened on one route.
    struct RouteCount {
        int sent = 0;       ///< datagrams handed to the route
        int failed = 0;     ///< direct sends the system refused
        int got = 0;        ///< "QKN" datagrams other than knocks received on it
        int knocks = 0;     ///< knocks received on it
        int last_error = 0; ///< the system's error of the last failed direct send
    };

    /// A relay event for the status text, shown as what + who + detail; who is an address.
    struct Note {
        std::string what, who, detail;
        bool operator==(const Note&) const = default;
    };

    /// A request waiting for its answer: its type and the key it was signed with (empty: unsigned).
    struct Pending {
        u16 type = 0;
        std::vector<u8> key;
    };

    /// A CreatePermission still unanswered: resent as it stands until an answer or the last try.
    struct PermissionTry {
        std::string id;       ///< its transaction id
        std::vector<u8> bytes; ///< as first sent
        std::vector<u8> key;   ///< the key it was signed with
        int tries = 0;
        double next_ms = 0;
        int challenges = 0;   ///< fresh nonces in a row for it
        bool renew = false;   ///< the next try goes out under the new nonce
    };

    /// Everything the link knows; times are ms of the link's clock.
    struct State {
        SocketHandle socket = invalid_socket;
        bool dual_stack = true; ///< the socket is IPv6 with IPv4 peers as mapped addresses
        bool winsock_started = false;
        double gather_start_ms = 0;

        // STUN
        std::string stun_server;
        std::string public_address;
        int stun_tries = 0;
        double next_stun_ms = 0;
        bool stun_done = true;

        // TURN
        int relay_state = 0; ///< 0 none, 1 asking, 2 ready, 3 failed
        std::string relay_server, username, credential, realm, nonce, relayed_address;
        std::vector<u8> key; ///< the long-term key; empty until the relay challenged
        int allocate_tries = 0;
        std::string allocate_id;
        std::vector<u8> allocate_bytes;
        bool allocate_signed = false;
        int allocate_challenges = 0, refresh_challenges = 0; ///< fresh nonces in a row for a signed request
        double first_allocate_ms = 0, next_allocate_ms = 0, next_refresh_ms = 0, last_permissions_ms = 0;
        bool permissions_due = false;
        double lifetime_s = 600;
        std::map<std::string, Pending> pending;               ///< by transaction id
        std::map<std::string, std::string> permission_asks;   ///< transaction id -> address
        std::map<std::string, PermissionTry> permission_tries; ///< by peer address

        // Routes and the status text
        std::map<std::string, RouteCount> route_counts; ///< by route key; "d " keys sort first
        std::vector<Note> notes;
        int unexpected_count = 0;
        std::vector<std::string> unexpected_senders;

        // The peer
        bool host_side = false;
        bool has_peer = false;
        bool relay_only = false;
        bool loopback_ok = false;
        std::vector<std::string> peer_candidates;
        std::string peer_relayed; ///< the peer's relayed address when it is not also a direct candidate
        int learned_count = 0;
        bool source_known = false;
        bool path_fixed = false;
        Route last_source;
        Route fixed_route;
        double knock_until_ms = 0;
        double next_knock_ms = 0;

        DatagramReader reader; ///< the socket's reads, handed out one datagram at a time
    };

    /// The most datagrams one receive call examines.
    static constexpr int max_reads_per_call = 256;
    /// The most candidates taken from the peer's list (its relayed address may add one).
    static constexpr std::size_t max_peer_candidates = 8;
    /// The most notes kept.
    static constexpr std::size_t max_notes = 12;
    /// The most unexpected senders listed.
    static constexpr std::size_t max_unexpected_senders = 3;
    /// The most peer addresses learned from arriving datagrams.
    static constexpr int max_learned = 4;
    /// The most requests kept waiting for answers, and permission asks.
    static constexpr std::size_t max_pending = 64;

    // room_link.cpp

    /// A link without a socket; tests pass a socket layer and a clock of their own.
    explicit RoomLink(SocketApi& sockets = system_sockets(), MsClock clock = steady_clock_ms);
    ~RoomLink() override;
    RoomLink(const RoomLink&) = delete;
    RoomLink& operator=(const RoomLink&) = delete;

    /// Opens and binds the socket; a port that cannot be bound falls back to any free one.
    /// On false, error says why.
    bool open(u16 port, std::string& error);
    /// Offer no direct address and accept nothing direct.
    void set_relay_only(bool on);
    /// Loopback addresses count as usable candidates (tests, two copies on one machine).
    void set_loopback_ok(bool on);
    /// This side's direct addresses for the online service: the local one, then the public one.
    std::vector<std::string> candidates();
    /// The bound port; 0 without a socket or when the system cannot tell.
    u16 local_port();
    /// Takes the peer's candidates and relayed address; the hosting side passes true.
    void set_peer(const std::vector<std::string>& candidates, const std::string& relayed, bool host_side);
    /// Ends the routing to the peer; the socket and the counters stay.
    void forget_peer();
    /// Whether the session fixed one route.
    bool path_chosen() const;
    /// Whether the fixed route runs through a relay, this side's or the peer's.
    bool via_relay() const;
    /// Always false: the room link never asks the caller to mark a relayed path.
    bool relay_flag() const;
    /// "to " + address, "through this side's relay to " + address, or "no way yet".
    std::string path_text() const;
    /// The public address the STUN server or the relay saw; empty until learned.
    std::string public_address() const;
    /// The status text; every address in it passes through filter (an empty filter leaves them out).
    std::string gather_text(const std::function<std::string(const std::string&)>& filter) const;
    /// Runs the timers without receiving.
    void poll();
    /// The routes to the peer while no path is fixed: direct ones, then those through the relay.
    std::vector<Route> routes() const;

    void send(const char* data, int length) override;
    bool receive(std::vector<unsigned char>& out) override;
    bool drained() const override;
    void lock() override;

    /// The link's state, for the online code's display and for tests.
    const State& state() const { return *m_state; }

    // room_link_relay.cpp

    /// Asks this STUN server for the public address; an empty text changes nothing.
    void set_stun(const std::string& address);
    /// Asks this TURN relay for an allocation with the credentials; an empty address changes nothing.
    void set_relay(const std::string& address, const std::string& username, const std::string& credential);
    /// Whether gathering is over: the STUN server answered or gave up, the relay is no longer asked.
    bool gathered() const;
    /// The relayed address while the relay is ready; else empty.
    std::string relay_address() const;

private:
    // room_link.cpp
    double now() const { return m_clock(); }
    void close_socket();
    void send_to(const Route& route, std::span<const u8> data);
    void send_on_routes(std::span<const u8> data);
    bool is_peer_host(const std::string& address) const;
    void learn_source(const Route& source);
    void add_note(const Note& note);

    // room_link_relay.cpp
    void tick();
    void send_binding();
    std::vector<u8> send_request(stun::Message& message);
    void send_allocate();
    void send_refresh(u32 seconds);
    void ask_permission(const std::string& address);
    void resend_permissions(double t);
    void send_to_relay(std::span<const u8> bytes);
    bool take_relayed(const stun::Message& message, std::span<const u8>& datagram, Route& source);
    void on_binding_answer(const stun::Message& message);
    void on_relay_answer(const stun::Message& message, std::span<const u8> bytes);
    void on_challenge(const stun::Message& message, u16 request_type, int code, const std::string& asked);
    void wrap_for_relay(const std::string& address, std::span<const u8> data);
    void close();

    SocketApi& m_sockets;
    MsClock m_clock;
    std::unique_ptr<State> m_state;
};

} // namespace qknet
