// qk1: the program's entry. SDL calls it on the main thread. The one place
// that hands the host the online menus, which sit above it.
#include <SDL3/SDL_main.h>

#include "host/host_program.h"
#include "online/menus/menus_for_host.h"

int main(int argc, char* argv[]) { return run_program(argc, argv, menus_for_host()); }
