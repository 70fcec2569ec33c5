#!/usr/bin/env bash
# Builds the match sound board's queue and feed with clang's libFuzzer,
# AddressSanitizer and UBSan, and fuzzes them for a bounded time.
#   run_fuzz.sh REPO_DIR WORK_DIR SECONDS
set -euo pipefail
repo=$1 work=$2 seconds=${3:-30}

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "fuzz: no clang++ here (tools/setup.sh installs it)"
    exit 1
fi
mkdir -p "$work/corpus"
flags=(-std=c++20 -O1 -g -ffp-contract=off -I "$repo/src" -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined)
"$cxx" "${flags[@]}" "$repo/tests/core/sound/fuzz/queue_fuzz.cpp" "$repo/src/core/sound/match_sound_queue.cpp" \
    "$repo/src/core/sound/match_sound_feed.cpp" -o "$work/queue_fuzz" 2>"$work/build.log" || { cat "$work/build.log"; exit 1; }

status=0
"$work/queue_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    "$work/corpus" >"$work/fuzz.out" 2>"$work/fuzz.log" || status=1
echo "fuzz (match sound queue): $(grep -E 'stat::number_of_executed_units' "$work/fuzz.log" | tr -s ' ')," \
     "corpus $(ls "$work/corpus" | wc -l) files"
if [ "$status" -ne 0 ]; then
    tail -n 40 "$work/fuzz.log"
    echo "fuzz: found a fault (reproducer in $work)"
fi
exit "$status"
