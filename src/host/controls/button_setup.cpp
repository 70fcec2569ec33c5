#include "host/controls/button_setup.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "host/controls/controls_host.h"
#include "host/controls/controls_menu.h"
#include "host/controls/pad_mappings.h"
#include "tr/lookup.h"

namespace {

/// One question of the wizard.
struct setup_step {
    tr::text prompt;
    const char* log_name;
    const char* target;  ///< the gamepad control the answer feeds
    int action;          ///< the binding pointed at it at the end; -1 none
    s32 button;          ///< ... on this gamepad button
};

constexpr setup_step steps[button_setup_steps] = {
    {tr::CTL_UP, "Up", "dpup", -1, pad_none},
    {tr::CTL_DOWN, "Down", "dpdown", -1, pad_none},
    {tr::CTL_LEFT, "Left", "dpleft", -1, pad_none},
    {tr::CTL_RIGHT, "Right", "dpright", -1, pad_none},
    {tr::CTL_GUARD, "Guard", "x", action_index(control_action::guard), SDL_GAMEPAD_BUTTON_WEST},
    {tr::CTL_PUNCH, "Punch", "a", action_index(control_action::punch), SDL_GAMEPAD_BUTTON_SOUTH},
    {tr::CTL_KICK, "Kick", "b", action_index(control_action::kick), SDL_GAMEPAD_BUTTON_EAST},
    {tr::CTL_START, "Start", "start", action_index(control_action::start), SDL_GAMEPAD_BUTTON_START},
    {tr::SETUP_MENU_STEP, "Menu (View or Select; Start again if it has none)", "back", -1, pad_none},
};
constexpr int start_step = 7;
constexpr int menu_step = 8;

/// Moves that count: anything this far from rest is pressed; this far again answers.
constexpr int axis_pressed = 8000;
constexpr int axis_answer = 16000;
/// Axes 0 and 1 make the left stick only when they rest closer than this.
constexpr int stick_rest = 7999;

/// Targets the pad's unasked buttons get, in this order, while they are free.
constexpr const char* spare_targets[] = {"y",      "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
                                         "misc1",  "paddle1",      "paddle2",       "paddle3",     "paddle4"};

/// A source without its half-axis sign and its inversion mark: "+a2~" and "a2" use the same axis.
std::string_view bare_source(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (!s.empty() && s.back() == '~') s.remove_suffix(1);
    return s;
}

/// The mapping under construction, with the targets and sources it already uses.
struct mapping_builder {
    std::string line;
    std::set<std::string, std::less<>> targets;
    std::set<std::string, std::less<>> sources;

    bool target_used(std::string_view t) const { return targets.find(t) != targets.end(); }
    bool source_used(std::string_view s) const { return sources.find(bare_source(s)) != sources.end(); }

