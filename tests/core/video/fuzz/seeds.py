#!/usr/bin/env python3
"""Seeds of the video fuzz targets, written into a folder.
   seeds.py TARGET FOLDER   (TARGET: video_fuzz, tile_fuzz or sky_fuzz)"""
import os
import struct
import sys


def sky_seeds(out):
    """Stage tables whose pieces have rows, strides and words, a first-row
    table, pieces at the image's end, and tile map 2 holding some of the words."""
    def head(length, scroll, offset, writes): return struct.pack('<I', length)[:3] + struct.pack('<HHB', scroll, offset, writes)
    def wr(window, at, value): return bytes([window]) + struct.pack('<H', at) + bytes([value & 0xFF])
    def word(window, at, v): return b''.join(wr(window, at + k, v >> (8 * k)) for k in range(4))
    for stage in range(9):
        body = word(stage, 8, 0x100 + (stage * 0x2C)) + word(stage, 0x104 - 0x2C + stage * 0x2C, 3) + word(stage, 0x108 - 0x2C + stage * 0x2C, 32)
        body += b''.join(wr(stage, 0x10C - 0x2C + stage * 0x2C + k, 0x81 + k) for k in range(48))
        tiles = b''.join(bytes([(6 * 64 + c) & 0xFF, ((6 * 64 + c) >> 8) | 0x10, 0x81 + c]) for c in range(40))
        open(f"{out}/stage_{stage}", "wb").write(head(0xFFFFFF, 8 * stage, 64 * stage, len(body) // 4) + body + tiles)
    end = word(9, 0xFF0, 0xFFFFFFFF) + word(9, 0xFF4, 0xFFFFFFFF) + word(0, 8, 0xFFFF0) + word(0, 12, 0xFFFFC)
    open(f"{out}/at_the_end", "wb").write(head(0xFFFFFF, 0, 0, len(end) // 4) + end)
    open(f"{out}/short_image", "wb").write(head(0xF80000, 5, 7, len(end) // 4) + end)


def tile_seeds(out):
    """Each scroll and split mode with and without line scroll, masks, patterns."""
    def w(index, value): return struct.pack('<I', index)[:3] + struct.pack('<H', value & 0xFFFF)
    regs = {
        'normal': [(0x5000, 0x1EF), (0x5004, 300), (0x5002, 17), (0x5006, 129)],
        'line': [(0x5000, 0x8000), (0x4000, 0x1F0), (0x4001, 0x100), (0x5002, 0x8000), (0x4400, 3)],
        'vsplit': [(0x5004, 0x2000 | 100), (0x5006, 0x2000 | 0x1C0), (0x5000, 0x200 | 5)],
        'hsplit': [(0x5004, 0x4000), (0x5000, 0x200 | 200), (0x5006, 0x6000), (0x5002, 0x8000), (0x4400, 0x3FF)],
        'masks': [(0x6000 + k, 0xF0F0) for k in range(64)] + [(0x6800 + k, 0xFFFF) for k in range(64)],
        'chars': [(0x800000 + k, 0x1234 * k) for k in range(64)] + [(k, 0x8000 | k) for k in range(32)],
    }
    for name, writes in regs.items():
        for mode in (0x00, 0x15, 0x1E, 0x0B):
            body = bytes([mode, 0x06, 0xFB, mode & 0x1F]) + b''.join(w(i, v) for i, v in writes)
            open(f"{out}/{name}_{mode:02x}", "wb").write(body)


def video_seeds(out):
    """A viewport, an object-table word and a strip with each entry type, in
    both modes, and a list of table commands; models in polygon RAM and ROM."""
    def d(v): return struct.pack('<I', v & 0xFFFFFFFF)
    def f(v): return struct.pack('<f', v)
    view = d(3) + d(0) + d(248) + d(230) + d(0) + d(39) + d(495) + d(422)
    obj = d(4) + d(0x40000) + d(1) + d(5) + d(0x21)
    head = d(2) + d(0x40000) + d(0) + f(-50) + f(50) + f(1) + d(0) + f(-50) + f(-50) + f(1)
    quad = struct.pack('<HHHHHH', 0x0101, 0, 0, 0xFF00, 0, 0) + f(0) + f(50) + f(1) + f(1) + f(0) + f(-50) + f(1)
    tri = struct.pack('<HHHHHH', 0x2202, 0, 0, 0x8000, 0, 0) + f(80) + f(0) + f(1)
    shadow = struct.pack('<HHHHHH', 0x3103, 0, 0, 0x4000, 0, 0) + f(120) + f(60) + f(1) + f(1) + f(120) + f(-60) + f(1)
    strip = head + quad + tri + shadow + struct.pack('<HH', 0, 0)
    tables = d(5) + d(0x800000) + d(2) + d(1) + d(2) + d(6) + d(0) + d(1) + d(0x01FF8040) + d(7) + struct.pack('<HH', 1, 0)
    for mode in (0x00, 0x01, 0x05, 0x0A, 0x12, 0x22):
        open(f"{out}/strip_{mode:02x}", "wb").write(bytes([mode]) + view + obj + strip + d(0xFF))
    open(f"{out}/tables", "wb").write(bytes([0x10]) + tables + d(0xFF))

    # Models: a square strip with a triangle and a shadow, lit, in polygon RAM
    # (command 5) and in a small polygon ROM, drawn in both passes.
    def v(x, y, z): return f(x) + f(y) + f(z)
    def entry(flags, n, a, b=(0, 0, 0)): return d(flags) + v(*n) + v(*a) + v(*b)
    model = (v(-1, 1, 0) + v(-1, -1, 0)
             + entry(0x0101 | 0x1000 | (1 << 17), (0, 0, -1), (1, 1, 0), (1, -1, 0))
             + entry(0x0202 | 0x4000, (0, 0, -1), (3, 0, 0))
             + entry(0x0303 | 0x2000 | (1 << 22), (0, 1, 0), (3, 3, 0), (1, 3, 0)) + d(0))
    model_words = [struct.unpack('<I', model[i:i + 4])[0] for i in range(0, len(model), 4)]
    ram = d(5) + d(0x800100) + d(len(model_words)) + b''.join(d(w) for w in model_words)
    state = (d(9) + f(30) + f(30) + d(10) + f(-0.4) + f(0.5) + f(-0.75) + d(7) + struct.pack('<HH', 1, 0)
             + d(6) + d(0) + d(2) + d(0x05FF8040) + d(0x0120C060)
             + d(11) + b''.join(f(x) for x in (0.8, 0, -0.6, 0, 1, 0, 0.6, 0, 0.8, 0, 0, 8)))
    draws = (d(1) + d(0x40000) + d(0x800100) + d(0) + d(1) + d(0x40000) + d(0x000000) + d(2)
             + d(0x41) + d(0x40000) + d(0x800100) + d(0))
    body = view + obj + ram + state + draws + d(0xFF)
    for mode in (0x40, 0x49, 0xC2, 0xCD):
        open(f"{out}/model_{mode:02x}", "wb").write(bytes([mode]) + struct.pack('<H', len(model)) + model + body)

    # Smooth motion: a dozen matrix records with objects, runs of one model among
    # others, so that the pairing's runs and the scene fit are reached.
    records = view + obj + ram + state
    for i in range(12):
        records += d(11) + b''.join(f(x) for x in (1, 0, 0, 0, 1, 0, 0, 0, 1, i - 6, (i % 3) - 1, 10 + i % 4))
        records += d(1) + d(0x40000) + d(0x800100 if i % 4 else 0x800200 + i) + d(0)
    records += d(0xFF)
    for mode in (0x40, 0x64, 0x6D):
        open(f"{out}/records_{mode:02x}", "wb").write(
            bytes([mode]) + struct.pack('<H', len(model)) + model + records + bytes([0x30]))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("video_fuzz", "tile_fuzz", "sky_fuzz"):
        sys.exit("usage: seeds.py video_fuzz|tile_fuzz|sky_fuzz FOLDER")
    os.makedirs(sys.argv[2], exist_ok=True)
    {"video_fuzz": video_seeds, "tile_fuzz": tile_seeds, "sky_fuzz": sky_seeds}[sys.argv[1]](sys.argv[2])
