// Relay gathering: a job asks the lobby for relay servers and this player's
// country and finds the STUN server; the room poll's first step hands the
// results to the room link, tries the relay again from new ports when the
// player hides their address, and decides when gathering is done.

#include <algorithm>
#include <cstdlib>

#include "online/shared_texts.h"
#include "net/http/http.h"
#include "net/json.h"
#include "net/room_link.h"
#include "online/lobby_texts.h"
#include "online/online.h"

namespace {

/// Where the STUN server is: QK1_TEST_STUN ("host:port") when set, else the
/// lobby's own host at 3478 (who runs a lobby runs STUN beside it).
void stun_server_of(const std::string& base, std::string& host, u16& port) {
    port = 3478;
    if (const char* test = std::getenv("QK1_TEST_STUN"); test && *test) {
        const std::string text = test;
        const std::size_t colon = text.rfind(':');
        host = colon == std::string::npos ? text : text.substr(0, colon);
        if (colon != std::string::npos) port = static_cast<u16>(std::clamp(std::atoi(text.c_str() + colon + 1), 0, 65535));
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        return;
    }
    std::string path;
    u16 lobby_port = 0;
    bool secure = false;
    host.clear();
    if (qknet::http::crack_url(base, host, lobby_port, secure, path) && host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
}

}  // namespace

std::function<void(Online::Job&)> Online::gather(const std::string& base, const std::string& body) const {
    std::string stun_host;
    u16 stun_port = 0;
    stun_server_of(base, stun_host, stun_port);
    return [base, body, stun_host, stun_port, find = resolve](Job& j) {
        if (!stun_host.empty()) j.stun_server = find(stun_host, stun_port);
        qknet::http::Answer a = qknet::http::request("POST", base + "/v1/turn", body, 8000, 65536);
        j.status = a.status;
        j.body = std::move(a.body);
        j.error = std::move(a.error);
        qknet::json::Value v;
        if (j.status != 200 || !parse_answer(j.body.data(), j.body.size(), v)) return;
        j.country = v.get("country").string();
        for (const qknet::json::Value& server : v.get("servers").items) {
            // Clamped as a double: a huge number or an infinity never reaches the cast.
            const double port = std::clamp(server.get("port").number, 0.0, 65535.0);
            const std::string address = find(server.get("host").string(), static_cast<u16>(port));
            if (address.empty()) continue;
            j.relay_address = address;
            j.relay_user = server.get("username").string();
            j.relay_credential = server.get("credential").string();
            break;
        }
    };
}

void Online::gathering() {
    if (job) {
        if (!job->done.load()) return;
        const Job& j = *job;
        if (!j.stun_server.empty()) room_link->set_stun(j.stun_server);
        relay_addr = j.relay_address;
        relay_user = j.relay_user;
        relay_credential = j.relay_credential;
        stun_addr = j.stun_server;
        relay_retries = 0;
        if (!relay_addr.empty()) room_link->set_relay(relay_addr, relay_user, relay_credential);
        else if (j.status != 0) online_log("no relay: the online service gave none (" + std::to_string(j.status) + ")");
        else online_log("no relay: the online service wasn't reached (" + j.error + ")");
        if (j.status == 0) {
            const qknet::http::Answer a{j.status, j.body, j.error};
            room_failed(random_match ? tr::line(tr::ONLINE_UNAVAILABLE)
                                     : lobby_error_line(a, room_code_text(*this), build_version));
            return;
        }
        own_country = country_code(j.country);
        job.reset();
    }

    // Hiding the address needs the relay: ask it again from new ports before giving up.
    if (room_link->gathered() && settings.hide_ip && room_link->relay_address().empty()) {
        const std::string how = room_link->gather_text(masked_address);
        if (!relay_addr.empty() && relay_retries < 2) {
            ++relay_retries;
            online_log("the relay didn't answer (" + how + "): asking it again from a new port" +
                       (relay_retries == 2 ? ", on its port 53" : "") + " (" + std::to_string(relay_retries) +
                       " of 2)");
            std::unique_ptr<qknet::RoomLink> fresh = make_room_link();
            fresh->set_loopback_ok(is_local_url(lobby.data(), lobby.size()));
            std::string error;
            if (fresh->open(0, error)) {
                fresh->set_relay_only(true);
                if (!stun_addr.empty()) fresh->set_stun(stun_addr);
                room_link = std::move(fresh);
            }
            std::string relay = relay_addr;
            if (relay_retries == 2) {
                // Firewalls that let little else out often let port 53 through.
                const std::size_t colon = relay.rfind(':');
                relay = colon == std::string::npos ? "53" : relay.substr(0, colon + 1) + "53";
            }
            room_link->set_relay(relay, relay_user, relay_credential);
            return;
        }
        online_log("the relay didn't answer (" + how + ")");
        room_failed(tr::line(tr::HIDE_IP_NO_RELAY));
        return;
    }
    if (!room_link->gathered()) return;

    online_log("this side: on its network and public " + masked_address_list(room_link->candidates()) + ", relay " +
               masked_address(room_link->relay_address()));
    if (random_match) {
        search_random_note();
    } else if (side == 0) {
        set_phase(phase, 4);
        post_job("/v1/join", offer_json(*this, ",\"code\":" + qknet::json::quote(code) + ",\"queue\":true"), 10000);
    } else {
        std::string extra;
        if (!want_code.empty()) {
            extra += ",\"want\":" + qknet::json::quote(want_code);
            if (want_code == last_code) extra += ",\"key\":" + qknet::json::quote(last_key);
        }
        if (settings.room_listed > 0) extra += ",\"listed\":true";
        extra += ",\"persist\":true";
        if (!settings.room_name.empty()) extra += ",\"room\":" + qknet::json::quote(settings.room_name);
        set_phase(phase, 2);
        post_job("/v1/host", offer_json(*this, extra), 10000);
    }
}
