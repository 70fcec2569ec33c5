#include "host/controls/pad_mappings.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "host/controls/controls_host.h"
#include "host/files/settings_map.h"

namespace {

/// A stick's axis counts as resting when it is this close to the centre.
constexpr int resting = 8000;
/// SDL names its own automatic mappings in at most this many bytes; a name
/// this short also keeps a mapping line within a settings.ini value.
constexpr std::size_t name_limit = 127;

/// Gamepad targets of a stick's first eight buttons.
constexpr const char* button_targets[] = {"a", "b", "x", "y", "leftshoulder", "rightshoulder", "lefttrigger",
                                          "righttrigger"};

std::string guid_text(SDL_GUID guid) {
    char text[64] = {};
    SDL_GUIDToString(guid, text, sizeof text);
    return text;
}

/// Kinds of joystick that are never sticks: a layout would make nonsense of them.
bool left_alone(SDL_JoystickType type) {
    switch (type) {
    case SDL_JOYSTICK_TYPE_WHEEL:
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_GUITAR:
    case SDL_JOYSTICK_TYPE_DRUM_KIT:
    case SDL_JOYSTICK_TYPE_THROTTLE: return true;
    default: return false;
    }
}

/// The axis rests near the centre now and, when SDL knows it, started there.
bool axis_centred(SDL_Joystick* j, int axis) {
    if (std::abs(SDL_GetJoystickAxis(j, axis)) > resting) return false;
    Sint16 initial = 0;
    return !SDL_GetJoystickAxisInitialState(j, axis, &initial) || std::abs(initial) <= resting;
}

/// How much of a refused line its log line shows.
constexpr std::size_t shown_limit = 80;

/// After "pads: N mappings from FILE": where SDL stopped reading, when a NUL
/// byte ends its reading before the file's end (it takes the text as a string).
std::string unread_part(const std::string& path) {
    std::size_t size = 0;
    void* data = SDL_LoadFile(path.c_str(), &size);
    if (!data) return {};
    const std::string_view text(static_cast<const char*>(data), size);
    std::string out;
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const long line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
        // The rest of the NUL's own line is lost too; the lines after it are counted.
        int skipped = 0;
        std::size_t at = text.find('\n', nul);
        while (at != std::string_view::npos && at + 1 < text.size()) {
            const std::size_t end = std::min(text.find('\n', at + 1), text.size());
            std::string_view l = text.substr(at + 1, end - at - 1);
            while (!l.empty() && std::isspace(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
            if (!l.empty() && l.front() != '#') ++skipped;
            at = end < text.size() ? end : std::string_view::npos;
        }
        out = "; a NUL byte on line " + std::to_string(line) + " ends what SDL reads: " + std::to_string(skipped) +
              " lines after it skipped";
    }
    SDL_free(data);
    return out;
}

} // namespace

const char* mapping_line_fault(std::string_view line) {
    if (line.size() >= settings_value_limit) return "cut at the settings reader's limit of 1023 characters";
    const std::string_view guid = mapping_guid(line);
    if (guid.size() != 32 || !std::all_of(guid.begin(), guid.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return "its GUID isn't 32 hexadecimal digits";
    const std::string_view name = mapping_second_field(line);
    if (name.find_first_not_of(' ') == std::string_view::npos) return "its name is empty";
    return nullptr;
}

void drop_bad_pad_mappings(std::vector<std::string>& pad_mapping) {
    std::erase_if(pad_mapping, [](const std::string& line) {
        const char* fault = mapping_line_fault(line);
        if (!fault) return false;
        const std::string shown = line.size() > shown_limit ? line.substr(0, shown_limit) + "..." : line;
        std::fprintf(stderr, "pads: a pad_mapping in settings.ini was dropped (%s): %s\n", fault, shown.c_str());
        return true;
    });
}

std::string joystick_guid_text(SDL_JoystickID id) { return guid_text(SDL_GetJoystickGUIDForID(id)); }

std::string gamepad_guid_text(SDL_Gamepad* pad) { return pad ? joystick_guid_text(SDL_GetGamepadID(pad)) : std::string(); }

std::string mapping_name(const char* name) {
    if (!name || !*name) return "Joystick";
    std::string out(name);
    if (out.size() > name_limit) {
        std::size_t cut = name_limit;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    // A comma would end the field; a line break would end the settings line.
    for (char& c : out)
        if (c == ',' || static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

std::string_view mapping_guid(std::string_view line) { return line.substr(0, line.find(',')); }

std::string_view mapping_second_field(std::string_view line) {
    const std::size_t first = line.find(',');
    if (first == std::string_view::npos) return {};
    const std::string_view rest = line.substr(first + 1);
    return rest.substr(0, rest.find(','));
}

void load_pad_mappings(const std::string& data_folder, const std::string& program_folder,
                       std::vector<std::string>& pad_mapping) {
    std::vector<std::string> tried;
    for (std::string folder : {data_folder, program_folder}) {
        while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
        if (folder.empty()) continue;
        const std::string path = folder + "/gamecontrollerdb.txt";
        // The two folders may be one: its file is read once.
        if (std::find(tried.begin(), tried.end(), path) != tried.end()) continue;
        tried.push_back(path);
        SDL_PathInfo info{};
        if (!SDL_GetPathInfo(path.c_str(), &info) || info.type != SDL_PATHTYPE_FILE) continue;
        const int n = SDL_AddGamepadMappingsFromFile(path.c_str());
        if (n < 0) std::fprintf(stderr, "pads: couldn't read %s: %s\n", path.c_str(), SDL_GetError());
        else std::fprintf(stderr, "pads: %d mappings from %s%s\n", n, path.c_str(), unread_part(path).c_str());
    }
    drop_bad_pad_mappings(pad_mapping);
    for (const std::string& line : pad_mapping) {
        if (SDL_AddGamepadMapping(line.c_str()) < 0) {
            std::fprintf(stderr, "pads: a pad_mapping in settings.ini wasn't taken (%s): %s\n", SDL_GetError(),
                         line.c_str());
        } else {
            const std::string name(mapping_second_field(line));
            const std::string guid(mapping_guid(line));
            std::fprintf(stderr, "pads: the buttons set up in Controls for %s (%s)\n", name.c_str(), guid.c_str());
        }
    }
}

std::string stick_layout_line(const std::string& guid, const std::string& name, int buttons, int hats, bool stick) {
    std::string line = guid + "," + name + ",";
    for (int n = 0; n < std::min(buttons, 8); ++n) line += std::string(button_targets[n]) + ":b" + std::to_string(n) + ",";
    if (buttons >= 10) line += "back:b8,start:b9,";
    else if (buttons == 9) line += "start:b8,";
    if (hats >= 1) line += "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,";
    if (stick) line += "leftx:a0,lefty:a1,";
    return line;
}

void give_stick_layout(controls_state& state, SDL_JoystickID id) {
    if (SDL_IsGamepad(id)) return;
    if (!state.seen_joysticks.insert(id).second) return;
    if (left_alone(SDL_GetJoystickTypeForID(id))) return;

    SDL_Joystick* j = SDL_OpenJoystick(id);
    if (!j) return;
    const int buttons = std::max(0, SDL_GetNumJoystickButtons(j));
    const int hats = std::max(0, SDL_GetNumJoystickHats(j));
    const int axes = std::max(0, SDL_GetNumJoystickAxes(j));
    const std::string name = mapping_name(SDL_GetJoystickName(j));
    const std::string guid = joystick_guid_text(id);
    SDL_UpdateJoysticks();
    const bool stick = axes >= 2 && axis_centred(j, 0) && axis_centred(j, 1);
    SDL_CloseJoystick(j);

    // Buttons alone don't make a stick: a few of them with no hat and no
    // resting stick are likelier a remote or a pedal.
    if (!(buttons >= 1 && (hats >= 1 || buttons >= 6 || (buttons >= 4 && stick)))) {
        if (buttons >= 1 || hats >= 1)
            std::fprintf(stderr, "a joystick SDL doesn't know: %s (%s): %d buttons, %d hats, %d axes: not a stick, left alone\n",
                         name.c_str(), guid.c_str(), buttons, hats, axes);
        return;
    }
    const std::string line = stick_layout_line(guid, name, buttons, hats, stick);
    if (SDL_AddGamepadMapping(line.c_str()) < 0) {
        std::fprintf(stderr, "a joystick SDL doesn't know: %s (%s): couldn't give it a stick's layout: %s\n", name.c_str(),
                     guid.c_str(), SDL_GetError());
        return;
    }
    state.stick_layout_guids.insert(guid);
    std::fprintf(stderr, "a joystick SDL doesn't know: %s (%s): given a stick's layout; set its buttons in Controls\n",
                 name.c_str(), guid.c_str());
}

void give_stick_layouts(controls_state& state) {
    int n = 0;
    SDL_JoystickID* list = SDL_GetJoysticks(&n);
    for (int i = 0; i < n; ++i) give_stick_layout(state, list[i]);
    SDL_free(list);
}

bool forget_pad_mappings(std::vector<std::string>& pad_mapping, std::string_view g) {
    const std::size_t before = pad_mapping.size();
    std::erase_if(pad_mapping, [g](const std::string& line) { return mapping_guid(line) == g; });
    return pad_mapping.size() < before;
}
