#!/usr/bin/env bash
# Runs the fuzz targets for longer than the tests do, by hand, for a developer
# who changed a parser: each from its seeds, its committed corpus and what
# earlier long runs found, one target a core.
#   tools/fuzz.sh [--merge] [SECONDS (600)] [REGEX (every target)]
# REGEX picks tests by name, as ctest -R does (net.json_fuzz, video., ...).
# --merge then adds what the runs found to the committed corpus
# (tests/<area>/fuzz/corpus/<program>), minimised by libFuzzer's -merge=1;
# targets without a corpus folder are left as they are.
# Uses the build in build/test (./build-and-test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
merge=0
[ "${1:-}" = --merge ] && { merge=1; shift; }
seconds=${1:-600} regex=${2:-.}
build=build/test
[ -d "$build/fuzz" ] || { echo "fuzz: no fuzz build in $build (run ./build-and-test.sh first)" >&2; exit 1; }
cmake --build "$build" --target qk_fuzzers

QK_FUZZ_SECONDS=$seconds QK_FUZZ_KEEP=1 ctest --test-dir "$build" -L fuzz -E '^fuzz\.' -R "$regex" \
    --output-on-failure -j "$(nproc)" --timeout $((seconds * 2 + 120)) || { echo "fuzz: a target failed (above)"; exit 1; }
[ "$merge" = 1 ] || exit 0

# Each test's command: run_fuzz.sh PROGRAM SECONDS SEEDS CORPUS OPTIONS...
ctest --test-dir "$build" -L fuzz -E '^fuzz\.' -R "$regex" --show-only=json-v1 \
    | python3 -c 'import json, sys
for t in json.load(sys.stdin)["tests"]:
    print("\t".join(t["command"][1:]))' \
    | while IFS=$'\t' read -r program _ seeds corpus options; do
        [ -d "$corpus" ] || continue
        name=$(basename "$program")
        # Only the options that bound an input: the merge runs each input once.
        opts=()
        for o in $options; do case "$o" in -max_len=*|-timeout=*|-rss_limit_mb=*|-malloc_limit_mb=*) opts+=("$o") ;; esac; done
        before=$(ls "$corpus" | wc -l)
        "$program" -merge=1 "${opts[@]}" "$corpus" "$(dirname "$program")/runs/$name/new" >/dev/null 2>&1 \
            || { echo "fuzz: merging $name failed"; exit 1; }
        echo "fuzz ($name): corpus $before -> $(ls "$corpus" | wc -l) inputs"
    done
