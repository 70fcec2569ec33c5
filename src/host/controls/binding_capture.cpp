/*
 * Starts a capture for one binding slot and judges the input that arrives for it. capture_key and
 * capture_pad_button check the slot, pick a prompt and register their hook through capture_slot.
 * The hook returns false for input it ignores and true once the capture is answered. To bind, it
 * first takes the control away from slots that hold it and then writes the new one; each write to
 * a slot also sets settings_changed.
 */
#include "host/controls/binding_capture.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include "host/controls/control_names.h"
#include "host/controls/controls_host.h"
#include "host/controls/controls_menu.h"
#include "tr/lookup.h"

namespace {

/// A trigger binds only when pulled past this.
constexpr int trigger_pull = 16000;

bool valid_slot(int slot, int action) { return (slot == 0 || slot == 1) && action >= 0 && action < control_action_count; }

// Any slot but 0 gives the second array and action is used unchecked, so valid_slot must have
// passed first.
s32& key_slot(player_bindings& b, int slot, int action) {
    return (slot == 0 ? b.key : b.key2)[static_cast<std::size_t>(action)];
}

s32& pad_slot(player_bindings& b, int slot, int action) {
    return (slot == 0 ? b.pad : b.pad2)[static_cast<std::size_t>(action)];
}

bool is_clear_key(SDL_Scancode k) { return k == SDL_SCANCODE_BACKSPACE || k == SDL_SCANCODE_DELETE; }

/// Keys the host or the cabinet keeps: pressing one is ignored and the capture goes on.
bool unbindable(s32 k) {
    // Key 43 is found in refused_keys and key 34 in cabinet_keys; key_none is in neither, so a
    // clear gets through.
    return std::find(refused_keys.begin(), refused_keys.end(), k) != refused_keys.end() ||
           std::any_of(cabinet_keys.begin(), cabinet_keys.end(), [k](const cabinet_key& c) { return c.key == k; });
}

using slot_hook = bool (*)(const controls_host&, int, int, int, const SDL_Event&);

/// Prompts for the slot's control and hands the next input to the hook.
void capture_slot(const controls_host& h, tr::text prompt, slot_hook hook, int player, int slot, int action) {
    // The lambda copies h and the slot's numbers, so it holds no reference to this call's
    // parameters.
    controls_capture(h, tr::format(prompt, {{"control", control_label_text(action)}}),
                     [h, hook, player, slot, action](const SDL_Event& e) { return hook(h, player, slot, action, e); },
                     nullptr);
}

} // namespace

void capture_key(const controls_host& h, int player, int slot, int action) {
    if (!valid_slot(slot, action)) return;
    capture_slot(h, player == 0 ? tr::CTL_PRESS_KEY_P1 : tr::CTL_PRESS_KEY_P2, key_capture_hook, player, slot, action);
}

bool key_capture_hook(const controls_host& h, int player, int slot, int action, const SDL_Event& e) {
    // Gamepad input is ignored while a key is captured.
    if (e.type != SDL_EVENT_KEY_DOWN || !valid_slot(slot, action)) return false;
    const s32 k = is_clear_key(e.key.scancode) ? key_none : static_cast<s32>(e.key.scancode);
    if (unbindable(k)) return false;
    // The old holders are emptied before the write below, or the new binding would be erased too.
    // With 27 on player 0's punch, giving 27 to player 1's kick leaves that punch at key_none. A
    // clear has no key to take away and skips this.
    if (k != key_none) {
        for (int p = 0; p < 2; ++p) {
            player_bindings& b = h.bindings(p);
            std::replace(b.key.begin(), b.key.end(), k, key_none);
            std::replace(b.key2.begin(), b.key2.end(), k, key_none);
        }
    }
    key_slot(h.bindings(player), slot, action) = k;
    h.settings_changed = true;
    return true;
}

void clear_key(const controls_host& h, int player, int slot, int action) {
    if (!valid_slot(slot, action)) return;
    key_slot(h.bindings(player), slot, action) = key_none;
    h.settings_changed = true;
}

void capture_pad_button(const controls_host& h, int player, int slot, int action) {
    if (!valid_slot(slot, action)) return;
    // Coin and Menu take View itself; on every other row View keeps the binding.
    const bool view_binds = slot == 0 && (action == action_coin || action == action_menu);
    const tr::text id = view_binds ? (player == 0 ? tr::CTL_PRESS_PAD_P1 : tr::CTL_PRESS_PAD_P2)
                                   : (player == 0 ? tr::CTL_PRESS_PAD_VIEW_P1 : tr::CTL_PRESS_PAD_VIEW_P2);
    capture_slot(h, id, pad_capture_hook, player, slot, action);
}

bool pad_capture_hook(const controls_host& h, int player, int slot, int action, const SDL_Event& e) {
    if (!valid_slot(slot, action)) return false;
    player_bindings& b = h.bindings(player);
    s32 button = pad_none;
    if (e.type == SDL_EVENT_KEY_DOWN) {
        if (!is_clear_key(e.key.scancode)) return false;
        pad_slot(b, slot, action) = pad_none;
        h.settings_changed = true;
        return true;
    } else if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        // A press on any pad counts, whichever player it belongs to.
        button = e.gbutton.button;
        // Ends the capture with the slot and settings_changed untouched. Coin and Menu are the
        // last two actions, so the first test covers every other row; the second slot keeps its
        // binding on those two as well.
        if (button == pad_back && (action < action_coin || slot == 1)) return true;
    } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        // A value of 16000 keeps waiting and 16001 counts. A stick pushed that far passes this
        // test too, and is turned away by the axis checks below.
        if (e.gaxis.value <= trigger_pull) return false;
        if (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER) button = pad_left_trigger;
        else if (e.gaxis.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) button = pad_right_trigger;
        else return false;
    } else {
        return false;
    }
    // A button drives one slot of its player; the other player's bindings keep it.
    for (int a = action_index(control_action::guard); a < control_action_count; ++a) {
        // Both arrays are searched before the write: moving button 0 from punch to kick leaves
        // punch unbound, and pressing the slot's present button again just puts it back.
        if (b.pad[a] == button) b.pad[a] = pad_none;
        if (b.pad2[a] == button) b.pad2[a] = pad_none;
    }
    pad_slot(b, slot, action) = button;
    h.settings_changed = true;
    return true;
}

void clear_pad_button(const controls_host& h, int player, int slot, int action) {
    if (!valid_slot(slot, action)) return;
    pad_slot(h.bindings(player), slot, action) = pad_none;
    h.settings_changed = true;
}
