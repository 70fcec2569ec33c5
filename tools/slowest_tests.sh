#!/usr/bin/env bash
# Prints the slowest tests of the last CTest run in a build folder, slowest
# first, and what all its tests took together.
#   tools/slowest_tests.sh [COUNT (10)] [BUILD_FOLDER (build/test)]
#   tools/slowest_tests.sh --costs [BUILD_FOLDER]
# --costs prints the tests of 2 s or more in CTest's cost format instead: the
# committed order for a build's first run (tests/test_costs.txt).
set -euo pipefail
costs=0
[ "${1:-}" = --costs ] && { costs=1; shift; set -- 0 "$@"; }
count=${1:-10}
dir=${2:-$(dirname "$0")/../build/test}
log="$dir/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "slowest_tests: no CTest run in $dir yet ($log is missing)" >&2; exit 1; }
# Each test's block names it ("N/M Test: NAME") and ends with "Test time = S sec".
times=$(awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
             /^Test time = / { if (name != "") printf "%9.2f s  %s\n", $4, name; name = "" }' "$log" | sort -rn)
if [ "$costs" = 1 ]; then
    awk '$1 >= 2 { printf "%s 1 %.1f\n", $3, $1 }' <<<"$times"
    exit 0
fi
head -n "$count" <<<"$times"
awk '{ s += $1; n++ } END { printf "%9.2f s  the %d tests together\n", s, n }' <<<"$times"
