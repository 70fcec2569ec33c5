#!/usr/bin/env python3
"""The board's ROM identity of the synthetic image set in board_bus_test.cpp,
computed on its own so that a byte-order or lane mistake in the board shows.
Run once; the printed value is the test's golden constant."""

M = (1 << 64) - 1
FNV_PRIME = 0x100000001B3


def pattern_byte(image, j):
    return (j * 31 + image * 7 + (j >> 8)) & 0xFF


def image_hash(data):
    n = len(data)
    s = [n ^ 0x9E3779B97F4A7C15, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9, 0x27D4EB2F165667C5]
    blocks = n // 32
    for b in range(blocks):
        for j in range(4):
            w = int.from_bytes(data[32 * b + 8 * j:32 * b + 8 * j + 8], "little")
            s[j] = ((w ^ s[j]) * 0xFF51AFD7ED558CCD) & M
            s[j] ^= s[j] >> 29
    h = ((s[3] * 7) & M) ^ ((s[2] * 5) & M) ^ ((s[1] * 3) & M) ^ s[0]
    for byte in data[blocks * 32:]:
        h = ((h ^ byte) * FNV_PRIME) & M
    return ((h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53) & M


def rom_identity(images):
    acc = 0xCBF29CE484222325
    for data in images[:7]:  # the I/O board program is left out
        m = image_hash(data)
        acc = ((acc * FNV_PRIME) & M) ^ m ^ (m >> 33)
    return acc


LENGTHS = [100, 64, 33, 0, 1, 31, 8197, 12]
images = [bytes(pattern_byte(i, j) for j in range(n)) for i, n in enumerate(LENGTHS)]
print("0x%016X" % rom_identity(images))
