#!/usr/bin/env bash
# Builds what the board's netplay adapter reads from the network (the blob,
# wrap and tail readers, the choice codes and the sound parser, none of which
# needs the board) with clang's libFuzzer, AddressSanitizer and UBSan, seeds
# it with valid wraps, blobs and a tail, and fuzzes it for a bounded time.
#   run_fuzz.sh REPO_DIR WORK_DIR [SECONDS]
set -euo pipefail
repo=$1 work=$2 seconds=${3:-30}

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "fuzz: no clang++ here (tools/setup.sh installs it)"
    exit 1
fi
mkdir -p "$work"
common=(-std=c++20 -O1 -g -ffp-contract=off -I "$repo/src" -fsanitize=address,undefined -fno-sanitize-recover=undefined)
target="$repo/tests/netgame/fuzz/adapter_fuzz.cpp"
sources=("$repo/src/netgame/blobs.cpp" "$repo/src/netgame/choice_codes.cpp" "$repo/src/netgame/sound_messages.cpp")
"$cxx" "${common[@]}" -DQK_ADAPTER_SEEDS "$target" "${sources[@]}" -o "$work/adapter_seeds" 2>"$work/build-seeds.log" &
seeds_build=$!
if ! "$cxx" "${common[@]}" -fsanitize=fuzzer "$target" "${sources[@]}" -o "$work/adapter_fuzz" 2>"$work/build.log"; then
    wait "$seeds_build" || true
    cat "$work/build.log"
    exit 1
fi
if ! wait "$seeds_build"; then
    cat "$work/build-seeds.log"
    exit 1
fi

rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus"
"$work/adapter_seeds" "$work/seeds"

# No single allocation may pass a few times the largest input: lengths are checked first.
status=0
"$work/adapter_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -malloc_limit_mb=64 -print_final_stats=1 "$work/corpus" "$work/seeds" >"$work/fuzz.out" 2>"$work/fuzz.log" \
    || status=1
echo "fuzz (adapter): $(grep -E 'stat::number_of_executed_units' "$work/fuzz.log" | tr -s ' ')," \
     "corpus $(ls "$work/corpus" | wc -l) files"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/fuzz.log"
    echo "fuzz: found a fault (reproducer in $work)"
fi
exit "$status"
