#!/usr/bin/env python3
"""Seeds of the ROM set fuzz targets: small archives of every kind the tests
make (make_zips.py), written into a folder.
   seeds.py zip_fuzz|import_fuzz FOLDER"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import make_zips  # noqa: E402

PICKS = {
    "zip_fuzz": [("reader", n) for n in ("infozip", "methods", "empty", "comment_sig", "sizes_differ",
                                         "altered_deflated")]
    + [("romset", n) for n in ("full", "kestrelio")],
    "import_fuzz": [("romset", n) for n in ("full", "kestrelio", "renamed", "decoys", "other_version", "damaged")],
}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in PICKS:
        sys.exit("usage: seeds.py zip_fuzz|import_fuzz FOLDER")
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as made:
        for kind in ("reader", "romset"):
            os.makedirs(os.path.join(made, kind))
        make_zips.make_reader(os.path.join(made, "reader"))
        make_zips.make_romset(os.path.join(made, "romset"))
        for kind, name in PICKS[sys.argv[1]]:
            shutil.copy(os.path.join(made, kind, name + ".zip"), out)
