#!/usr/bin/env python3
"""Synthetic zip archives for the ROM set tests, written into a folder.

  make_zips.py reader OUT   archives for the zip reader (Info-ZIP and zipfile)
  make_zips.py romset OUT   synthetic ROM sets whose chips carry the real
                            CRC-32s (forced through each chip's last 4 bytes),
                            with expected.txt: size and CRC-32 of each image
                            the import must build.
"""
import os
import random
import struct
import subprocess
import sys
import zipfile
import zlib

# ---------------------------------------------------------------- helpers

def crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table

TABLE = crc_table()
INV = {t >> 24: i for i, t in enumerate(TABLE)}


def force_crc(prefix, target):
    """prefix plus four bytes chosen so that the whole has CRC-32 target."""
    reg = zlib.crc32(prefix) ^ 0xFFFFFFFF
    t = target ^ 0xFFFFFFFF
    # Run four zero-byte steps backwards from the wanted register.
    for _ in range(4):
        idx = INV[t >> 24]
        t = (((t ^ TABLE[idx]) << 8) & 0xFFFFFFFF) | idx
    data = prefix + (reg ^ t).to_bytes(4, "little")
    assert zlib.crc32(data) == target
    return data


def write_zip(path, entries, comment=b"", compresslevel=None):
    """entries: (name, data, method) with method zipfile.ZIP_STORED, ZIP_DEFLATED, ..."""
    kw = {} if compresslevel is None else {"compresslevel": compresslevel}
    with zipfile.ZipFile(path, "w", **kw) as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2001, 2, 3, 4, 5, 6))
            info.compress_type = method
            z.writestr(info, data)
        z.comment = comment


def data_offset(path, index):
    """Where entry index's data begins in the archive."""
    with zipfile.ZipFile(path) as z:
        info = z.infolist()[index]
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        head = f.read(30)
    name_len, extra_len = struct.unpack_from("<HH", head, 26)
    return info.header_offset + 30 + name_len + extra_len


def flip_byte(path, at):
    with open(path, "r+b") as f:
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 0x5A]))


def end_record_offset(blob):
    return blob.rindex(b"PK\x05\x06")


def central_offset(blob, index):
    """Offset of the central-directory record of entry index."""
    at = struct.unpack_from("<I", blob, end_record_offset(blob) + 16)[0]
    for _ in range(index):
        n, e, c = struct.unpack_from("<HHH", blob, at + 28)
        at += 46 + n + e + c
    return at


def patch(path, fn):
    with open(path, "rb") as f:
        blob = bytearray(f.read())
    fn(blob)
    with open(path, "wb") as f:
        f.write(blob)


