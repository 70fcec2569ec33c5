#pragma once
// What every part of the online code shares about the service's texts: where
// the service is and which addresses may skip TLS; the JSON bodies that tell
// the lobby which game this is and how to reach this player; the cleaning of
// what a player types; the masking of addresses in the log; the refusals of
// the lobby as lines a player reads. Plain functions callable from any thread.
//
// No log line, status or error text of the online code carries a room key, a
// watch key, an owner key, a relay's user name or credential, or a URL with
// its query.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/common/types.h"
#include "tr/line.h"
#include "net/session.h"

class Online;
struct OnlineSettings;
namespace qknet::http {
struct Answer;
}

// lobby_address.cpp

/// The online service's base address: QK_LOBBY when set and not empty, else
/// "none" (no service is built in); slashes at the end removed.
std::string lobby_url();
/// Whether a lobby address may use plain HTTP: the loopback prefixes alone or
/// followed by ':' or '/'.
bool is_local_url(const char* text, std::size_t length);
/// is_local_url on a string, as the rooms code asks it.
bool room2_is_local_url(const std::string& text);
/// The lobby the player's settings name (online_lobby), else lobby_url().
std::string lobby_of(const OnlineSettings& s);
/// Why a lobby address can't be used: NO_LOBBY for none ("" or "none"),
/// LOBBY_NOT_HTTPS for plain HTTP beyond this machine; an empty line (id -1)
/// when it can.
tr::line lobby_refusal(const std::string& lobby);
/// A value for a URL's query: every byte but the unreserved ones percent-encoded.
std::string url_query_value(const std::string& value);

// lobby_bodies.cpp

/// {"game":…,"version":…,"content":…}: the identity body.
std::string game_json(const Online& online);
/// The offer body: the identity, the name, the candidates (a random match's
/// local ones dropped), the relay, "watchable", a random match's "qm_listed",
/// then extra (empty, or members that begin with a comma).
std::string offer_json(const Online& online, const std::string& extra);
/// The value as 16 lower-case hex digits.
std::string hex64(u64 value);
/// Whether a text reads as a private or link-local IPv4 address ("%u.%u.%u.%u").
bool is_private_ipv4(const std::string& text);

// cleaners.cpp

/// The room codes' 31 characters (no I, L, O, 0, 1): what clean_code keeps and a code is typed with.
extern const std::string& code_letters;
/// What clean_name keeps and a player's name is typed with.
extern const std::string& name_letters;
/// What clean_room_name keeps and a room's name is typed with.
extern const std::string& room_name_letters;
/// What clean_address keeps (lower case).
extern const std::string& address_letters;

/// Upper case; letters, digits, space and . - ! ?; at most 10; spaces trimmed.
std::string clean_name(const std::string& text);
/// Upper case; as clean_name with the apostrophe; at most 16; spaces trimmed.
std::string clean_room_name(const std::string& text);
/// clean_room_name under the name the settings reader and the rooms code use.
std::string clean_room_name_copy(const std::string& text);
/// Upper case; the 31 code letters (no I, L, O, 0, 1); at most 6.
std::string clean_code(const std::string& text);
/// Lower case; only 0-9 . : a-z - [ ]; at most 64.
std::string clean_address(const std::string& text);
/// clean_code leaves the text as it is (the empty text too).
bool is_clean_code(const std::string& text);
/// Exactly 6 code letters, upper case.
bool is_room_code(const std::string& text);
/// 1 to 64 hexadecimal digits and, when n is not 0, exactly n: the test of
/// the keys the lobby hands out.
bool is_hex(const std::string& s, std::size_t n);
/// is_hex under the name the rooms code uses.
bool room2_is_hex(const std::string& s, std::size_t n);

// online_log.cpp

/// The text with IPv4 addresses' last number and IPv6 addresses past their
/// second group masked.
std::string mask_addresses(const std::string& text);
/// mask_addresses under the name the host program and the HUD use.
std::string masked_text(const std::string& text);
/// Text from outside (a lobby's words, a name, a link) as the log may show
/// it: control characters and bytes that aren't UTF-8 escaped (\n, \x1b),
/// at most `most` bytes, a cut text ending in "...". Every line of
/// online_log goes through it; other lines with such text call it.
std::string log_safe(std::string_view text, std::size_t most);
/// Writes "online: " and the masked text, made safe, as one line of the log
/// (at most 1024 bytes); past 16 MB of them in a run the rest are left out.
void online_log(std::string_view text);
/// online_log under the name the rooms code uses.
void room2_log(const std::string& text);
/// Where online_log's lines go (whole lines with their line feed); an empty
/// function restores the log (stderr). Safe from any thread.
void set_online_log_sink(std::function<void(const std::string& line)> sink);

// lobby_lines.cpp

/// The numbers of every match session for the settings.
qknet::Session::Tuning online_tuning(const OnlineSettings& settings);
/// The line a refusal of the lobby becomes; code is the room code the player
/// used, mine this build's version text.
tr::line lobby_error_line(const qknet::http::Answer& answer, const std::string& code, const std::string& mine);
/// lobby_error_line under the name the rooms code uses.
tr::line room2_lobby_error_line(const qknet::http::Answer& answer, const std::string& code, const std::string& mine);
