#!/usr/bin/env bash
# Builds the board's state loader with clang's libFuzzer, AddressSanitizer and
# UBSan, seeds it with real states of the synthetic boot program, and fuzzes it
# for a bounded time. Exit 77 (skipped) when clang or libFuzzer is missing.
#   run_fuzz.sh REPO_DIR WORK_DIR SECONDS MUSASHI_GENERATED_DIR
set -euo pipefail
repo=$1 work=$2 seconds=${3:-60} musashi_gen=$4
tp="$repo/third_party"

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "fuzz: no clang++ here: skipped"
    exit 77
fi
mkdir -p "$work/obj"
# An object is kept only while its source is older; a changed header (a member
# added to the board, say) could otherwise leave objects that disagree about a
# type's layout, so any header newer than the last build drops them all.
if [ ! -e "$work/obj/.built" ] || [ -n "$(find "$repo/src" "$repo/tests" -name '*.h' -newer "$work/obj/.built" | head -n 1)" ]; then
    rm -f "$work/obj"/*.o
fi
touch "$work/obj/.built"
cc=$(command -v clang-14 || command -v clang || true)
includes=(-I "$repo/src" -I "$repo/tests" -isystem "$tp/z80" -isystem "$tp/musashi" -isystem "$tp/ymfm/src"
          "-DMUSASHI_CNF=\"$tp/musashi_config/m68kconf.h\"")
common=(-std=c++20 -O1 -g -ffp-contract=off "${includes[@]}")
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)

# The board and what it links, compiled once for both programs, four at a time.
sources=("$repo"/src/core/board/*.cpp "$repo"/src/core/v60/*.cpp "$repo"/src/core/cxu/*.cpp "$repo"/src/core/romset/*.cpp
         "$repo"/src/core/video/*.cpp "$repo"/src/core/sound/*.cpp "$repo"/src/core/common/*.cpp "$repo"/src/core/looks/*.cpp)
compile() { # source: its object, unless already newer
    local o="$work/obj/$(echo "$1" | tr / _).o"
    [ "$o" -nt "$1" ] || "$cxx" "${common[@]}" "${sanitize[@]}" -fsanitize=fuzzer-no-link -c "$1" -o "$o"
}
: >"$work/build.log"
running=0
for src in "${sources[@]}"; do
    compile "$src" 2>>"$work/build.log" &
    running=$((running + 1))
    if [ "$running" -ge 4 ]; then wait -n || { cat "$work/build.log"; exit 1; }; running=$((running - 1)); fi
done
while [ "$running" -gt 0 ]; do wait -n || { cat "$work/build.log"; exit 1; }; running=$((running - 1)); done
# The third-party libraries, not instrumented for coverage: they are not what is fuzzed.
mkdir -p "$work/tp"
third=("$tp/z80/z80.c" "$tp/musashi/m68kcpu.c" "$tp/musashi/softfloat/softfloat.c" "$musashi_gen/m68kops.c"
       "$tp/ymfm/src/ymfm_opn.cpp" "$tp/ymfm/src/ymfm_ssg.cpp" "$tp/ymfm/src/ymfm_adpcm.cpp")
for src in "${third[@]}"; do
    o="$work/tp/$(basename "$src").o"
    [ "$o" -nt "$src" ] && continue
    case "$src" in
        *.c) "$cc" -std=c99 -O1 -g -w "${includes[@]}" -I "$musashi_gen" -c "$src" -o "$o" ;;
        *) "$cxx" -std=c++20 -O1 -g -w "${includes[@]}" -c "$src" -o "$o" ;;
    esac 2>>"$work/build.log" || { cat "$work/build.log"; exit 1; }
done
# Only the objects of today's sources: a file removed since must not linger.
objects=()
for src in "${sources[@]}"; do objects+=("$work/obj/$(echo "$src" | tr / _).o"); done
for src in "${third[@]}"; do objects+=("$work/tp/$(basename "$src").o"); done
libs=(-lz -lm -lpthread)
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
