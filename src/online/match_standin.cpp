// Stand-ins for the match set-up and what follows a match, and for the starts
// of watching and rooms: they record their calls and make no session.
// TODO: match set-up, after a match, spectating and rooms replace these.

#include "net/udp_link.h"
#include "online/online.h"

void Online::begin_session(bool host) { match_calls.push_back(host ? "begin_session host" : "begin_session guest"); }

bool Online::udp_host_start(tr::line& line) {
    match_calls.push_back("udp_host_start");
    udp_link = std::make_unique<qknet::UdpLink>(*sockets);
    std::string error;
    if (!udp_link->bind(static_cast<u16>(udp_port), error)) {
        line = tr::line::from_text(error);
        udp_link.reset();
        return false;
    }
    set_phase(1, 0);
    return true;
}

void Online::drop_session() {
    match_calls.push_back("drop_session");
    session.reset();
}

void Online::host_again(const tr::line& reason) { match_calls.push_back("host_again " + tr::render_english(reason)); }

void Online::match_ended(const tr::line& text, u8 reason) {
    match_calls.push_back("match_ended " + tr::render_english(text) + " " + std::to_string(reason));
}

qknet::Link& Online::test_drop_link(qknet::Link& link) {
    match_calls.push_back("test_drop_link");
    return link;
}

bool Online::watch_begin(const OnlineSettings&, const std::string&, tr::line&) { return false; }

bool Online::room2_create(const OnlineSettings&, tr::line&) { return false; }

bool Online::room2_enter(const OnlineSettings&, const std::string&, int, tr::line&) { return false; }

bool Online::room2_leave(bool) { return false; }
