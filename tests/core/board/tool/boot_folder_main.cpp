// Writes a synthetic ROM folder: the tests' boot program (boot_program.h) as
// maincpu.bin and the other required files empty, the folder the program's
// tests run the program on. It boots, draws a little 3D and takes the menus,
// the online pages and matches, with no ROM set of the game at hand.
//   qk_boot_folder FOLDER           as the menu and online page tests make it
//   qk_boot_folder --match FOLDER   as the match tests make it: the board takes
//                                   a host's start settings (a default option
//                                   image) and its state follows the inputs

#include <cstdio>
#include <exception>
#include <string>

#include "core/board/boot_program.h"

int main(int argc, char** argv) {
    bool match = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--match") match = true;
        else if (!arg.empty() && arg[0] != '-' && folder.empty()) folder = arg;
        else folder.clear(), i = argc;
    }
    if (folder.empty()) {
        std::fputs("usage: qk_boot_folder [--match] FOLDER\n", stderr);
        return 2;
    }
    try {
        boot_program::extras more;
        more.default_options = match;
        more.input_sum = match;
        boot_program::write_folder(folder, boot_program::main_image(0x1000000, more));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qk_boot_folder: %s\n", e.what());
        return 1;
    }
    std::printf("qk_boot_folder: wrote the synthetic ROM folder %s%s\n", folder.c_str(), match ? " (match)" : "");
    return 0;
}
