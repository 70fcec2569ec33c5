#!/usr/bin/env python3
"""The match-found chime's bell, computed apart from the program: two notes
with three partials each, their sum kept as 32-bit floats, scaled to 16 bits.
Prints one sample per line (the left channel; the right is the same).
    bell_model.py RATE"""
import math
import struct
import sys


def as_float(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bell(rate):
    n = int(0.75 * rate)
    buf = [0.0] * n
    for start, freq, length in ((0.0, 987.77, 0.12), (0.11, 1318.51, 0.64)):
        i = int(rate * start)
        while i < n:
            t = i / rate - start
            if t > length:
                break
            tone = (math.sin(2 * math.pi * freq * t) * math.exp(-t / 0.22)
                    + 0.3 * math.sin(2 * math.pi * 2 * freq * t) * math.exp(-t / 0.09)
                    + 0.12 * math.sin(2 * math.pi * 3.01 * freq * t) * math.exp(-t / 0.05))
            env = min(t / 0.004, 1.0) * min((length - t) / 0.03, 1.0)
            buf[i] = as_float(buf[i] + as_float(tone * env))
            i += 1
    return [int(max(-1.0, min(1.0, v * 0.35)) * 32767) for v in buf]


if __name__ == "__main__":
    print("\n".join(str(v) for v in bell(int(sys.argv[1]))))
