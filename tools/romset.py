#!/usr/bin/env python3
"""Makes a ROM folder from your copy of the game's ROM set.

    tools/romset.py qk.zip [kestrelio.zip] [-o FOLDER]

Writes maincpu.bin, copro_tables.bin, polygons.bin, sndcpu.bin, pcm1.bin,
pcm2.bin, cxu_program.bin and ioboard.bin into FOLDER. Without -o they go
into the "roms" folder of the program's data folder, where the program finds
them at its next start when that folder holds no qk.zip; any other folder is
given to qk1 as its folder argument. A kestrelio.zip lying beside qk.zip is
used when none is named. The eight files replace an older set only once all
of them are written.

The work is done by qk_romset_tool, built with the program. The script looks
for it in the environment variable QK_ROMSET_TOOL, then in build/release,
build/test, build/debug and build/sanitize of this repository.
"""
import argparse
import os
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join("src", "core", "romset", "tool", "qk_romset_tool")
BUILDS = ("release", "test", "debug", "sanitize")


def find_tool():
    named = os.environ.get("QK_ROMSET_TOOL")
    if named is not None:
        if os.path.isfile(named) and os.access(named, os.X_OK):
            return named
        sys.exit("romset: QK_ROMSET_TOOL names %s, which is not a program" % named)
    for build in BUILDS:
        for suffix in ("", ".exe"):
            path = os.path.join(REPO, "build", build, TOOL + suffix)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    sys.exit("romset: qk_romset_tool is not built yet. Build it with\n"
             "    ./build-and-run.sh --version\n"
             "in %s, or name it in QK_ROMSET_TOOL." % REPO)


def data_roms_folder():
    """The data folder's "roms": QK_DATA when set, else the user's preference
    folder for the program, as the program itself chooses it."""
    app = "Ringfall Varedi"
    named = os.environ.get("QK_DATA")
    if named:
        base = named
    elif sys.platform == "win32":
        base = os.path.join(os.environ.get("APPDATA") or os.path.expanduser("~"), app)
    elif sys.platform == "darwin":
        base = os.path.join(os.path.expanduser("~/Library/Application Support"), app)
    else:
        xdg = os.environ.get("XDG_DATA_HOME")
        base = os.path.join(xdg if xdg else os.path.expanduser("~/.local/share"), app)
    return os.path.join(base, "roms")


def main():
    parser = argparse.ArgumentParser(description="Makes a ROM folder from qk.zip.")
    parser.add_argument("qk_zip", help="the game's arcade ROM set, \"qk\" (qk.zip)")
    parser.add_argument("kestrelio_zip", nargs="?", help="the I/O board's set (optional)")
    parser.add_argument("-o", "--out", default=None,
                        help="the folder to write (default: the data folder's roms folder)")
    args = parser.parse_args()

    zips = [args.qk_zip]
    if args.kestrelio_zip:
        zips.append(args.kestrelio_zip)
    else:
        beside = os.path.join(os.path.dirname(os.path.abspath(args.qk_zip)), "kestrelio.zip")
        if os.path.isfile(beside):
            zips.append(beside)

    # An argument list, never a shell line: paths are passed exactly as given.
    out = args.out if args.out is not None else data_roms_folder()
    result = subprocess.run([find_tool(), out] + zips)
    if result.returncode == 0 and args.out is None:
        if os.path.isfile(os.path.join(out, "qk.zip")):
            print("romset: the images are in %s, but the qk.zip there is what the game takes" % out)
        else:
            print("romset: the images are in %s; the game finds them there when it starts" % out)
    elif result.returncode == 0:
        print("romset: the ROM folder is %s; start the game with it as the folder argument" % out)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
