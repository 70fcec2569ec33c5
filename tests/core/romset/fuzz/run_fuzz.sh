#!/usr/bin/env bash
# Builds the zip reader and the ROM set import with clang's libFuzzer,
# AddressSanitizer and UBSan, seeds them with small valid archives, and fuzzes
# each for a bounded time. Exit 77 (skipped) when clang or libFuzzer is missing.
#   run_fuzz.sh REPO_DIR WORK_DIR PYTHON [SECONDS]
set -euo pipefail
repo=$1 work=$2 python=$3 seconds=${4:-60}

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "fuzz: no clang++ here: skipped"
    exit 77
fi
mkdir -p "$work"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I "$repo/src" "$repo"/src/core/romset/*.cpp "$repo/tests/core/romset/fuzz/romset_fuzz.cpp" -lz)
# Both builds at once: they take most of the set-up time.
"$cxx" "${flags[@]}" -DQK_FUZZ_IMPORT -o "$work/import_fuzz" 2>"$work/build-import.log" &
import_build=$!
if ! "$cxx" "${flags[@]}" -o "$work/zip_fuzz" 2>"$work/build.log"; then
    wait "$import_build" || true
    if grep -q -e 'libclang_rt.fuzzer' -e 'fsanitize=fuzzer' "$work/build.log"; then
        echo "fuzz: $cxx has no libFuzzer: skipped"
        exit 77
    fi
    cat "$work/build.log"
    exit 1
fi
if ! wait "$import_build"; then
    cat "$work/build-import.log"
    exit 1
fi

# Seeds: small archives of every kind the tests make.
rm -rf "$work/made"
"$python" "$repo/tests/core/romset/make_zips.py" reader "$work/made/reader" >/dev/null
"$python" "$repo/tests/core/romset/make_zips.py" romset "$work/made/romset" >/dev/null
for kind in zip import; do
    mkdir -p "$work/$kind-seeds" "$work/$kind-corpus"
done
cp "$work"/made/reader/{infozip,methods,empty,comment_sig,sizes_differ,altered_deflated}.zip "$work/zip-seeds/"
cp "$work"/made/romset/{full,kestrelio,renamed,decoys,other_version,damaged}.zip "$work/import-seeds/"
cp "$work"/made/romset/{full,kestrelio}.zip "$work/zip-seeds/"

# Most of the time on the reader; the import is slow per run (it builds every image).
reader_time=$(( seconds * 2 / 3 ))
import_time=$(( seconds - reader_time ))
status=0
"$work/zip_fuzz" -max_total_time="$reader_time" -max_len=20000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work/zip-corpus" "$work/zip-seeds" 2>"$work/zip.log" || status=1
"$work/import_fuzz" -max_total_time="$import_time" -max_len=20000 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work/import-corpus" "$work/import-seeds" 2>"$work/import.log" || status=1
for kind in zip import; do
    echo "fuzz ($kind): $(grep -E 'stat::number_of_executed_units' "$work/$kind.log" | tr -s ' ')," \
         "corpus $(ls "$work/$kind-corpus" | wc -l) files"
done
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/zip.log" "$work/import.log"
    echo "fuzz: found a fault (reproducer in $work)"
fi
exit "$status"
