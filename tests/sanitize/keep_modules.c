/* The sanitize build's dlclose: modules loaded at run time (the graphics
 * drivers SDL opens) stay mapped until the process ends, so that
 * LeakSanitizer's report at exit can name the library of each frame and
 * tests/lsan.supp can leave the drivers' own allocations out by name.
 * Linked only into the sanitize build's programs and tests. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
