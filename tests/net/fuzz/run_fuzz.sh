#!/usr/bin/env bash
# Builds the netplay core with clang's libFuzzer, AddressSanitizer and UBSan,
# seeds the session target with datagrams two sessions really send each
# other, and fuzzes it for a bounded time.
#   run_fuzz.sh REPO_DIR WORK_DIR [SECONDS]
set -euo pipefail
repo=$1 work=$2 seconds=${3:-60}

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "fuzz: no clang++ here (tools/setup.sh installs it)"
    exit 1
fi
mkdir -p "$work"
common=(-std=c++20 -O1 -g -ffp-contract=off -I "$repo/src" -I "$repo/tests" -I "$repo/tests/net")
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
target="$repo/tests/net/fuzz/session_fuzz.cpp"
sources=("$repo"/src/net/*.cpp)
# Both builds at once: they take most of the set-up time.
"$cxx" "${common[@]}" "${sanitize[@]}" -DQK_SESSION_SEEDS "$target" "${sources[@]}" \
    -o "$work/session_seeds" 2>"$work/build-seeds.log" &
seeds_build=$!
if ! "$cxx" "${common[@]}" "${sanitize[@]}" -fsanitize=fuzzer "$target" "${sources[@]}" \
        -o "$work/session_fuzz" 2>"$work/build.log"; then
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
"$work/session_seeds" "$work/seeds"

# No single allocation may pass the largest start blob a joiner takes (4 MiB).
status=0
"$work/session_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -malloc_limit_mb=5 -print_final_stats=1 "$work/corpus" "$work/seeds" >"$work/fuzz.out" 2>"$work/fuzz.log" \
    || status=1
echo "fuzz (session): $(grep -E 'stat::number_of_executed_units' "$work/fuzz.log" | tr -s ' ')," \
     "corpus $(ls "$work/corpus" | wc -l) files"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/fuzz.log"
    echo "fuzz: found a fault (reproducer in $work)"
fi
exit "$status"
