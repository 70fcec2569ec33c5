#!/usr/bin/env bash
# Sets up what is missing, builds the program and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
prefix=$(tools/setup.sh | tail -n 1)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQK_TESTS=OFF -DQK_BENCHMARKS=OFF \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
# the ROM folder tool (tools/romset.py) comes with the program
cmake --build build/release --target qk1 qk_romset_tool
exec build/release/src/host/qk1 "$@"
