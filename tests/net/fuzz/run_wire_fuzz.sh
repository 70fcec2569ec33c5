#!/usr/bin/env bash
# Builds the JSON reader and the STUN parser with the address texts with
# clang's libFuzzer, AddressSanitizer and UBSan, seeds them with valid texts
# and the sample STUN messages, and fuzzes each for a bounded time.
#   run_wire_fuzz.sh REPO_DIR WORK_DIR PYTHON [SECONDS]
set -euo pipefail
repo=$1 work=$2 python=$3 seconds=${4:-60}
here="$repo/tests/net/fuzz"

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "fuzz: no clang++ here (Debian's clang and libclang-rt-14-dev)"
    exit 1
fi
mkdir -p "$work"
flags=(-std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I "$repo/src" "$repo"/src/net/*.cpp -lpthread)
"$cxx" "${flags[@]}" "$here/json_fuzz.cpp" -o "$work/json_fuzz" 2>"$work/build-json.log" &
json_build=$!
stun_status=0
"$cxx" "${flags[@]}" "$here/stun_fuzz.cpp" -o "$work/stun_fuzz" 2>"$work/build-stun.log" || stun_status=1
json_status=0
wait "$json_build" || json_status=1
if [ "$json_status" -ne 0 ] || [ "$stun_status" -ne 0 ]; then
    cat "$work/build-json.log" "$work/build-stun.log"
    exit 1
fi

# Seeds: texts of the shapes the online service sends, and STUN messages
# (RFC 5769's samples and messages with every address shape).
rm -rf "$work/json-seeds" "$work/stun-seeds"
mkdir -p "$work/json-seeds" "$work/stun-seeds" "$work/json-corpus" "$work/stun-corpus"
"$python" - "$work" <<'PY'
import os, sys
work = sys.argv[1]
texts = [
    '{"room": "ABCD", "players": ["ann", "bob"], "ok": true, "n": -1.5e3}',
    '[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]',
    '"esc \\u0041 \\u00e9 \\n \\" \\\\ \\/"',
    '{"a": {"b": {"c": [null, false, 007, .5, 5., +5]}}}',
    ' \t\r\n{"turn": [{"url": "192.0.2.7:3478", "username": "u", "credential": "c"}]}',
]
for i, t in enumerate(texts):
    open(os.path.join(work, "json-seeds", "%d.json" % i), "w").write(t)
samples = [
    "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e20746573742063"
    "6c69656e74002400046e0001ff80290008932ff9b151263b36000600096576746a3a68"
    "367659202020000800149aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a280280004e5"
    "7a3bcf",
    "010100482112a442b7e7a701bc34d686fa87dfae802200 0b7465737420766563746f72"
    "20002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d900080014a382954e4be6"
    "7bf11784c97c8292c275bfe3ed4180280004c8fb0b4c",
    "0113000c2112a442000102030405060708090a0b000900080000040141424344",
    "001700142112a442000102030405060708090a0b0013000451 4b4e50001200080001"
    "2113e112a643",
]
for i, s in enumerate(samples):
    open(os.path.join(work, "stun-seeds", "%d.bin" % i), "wb").write(bytes.fromhex(s.replace(" ", "")))
for i, t in enumerate(["192.0.2.7:3478", "[2001:db8::1]:9", "[::ffff:192.0.2.7]:3478", "10.0.0.1:0"]):
    open(os.path.join(work, "stun-seeds", "text%d" % i), "w").write(t)
PY

half=$(( seconds / 2 ))
status=0
"$work/json_fuzz" -max_total_time="$half" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" -dict="$here/json.dict" \
    -print_final_stats=1 "$work/json-corpus" "$work/json-seeds" 2>"$work/json.log" || status=1
"$work/stun_fuzz" -max_total_time="$(( seconds - half ))" -max_len=2048 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" \
    -print_final_stats=1 "$work/stun-corpus" "$work/stun-seeds" 2>"$work/stun.log" || status=1
for kind in json stun; do
    echo "fuzz ($kind): $(grep -E 'stat::number_of_executed_units' "$work/$kind.log" | tr -s ' ')," \
         "corpus $(ls "$work/$kind-corpus" | wc -l) files"
done
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/json.log" "$work/stun.log"
    echo "fuzz: found a fault (reproducer in $work)"
fi
exit "$status"
