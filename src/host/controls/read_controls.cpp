#include "host/controls/read_controls.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/board/kestrel.h"

bool pc_play_style = true;
bool service_menu_request = false;
bool left_service_menu = false;
bool free_cam_on = false;
control_memory control_mem;
std::vector<test_script_entry> test_script;
std::size_t test_script_next = 0;

void player_input_state::rearm() {
    back_held = back_used = start_was_down = menu_was_down = touchpad_was_down = sticks_were_down = 1;
    coin_frames = 0;
    start_frames = 0;
    start_countdown = -1;
}

namespace {

// System byte bits (active high).
constexpr u8 sys_test = 0x04;
constexpr u8 sys_service = 0x08;
constexpr u8 sys_starts = 0x30;
// Player byte bits.
constexpr u8 in_up = 0x20, in_down = 0x10, in_left = 0x80, in_right = 0x40;

/// Presses of coin and start last this many reads.
constexpr s32 pulse_reads = 6;
/// Stick and trigger thresholds; values at the threshold do not count.
constexpr s16 stick_threshold = 12000;
constexpr s16 trigger_threshold = 16000;
/// The game's mode byte in the RAM at 0x500000, 3 while its test menu shows.
constexpr u32 mode_byte = 0x3002;
constexpr u8 test_menu_mode = 3;
/// The mapping starts only this long after the test bit and this far into the mode.
constexpr s32 test_bit_recent = 179;
constexpr s32 mode_settled = 30;
/// The Service menu row's test press.
constexpr s32 service_row_pulse = 9;

constexpr int a_start = action_index(control_action::start);
constexpr int a_coin = action_coin;
constexpr int a_menu = action_menu;
constexpr int a_first_button = action_index(control_action::guard);
constexpr int a_last_button = action_index(control_action::all_three);
static_assert(pad_back == SDL_GAMEPAD_BUTTON_BACK);
constexpr s32 pad_touchpad = SDL_GAMEPAD_BUTTON_TOUCHPAD;

struct keyboard {
    const bool* state;
    int count;
    bool down(s32 k) const { return k > 0 && k < count && state[k]; }
};

bool pad_down(SDL_Gamepad* g, s32 v) {
    if (v == pad_left_trigger) return SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > trigger_threshold;
    if (v == pad_right_trigger) return SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > trigger_threshold;
    // A value from a hand-edited file may name no button.
    if (v < 0 || v >= SDL_GAMEPAD_BUTTON_COUNT) return false;
    return SDL_GetGamepadButton(g, static_cast<SDL_GamepadButton>(v));
}

bool button(SDL_Gamepad* g, SDL_GamepadButton b) { return SDL_GetGamepadButton(g, b); }

/// What the cabinet's lever could give: keys, D-pad and stick held against
/// each other never reach the game as both ways at once. Left with right is
/// neither; up with down is up, as all-button controllers have it.
u8 as_a_lever(u8 bits) {
    if ((bits & (in_left | in_right)) == (in_left | in_right)) bits &= static_cast<u8>(~(in_left | in_right));
    if ((bits & (in_up | in_down)) == (in_up | in_down)) bits &= static_cast<u8>(~in_down);
    return bits;
}

/// The gamepad's part of one player's read.
void read_pad(SDL_Gamepad* g, int p, const player_bindings& b, player_input_state& s, u8& bits, int& result) {
    control_memory& m = control_mem;
    const s16 x = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTX);
    const s16 y = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTY);
    const bool back = button(g, SDL_GAMEPAD_BUTTON_BACK);
    const bool start_down = pad_down(g, b.pad[a_start]) || pad_down(g, b.pad2[a_start]);

    // Coin and menu bound to BACK act on its release alone (below), not here.
    const bool coin = (b.pad[a_coin] != pad_back && pad_down(g, b.pad[a_coin])) || pad_down(g, b.pad2[a_coin]);
    if (coin && !m.coin_pad[p] && !pc_play_style) s.coin_frames = pulse_reads;
    m.coin_pad[p] = coin;

    const bool menu = (b.pad[a_menu] != pad_back && pad_down(g, b.pad[a_menu])) || pad_down(g, b.pad2[a_menu]);
    if (menu && !s.menu_was_down && !back) result = 1;
    s.menu_was_down = menu;

    const bool sticks = button(g, SDL_GAMEPAD_BUTTON_LEFT_STICK) && button(g, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    if (sticks && !s.sticks_were_down) result = 1;
    s.sticks_were_down = sticks;

    bool touchpad_bound = false;
    for (int a = a_first_button; a < control_action_count; ++a)
        touchpad_bound = touchpad_bound || b.pad[a] == pad_touchpad || b.pad2[a] == pad_touchpad;
    if (touchpad_bound) {
        s.touchpad_was_down = 0;
    } else {
        const bool touchpad = button(g, SDL_GAMEPAD_BUTTON_TOUCHPAD);
        if (touchpad && !s.touchpad_was_down) result = 1;
        s.touchpad_was_down = touchpad;
    }

    // The D-pad and the left stick always move, whatever the direction bindings say.
    if (button(g, SDL_GAMEPAD_BUTTON_DPAD_UP) || y < -stick_threshold) bits |= in_up;
    if (button(g, SDL_GAMEPAD_BUTTON_DPAD_DOWN) || y > stick_threshold) bits |= in_down;
    if (button(g, SDL_GAMEPAD_BUTTON_DPAD_LEFT) || x < -stick_threshold) bits |= in_left;
    if (button(g, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || x > stick_threshold) bits |= in_right;

    if (back) {
        // BACK is a modifier: its combinations are the hotkeys, and the buttons do nothing else.
        const bool start = button(g, SDL_GAMEPAD_BUTTON_START);
        const bool left = button(g, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
        const bool right = button(g, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
        if (start && !s.start_was_down) s.back_used = 1, result = 1;
        if (left && !m.left_shoulder[p]) s.back_used = 1, result = 2;
        if (right && !m.right_shoulder[p]) s.back_used = 1, result = 3;
        s.back_held = 1;
        m.left_shoulder[p] = left;
        m.right_shoulder[p] = right;
        s.start_was_down = start;
        return;
    }
    for (int a = a_first_button; a <= a_last_button; ++a)
        if (pad_down(g, b.pad[a]) || pad_down(g, b.pad2[a])) bits |= control_actions[a].bits;
    if (start_down && !s.start_was_down) s.start_countdown = 0;
    if (s.back_held && !s.back_used) {
        // BACK pressed and released alone.
        if (b.pad[a_menu] == pad_back) result = 1;
        else if (b.pad[a_coin] == pad_back && !pc_play_style) s.coin_frames = pulse_reads;
    }
    s.back_held = 0;
    s.back_used = 0;
    s.start_was_down = start_down;
}

/// The service-menu mapping: while the game shows its test menu, Down gives
/// the service switch and Start the test switch.
void map_service_menu(const kestrel& board, u8& system, u8 down_bits) {
    control_memory& m = control_mem;
    if (board.ram_b[mode_byte] != test_menu_mode) {
        m.frames_in_mode = 0;
        if (m.in_service_menu) {
            m.in_service_menu = 0;
            left_service_menu = true;
        }
        return;
    }
    if (m.frames_in_mode < std::numeric_limits<s32>::max()) ++m.frames_in_mode;
    if (!m.in_service_menu) {
        // Only a test menu entered through the test bit a moment ago is mapped.
        if (m.frames_since_test > test_bit_recent || m.frames_in_mode < mode_settled) return;
        m.in_service_menu = 1;
    }
    const u8 down = (down_bits & in_down) != 0;
    const u8 starts = (system & sys_starts) != 0;
    if (down && !m.down_was_down) m.service_pulse = pulse_reads;
    if (starts && !m.starts_were_down) m.test_pulse = pulse_reads;
    m.down_was_down = down;
    m.starts_were_down = starts;
}

void apply_script_entry(kestrel& board, u8& system, u8& p1, u8& p2) {
    if (test_script_next >= test_script.size()) return;
    const test_script_entry& e = test_script[test_script_next++];
    system |= static_cast<u8>(e.bits);
    p1 |= static_cast<u8>(e.bits >> 8);
    p2 |= e.player2;
    for (const auto& [offset, value] : e.work_ram_pokes) board.ram_a[offset % kestrel::ram_a_size] = value;
    for (const auto& [address, value] : e.ram_pokes)
        board.ram_b[(address - 0x500000u) % kestrel::ram_b_size] = value;
}

/// "test: player 1: ..." whenever player 1's buttons change.
void log_player1(u8 system, u8 p1) {
    control_memory& m = control_mem;
    if (m.test_log < 0) m.test_log = std::getenv("QK_TEST_VJOY") != nullptr;
    if (!m.test_log) return;
    static constexpr std::pair<u8, const char*> names[] = {{in_up, "up"},     {in_down, "down"},   {in_left, "left"},
                                                          {in_right, "right"}, {0x04, "guard"},    {0x01, "punch"},
                                                          {0x02, "kick"}};
    std::string text;
    const auto add = [&text](const char* name) {
        if (!text.empty()) text += ' ';
        text += name;
    };
    for (const auto& [bit, name] : names)
        if (p1 & bit) add(name);
    if (system & 0x10) add("start");
    if (text == m.test_line) return;
    std::fprintf(stderr, "test: player 1: %s\n", text.empty() ? "-" : text.c_str());
    m.test_line = std::move(text);
}

} // namespace

int read_controls(kestrel& board, const pad_pair& pads, std::array<player_input_state, 2>& states,
                  const player_bindings& player1, const player_bindings& player2) {
    control_memory& m = control_mem;
    u8 system = 0;
    std::array<u8, 2> players{};
    int result = 0;

    int key_count = 0;
    const keyboard keys{SDL_GetKeyboardState(&key_count), key_count};
    for (const cabinet_key& c : cabinet_keys)
        if (keys.down(c.key)) system |= c.bit;

    for (int p = 0; p < 2; ++p) {
        const player_bindings& b = p == 0 ? player1 : player2;
        player_input_state& s = states[p];
        const u8 coin_bit = p == 0 ? 0x01 : 0x02;
        const u8 start_bit = p == 0 ? 0x10 : 0x20;
        const auto down = [&](int a) { return keys.down(b.key[a]) || keys.down(b.key2[a]); };

        const bool menu = down(a_menu);
        if (menu && !m.menu_key[p]) result = 1;
        m.menu_key[p] = menu;

        for (int a = 0; a <= a_last_button; ++a)
            if (down(a)) players[p] |= control_actions[a].bits;

        const bool start = down(a_start);
        if (start && !m.start_key[p]) s.start_countdown = 0;
        m.start_key[p] = start;

        // In the PC play style the game is always free: a coin press is swallowed.
        const bool coin = down(a_coin);
        if (coin && !m.coin_key[p] && !pc_play_style) s.coin_frames = pulse_reads;
        m.coin_key[p] = coin;

        if (pads[p]) read_pad(pads[p], p, b, s, players[p], result);
        players[p] = as_a_lever(players[p]);

        if (s.coin_frames > 0) {
            system |= coin_bit;
            --s.coin_frames;
        }
        bool begins = false;
        if (s.start_countdown >= 0) {
            begins = s.start_countdown == 0;
            --s.start_countdown;
        }
        if (begins) {
            system |= start_bit;
            s.start_frames = pulse_reads - 1;
        } else if (s.start_frames > 0) {
            system |= start_bit;
            --s.start_frames;
        }
    }

    if (free_cam_on) {
        players = {};
        system &= 0x04 | 0x08 | 0x40 | 0x80;
    }

    map_service_menu(board, system, players[0] | players[1]);
    if (m.service_pulse > 0) {
        system |= sys_service;
        --m.service_pulse;
    }
    if (service_menu_request && board.boot_flag()) {
        service_menu_request = false;
        system |= sys_test;
        m.test_pulse = service_row_pulse;
        m.frames_since_test = 0;
    } else if (m.test_pulse > 0) {
        system |= sys_test;
        --m.test_pulse;
        m.frames_since_test = 0;
    } else if (system & sys_test) {
        m.frames_since_test = 0;
    } else if (m.frames_since_test < std::numeric_limits<s32>::max()) {
        ++m.frames_since_test;
    }

    apply_script_entry(board, system, players[0], players[1]);
    log_player1(system, players[0]);

    board.input_ports[0] = static_cast<u8>(~system);
    board.input_ports[1] = static_cast<u8>(~players[0]);
    board.input_ports[2] = static_cast<u8>(~players[1]);
    return result;
}

void rearm_keys(const player_bindings& player1, const player_bindings& player2) {
    control_memory& m = control_mem;
    int key_count = 0;
    const keyboard keys{SDL_GetKeyboardState(&key_count), key_count};
    for (int p = 0; p < 2; ++p) {
        const player_bindings& b = p == 0 ? player1 : player2;
        const auto down = [&](int a) -> u8 { return keys.down(b.key[a]) || keys.down(b.key2[a]); };
        m.menu_key[p] = down(a_menu);
        m.start_key[p] = down(a_start);
        m.coin_key[p] = down(a_coin);
        m.coin_pad[p] = m.left_shoulder[p] = m.right_shoulder[p] = 1;
    }
}
