#!/usr/bin/env bash
# Replays a fuzz target's seeds and committed corpus through the target built
# by the tests' own build (replay_main.cpp): every input once, under the
# target's bounds. A fault fails the run, and the input that caused it goes to
# the log, as a path and as gzip + base64 text, so that a CI log alone is
# enough to replay it.
#   replay_fuzz.sh PROGRAM SEEDS CORPUS [libFuzzer options...]
# (CORPUS may be missing: a target need not have one.) tools/fuzz.py fuzzes
# the same targets with libFuzzer for as long as it is asked.
set -euo pipefail
program=$1 seeds=$2 corpus=$3
shift 3
name=$(basename "$program")
[ -x "$program" ] || { echo "fuzz: $program is not built"; exit 1; }
inputs=("$seeds")
[ -d "$corpus" ] && inputs+=("$corpus")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$program" "$@" "${inputs[@]}" >/dev/null 2>"$log" || status=$?
echo "fuzz ($name): $(tail -n 1 "$log")"
if [ "$status" -ne 0 ]; then
    # The board's refusals are many lines each: leave them out of the tail.
    grep -v -e '^kestrel: ' -e '^state: ' -e '^replay: input ' "$log" | tail -n 60 || true
    input=$(grep '^replay: input ' "$log" | tail -n 1 | cut -c 15- || true)
    if [ -n "$input" ] && [ -f "$input" ]; then
        [ "$status" -lt 128 ] || echo "fuzz: $name ended by signal $((status - 128))"
        echo "fuzz: the input that failed: $input ($(stat -c %s "$input") bytes); to replay it:"
        echo "  base64 -d <<'EOF' | gunzip > input && $program input"
        gzip -9c "$input" | base64 -w 76
        echo "EOF"
    else
        echo "fuzz: $name stopped with status $status before its first input"
    fi
    exit 1
fi
