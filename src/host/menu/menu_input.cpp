// Events while the menu is open: keys, mouse, wheel and gamepad become
// navigation; the input mode follows the last device used; captures and screen
// pages' hooks see events first; the mouse goes to the UI library, whose
// mouse-over and click events come back through the listener.

#include <SDL3/SDL.h>

#include <cstdlib>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"

namespace {

/// The stick's dead zone: values up to this, either way, are centre.
constexpr int stick_dead_zone = 16000;

bool is_key_down(const SDL_Event& e) { return e.type == SDL_EVENT_KEY_DOWN; }

/// The mode this event asks for: 1 pad, 0 keyboard, -1 unchanged.
int mode_of(const SDL_Event& e) {
    // Any pad button counts at once, whichever page is open.
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) return 1;
    // An axis counts only past the dead zone, so a drifting stick can't take the mode from the
    // keyboard: a value of 16000 leaves it alone, 16001 asks for the pad.
    if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) return std::abs(static_cast<int>(e.gaxis.value)) > stick_dead_zone ? 1 : -1;
    if (is_key_down(e)) return 0;
    return -1;
}

} // namespace

// Brings SDL's text input in line with the page on top: on only for an open screen page that takes
// text, and off in pad mode. SDL is called only when the state changes. Without a window nothing
// is recorded, so a later call tries again.
void game_menu::update_text_input() {
    const bool want = shown && !stack.empty() && stack.back().screen && stack.back().text_input && !pad_mode;
    if (want == text_input_on || !p->window) return;
    text_input_on = want;
    if (want) SDL_StartTextInput(p->window);
    else SDL_StopTextInput(p->window);
}

// Returns true when the menu consumed the event and false when the caller may use it, as for a
// closed menu or an unknown type. One event can pass several stages: the mode change, the page's
// hook, a running capture, then navigation.
bool game_menu::handle_event(const SDL_Event& e) {
    if (!shown) return false;

    // The input mode; screen pages draw for it, and it turns text input on or off.
    text_started = false;
    // A mode of -1 never gets past the first test, and a mode equal to the current one changes
    // nothing. No page is rebuilt for a mode change during a capture.
    if (const int mode = mode_of(e); mode >= 0 && (mode == 1) != pad_mode) {
        pad_mode = mode == 1;
        if (!stack.empty() && stack.back().screen && !capture_hook) {
            const bool was_on = text_input_on;
            refresh();
            // Records that this very event switched text input on, found by comparing the state
            // before and after the rebuild.
            text_started = !was_on && text_input_on;
        }
    }

    // A page's own hook sees events before navigation; it may start a capture.
    if (!capture_hook && !stack.empty() && stack.back().screen && stack.back().on_event) {
        // Called through a copy: the hook may change the stack, which would destroy the stored
        // function while it runs.
        std::function<bool(const SDL_Event&)> hook = stack.back().on_event;
        if (hook(e)) {
            // The hook may have closed the menu, so shown is tested again before rebuilding.
            if (shown) refresh();
            return true;
        }
    }

    // During a capture, key presses, text and pad input go to the hook. Other known input is
    // swallowed so that it can't navigate underneath.
    if (capture_hook) {
        bool to_hook = false;
        switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
            // Repeats are swallowed, so a key still held from starting the capture isn't taken as
            // the answer.
            if (e.key.repeat) return true;
            // Escape ends the capture before the hook sees it, so it can't be captured itself.
            if (e.key.scancode == SDL_SCANCODE_ESCAPE) {
                cancel_capture();
                refresh();
                return true;
            }
            to_hook = true;
            break;
        case SDL_EVENT_TEXT_INPUT:
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            to_hook = true;
            break;
        // Leaves to_hook false and goes on to the navigation switch, so the pointer stays current;
        // the listener ignores rows while a capture runs.
        case SDL_EVENT_MOUSE_MOTION:
            break;  // handled as below
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
        case SDL_EVENT_MOUSE_WHEEL:
        case SDL_EVENT_KEY_UP:
        case SDL_EVENT_GAMEPAD_BUTTON_UP:
            return true;
        default:
            return false;
        }
        if (to_hook) {
            std::function<bool(const SDL_Event&)> hook = capture_hook;
            // True ends the capture, and capture_cancel is dropped without being called. False
            // keeps waiting for another event; this one is consumed either way.
            if (hook(e)) {
                capture_hook = nullptr;
                capture_cancel = nullptr;
                refresh();
            }
            return true;
        }
    }

    // Turns window coordinates into the pixels the context is laid out in: at density 2, (100, 50)
    // becomes (200, 100). pointer_moved is set first because the listener reads it during
    // ProcessMouseMove.
    const auto mouse_at = [&](float x, float y) {
        pointer_moved = true;
        mouse_seen = true;
        const float density = p->window ? SDL_GetWindowPixelDensity(p->window) : 1.0f;
        mouse_x = static_cast<int>(x * density);
        mouse_y = static_cast<int>(y * density);
        if (p->context) p->context->ProcessMouseMove(mouse_x, mouse_y, 0);
    };

    switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
        switch (e.key.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER:
            // Holding the key activates once; the arrow keys below do accept repeats, so a held
            // arrow keeps moving.
            if (!e.key.repeat) activate();
            break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE:
            if (!e.key.repeat) back();
            break;
        case SDL_SCANCODE_DELETE:
            if (!e.key.repeat) clear_row();
            break;
        case SDL_SCANCODE_RIGHT: change(+1); break;
        case SDL_SCANCODE_LEFT: change(-1); break;
        case SDL_SCANCODE_DOWN: move(+1); break;
        case SDL_SCANCODE_UP: move(-1); break;
        default: break;
        }
        return true;
    case SDL_EVENT_KEY_UP:
        return true;
    case SDL_EVENT_MOUSE_MOTION:
        mouse_at(e.motion.x, e.motion.y);
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
            // The pointer is moved to the press first, so the button lands on the element under
            // it.
            mouse_at(e.button.x, e.button.y);
            if (p->context) p->context->ProcessMouseButtonDown(0, 0);
            click_held = true;
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
            back();
        }
        return true;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (e.button.button == SDL_BUTTON_LEFT) {
            click_held = false;
            if (p->context) p->context->ProcessMouseButtonUp(0, 0);
            // A pending rebuild waits until the release has been processed, since a click needs
            // the pressed element to still exist. That click may have closed the menu or emptied
            // the stack, hence the tests.
            if (refresh_pending && !stack.empty() && shown) refresh();
        }
        return true;
    case SDL_EVENT_MOUSE_WHEEL:
        // One row for each wheel event, however far it turned.
        if (e.wheel.y > 0) move(-1);
        else if (e.wheel.y < 0) move(+1);
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        switch (e.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_SOUTH: activate(); break;
        case SDL_GAMEPAD_BUTTON_EAST: back(); break;
        case SDL_GAMEPAD_BUTTON_NORTH: clear_row(); break;
        case SDL_GAMEPAD_BUTTON_BACK:
        case SDL_GAMEPAD_BUTTON_GUIDE:
        case SDL_GAMEPAD_BUTTON_START:
        case SDL_GAMEPAD_BUTTON_TOUCHPAD: close(); break;
        case SDL_GAMEPAD_BUTTON_DPAD_UP: move(-1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: move(+1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: change(-1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: change(+1); break;
        default: break;
        }
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
        const bool x_axis = e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTX;
        if (!x_axis && e.gaxis.axis != SDL_GAMEPAD_AXIS_LEFTY) return true;
        int& latch = x_axis ? stick_x : stick_y;
        const int v = e.gaxis.value;
        // With readings 20000, 25000, 10000, -20000 the first fires +1, the second matches the
        // latch, the third clears it and the last fires -1. Each axis has its own latch.
        const int direction = v < -stick_dead_zone ? -1 : v > stick_dead_zone ? 1 : 0;
        if (direction == 0) {
            latch = 0;
        } else if (direction != latch) {
            // A held stick fires once; again after the dead zone or the other side.
            latch = direction;
            if (x_axis) change(direction);
            else move(direction);
        }
        return true;
    }
    default:
        return false;
    }
}

