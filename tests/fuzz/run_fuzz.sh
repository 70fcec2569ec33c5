#!/usr/bin/env bash
# Runs one libFuzzer target of the clang build (tools/fuzz.py) for a number
# of seconds, from its seeds and its committed corpus, with what it finds
# kept in a folder of the run's own.
# A fault fails the run, and the input that caused it goes to the log, as a
# file and as gzip + base64 text, so that a CI log alone is enough to replay it.
#   run_fuzz.sh PROGRAM SECONDS SEEDS CORPUS [libFuzzer options...]
# (CORPUS may be missing: a target need not have one.)
# QK_FUZZ_SECONDS overrides SECONDS, and QK_FUZZ_KEEP=1 keeps the finds of
# earlier runs (tools/fuzz.py sets both).
set -euo pipefail
program=$1 seconds=$2 seeds=$3 corpus=$4
shift 4
seconds=${QK_FUZZ_SECONDS:-$seconds}
name=$(basename "$program")
work="$(dirname "$program")/runs/$name"
[ -x "$program" ] || { echo "fuzz: $program is not built"; exit 1; }

# A run starts from the same inputs each time: only its own finds are new.
[ "${QK_FUZZ_KEEP:-0}" = 1 ] || rm -rf "$work"
rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*
mkdir -p "$work/new"
inputs=("$work/new" "$seeds")
[ -d "$corpus" ] && inputs+=("$corpus")
status=0
"$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$@" "${inputs[@]}" \
    >"$work/fuzz.out" 2>"$work/fuzz.log" || status=$?
echo "fuzz ($name, ${seconds} s): $(grep -E 'stat::number_of_executed_units' "$work/fuzz.log" | tr -s ' ')," \
     "$(find "$work/new" -type f | wc -l) new inputs"
if [ "$status" -ne 0 ]; then
    # The board's refusals are many lines each: leave them out of the tail.
    grep -v -e '^kestrel: ' -e '^state: ' "$work/fuzz.log" | tail -n 60
    found=0
    for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*; do
        [ -f "$input" ] || continue
        found=1
        echo "fuzz: the input that failed: $input ($(stat -c %s "$input") bytes); to replay it:"
        echo "  base64 -d <<'EOF' | gunzip > input && $program input"
        gzip -9c "$input" | base64 -w 76
        echo "EOF"
    done
    [ "$found" = 1 ] || echo "fuzz: $name stopped with status $status and left no input (see $work/fuzz.log)"
    exit 1
fi