    void add_mapping_field(std::string_view target, std::string_view source) {
        line.append(target).append(":").append(source).append(",");
        targets.emplace(target);
        sources.emplace(bare_source(source));
    }
};

/// A source text: the kind and the number ("b" 3 is "b3").
std::string source(const char* kind, int n) {
    std::string s(kind);
    s += std::to_string(n);
    return s;
}

/// What the pad shows now: whether anything is away from rest, and the first clear answer.
struct pad_reading {
    bool pressed = false;
    std::string src;
};

pad_reading read_setup_pad(const button_setup& s) {
    pad_reading r;
    SDL_Joystick* j = s.joystick;
    for (int b = 0, n = SDL_GetNumJoystickButtons(j); b < n; ++b) {
        if (!SDL_GetJoystickButton(j, b)) continue;
        if (!r.pressed) r.src = source("b", b);
        r.pressed = true;
    }
    for (int hat = 0, n = SDL_GetNumJoystickHats(j); hat < n; ++hat) {
        const Uint8 v = SDL_GetJoystickHat(j, hat);
        if (v == SDL_HAT_CENTERED) continue;
        r.pressed = true;
        // A diagonal is no answer.
        if (r.src.empty() && (v == SDL_HAT_UP || v == SDL_HAT_RIGHT || v == SDL_HAT_DOWN || v == SDL_HAT_LEFT))
            r.src = source("h", hat) + "." + std::to_string(v);
    }
    const int axes = std::min(SDL_GetNumJoystickAxes(j), static_cast<int>(s.rest.size()));
    for (int a = 0; a < axes; ++a) {
        const int value = SDL_GetJoystickAxis(j, a);
        const int rest = s.rest[static_cast<std::size_t>(a)];
        const int d = value - rest;
        if (std::abs(d) <= axis_pressed) continue;
        r.pressed = true;
        if (std::abs(d) > axis_answer && r.src.empty()) r.src = source(value < rest ? "-a" : "+a", a);
    }
    return r;
}

/// Back to idle; the raw joystick closed.
void close_wizard(button_setup& s) {
    if (s.joystick) SDL_CloseJoystick(s.joystick);
    s.joystick = nullptr;
    s.player = -1;
}

/// A stop that tells the player why.
void stop_with(const controls_host& h, tr::text toast, const char* log_line) {
    close_wizard(h.state.setup);
    controls_end_capture(h);
    controls_toast(h, tr::get(toast));
    if (log_line) std::fprintf(stderr, "set up buttons: %s\n", log_line);
}

void stop_with_timeout(const controls_host& h) { stop_with(h, tr::SETUP_TIMEOUT, "nothing pressed for 10 s"); }

/// Menu left unanswered: the old mapping keeps its own.
void finish_without_menu(const controls_host& h) {
    std::fprintf(stderr, "set up buttons: Menu not pressed for 10 s: kept as it was\n");
    h.state.setup.fields.emplace_back();
    button_setup_finish(h);
}

/// An answer (or a skip) for the current step; the next step's wait begins.
void record(const controls_host& h, std::string src, u64 now) {
    button_setup& s = h.state.setup;
    const bool skipped = s.skip || src.empty();
    if (skipped) src.clear();
    s.skip = false;
    std::fprintf(stderr, "set up buttons: %s is %s\n", steps[s.step].log_name, skipped ? "skipped" : src.c_str());
    s.fields.push_back(std::move(src));
    s.waiting_release = true;
    s.since = now;
    if (++s.step >= button_setup_steps) button_setup_finish(h);
    else button_setup_prompt(h);
}

/// Points the player's guard, punch, kick and start at the gamepad buttons the mapping now feeds.
void bind_answers(player_bindings& b, const std::vector<std::string>& fields) {
    const int first = action_index(control_action::guard);
    for (int i = 4; i <= start_step; ++i) {
        if (static_cast<std::size_t>(i) >= fields.size() || fields[static_cast<std::size_t>(i)].empty()) continue;
        const setup_step& st = steps[i];
        for (int a = first; a < control_action_count; ++a) {
            if (b.pad[a] == st.button) b.pad[a] = pad_none;
            if (b.pad2[a] == st.button) b.pad2[a] = pad_none;
        }
        b.pad[st.action] = st.button;
    }
}

} // namespace