// Turns a row number from the displayed markup into an index in the top page's rows, or -1 if it
// no longer matches a selectable row.
int game_menu::row_at(int n) {
    if (n < 0 || stack.empty()) return -1;
    const menu_page& top = stack.back();
    int row = -1;
    if (!refresh_pending) {
        if (n < static_cast<int>(top.rows.size())) row = n;
    } else if (static_cast<std::size_t>(n) < shown_rows.size() && stack.size() == shown_depth &&
               top.title == shown_title) {
        // The markup shown predates the page's data: map through the last rebuild's record.
        const auto& [key, label] = shown_rows[static_cast<std::size_t>(n)];
        // A key finds its row even after a shift: displayed row 2 becomes 3 when a row was
        // inserted above it. A row without a key must still have the same label at the same place.
        if (!key.empty()) {
            for (std::size_t i = 0; i < top.rows.size(); ++i)
                if (top.rows[i].key == key) {
                    row = static_cast<int>(i);
                    break;
                }
        } else if (static_cast<std::size_t>(n) < top.rows.size() && top.rows[static_cast<std::size_t>(n)].label == label) {
            row = n;
        }
    }
    if (row >= 0 && top.rows[static_cast<std::size_t>(row)].info) return -1;
    return row;
}

// Climbs from the element hit to the enclosing row, whose id is "r" and its number, so "r12" gives
// 12. Hovering selects; a click selects and then acts.
void menu_listener::ProcessEvent(Rml::Event& event) {
    game_menu& m = *owner;
    Rml::Element* target = event.GetTargetElement();
    Rml::Element* row_element = target;
    while (row_element && !row_element->IsClassSet("row")) row_element = row_element->GetParentNode();
    if (!row_element || row_element->IsClassSet("info") || m.capture_hook) return;
    const bool click = event.GetId() == Rml::EventId::Click;
    // Markup rewritten under a still pointer must not steal the selection.
    if (!click && !m.pointer_moved) return;
    const std::string& id = row_element->GetId();
    if (id.size() < 2 || id[0] != 'r') return;
    const int row = m.row_at(std::atoi(id.c_str() + 1));
    if (row < 0) return;
    m.select(row);
    if (!click) return;
    const menu_item& item = m.stack.back().rows[static_cast<std::size_t>(row)];
    // A row with an activate action uses it; otherwise the click changes the value, backwards on
    // an element of class "back" and forwards elsewhere on the row.
    if (item.activate) m.activate();
    else if (item.change) m.change_wrap(target && target->IsClassSet("back") ? -1 : +1);
}
