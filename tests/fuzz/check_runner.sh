#!/usr/bin/env bash
# Checks a fuzz runner (replay_fuzz.sh, or libFuzzer's run_fuzz.sh) on a
# target that fails on one input: the run must fail, and the input written
# into its log must be that input, byte for byte.
#   check_runner.sh RUNNER CRASH_CHECK_PROGRAM [runner arguments before the seeds...]
set -euo pipefail
runner=$1 program=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds"
printf 'nothing here' >"$work/seeds/harmless"
# Past the size libFuzzer prints itself, and not all text.
{ printf 'QK1!'; head -c 3000 /dev/urandom; } >"$work/seeds/failing"

status=0
"$runner" "$program" "$@" "$work/seeds" "$work/no-corpus" >"$work/log" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
    cat "$work/log"
    echo "check_runner: the run passed though an input fails"
    exit 1
fi
# The text between the replay line and EOF, decoded.
sed -n "/^  base64 -d <<'EOF'/,/^EOF\$/p" "$work/log" | sed '1d;$d' | base64 -d | gunzip >"$work/decoded" \
    || { cat "$work/log"; echo "check_runner: no input in the log"; exit 1; }
cmp "$work/decoded" "$work/seeds/failing" || { cat "$work/log"; echo "check_runner: the log's input is not the failing one"; exit 1; }
echo "check_runner: the run failed and its log holds the failing input ($(stat -c %s "$work/decoded") bytes)"