std::string button_setup_line(const std::string& guid, const std::string& name, const std::vector<std::string>& fields,
                              std::string_view old_mapping, const std::vector<s16>& rest, int buttons) {
    mapping_builder m;
    m.line = guid + "," + name + ",";
    for (std::size_t i = 0; i < fields.size() && i < std::size(steps); ++i)
        if (!fields[i].empty()) m.add_mapping_field(steps[i].target, fields[i]);

    // What the old mapping had for the controls not answered, on sources not used.
    const std::size_t first = old_mapping.find(',');
    const std::size_t second = first == std::string_view::npos ? first : old_mapping.find(',', first + 1);
    if (second != std::string_view::npos) {
        std::string_view rest_of = old_mapping.substr(second + 1);
        while (!rest_of.empty()) {
            const std::size_t end = rest_of.find(',');
            const std::string_view field = rest_of.substr(0, end);
            rest_of = end == std::string_view::npos ? std::string_view{} : rest_of.substr(end + 1);
            const std::size_t colon = field.find(':');
            if (field.empty() || colon == std::string_view::npos) continue;
            const std::string_view target = field.substr(0, colon);
            const std::string_view value = field.substr(colon + 1);
            // SDL adds these itself for the platform and the pad it runs on.
            if (target == "platform" || target == "crc") continue;
            if (!m.target_used(target) && !m.source_used(value)) m.add_mapping_field(target, value);
        }
    }

    if (!m.target_used("leftx") && !m.source_used("a0") && !m.source_used("a1") && rest.size() >= 2 &&
        std::abs(rest[0]) <= stick_rest && std::abs(rest[1]) <= stick_rest) {
        m.add_mapping_field("leftx", "a0");
        m.add_mapping_field("lefty", "a1");
    }

    for (int b = 0; b < buttons; ++b) {
        const std::string src = source("b", b);
        if (m.source_used(src)) continue;
        const auto free_target = std::find_if(std::begin(spare_targets), std::end(spare_targets),
                                              [&m](const char* t) { return !m.target_used(t); });
        if (free_target == std::end(spare_targets)) break;
        m.add_mapping_field(*free_target, src);
    }
    return m.line;
}

void button_setup_start(const controls_host& h, int player) {
    SDL_Gamepad* pad = h.pads[static_cast<std::size_t>(player & 1)];
    if (!pad) {
        controls_toast(h, tr::get(tr::SETUP_NO_PAD));
        return;
    }
    button_setup& s = h.state.setup;
    close_wizard(s);
    SDL_Joystick* j = SDL_OpenJoystick(SDL_GetGamepadID(pad));
    if (!j) {
        controls_toast(h, tr::get(tr::SETUP_UNREADABLE));
        return;
    }
    s.player = player & 1;
    s.joystick = j;
    s.step = 0;
    s.waiting_release = true;
    s.skip = false;
    s.since = s.clock();
    s.fields.clear();
    s.rest.clear();
    s.old_mapping.clear();
    if (char* old = SDL_GetGamepadMapping(pad)) {
        s.old_mapping = old;
        SDL_free(old);
    }
    const int axes = std::max(0, SDL_GetNumJoystickAxes(j));
    for (int a = 0; a < axes; ++a) s.rest.push_back(SDL_GetJoystickAxis(j, a));
    const char* name = SDL_GetJoystickName(j);
    std::fprintf(stderr, "set up buttons: player %d, %s (%s): %d buttons, %d hats, %d axes\n", s.player + 1,
                 name ? name : "", joystick_guid_text(SDL_GetJoystickID(j)).c_str(),
                 std::max(0, SDL_GetNumJoystickButtons(j)), std::max(0, SDL_GetNumJoystickHats(j)), axes);
    button_setup_prompt(h);
}

void button_setup_prompt(const controls_host& h) {
    button_setup& s = h.state.setup;
    const std::string text = tr::format(tr::SETUP_PRESS, {{"button", tr::get(steps[s.step].prompt)},
                                                          {"player", std::to_string(s.player + 1)},
                                                          {"n", std::to_string(s.step + 1)},
                                                          {"of", std::to_string(button_setup_steps)}});
    // The capture swallows every other input, so nothing reaches the menu meanwhile.
    const auto skip_hook = [&s](const SDL_Event& e) {
        if (e.type == SDL_EVENT_KEY_DOWN && (e.key.scancode == SDL_SCANCODE_DELETE || e.key.scancode == SDL_SCANCODE_BACKSPACE))
            s.skip = true;
        return false;
    };
    controls_capture(h, text, skip_hook, [h]() mutable { button_setup_stop(h); });
}

void button_setup_stop(const controls_host& h) {
    close_wizard(h.state.setup);
    std::fprintf(stderr, "set up buttons: stopped\n");
}

