#!/usr/bin/env python3
"""Prints, for each failed test of the last CTest run in a build folder, where
it failed and the assertion's first lines, a few lines a test: the end of a
long run's log is often all a reader sees, while each failed test's whole
output is printed far above it, when it ended.
  tools/failed_tests.py [BUILD_FOLDER (build/test)]
"""

import os
import re
import sys

MOST_TESTS = 6     # failed tests shown
MOST_FAILURES = 3  # failures shown of one test
WIDE = 300         # characters of one line at most

FAILURE = re.compile(r"^\S+:\d+: Failure$")
SEPARATOR = re.compile(r"^-{40,}$")  # CTest's own, around a test's output


def blocks(log):
    """(name, output lines) of each failed test in CTest's LastTest.log."""
    name, out, inside, timed = None, [], False, False
    for line in log:
        line = line.rstrip("\n")
        m = re.match(r"^\d+/\d+ Test: (.*)$", line)
        if m:
            name, out, inside, timed = m.group(1), [], False, False
        elif line == "Output:":
            inside = True
        elif line == "<end of output>":
            inside = False
        elif inside:
            if not SEPARATOR.match(line):
                out.append(line)
        elif line.startswith("Test time = "):
            timed = True
        elif name is not None and timed and line and not SEPARATOR.match(line):
            # The line after the time says how the test ended.
            if not line.startswith("Test Pass"):  # "Test Passed." or "Test Pass Reason:"
                yield name, out
            name = None


def summary(out):
    """The test's failures, each its place and the assertion's lines on one line."""
    found = []
    for i, line in enumerate(out):
        if FAILURE.match(line):
            words = [line[:-len(": Failure")]]
            for more in out[i + 1:i + 6]:
                if FAILURE.match(more) or more.startswith("[  FAILED  ]") or more.startswith("-----"):
                    break
                if more.strip():
                    words.append(more.strip())
            found.append(" | ".join(words))
    if not found:
        # Not a GoogleTest failure (a fuzz run, a script): its last words.
        last = [line.strip() for line in out if line.strip()][-2:]
        found.append(" | ".join(last) if last else "(no output)")
    return found


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "test")
    path = os.path.join(folder, "Testing", "Temporary", "LastTest.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            failed = list(blocks(log))
    except OSError as e:
        print(f"failed_tests: no CTest run in {folder} ({e.strerror})", file=sys.stderr)
        return 1
    if not failed:
        return 0
    tests = "1 test" if len(failed) == 1 else f"{len(failed)} tests"
    print(f"What failed ({tests}; each one's whole output is above, where it ended):")
    for name, out in failed[:MOST_TESTS]:
        found = summary(out)
        for text in found[:MOST_FAILURES]:
            line = f"  {name}: {text}"
            print(line if len(line) <= WIDE else line[:WIDE - 3] + "...")
        if len(found) > MOST_FAILURES:
            print(f"  {name}: and {len(found) - MOST_FAILURES} more")
    if len(failed) > MOST_TESTS:
        print(f"  and {len(failed) - MOST_TESTS} more tests")
    return 0


if __name__ == "__main__":
    sys.exit(main())
