#pragma once
// Gamepad mappings: SDL turns a joystick into a gamepad through a mapping
// line ("GUID,name,target:source,..."). These give SDL the optional
// gamecontrollerdb.txt and the lines set up in Controls, and give a plain
// stick layout to joysticks SDL does not know as gamepads.

#include <SDL3/SDL_joystick.h>

#include <string>
#include <string_view>
#include <vector>

struct SDL_Gamepad;
struct controls_state;

// pad_mappings.cpp

/// The 32 hexadecimal digits that name a kind of joystick (all zeros for an id SDL doesn't know).
std::string joystick_guid_text(SDL_JoystickID id);
/// The same for an open gamepad; empty for none.
std::string gamepad_guid_text(SDL_Gamepad* pad);
/// A joystick's name as a mapping line's name field: "Joystick" for none, no commas or line breaks.
std::string mapping_name(const char* name);
/// A line's first field: the text before its first comma, or the whole line.
std::string_view mapping_guid(std::string_view line);
/// A line's second field; empty when it has none.
std::string_view mapping_second_field(std::string_view line);

/// Why a pad_mapping line can't go to SDL: cut by the settings reader, a
/// GUID that isn't 32 hexadecimal digits, or an empty name; null when it can.
const char* mapping_line_fault(std::string_view line);
/// Removes the lines mapping_line_fault refuses, with one log line each, so
/// that they are not written back.
void drop_bad_pad_mappings(std::vector<std::string>& pad_mapping);

/// gamecontrollerdb.txt from the data folder and the program's folder (each
/// once; a NUL byte that ends SDL's reading early is reported), then the
/// settings' lines in order, the bad ones dropped, so a line set up in
/// Controls replaces the file's mapping for its GUID.
void load_pad_mappings(const std::string& data_folder, const std::string& program_folder,
                       std::vector<std::string>& pad_mapping);

/// The generated layout of an unknown stick: face buttons and shoulders on
/// buttons 0 to 7, then start (and back), the first hat as the D-pad, and
/// axes 0 and 1 as the left stick when they rest centred.
std::string stick_layout_line(const std::string& guid, const std::string& name, int buttons, int hats, bool stick);
/// Gives the joystick a stick layout when SDL doesn't know it as a gamepad
/// and it looks like a stick; each connection is examined once.
void give_stick_layout(controls_state& state, SDL_JoystickID id);
/// give_stick_layout for every joystick SDL lists.
void give_stick_layouts(controls_state& state);

/// Removes every line whose GUID is g, keeping the order of the rest; true when one went.
bool forget_pad_mappings(std::vector<std::string>& pad_mapping, std::string_view g);
