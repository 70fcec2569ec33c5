/*
 * Builds native code for the board's program from its image and the shipped code map, passes
 * changed program bytes on to that code, and can put the board back on the interpreter. The last
 * two are independent: fall_back leaves the hook set by follow_code_changes in place.
 */
#include "core/rec/varediile_game.h"

#include <algorithm>
#include <cstdio>

#include "core/board/kestrel.h"
#include "core/rec/code_map.h"
#include "core/rec/native_code.h"
#include "core/rec/runtime.h"

namespace rec {

std::vector<u8> game_image(const std::vector<u8>& maincpu) {
    std::vector<u8> image(game_image_size, 0);
    std::copy_n(maincpu.begin(), std::min(maincpu.size(), game_image_size), image.begin());
    return image;
}

std::string code_map_path(const std::string& assets_folder) {
    return assets_folder + "/qk_map.txt";
}

bool varediile_game(kestrel& board, const std::string& assets_folder) {
    code_map map;
    if (!read_code_map(map, code_map_path(assets_folder))) return false;
    stats made;
    // The board's image is usually the varediiler's size already: a 32 MiB copy saved.
    std::vector<u8> sized;
    if (board.maincpu.size() != game_image_size) sized = game_image(board.maincpu);
    // An empty sized means the board's image already fits, since game_image returns 32 MiB
    // whatever it is given.
    if (!varediile(sized.empty() ? board.maincpu : sized, map, &made)) return false;
    std::fprintf(stderr, "varediiled %zu functions (%zu instructions) to %zu KB of native code in %.0f ms\n",
                 static_cast<std::size_t>(made.functions), static_cast<std::size_t>(made.instructions),
                 static_cast<std::size_t>(made.code_bytes / 1024), made.milliseconds);
    return true;
}

void follow_code_changes(kestrel& board) {
    board.code_hook = [](u32 from, u32 to) { code_changed(from, to); };
}

void fall_back(kestrel& board) {
    // This frees the coroutine's stack, so fall_back must be called from outside the coroutine,
    // between two runs.
    detach(board.cpu);
    board.run_hook = nullptr;
}

} // namespace rec
