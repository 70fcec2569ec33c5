#!/usr/bin/env bash
# The sanitize build's check of its leak report: leak_check loads the
# graphics drivers and leaks 4321 bytes of its own. Under tests/lsan.supp the
# run must fail, naming that allocation and nothing else.
#   check_leaks.sh LEAK_CHECK_PROGRAM SUPPRESSIONS
set -uo pipefail
program=$1 supp=$2
out=$(LSAN_OPTIONS="suppressions=$supp:print_suppressions=0" "$program" 2>&1)
status=$?
fail() { printf '%s\n' "$out"; echo "check_leaks: $*"; exit 1; }
[ "$status" -ne 0 ] || fail "the run passed: our leak was not reported"
grep -q 'leak_check_allocation' <<<"$out" || fail "the report does not name our allocation"
grep -q 'SUMMARY: AddressSanitizer: 4321 byte(s) leaked in 1 allocation(s)' <<<"$out" \
    || fail "the report holds more than our one leak (a driver's leak not suppressed?)"
grep -q '<unknown module>' <<<"$out" && fail "a frame of an unloaded module: dlclose unloaded one"
echo "check_leaks: our leak reported, the drivers' left out ($(grep -m1 '^leak_check:' <<<"$out"))"
