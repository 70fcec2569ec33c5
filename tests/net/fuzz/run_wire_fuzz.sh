#!/usr/bin/env bash
# Builds the JSON reader, the STUN parser with the address texts, the room
# link's receiving and the splitting of the online service's URLs with clang's
# libFuzzer, AddressSanitizer and UBSan, seeds them with valid texts, the
# sample STUN messages, a few relay exchanges and URLs, and fuzzes each for a
# bounded time.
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
common=(-std=c++20 -O1 -g -ffp-contract=off -fno-sanitize-recover=undefined -I "$repo/src")
# The net sources are compiled once, two at a time, and shared by the three
# fuzzers: compiling them for each fuzzer took most of the run on a busy machine.
rm -rf "$work/objects"
mkdir -p "$work/objects"
export cxx work
printf '%s\n' "$repo"/src/net/*.cpp | xargs -P 2 -I{} sh -c \
    'src=$1; shift; o="$work/objects/$(basename "$src" .cpp).o"
     "$cxx" "$@" -c "$src" -o "$o" 2>"$o.log" || { cat "$o.log"; exit 1; }' \
    sh {} "${common[@]}" -fsanitize=fuzzer-no-link,address,undefined || exit 1
for name in json stun room_link; do
    if ! "$cxx" "${common[@]}" -fsanitize=fuzzer,address,undefined "$here/${name}_fuzz.cpp" "$work"/objects/*.o \
            -lpthread -o "$work/${name}_fuzz" 2>"$work/build-$name.log"; then
        cat "$work/build-$name.log"
        exit 1
    fi
done
# The URL splitting is a pure function of the HTTP client, built on its own.
if ! "$cxx" "${common[@]}" -fsanitize=fuzzer,address,undefined "$here/url_fuzz.cpp" "$repo/src/net/http/url.cpp" \
        -o "$work/url_fuzz" 2>"$work/build-url.log"; then
    cat "$work/build-url.log"
    exit 1
fi

# Seeds: texts of the shapes the online service sends, and STUN messages
# (RFC 5769's samples and messages with every address shape).
rm -rf "$work/json-seeds" "$work/stun-seeds" "$work/room_link-seeds" "$work/url-seeds"
mkdir -p "$work/json-seeds" "$work/stun-seeds" "$work/room_link-seeds" "$work/url-seeds" \
         "$work/json-corpus" "$work/stun-corpus" "$work/room_link-corpus" "$work/url-corpus"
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

# Room link records (see room_link_fuzz.cpp): sender, clock step, length, bytes.
def stun(kind, attributes):
    body = b"".join(t.to_bytes(2, "big") + len(v).to_bytes(2, "big") + v + b"\0" * (-len(v) % 4)
                    for t, v in attributes)
    return kind.to_bytes(2, "big") + len(body).to_bytes(2, "big") + bytes.fromhex("2112a442") + bytes(12) + body
def record(sender, step, data):
    return bytes([sender, step]) + len(data).to_bytes(2, "big") + data
xor_v4 = bytes.fromhex("0001a1474f1ae843")
exchanges = [
    record(0x80, 0, stun(0x0113, [(0x0009, bytes([0, 0, 4, 1])), (0x0014, b"realm"), (0x0015, b"nonce")])),
    record(0x80, 1, stun(0x0103, [(0x0016, xor_v4), (0x0020, xor_v4), (0x000D, bytes([0, 0, 0, 30]))])),
    record(0x81, 0, stun(0x0101, [(0x0020, xor_v4)])),
    record(0x40, 0, stun(0x0017, [(0x0013, b"QKNPdata"), (0x0012, xor_v4)])),
    record(0x42, 2, b"QKNP" + bytes(12)),
    record(0x02, 8, b"QKNQ" + bytes(4)),
    record(0x04, 0, b"QKNP stranger"),
]
open(os.path.join(work, "room_link-seeds", "relay"), "wb").write(b"\x05" + b"".join(exchanges[:4]))
open(os.path.join(work, "room_link-seeds", "direct"), "wb").write(b"\x04" + b"".join(exchanges[4:]))
open(os.path.join(work, "room_link-seeds", "relay-only"), "wb").write(b"\x03" + b"".join(exchanges))
urls = ["https://lobby.example:8443/v1/room/ws?code=KXQ4M7&key=00ff", "http://127.0.0.1:7700/v1/host",
        "http://[::1]:80/", "http://localhost/x#y", "https://[2001:db8::1]/", "http://127.0.0.1:80@x/"]
for i, u in enumerate(urls):
    open(os.path.join(work, "url-seeds", "%d" % i), "w").write(u)
PY

third=$(( seconds / 4 ))
status=0
"$work/json_fuzz" -max_total_time="$third" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" -dict="$here/json.dict" \
    -print_final_stats=1 "$work/json-corpus" "$work/json-seeds" 2>"$work/json.log" || status=1
"$work/stun_fuzz" -max_total_time="$third" -max_len=2048 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" \
    -print_final_stats=1 "$work/stun-corpus" "$work/stun-seeds" 2>"$work/stun.log" || status=1
"$work/room_link_fuzz" -max_total_time="$third" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" -print_final_stats=1 "$work/room_link-corpus" "$work/room_link-seeds" \
    2>"$work/room_link.log" || status=1
"$work/url_fuzz" -max_total_time="$(( seconds - 3 * third ))" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" -print_final_stats=1 "$work/url-corpus" "$work/url-seeds" 2>"$work/url.log" || status=1
for kind in json stun room_link url; do
    echo "fuzz ($kind): $(grep -E 'stat::number_of_executed_units' "$work/$kind.log" | tr -s ' ')," \
         "corpus $(ls "$work/$kind-corpus" | wc -l) files"
done
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/json.log" "$work/stun.log" "$work/room_link.log" "$work/url.log"
    echo "fuzz: found a fault (reproducer in $work)"
fi
exit "$status"
