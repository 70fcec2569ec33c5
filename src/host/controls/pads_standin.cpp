/*
 * Hands the gamepads SDL lists to the two players in list order, closing the pair's old handles
 * first.
 */
#include "host/controls/pads_standin.h"

#include <SDL3/SDL.h>

#include <cstdio>

void close_pads(pad_pair& pads) {
    for (SDL_Gamepad*& g : pads) {
        if (g) SDL_CloseGamepad(g);
        g = nullptr;
    }
}

void assign_pads(pad_pair& pads, const std::string& pad_id1, const std::string& pad_id2) {
    close_pads(pads);
    int n = 0;
    SDL_JoystickID* list = SDL_GetGamepads(&n);
    // Shared by both players, so a listed pad goes to one at most; with player 1 on "none", player
    // 2 starts at list[0].
    int next = 0;
    const std::string* ids[2] = {&pad_id1, &pad_id2};
    for (int p = 0; p < 2; ++p) {
        if (*ids[p] == "none") continue;
        // A pad that cannot be opened is passed over.
        while (next < n && !pads[p]) pads[p] = SDL_OpenGamepad(list[next++]);
    }
    SDL_free(list);
    for (int p = 0; p < 2; ++p) {
        if (!pads[p]) continue;
        const char* name = SDL_GetGamepadName(pads[p]);
        std::fprintf(stderr, "player %d: %s\n", p + 1, name ? name : "");
    }
    if (!pads[0] && !pads[1]) {
        int sticks = 0;
        // Only the count is wanted, but SDL allocates the array all the same.
        SDL_free(SDL_GetJoysticks(&sticks));
        std::fprintf(stderr, "pads: none (%d gamepads, %d joysticks seen)\n", n, sticks);
    }
}
