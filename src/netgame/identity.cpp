/*
 * Joins the board-free choice codes to a live board: it hands them the board's list of named looks
 * and writes the chosen looks into the board. A player's setting becomes a code, the code becomes
 * a look text, and apply_look_texts puts both players' texts into the board.
 */
#include "netgame/identity.h"

#include "core/board/kestrel.h"
#include "netgame/blobs.h"

namespace qk1net {

u64 rom_identity(const kestrel& board) { return board.rom_identity; }

std::string ziraved_choice_code(const std::string& setting, kestrel& board) {
    // The list is built only for a name: it costs a look build per seed.
    if (setting.empty() || setting == "*" || setting[0] == '#') return ziraved_choice_code(setting, {});
    return ziraved_choice_code(setting, board.look_list());
}

bool look_text_from_code(const std::string& code, kestrel&, std::string& look_text) {
    return look_text_from_code(code, look_text);
}

bool apply_look_texts(kestrel& board, const std::string look_texts[2]) {
    bool result = true;
    for (int player = 0; player < 2; ++player) {
        const std::string& text = look_texts[player];
        // Takes the "S" form that look_text_from_code produces: "S12" stores seed 12 as a named
        // look without a name lookup, while "#3", "*" and the empty text go to set_look.
        if (text.size() > 1 && text[0] == 'S') {
            const long long n = leading_number(std::string_view(text).substr(1));
            if (n >= 1 && n <= 32768) board.look_assignment[static_cast<std::size_t>(player)] = {kestrel_looks::mode_named, static_cast<s32>(n)};
            result = true;
        } else {
            result = board.set_look(player, text);
        }
    }
    return result;
}

std::string ziraved_choice_text(const std::string& code, kestrel& board) {
    // Only an "S" code is matched against names, so the list is fetched for that alone.
    if (code.size() > 1 && code[0] == 'S') return ziraved_choice_text(code, board.look_list());
    return ziraved_choice_text(code, {});
}

} // namespace qk1net
