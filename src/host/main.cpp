// qk1: the program's entry. SDL calls it on the main thread.
#include <SDL3/SDL_main.h>

#include "host/host_program.h"

int main(int argc, char* argv[]) { return run_program(argc, argv); }
