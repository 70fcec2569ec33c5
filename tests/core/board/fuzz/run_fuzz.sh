#!/usr/bin/env bash
# Builds the board's state loader with clang's libFuzzer, AddressSanitizer and
# UBSan, seeds it with real states of the synthetic boot program, and fuzzes it
# for a bounded time. Exit 77 (skipped) when clang or libFuzzer is missing.
#   run_fuzz.sh REPO_DIR WORK_DIR [SECONDS]
set -euo pipefail
repo=$1 work=$2 seconds=${3:-60}

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "fuzz: no clang++ here: skipped"
    exit 77
fi
mkdir -p "$work/obj"
common=(-std=c++20 -O1 -g -ffp-contract=off -I "$repo/src" -I "$repo/tests")
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)

# The board and what it links, compiled once for both programs, four at a time.
sources=("$repo"/src/core/board/*.cpp "$repo"/src/core/v60/*.cpp "$repo"/src/core/cxu/*.cpp "$repo"/src/core/romset/*.cpp)
printf '%s\n' "${sources[@]}" | xargs -P 4 -I{} sh -c \
    'o="$0/obj/$(echo "$1" | tr / _).o"; [ "$o" -nt "$1" ] || "$2" '"${common[*]} ${sanitize[*]}"' -fsanitize=fuzzer-no-link -c "$1" -o "$o"' \
    "$work" {} "$cxx" 2>"$work/build.log" || { cat "$work/build.log"; exit 1; }
objects=("$work"/obj/*.o)
libs=(-lz -lz80ex)
target="$repo/tests/core/board/fuzz/state_fuzz.cpp"
if ! "$cxx" "${common[@]}" "${sanitize[@]}" -fsanitize=fuzzer "$target" "${objects[@]}" "${libs[@]}" \
        -o "$work/state_fuzz" 2>>"$work/build.log"; then
    if grep -q -e 'libclang_rt.fuzzer' -e 'fsanitize=fuzzer' "$work/build.log"; then
        echo "fuzz: $cxx has no libFuzzer: skipped"
        exit 77
    fi
    cat "$work/build.log"
    exit 1
fi
"$cxx" "${common[@]}" "${sanitize[@]}" -DQK_STATE_SEEDS "$target" "${objects[@]}" "${libs[@]}" \
    -o "$work/state_seeds" 2>>"$work/build.log" || { cat "$work/build.log"; exit 1; }

rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus"
"$work/state_seeds" "$work/seeds"

# No single allocation may pass the largest input: counts are checked first.
status=0
"$work/state_fuzz" -max_total_time="$seconds" -max_len=1900000 -timeout=20 -rss_limit_mb=2048 \
    -malloc_limit_mb=3 -print_final_stats=1 "$work/corpus" "$work/seeds" >"$work/fuzz.out" 2>"$work/fuzz.log" \
    || status=1
echo "fuzz (state): $(grep -E 'stat::number_of_executed_units' "$work/fuzz.log" | tr -s ' ')," \
     "corpus $(ls "$work/corpus" | wc -l) files"
if [ "$status" -ne 0 ]; then
    grep -v -e '^kestrel: ' -e '^state: ' "$work/fuzz.log" | tail -n 60
    echo "fuzz: found a fault (reproducer in $work)"
fi
exit "$status"
