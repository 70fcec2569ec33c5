#pragma once
// The online record alone, without a run: what its scene reaches of the run
// made here with the test's clock. The other concerns' actions are the run's:
// a case that starts one builds the whole run.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "host/controls/controls_host.h"
#include "host/fake_clock.h"
#include "host/files/settings_file.h"
#include "host/frame/frame_pacing.h"
#include "host/game/match_memories.h"
#include "host/game/native_code.h"
#include "host/menu/game_menu.h"
#include "host/menu/online_menus.h"
#include "host/online/online_play.h"
#include "host/sound/online_sounds.h"
#include "host/startup/command_line.h"

struct online_rig {
    user_settings settings;
    command_line cmd;
    online_menus pages;
    online_sounds sounds;
    fake_clock clock;
    frame_pacing pacing;
    controls_state controls;
    pad_pair pads{};
    match_memories set_aside;
    native_code code;
    bool pc_style = false;
    int online_row = 5;
    bool audio_paused_for_menu = false;
    online_play play;

    online_scene scene(Online* online, game_menu* menu, kestrel* board, SDL_Window* window = nullptr) {
        return {online,
                menu,
                board,
                settings,
                cmd,
                pages,
                sounds,
                nullptr,
                false,
                clock,
                pacing,
                window,
                {controls, pads, {&settings.p1, &settings.p2}, settings.pad_mapping, settings.changed, nullptr},
                set_aside,
                code,
                pc_style,
                online_row,
                audio_paused_for_menu,
                [menu] { return menu && menu->shown; },
                [] { ADD_FAILURE() << "the pause menu opened"; },
                [] { ADD_FAILURE() << "the game restarted"; },
                [] { ADD_FAILURE() << "the menu's baseline forgotten"; }};
    }
};
