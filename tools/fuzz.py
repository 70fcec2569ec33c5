#!/usr/bin/env python3
"""Runs the fuzz targets for longer than the tests do, by hand, for a developer
who changed a parser: each from its seeds, its committed corpus and what earlier
long runs found, one target a core.

  tools/fuzz.py [--merge] [--build FOLDER] [SECONDS (600)] [REGEX (every target)]

REGEX picks targets by test name (net.json_fuzz, video., ...). --merge then adds
what the runs found to the committed corpus (tests/<area>/fuzz/corpus/<program>),
minimised by libFuzzer's -merge=1; a target without a corpus folder keeps none.
Configures and builds the targets with clang's libFuzzer, AddressSanitizer and
UBSan (the project tests/fuzz) in build/fuzz, or the folder --build names; the
runs are that project's tests (tests/fuzz/run_fuzz.sh), given the seconds. The
set-up (./build-and-test.sh) installs what it needs."""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def targets(build, regex):
    """The fuzz tests of the build: (name, environment, run_fuzz.sh command)."""
    shown = subprocess.run(["ctest", "--test-dir", build, "-L", "fuzz", "--show-only=json-v1"],
                           check=True, capture_output=True, text=True).stdout
    for test in json.loads(shown)["tests"]:
        name, command = test["name"], test["command"]
        if name.startswith("fuzz.") or not re.search(regex, name):
            continue  # the runner's own check is no target
        env = {}
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env = dict(e.split("=", 1) for e in prop["value"])
        yield name, env, command


def run(name, env, command, seconds):
    """One long run; its finds stay in the build's runs folder for the next."""
    full = dict(os.environ, QK_FUZZ_SECONDS=str(seconds), QK_FUZZ_KEEP="1", **env)
    done = subprocess.run(command, env=full, capture_output=True, text=True)
    return name, done.returncode, done.stdout + done.stderr


def merge(command):
    """Adds a target's new finds to its committed corpus; returns the line to print."""
    program, _, _, corpus, *options = command[1:]
    if not os.path.isdir(corpus):
        return None
    name = os.path.basename(program)
    new = os.path.join(os.path.dirname(program), "runs", name, "new")
    # Only the options that bound an input: the merge runs each input once.
    bounds = [o for o in options if o.split("=")[0] in ("-max_len", "-timeout", "-rss_limit_mb", "-malloc_limit_mb")]
    before = len(os.listdir(corpus))
    subprocess.run([program, "-merge=1", *bounds, corpus, new], check=True, capture_output=True)
    return f"fuzz ({name}): corpus {before} -> {len(os.listdir(corpus))} inputs"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--merge", action="store_true", help="add the finds to the committed corpus")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "fuzz"), help="the build folder")
    parser.add_argument("seconds", nargs="?", type=int, default=600)
    parser.add_argument("regex", nargs="?", default=".")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.build, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", os.path.join(ROOT, "tests", "fuzz"), "-B", args.build, "-G", "Ninja",
                        "-DCMAKE_C_COMPILER=clang-14", "-DCMAKE_CXX_COMPILER=clang++-14", "-DQK_UNITY_BUILD=ON"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", args.build], check=True, stdout=subprocess.DEVNULL)
    # The runner itself first: a run that fails must say so, with its input.
    subprocess.run(["ctest", "--test-dir", args.build, "-R", "^fuzz\\.runner_reports_a_fault$",
                    "--output-on-failure"], check=True, stdout=subprocess.DEVNULL)

    chosen = list(targets(args.build, args.regex))
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() and len(os.sched_getaffinity(0))) as pool:
        for name, status, output in pool.map(lambda t: run(*t, args.seconds), chosen):
            print(output.strip())
            if status != 0:
                print(f"fuzz: {name} failed (above)")
                failed = True
    if failed:
        sys.exit(1)
    if args.merge:
        for _, _, command in chosen:
            line = merge(command)
            if line:
                print(line)


if __name__ == "__main__":
    main()
