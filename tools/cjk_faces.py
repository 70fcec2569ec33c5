#!/usr/bin/python3
"""Writes the menus' CJK faces as single-face font files.

Debian ships Noto Sans CJK only as collections (one .ttc per weight holding
the Japanese, Korean and Chinese faces). The menus load one file per face, so
each face is written alone, picked by its family name, never by its place in
the collection: NotoSansJP-Medium.ttf holds the face "Noto Sans CJK JP" of the
Medium collection. The face's tables are written unchanged.

    cjk_faces.py MEDIUM.ttc BOLD.ttc OUT_FOLDER
"""
import os
import sys

from fontTools.ttLib import TTCollection

LANGUAGES = ("KR", "JP", "SC", "TC")


def family(font):
    names = font["name"]
    # The typographic family when the face has one ("Noto Sans CJK JP" in the
    # Medium collection), else the legacy family (the Bold collection).
    return names.getDebugName(16) or names.getDebugName(1)


def write_faces(collection_path, weight, out):
    collection = TTCollection(collection_path, lazy=True)
    faces = {family(font): font for font in collection.fonts}
    for language in LANGUAGES:
        wanted = "Noto Sans CJK " + language
        if wanted not in faces:
            sys.exit(f"cjk_faces: {collection_path} has no face {wanted!r}")
        path = os.path.join(out, f"NotoSans{language}-{weight}.ttf")
        faces[wanted].save(path + ".tmp")
        os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    medium, bold, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    write_faces(medium, "Medium", out)
    write_faces(bold, "Bold", out)


if __name__ == "__main__":
    main()
