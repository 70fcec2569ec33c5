// The online client's construction and destruction, its notice queue and
// what the HUD asks of it.

#include "online/online.h"

#include "net/address_text.h"
#include "net/http/http.h"
#include "net/room_link.h"
#include "net/session.h"
#include "net/udp_link.h"
#include "online/room2.h"

Online::Online(kestrel& the_board, bool varediiled)
    : adapter(the_board, varediiled),
      board(&the_board),
      players_count(std::make_shared<std::atomic<s32>>(-1)),
      players_busy(std::make_shared<std::atomic<bool>>(false)),
      room2(std::make_unique<Rooms>()) {
    // The adapter asks, each frame, up to which frame the peer's inputs are in,
    // so that the match sound plays only what no rollback can take back.
    adapter.confirmed_count = [this]() -> u32 {
        if (phase == 3 && session && session->state == 1) return static_cast<u32>(session->remote_inputs.size());
        return 0xFFFFFFFFu;
    };
    make_room_link = [this] { return std::make_unique<qknet::RoomLink>(*sockets, clock); };
    resolve = [](const std::string& host, u16 port) { return qknet::resolve_address(host, port); };
}

// The members go in reverse order, the adapter last; records held by request
// threads outlive the object through their own references.
Online::~Online() = default;

bool Online::next_notice(Notice& out) {
    if (notices.empty()) return false;
    out.kind = notices.front().kind;
    out.text = std::move(notices.front().text);
    notices.pop_front();
    return true;
}

bool Online::match_game_started() const {
    switch (phase) {
    case 1:
    case 2: return session && session->game_begun;
    case 4: return !watch_caught_up;
    default: return false;
    }
}

bool Online::RoomRow::operator==(const RoomRow& o) const {
    return playing == o.playing && older == o.older && locked == o.locked && random == o.random && name == o.name &&
           code == o.code && watch == o.watch && names[0] == o.names[0] && names[1] == o.names[1] &&
           countries[0] == o.countries[0] && countries[1] == o.countries[1] && region == o.region &&
           tally[0] == o.tally[0] && tally[1] == o.tally[1] && round == o.round && watchers == o.watchers &&
           line == o.line && room2 == o.room2 && streak == o.streak;
}
