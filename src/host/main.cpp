// qk1: the program's entry point. The board is not built yet, so this build
// says what it is and runs nothing.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("qk1: headless build; the emulated board is not part of this build yet, so nothing runs.");
    return 0;
}
