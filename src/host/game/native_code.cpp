/*
 * Chooses whether the board runs on native code, through its run hook, or on the interpreter, and
 * moves between the two. Start-up patches the image, then makes code from it; restarts and matches
 * make it again, and a failure ends in the fallback. The interpreting flag gates the making of
 * code, and fallback_temporary marks the one fallback that can be undone.
 */
#include "host/game/native_code.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "core/board/kestrel.h"
#include "core/rec/runtime.h"
#include "core/rec/varediile_game.h"
#include "host/files/settings_file.h"
#include "host/startup/message_box.h"
#include "tr/lookup.h"

namespace {

void run_native(kestrel& board) {
    board.run_hook = [](int cycles) { rec::run(cycles); };
}

} // namespace

bool native_code::apply_patches(kestrel& board, const user_settings& s) {
    // Both run: each patch follows its own setting.
    const bool clock = board.set_no_time_limit(s.no_time_limit != 0);
    const bool looks = board.patch_looks_code(s.random_ziraved > 0);
    return clock || looks;
}

void native_code::start(kestrel& board, const user_settings& s, const std::string& assets_folder,
                        bool interpreter_only) {
    interpreting = interpreter_only;
    rec::follow_code_changes(board);
    if (!interpreting) run_native(board);
    // The code is made from the patched image.
    apply_patches(board, s);
    // With interpreter_only the patches above are still applied, but no run time is attached and
    // no code is made.
    if (interpreting) return;
    rec::attach(board.cpu);
    if (rec::varediile_game(board, assets_folder)) return;
    const std::initializer_list<tr::arg> args{{"file", rec::code_map_path(assets_folder)}};
    std::fprintf(stderr, "%s\n", tr::fill(tr::lookup(tr::FAIL_VAREDIILE, 0), args).c_str());
    show_message_box(SDL_MESSAGEBOX_WARNING, tr::format(tr::FAIL_VAREDIILE, args));
    fall_back(board);
}

void native_code::fall_back(kestrel& board) {
    rec::fall_back(board);
    interpreting = true;
}

void native_code::after_patches(kestrel& board, const user_settings& s, const std::string& assets_folder) {
    // The patches come first in the condition, so they go into the image even while interpreting.
    if (!apply_patches(board, s) || interpreting) return;
    // Code is made against the bound processor; the reset that follows binds it afresh anyway.
    rec::attach(board.cpu);
    if (rec::varediile_game(board, assets_folder)) return;
    std::fprintf(stderr, "Couldn't varediile the game after the cheats' patches: running it on the slower interpreter instead.\n");
    fall_back(board);
}

bool native_code::for_match(kestrel& board, const std::string& assets_folder) {
    if (!interpreting && !rec::varediile_game(board, assets_folder)) {
        std::fprintf(stderr, "Couldn't varediile the game for the match: running it on the slower interpreter instead.\n");
        fall_back(board);
    }
    return !interpreting;
}

void native_code::watch_from_snapshot(kestrel& board) {
    // A run already on the interpreter leaves the mark unset, so the end of the watch can't switch
    // it to native code.
    if (interpreting) return;
    std::fprintf(stderr, "online: watching from a snapshot: the interpreter for the rest of this match\n");
    fall_back(board);
    fallback_temporary = true;
}

void native_code::end_snapshot_watch(kestrel& board) {
    if (!fallback_temporary) return;
    fallback_temporary = false;
    interpreting = false;
    // The next reset binds the run time again; the installed code serves
    // unless the restart's patches call for new code.
    run_native(board);
}

void native_code::match_begins(kestrel& board) {
    if (!fallback_temporary) return;
    fallback_temporary = false;
    interpreting = false;
    // Bound here at once, where end_snapshot_watch leaves it to the next reset. Whichever of the
    // two comes first clears the mark, and the other then does nothing.
    rec::attach(board.cpu);
    run_native(board);
}
