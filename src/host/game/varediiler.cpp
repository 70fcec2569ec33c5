#include <SDL3/SDL.h>

#include <cstdio>

#include "core/rec/runtime.h"
#include "core/rec/varediile_game.h"
#include "host/host_program.h"
#include "host/startup/message_box.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace {

void run_native(kestrel& board) {
    board.run_hook = [](int cycles) { rec::run(cycles); };
}

} // namespace

bool host_program::apply_code_patches() {
    // Both run: each patch follows its own setting.
    const bool clock = board->set_no_time_limit(settings.no_time_limit != 0);
    const bool looks = board->patch_looks_code(settings.random_ziraved > 0);
    return clock || looks;
}

void host_program::start_varediiled() {
    interpreting = cmd.interpreter_only;
    rec::follow_code_changes(*board);
    if (!interpreting) run_native(*board);
    // The code is made from the patched image.
    apply_code_patches();
    if (interpreting) return;
    rec::attach(board->cpu);
    if (rec::varediile_game(*board, assets_folder)) return;
    const std::initializer_list<tr::arg> args{{"file", rec::code_map_path(assets_folder)}};
    std::fprintf(stderr, "%s\n", tr::fill(tr::lookup(tr::FAIL_VAREDIILE, 0), args).c_str());
    show_message_box(SDL_MESSAGEBOX_WARNING, tr::format(tr::FAIL_VAREDIILE, args));
    fall_back();
}

void host_program::fall_back() {
    rec::fall_back(*board);
    interpreting = true;
}

void host_program::varediile_after_patches() {
    if (!apply_code_patches() || interpreting) return;
    // Code is made against the bound processor; the reset that follows binds it afresh anyway.
    rec::attach(board->cpu);
    if (rec::varediile_game(*board, assets_folder)) return;
    std::fprintf(stderr, "Couldn't varediile the game after the cheats' patches: running it on the slower interpreter instead.\n");
    fall_back();
}

void host_program::varediile_for_match() {
    if (!interpreting && !rec::varediile_game(*board, assets_folder)) {
        std::fprintf(stderr, "Couldn't varediile the game for the match: running it on the slower interpreter instead.\n");
        fall_back();
    }
    online->adapter.varediiled = !interpreting;
}

void host_program::watch_from_snapshot() {
    if (interpreting) return;
    std::fprintf(stderr, "online: watching from a snapshot: the interpreter for the rest of this match\n");
    fall_back();
    fallback_temporary = true;
}

void host_program::end_snapshot_watch() {
    if (!fallback_temporary) return;
    fallback_temporary = false;
    interpreting = false;
    // The next reset binds the run time again; the installed code serves
    // unless the restart's patches call for new code.
    run_native(*board);
}
