#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test through CTest.
#   ./build-and-test.sh              optimised build (build/test)
#   ./build-and-test.sh --sanitize   with AddressSanitizer and UBSan (build/sanitize)
#   ./build-and-test.sh --thread     with ThreadSanitizer (build/thread): the tests labelled
#                                    "threads" unless ctest arguments follow
#   ./build-and-test.sh --debug      unoptimised build (build/debug)
# Further arguments go to ctest (for example -R V60 to run some tests).
set -euo pipefail
cd "$(dirname "$0")"

# The optimised build (what CI runs) compiles each target's sources in batches
# (a unity build: about 0.4 of the compile time); the other builds compile every
# file alone, which is what shows a file missing an include. QK_UNITY_BUILD=ON
# or OFF in the environment chooses for any build.
dir=build/test type=Release sanitize=OFF thread=OFF unity=ON
case "${1:-}" in
    --sanitize) dir=build/sanitize type=RelWithDebInfo sanitize=ON unity=OFF; shift ;;
    --thread) dir=build/thread type=RelWithDebInfo thread=ON unity=OFF; shift ;;
    --debug) dir=build/debug type=Debug unity=OFF; shift ;;
esac
unity=${QK_UNITY_BUILD:-$unity}

# The tests start the program and boards hundreds of times, each filling tens
# of MB (ROM images padded to their full size, pictures up to 6x), and the
# linker's work is much the same: page by page, the faults cost about as much
# as the work on a virtual machine. glibc's large blocks on transparent huge
# pages (where the kernel offers them on request) take a third off the tests'
# time and half off a link. It changes what memory is mapped how, never a
# result; the compilers allocate on their own and gain nothing.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"

prefix=$(tools/setup.sh | tail -n 1)
# The set-up's prefix decides: forget libraries found in earlier configurations.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQK_SANITIZE="$sanitize" -DQK_THREAD_SANITIZE="$thread" -DQK_UNITY_BUILD="$unity" -USDL3_DIR -URmlUi_DIR \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$dir"

# System libraries' own leaks at exit are not ours (see the file).
[ "$sanitize" = ON ] && export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# Nor are races inside system libraries built without the sanitizer.
[ "$thread" = ON ] && export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp"
# The longest tests start first (after the wide process tests, which
# tests/host/process_cores.cmake puts before all): ctest orders by the times
# of the last run, and a build that has not run yet takes the committed ones.
costs="$dir/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp tests/test_costs.txt "$costs"
fi
# A run in a random order gives each test a random number as its cost and
# writes those back as its times; the run after it would then start the
# longest tests anywhere. Such a run leaves the times as it found them.
kept_costs=""
for arg in "$@"; do
    [ "$arg" = --schedule-random ] && kept_costs=$(mktemp) && cp "$costs" "$kept_costs" && break
done
# The optimised build runs twice as many tests at once as there are cores: a
# process test's programs spend much of each pass waiting for its time (a
# program at sixty passes a second takes under half a core there),
# and a test counted as more cores than are free waits until they are. The
# sanitizer and debug builds' programs use all of a core: one test a core.
cores=$(nproc 2>/dev/null || echo 2)
jobs=$cores
[ "$type" = Release ] && jobs=$((2 * cores))
filter=()
[ "$thread" = ON ] && [ $# -eq 0 ] && filter=(-L threads)
run=(ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${filter[@]}" "$@")
# Tests that open a window or a GPU device share a virtual display. An X
# server resets itself whenever its last client leaves, and a program that
# connects during the reset is refused ("x11 not available"); with tests
# coming and going that happens at random, so this one never resets. Its own
# messages, and any client it refuses, go to the log beside CTest's.
status=0
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    display_log="$dir/Testing/Temporary/LastDisplay.log"
    rm -f "$display_log"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -audit 1" -e "$display_log" "${run[@]}" || status=$?
else
    "${run[@]}" || status=$?
fi
[ -z "$kept_costs" ] || { cp "$kept_costs" "$costs"; rm -f "$kept_costs"; }
# A failed run ends with where each failed test failed: the end of a long log
# is often all that is read of it.
[ "$status" = 0 ] || /usr/bin/python3 tools/failed_tests.py "$dir" || true
exit "$status"