def noise(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def text(rng, n):
    words = [b"ring", b"fall", b"kestrel", b"round ", b"\n", b"0123456789"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words)
    return bytes(out[:n])

# ---------------------------------------------------------------- reader

def make_reader(out):
    rng = random.Random(1)
    src = os.path.join(out, "src")
    files = {
        "top/stored.raw": noise(rng, 3000),
        "top/sub/deep/deflated.txt": text(rng, 20000),
        "top/sub/small.txt": b"kestrel",
        "top/empty.txt": b"",
    }
    for name, data in files.items():
        p = os.path.join(src, name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
    # Info-ZIP: folder entries, extra fields, .raw stored, the rest deflated.
    subprocess.run(["zip", "-q", "-r", "-n", ".raw", os.path.join(out, "infozip.zip"), "top"],
                   cwd=src, check=True)

    one = [("one.bin", noise(rng, 100), zipfile.ZIP_DEFLATED)]
    write_zip(os.path.join(out, "comment_max.zip"), one, comment=b"c" * 65535)
    # One byte more behind the longest comment: the end record is out of reach.
    write_zip(os.path.join(out, "comment_over.zip"), one, comment=b"c" * 65535)
    with open(os.path.join(out, "comment_over.zip"), "ab") as f:
        f.write(b"c")
    # An end record inside the comment lies higher than the real one and wins.
    fake_end = b"PK\x05\x06" + bytes(18)
    write_zip(os.path.join(out, "comment_sig.zip"), one, comment=b"x" * 30 + fake_end + b"y" * 30)
    # A signature within the comment's last 21 bytes cannot start a record.
    write_zip(os.path.join(out, "comment_tail_sig.zip"), one, comment=b"z" * 40 + b"PK\x05\x06" + b"z" * 10)

    two = [("a.bin", noise(rng, 50), zipfile.ZIP_STORED), ("b.bin", noise(rng, 60), zipfile.ZIP_DEFLATED)]
    write_zip(os.path.join(out, "overcount.zip"), two)
    patch(os.path.join(out, "overcount.zip"),
          lambda b: struct.pack_into("<H", b, end_record_offset(b) + 10, 3))

    write_zip(os.path.join(out, "methods.zip"), [
        ("stored.bin", noise(rng, 200), zipfile.ZIP_STORED),
        ("bzip2.bin", text(rng, 500), zipfile.ZIP_BZIP2),
        ("lzma.bin", text(rng, 500), zipfile.ZIP_LZMA),
        ("deflated.bin", text(rng, 500), zipfile.ZIP_DEFLATED),
        ("empty_deflated.bin", b"", zipfile.ZIP_DEFLATED),
    ])

    write_zip(os.path.join(out, "altered_stored.zip"), [("s.bin", noise(rng, 400), zipfile.ZIP_STORED)])
    flip_byte(os.path.join(out, "altered_stored.zip"), data_offset(os.path.join(out, "altered_stored.zip"), 0) + 100)
    # Deflate at level 0 keeps the bytes literally: the altered entry still inflates.
    p = os.path.join(out, "altered_deflated.zip")
    write_zip(p, [("d.bin", noise(rng, 400), zipfile.ZIP_DEFLATED)], compresslevel=0)
    flip_byte(p, data_offset(p, 0) + 100)

    # A stored entry whose compressed size says one byte more than its size.
    p = os.path.join(out, "sizes_differ.zip")
    write_zip(p, two)
    patch(p, lambda b: struct.pack_into("<I", b, central_offset(b, 0) + 20, 51))
    # An entry that claims more than the reader extracts.
    p = os.path.join(out, "huge_entry.zip")
    write_zip(p, two)
    patch(p, lambda b: (struct.pack_into("<I", b, central_offset(b, 0) + 20, 0x4000001),
                        struct.pack_into("<I", b, central_offset(b, 0) + 24, 0x4000001)))
    # Local header and central directory pointing outside the archive.
    p = os.path.join(out, "bad_local.zip")
    write_zip(p, two)
    patch(p, lambda b: struct.pack_into("<I", b, central_offset(b, 1) + 42, 0xFFFFFFF0))
    p = os.path.join(out, "bad_directory.zip")
    write_zip(p, two)
    patch(p, lambda b: struct.pack_into("<I", b, end_record_offset(b) + 16, 0xFFFFFFF0))

    write_zip(os.path.join(out, "empty.zip"), [])
    with open(os.path.join(out, "not_a_zip.zip"), "wb") as f:
        f.write(b"this is plain text, no archive at all\n" * 3)

# ---------------------------------------------------------------- romset

# (crc, image, offset, layout, has a second name), in checking order.
CHIPS = [
    (0x446A1085, 1, 0x0, 2, False),
    (0xE8953554, 1, 0x2, 2, False),
    (0x730EA9E0, 2, 0x0, 2, True),
    (0x4C934D96, 2, 0x2, 2, True),
    (0x2A266CBD, 2, 0x40000, 2, True),
    (0xA4AD5E19, 2, 0x40002, 2, True),
    (0x4A532CB8, 3, 0x0, 0, False),
    (0xB23F22EE, 0, 0x200000, 1, False),
    (0xD12C77F8, 0, 0x200001, 1, False),
    (0x3662E1A5, 0, 0xFC0000, 0, False),
    (0x6DEC06CE, 0, 0xFE0000, 0, False),
    (0x483F453B, 0, 0x1000000, 1, False),
    (0x5FA01277, 0, 0x1000001, 1, False),
    (0xDEAC47A1, 0, 0x1100000, 1, False),
    (0x7A64DAAC, 0, 0x1100001, 1, False),
    (0xFCDA2D1E, 0, 0x1200000, 1, False),
    (0x39BEFBE0, 0, 0x1200001, 1, False),
    (0x90C76831, 0, 0x1300000, 1, False),
    (0x53115448, 0, 0x1300001, 1, False),
    (0x2BFF8378, 4, 0x0, 3, False),
    (0xFF6723F9, 4, 0x20000, 3, False),
    (0xFF6723F9, 4, 0x80000, 3, False),
    (0x568BC64E, 5, 0x0, 0, False),
    (0x15D78844, 5, 0x200000, 0, False),
    (0x45520BA1, 6, 0x0, 0, False),
    (0x9B4998B6, 6, 0x200000, 0, False),
    (0xA92B0BF3, 7, 0x0, 2, False),
    (0x0232955A, 7, 0x2, 2, False),
    (0xCF2E1B84, 7, 0x400000, 2, False),
    (0x20E46854, 7, 0x400002, 2, False),
    (0xE13E983D, 7, 0x800000, 2, False),
    (0x0DBED94D, 7, 0x800002, 2, False),
    (0x4CB41FB6, 7, 0xC00000, 2, False),
    (0x526D1C76, 7, 0xC00002, 2, False),
]
CXU = (0x4B4F330E, "cxu_program_4b4f330e.bin")
IOBOARD = (0x2D093304, "ioboard_2d093304.bin")
# (name, size, fill, region member or None)
IMAGES = [
    ("maincpu", 0x2000000, 0xFF, "maincpu"),
    ("copro_tables", 0x40000, 0x00, "copro_tables"),
    ("unused_a", 0x80000, 0x00, None),
    ("unused_b", 0x20000, 0x00, None),
    ("sndcpu", 0xC0000, 0x00, "sndcpu"),
    ("pcm1", 0x400000, 0x00, "pcm1"),
    ("pcm2", 0x400000, 0x00, "pcm2"),
    ("polygons", 0x1000000, 0x00, "polygons"),
]
PARTS = {0: None, 1: ("even", "odd"), 2: ("lo16", "hi16"), 3: ("swap", "swap")}


def chip_name(row):
    """The entry name: image, offsets (hex), bus part, CRC-32."""
    crc, image, _, layout, _ = CHIPS[row]
    offsets = [c[2] for c in CHIPS if c[0] == crc]
    words = [IMAGES[image][0]] + ["%x" % o for o in offsets]
    part = PARTS[layout]
    if part:
        words.append(part[(CHIPS[row][2] >> (layout == 2)) & 1])
    return "_".join(words) + "_%08x.bin" % crc


def second_name(row):
    return chip_name(row)[:-4] + ".rom" if CHIPS[row][4] else None


def place(image, offset, layout, chip):
    n, size = len(chip), len(image)
    if layout == 0:
        for i in range(n):
            if offset + i >= size:
                break
            image[offset + i] = chip[i]
    elif layout == 1:
        for i in range(n):
            if offset + 2 * i >= size:
                break
            image[offset + 2 * i] = chip[i]
    elif layout in (2, 3):
        step = 4 if layout == 2 else 2
        for k in range(n // 2):
            p = offset + step * k
            if p + 1 >= size:
                break
            lo, hi = chip[2 * k], chip[2 * k + 1]
            image[p], image[p + 1] = (lo, hi) if layout == 2 else (hi, lo)


def make_chips(size_of):
    """Chip bytes by CRC-32, each from its own seed, sized by size_of(row)."""
    chips = {}
    for row, (crc, *_rest) in enumerate(CHIPS):
        if crc not in chips:
            rng = random.Random(crc)
            chips[crc] = force_crc(noise(rng, size_of(row) - 4), crc)
    for crc, _ in (CXU, IOBOARD):
        rng = random.Random(crc)
        chips[crc] = force_crc(noise(rng, 8192 + 60), crc)
    return chips


def expected_images(chips):
    images = [bytearray([fill]) * size for _, size, fill, _ in IMAGES]
    for crc, image, offset, layout, _ in CHIPS:
        place(images[image], offset, layout, chips[crc])
    return images


def set_entries(chips, rows=None, folder="qk/", names=None):
    """The zip entries of the chips of rows (all rows by default), one per CRC-32."""
    seen, entries = set(), []
    for row in range(len(CHIPS)) if rows is None else rows:
        crc = CHIPS[row][0]
        if crc in seen:
            continue
        seen.add(crc)
        name = names(row) if names else chip_name(row)
        method = zipfile.ZIP_STORED if row % 3 == 0 else zipfile.ZIP_DEFLATED
        entries.append((folder + name, chips[crc], method))
    return entries


def make_romset(out):
    # Small chips of different even sizes.
    def size_of(row):
        return 40 + 2 * row
    chips = make_chips(size_of)
    cxu = (CXU[1], chips[CXU[0]], zipfile.ZIP_DEFLATED)
    io = (IOBOARD[1], chips[IOBOARD[0]], zipfile.ZIP_DEFLATED)
    everything = set_entries(chips) + [cxu]
    all_rows = range(len(CHIPS))

    def without(rows):
        return [r for r in all_rows if r not in rows]

    write_zip(os.path.join(out, "full.zip"), everything)
    write_zip(os.path.join(out, "kestrelio.zip"), [io])
    with open(os.path.join(out, "expected.txt"), "w") as f:
        for (_, _, _, member), image in zip(IMAGES, expected_images(chips)):
            if member:
                f.write("%s %d %08x\n" % (member, len(image), zlib.crc32(image)))
        f.write("cxu_program %d %08x\n" % (len(chips[CXU[0]]), CXU[0]))
        f.write("ioboard %d %08x\n" % (len(chips[IOBOARD[0]]), IOBOARD[0]))
        for row in all_rows:
            f.write("name %d %s\n" % (row, chip_name(row)))

    # Every chip under a made-up name, two folders deep: found by CRC-32.
    write_zip(os.path.join(out, "renamed.zip"),
              set_entries(chips, folder="x/y/", names=lambda r: "chip%02d.dat" % r) +
              [("x/prog.dat", cxu[1], zipfile.ZIP_STORED)])
    # The CXU program and the I/O board program in the second zip only.
    write_zip(os.path.join(out, "chips_only.zip"), set_entries(chips))
    write_zip(os.path.join(out, "programs.zip"), [cxu, io])

    for name, rows in (("missing1", [5]), ("missing4", [0, 9, 19, 33]), ("missing5", [1, 2, 3, 4, 5]),
                       ("missing7", [6, 7, 8, 10, 11, 12, 13])):
        write_zip(os.path.join(out, name + ".zip"), set_entries(chips, without(rows)) + [cxu])
    # Rows 20 and 21 are one chip: without it both are missing.
    write_zip(os.path.join(out, "missing_mirrored.zip"), set_entries(chips, without([20, 21])) + [cxu])

    # Row 22's name on a chip of other content: another version of the chip.
    other = force_crc(b"another version" * 4, 0x12345678)
    write_zip(os.path.join(out, "other_version.zip"),
              set_entries(chips, without([22])) + [("qk/" + chip_name(22), other, zipfile.ZIP_STORED), cxu])

    # Rows 0-2 missing, row 10 altered after zipping: damaged wins.
    p = os.path.join(out, "damaged.zip")
    entries = set_entries(chips, without([0, 1, 2]))
    index = [e[0] for e in entries].index("qk/" + chip_name(10))
    entries[index] = (entries[index][0], entries[index][1], zipfile.ZIP_STORED)
    write_zip(p, entries + [cxu])
    flip_byte(p, data_offset(p, index) + 3)

    write_zip(os.path.join(out, "no_cxu.zip"), set_entries(chips))
    p = os.path.join(out, "cxu_damaged.zip")
    write_zip(p, set_entries(chips) + [(cxu[0], cxu[1], zipfile.ZIP_STORED)])
    flip_byte(p, data_offset(p, len(set_entries(chips))) + 10)

    # Decoys of the same CRC-32 but damaged come first; the entries of the
    # exact name (row 2: its second name) come later and are the ones taken.
    p = os.path.join(out, "decoys.zip")
    decoys = [("decoy%02d.bin" % r, chips[CHIPS[r][0]], zipfile.ZIP_STORED) for r in (2, 9)]
    write_zip(p, decoys + set_entries(chips, names=lambda r: second_name(r) if r == 2 else chip_name(r)) + [cxu])
    for i in range(len(decoys)):
        flip_byte(p, data_offset(p, i) + 1)

    write_zip(os.path.join(out, "marker_only.zip"), set_entries(chips, [9]))
    write_zip(os.path.join(out, "not_a_set.zip"),
              [("readme.txt", b"hello", zipfile.ZIP_DEFLATED)] + set_entries(chips, without([9])))
    write_zip(os.path.join(out, "empty.zip"), [])


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("reader", "romset"):
        sys.exit(__doc__)
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    (make_reader if sys.argv[1] == "reader" else make_romset)(out)


if __name__ == "__main__":
    main()
