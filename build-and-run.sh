#!/usr/bin/env bash
# Sets up what is missing, builds the program and runs it with the given
# arguments, from the folder it was started in (so relative paths given to the
# program work as typed). The set-up and build report on stderr only: the
# program's standard output stays its own.
set -euo pipefail
repo=$(cd "$(dirname "$0")" && pwd)
prefix=$("$repo/tools/setup.sh" | tail -n 1)
cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQK_TESTS=OFF -DQK_BENCHMARKS=OFF -USDL3_DIR -URmlUi_DIR \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
# the ROM folder tool (tools/romset.py) comes with the program
cmake --build "$repo/build/release" --target qk1 qk_romset_tool >&2
exec "$repo/build/release/src/host/qk1" "$@"