void button_setup_step(const controls_host& h) {
    button_setup& s = h.state.setup;
    if (s.player < 0) return;
    if (!controls_capturing(h)) {
        close_wizard(s);
        return;
    }
    if (!SDL_JoystickConnected(s.joystick)) {
        stop_with(h, tr::SETUP_DISCONNECTED, nullptr);
        return;
    }
    const pad_reading r = read_setup_pad(s);
    const u64 now = s.clock();
    const bool waited_out = now - s.since > button_setup_wait_ms;

    if (s.waiting_release) {
        if (r.pressed && waited_out) {
            stop_with(h, tr::SETUP_HELD, "something held for 10 s");
        } else if (!r.pressed) {
            s.waiting_release = false;
            s.since = now;
        }
        return;
    }
    if (s.skip) {
        record(h, {}, now);
        return;
    }
    const bool menu = s.step == menu_step;
    // Pressing Start again at Menu says the pad has no Menu control of its own.
    if (menu && !r.src.empty() && s.fields.size() > start_step && r.src == s.fields[start_step]) {
        record(h, {}, now);
        return;
    }
    // A control already given answers nothing: the wait goes on.
    const bool used = !r.src.empty() && std::find(s.fields.begin(), s.fields.end(), r.src) != s.fields.end();
    if (r.src.empty() || used) {
        if (!waited_out) return;
        if (menu) finish_without_menu(h);
        else stop_with_timeout(h);
        return;
    }
    record(h, r.src, now);
}

void button_setup_finish(const controls_host& h) {
    button_setup& s = h.state.setup;
    const int player = s.player;
    const std::string g = joystick_guid_text(SDL_GetJoystickID(s.joystick));
    const std::string line = button_setup_line(g, mapping_name(SDL_GetJoystickName(s.joystick)), s.fields,
                                               s.old_mapping, s.rest, std::max(0, SDL_GetNumJoystickButtons(s.joystick)));
    close_wizard(s);
    controls_end_capture(h);

    const int r = SDL_AddGamepadMapping(line.c_str());
    // SDL keeps one mapping per GUID and may prefer another source's: the
    // line counts only when SDL now reports it.
    bool taken = false;
    if (r >= 0) {
        if (char* now = SDL_GetGamepadMappingForGUID(SDL_StringToGUID(g.c_str()))) {
            const std::string_view core = std::string_view(line).substr(g.size() + 1, line.size() - g.size() - 2);
            taken = std::string_view(now).find(core) != std::string_view::npos;
            SDL_free(now);
        }
    }
    if (!taken) {
        const std::string why = r < 0 ? SDL_GetError() : "another, from Steam or SDL_GAMECONTROLLERCONFIG, decides";
        std::fprintf(stderr, "set up buttons: the mapping wasn't taken (%s): %s\n", why.c_str(), line.c_str());
        controls_toast(h, tr::get(r < 0 ? tr::SETUP_FAILED : tr::SETUP_STEAM));
        return;
    }
    std::fprintf(stderr, "set up buttons: %s\n", line.c_str());
    h.state.stick_layout_guids.erase(g);
    forget_pad_mappings(h.pad_mapping, g);
    h.pad_mapping.push_back(line);

    const int other = 1 - player;
    SDL_Gamepad* other_pad = h.pads[static_cast<std::size_t>(other)];
    const bool both = other_pad && gamepad_guid_text(other_pad) == g;
    bind_answers(h.bindings(player), s.fields);
    if (both) bind_answers(h.bindings(other), s.fields);
    h.settings_changed = true;
    controls_refresh(h);
    const std::string done = both ? tr::format(tr::SETUP_DONE_BOTH, {{"player", std::to_string(player + 1)},
                                                                      {"other", std::to_string(other + 1)}})
                                  : tr::format(tr::SETUP_DONE, {{"player", std::to_string(player + 1)}});
    controls_toast(h, done);
}
