#!/usr/bin/env bash
# The test lobby run by hand, as the tests' fixture (lobby_server.cpp) runs it:
# a throw-away CA and certificates made by openssl in a temporary folder, then
# lobby.py in the foreground until Ctrl+C (the folder goes with it).
#   tests/lobby/by_hand.sh [--once] [lobby.py options...]
# It prints the lobby's ready line and the address to give the program:
#   QK_LOBBY=http://127.0.0.1:PORT   (or online_lobby = ... in settings.ini)
# The program takes plain http:// to this machine, so it needs no certificate;
# the https ports serve the test CA's certificates (ca.pem in the folder named).
# --once stops the lobby as soon as it is ready (the test of this script).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
once=0
[ "${1:-}" = --once ] && { once=1; shift; }
command -v openssl >/dev/null || { echo "by_hand: openssl is missing: install the Debian package openssl" >&2; exit 1; }
certs=$(mktemp -d "${TMPDIR:-/tmp}/qk1-lobby-XXXXXX")
lobby_pid=
cleanup() {
    [ -n "$lobby_pid" ] && kill "$lobby_pid" 2>/dev/null && wait "$lobby_pid" 2>/dev/null
    rm -rf "$certs"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# The fixture's certificates: the CA, one for 127.0.0.1 and localhost, one for
# another name signed by the same CA, and a self-signed one.
cat > "$certs/certificates.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = qk1 test
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[wrong]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:elsewhere.invalid
CNF
(
    cd "$certs"
    key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 -config certificates.cnf -extensions ca -days 2 -subj "/CN=qk1 test CA" \
        -keyout ca.key -out ca.pem "${key[@]}"
    openssl req -new -config certificates.cnf -subj /CN=localhost -keyout server.key -out server.csr "${key[@]}"
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 2 \
        -extfile certificates.cnf -extensions server -out server.pem
    openssl req -new -config certificates.cnf -subj /CN=elsewhere.invalid -keyout wrong.key -out wrong.csr "${key[@]}"
    openssl x509 -req -in wrong.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 2 \
        -extfile certificates.cnf -extensions wrong -out wrong.pem
    openssl req -x509 -config certificates.cnf -extensions server -days 2 -subj /CN=localhost \
        -keyout self.key -out self.pem "${key[@]}"
) > "$certs/openssl.out" 2>&1 || { cat "$certs/openssl.out" >&2; exit 1; }

# Debian's own Python: its python3-aiohttp is installed for it.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$here/lobby.py" --certs "$certs" "$@" > >(tee "$certs/lobby.out") &
lobby_pid=$!
for _ in $(seq 200); do
    grep -q "^lobby ready " "$certs/lobby.out" 2>/dev/null && break
    kill -0 "$lobby_pid" 2>/dev/null || { echo "by_hand: the lobby stopped" >&2; exit 1; }
    sleep 0.1
done
http=$(sed -n 's/^lobby ready http=\([0-9]*\).*/\1/p' "$certs/lobby.out")
[ -n "$http" ] || { echo "by_hand: the lobby did not get ready" >&2; exit 1; }
echo "QK_LOBBY=http://127.0.0.1:$http"
echo "by_hand: the test CA is $certs/ca.pem; Ctrl+C stops the lobby"
[ "$once" = 1 ] && exit 0
wait "$lobby_pid"
