#pragma once
// The read before each board frame: keyboard, the players' gamepads and the
// cabinet keys become the board's three active-low input bytes, with the
// gamepad hotkeys, stretched coin and start presses, the service-menu mapping
// and the test script's entries.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/common/types.h"
#include "host/controls/bindings.h"

struct SDL_Gamepad;
class kestrel;

/// One player's edge and pulse state between reads; the host keeps the pair.
struct player_input_state {
    u8 back_held = 0;          ///< BACK was down at the last read
    u8 back_used = 0;          ///< a BACK combination fired while BACK was held
    u8 start_was_down = 0;
    u8 menu_was_down = 0;
    u8 touchpad_was_down = 0;
    u8 sticks_were_down = 0;   ///< both stick buttons
    s32 coin_frames = 0;       ///< reads for which the coin bit is still to be set
    s32 start_countdown = -1;  ///< -1 idle; the read at which it passes from 0 to -1 begins the start pulse
    s32 start_frames = 0;      ///< reads for which the start bit is still to be set

    /// When the pause menu closes: buttons still held count as already held.
    void rearm();
};

/// The two players' open gamepads; null for a player without one.
using pad_pair = std::array<SDL_Gamepad*, 2>;

/// The hotkey a read returns.
enum class control_hotkey : int { none = 0, pause_menu = 1, next_window_scale = 2, next_picture_shape = 3 };

/// One entry of the test script, taken by one read.
struct test_script_entry {
    u16 bits = 0;  ///< system bits in the low byte, player 1 in the high byte
    u8 player2 = 0;
    std::vector<std::pair<u16, u8>> work_ram_pokes;  ///< offset in the work RAM at 0x400000
    std::vector<std::pair<u32, u8>> ram_pokes;       ///< address in the RAM at 0x500000
};

/// What the read keeps for the whole program: edge flags for keys and for
/// bindings the player records do not hold, and the service-menu mapping.
struct control_memory {
    std::array<u8, 2> menu_key{}, start_key{}, coin_key{}, coin_pad{}, left_shoulder{}, right_shoulder{};
    s32 frames_since_test = 1048576;
    u8 in_service_menu = 0;
    s32 frames_in_mode = 0;
    s32 service_pulse = 0;
    s32 test_pulse = 0;
    u8 down_was_down = 0;
    u8 starts_were_down = 0;
    std::string test_line;
    int test_log = -1;  ///< QK_TEST_VJOY is set; -1 until the first read looks
};

// The program-wide state the read shares with the host and the menus.

/// The PC play style (always free play): coin presses are swallowed.
extern bool pc_play_style;
/// Set by the Arcade page's Service menu row; taken once the board has booted.
extern bool service_menu_request;
/// Set when the game leaves its test menu after the mapping was on; the host clears it.
extern bool left_service_menu;
/// The free camera is on: both players and the coins and starts are muted.
extern bool free_cam_on;
/// The read's own memory.
extern control_memory control_mem;
/// The test script's entries, one per read from the first.
extern std::vector<test_script_entry> test_script;
extern std::size_t test_script_next;

// read_controls.cpp

/// Writes input_ports bytes 0 to 2 and returns the hotkey code (control_hotkey).
/// Opposite directions are resolved as the cabinet's lever would give them.
int read_controls(kestrel& board, const pad_pair& pads, std::array<player_input_state, 2>& states,
                  const player_bindings& player1, const player_bindings& player2);
/// When the pause menu closes: the keys' edges (menu, start, coin) take the
/// keys' states, so a key held through the close acts only once released and
/// pressed again; the pads' coin and shoulder edges count as held, as the
/// players' own re-arm has it.
void rearm_keys(const player_bindings& player1, const player_bindings& player2);
