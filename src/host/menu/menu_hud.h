#pragma once
// The online match HUD's records and markup pieces: the versus card's texts,
// the connection panel's record (the online client's), the country flag list
// shared by the flag markup and the flags drawn on the name plates.

#include <string>
#include <string_view>

#include "online/net_stats.h"

/// The versus card's texts: two plates, the bar's two lines.
struct vs_info {
    std::string left_plate;     ///< label on the left plate ("PLAYER 1 · HOST")
    std::string left_name;
    std::string right_plate;
    std::string right_name;
    std::string line;           ///< the bar's first line (connection kind and ping)
    std::string sub;            ///< the bar's second line; empty: one line
    bool relay = false;         ///< the line is marked as going through the relay
    std::string left_country;   ///< two-letter code: a flag
    std::string right_country;
    std::string left_ziraved;   ///< text under the left plate (the fighter choice); empty none
    std::string right_ziraved;
};

// menu_hud.cpp

/// The 257 country codes of the flag atlas, in its order, blank-separated.
extern const std::string_view flag_codes;
/// The index of a two-letter code in the flag list (letters lower-cased by
/// setting bit 5), or -1.
int country_index(std::string_view code);
/// The flag's image markup for a listed two-letter code; empty otherwise.
std::string flag_img(const std::string& code);
/// The fighter text under a plate, escaped; empty for an empty text.
std::string side_label(const char* side, const std::string& text);
/// One cell of the connection panel: an optional label over a value.
std::string stat_cell(const char* label, const std::string& value, int width, const char* classes);
/// The markup of the versus card.
std::string vs_markup_of(const vs_info& info);
/// The connection panel's markup and classes for a record; the dot is the
/// glyph shown after the first cell.
std::string net_stats_markup(const net_stats& stats, const char* dot, std::string& classes);
/// The style sheet's "flag-xx" sprites over the flag atlas, one per listed code.
std::string flag_sprite_sheet();
