/*
 * Turns the program's arguments into a command_line, and that into settings. parse_command_line
 * walks the words once from left to right and stores what they ask for, without touching the
 * settings. apply_command_line then lays the stored values over the settings, where the "not
 * given" marks (0 for the scale, -1 for shape and fullscreen) decide what is left alone.
 * folder_argument_note needs the data folder settled first, since it compares that name with the
 * one given.
 */
#include "host/startup/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/common/links.h"
#include "core/romset/host_paths.h"
#include "host/files/host_files.h"
#include "host/files/settings_file.h"
#include "host/startup/data_folder.h"
#include "host/startup/start_switches.h"
#include "version/version.h"
#include "host/window/picture_shapes.h"

namespace {

// A number too large for an int saturates first, so 99999999999 is the highest port.
int clamp_port(const char* text) { return std::clamp(switch_int(text), 1024, 65535); }

// Setting bit 0x20 folds ASCII capitals to small letters: 'Z' is 0x5A and becomes 0x7A, 'z', so
// ".ZIP" and ".Zip" match too.
bool is_zip_name(std::string_view ending) {
    return ending.size() == 4 && ending[0] == '.' && (ending[1] | 0x20) == 'z' && (ending[2] | 0x20) == 'i' &&
           (ending[3] | 0x20) == 'p';
}

} // namespace

std::string usage_text() {
    return std::string("Ringfall Varedi ") + program_version +
           "\n"
           "usage: qk1 [options] [DATA_FOLDER]\n"
           "  DATA_FOLDER      the folder for settings, saves and the log; one holding maincpu.bin is also the ROM folder\n"
           "  --roms DIR       the folder that holds your qk.zip (also --roms=DIR; --roms= clears it)\n"
           "  --scale N        the render scale 1 to 6, this run only\n"
           "  --aspect NAME    the picture shape: auto, 4:3, 16:10, 16:9 or 21:9, this run only\n"
           "  --fullscreen     fullscreen, this run only\n"
           "  --window         in a window, this run only\n"
           "  --arcade         the arcade play style\n"
           "  --interp         run the game's code on the interpreter only\n"
           "  --host           host an online match by address\n"
           "  --join ADDRESS   join an online match (also --join=ADDRESS)\n"
           "  --port N         the online port, 1024 to 65535 (also --port=N)\n"
           "  qk1varedi:...    a link: handed to a copy already running\n"
           "  --help, -h       this text\n";
}

int parse_command_line(int argc, const char* const* argv, command_line& out, std::string& data_folder) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_next = i + 1 < argc;
        // An option that needs a value but is the last word fails has_next, falls through to the
        // "--" test below and ends as an unknown option with exit code 2.
        if (arg == "--scale" && has_next) {
            out.scale = switch_int(argv[++i]);
        } else if (arg == "--roms=") {
            out.roms_folder.clear();
        } else if (arg == "--roms" && has_next) {
            out.roms_folder = argv[++i];
        } else if (arg.starts_with("--roms=")) {
            out.roms_folder = std::string(arg.substr(7));
        } else if (arg == "--interp") {
            out.interpreter_only = true;
        } else if (arg == "--arcade") {
            out.arcade = true;
        } else if (arg == "--aspect" && has_next) {
            // A name not among the shapes leaves the setting as it is.
            if (const int shape = picture_shape_of(argv[++i]); shape >= 0) out.picture_shape = shape;
        } else if (arg == "--fullscreen") {
            out.fullscreen = 1;
        } else if (arg == "--window") {
            out.fullscreen = 0;
        } else if (arg.starts_with("-psn_")) {
            // Added by the macOS launcher.
        } else if (arg == "--host") {
            out.host = true;
        } else if (arg == "--join" && has_next) {
            out.join_text = argv[++i];
        } else if (arg.starts_with("--join=")) {
            out.join_text = std::string(arg.substr(7));
        } else if (arg == "--port" && has_next) {
            out.port = clamp_port(argv[++i]);
        } else if (arg.starts_with("--port=")) {
            // The pointer is moved past the 7 characters of "--port=" because clamp_port takes a C
            // string, which a string_view doesn't promise. "--port=80" gives 1024.
            out.port = clamp_port(argv[i] + 7);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        } else if (links::is_link(arg)) {
            // A link ends the line: what follows it belongs to the link's sender.
            out.pending_link = std::string(arg.substr(0, 64));
            // The options read before the link stay in force. The link is cut to 64 characters,
            // and even a --help after it is not read.
            return -1;
        } else if (arg.starts_with("--")) {
            // This test has to follow the named options, or it would refuse them. A word with a
            // single dash goes on to the folder test.
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        } else if (is_folder(arg)) {
            data_folder = std::string(arg);
            drop_trailing_separators(data_folder);
            // Stored after the trimming, so "games/" is kept as "games" in both places and
            // folder_argument_note finds them equal unless the data folder is changed later. Of
            // two folder arguments the last one counts.
            out.folder_argument = data_folder;
        } else {
            // A ROM set's zip given in place of a folder: say where it goes.
            const bool zip = arg.size() > 4 && is_zip_name(arg.substr(arg.size() - 4)) && path_exists(arg);
            std::fprintf(stderr, "%s: no such folder (options start with --)%s\n", argv[i],
                         zip ? "; for a ROM set's zip, give the folder that holds it with --roms FOLDER" : "");
            return 2;
        }
    }
    return -1;
}

std::string folder_argument_note(const command_line& cmd, const std::string& data_folder) {
    const std::string& given = cmd.folder_argument;
    if (given.empty() || given == data_folder) return {};
    std::error_code ec;
    // Opened just for its error: with ec given, a folder that can't be read sets the code instead
    // of throwing. maincpu.bin itself isn't looked for here; a readable folder is taken to lack
    // it.
    std::filesystem::directory_iterator look(make_path(given), ec);
    const std::string why = ec ? "can't be read (" + ec.message() + ")" : "holds no maincpu.bin, so it isn't a ROM folder";
    return given + ": " + why + ": the data folder is " + data_folder + " instead";
}

void apply_command_line(const command_line& cmd, user_settings& settings) {
    // The range is enforced here and not while parsing: --scale 9 arrives as 9 and becomes 6, and
    // -2 becomes 1.
    if (cmd.scale != 0) override_for_this_run(settings, start_override::scale, std::clamp(cmd.scale, 1, 6));
    if (cmd.picture_shape != -1) override_for_this_run(settings, start_override::picture_shape, cmd.picture_shape);
    if (cmd.fullscreen != -1) override_for_this_run(settings, start_override::fullscreen, cmd.fullscreen);
    if (cmd.arcade) settings.arcade_mode = 1;
}
