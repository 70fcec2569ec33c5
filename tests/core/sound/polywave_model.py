#!/usr/bin/env python3
"""A second, plain model of the Polywave chip, for the tests to compare with.

    polywave_model.py ROM SCRIPT OUT
    polywave_model.py --tables OUT

ROM is the chip's sample space (reads past its end give 0). SCRIPT holds lines
"w SAMPLE PORT VALUE" (a write made before output sample SAMPLE is rendered)
and one line "n COUNT" (the samples to render). OUT receives COUNT stereo
samples as little-endian signed 16-bit left, right pairs. With --tables, OUT
receives the chip's tables and the step of every octave and F-number.

Written straight from the chip's description, with Python integers masked to
the chip's widths, so that it shares no code with the C++ one.
"""

import math
import struct
import sys

M32 = 0xFFFFFFFF

CLOCK = 10_000_000
DIVIDER = 224
SLOTS = 28

LFO_HZ = [0.168, 2.019, 3.196, 4.206, 5.215, 5.888, 6.224, 7.066]
CENTS = [0, 3.378, 5.065, 6.75, 10.114, 20.17, 40.18, 79.307]
DB = [0, 0.4, 0.8, 1.5, 3, 6, 12, 24]
TIMES = [6222.95, 4978.37, 4148.66, 3556.01, 3111.47, 2489.21, 2074.33, 1778.0, 1555.74, 1244.63,
         1037.19, 889.02, 777.87, 622.31, 518.59, 444.54, 388.93, 311.16, 259.32, 222.27,
         194.47, 155.6, 129.66, 111.16, 97.23, 77.82, 64.85, 55.6, 48.62, 38.91,
         32.43, 27.8, 24.31, 19.46, 16.24, 13.92, 12.15, 9.75, 8.12, 6.98,
         6.08, 4.9, 4.08, 3.49, 3.04, 2.49, 2.13, 1.9, 1.72, 1.41,
         1.18, 1.04, 0.91, 0.73, 0.59, 0.5, 0.45, 0.45, 0.45, 0.45]
SELECT = {}
for group in range(4):
    for k in range(7):
        SELECT[group * 8 + k] = group * 7 + k


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def s32(x):
    x &= M32
    return x - (1 << 32) if x & 0x80000000 else x


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


RATE = f32(CLOCK / DIVIDER)

# The tables are made in 32-bit float arithmetic: every operation rounds to
# float (Python's doubles give the float result of each single operation).


def fmul(a, b):
    return f32(f32(a) * f32(b))


def fdiv(a, b):
    return f32(f32(a) / f32(b))


def fsub(a, b):
    return f32(f32(a) - f32(b))


def fpow(a, b):
    return f32(f32(a) ** f32(b))


LEFT = [0] * 2048
RIGHT = [0] * 2048
for L in range(128):
    base = fmul(fpow(10, fdiv(fdiv(fmul(L, -24), 64), 20)), 0.25)
    for p in range(16):
        if p == 0:
            fl, fr = 1.0, 1.0
        elif p <= 6:
            fl, fr = fpow(10, fdiv(fdiv(fmul(p, -12), 4), 20)), 1.0
        elif p == 7:
            fl, fr = 0.0, 1.0
        elif p == 8:
            fl, fr = 0.0, 0.0
        elif p == 9:
            fl, fr = 1.0, 0.0
        else:
            fl, fr = 1.0, fpow(10, fdiv(fdiv(fmul(16 - p, -12), 4), 20))
        LEFT[(p << 7) | L] = int(fmul(fmul(fl, base), 4096))
        RIGHT[(p << 7) | L] = int(fmul(fmul(fr, base), 4096))

FREQ = [int(fmul(fdiv(fmul(j + 1024, RATE), 1024), 4096)) & M32 for j in range(1024)]

ATTACK = [0] * 64
DECAY = [0] * 64
for i in range(4, 64):
    t = f32(TIMES[i - 4])
    ATTACK[i] = int(fdiv(2 ** 26, fdiv(fmul(t, 44100), 1000)))
    DECAY[i] = int(fdiv(2 ** 26, fdiv(fmul(fmul(t, 14.32833), 44100), 1000)))
ATTACK[63] = 0x4000000

ENV = [int(fmul(fpow(10, fdiv(-fsub(96, fdiv(fmul(j, 96), 1024)), 20)), 4096)) for j in range(1024)]

PWAVE = []
AWAVE = []
for i in range(256):
    if i < 64:
        PWAVE.append(2 * i + 128)
    elif i < 128:
        PWAVE.append(383 - 2 * i)
    elif i < 192:
        PWAVE.append(384 - 2 * i)
    else:
        PWAVE.append(2 * i - 383)
    AWAVE.append(255 - 2 * i if i < 128 else 2 * i - 256)

PSCALE = [[int(fmul(fpow(2, fdiv(fdiv(fmul(l - 128, CENTS[k]), 128), 1200)), 256)) for l in range(256)]
          for k in range(8)]
ASCALE = [[int(fmul(fpow(10, fdiv(fdiv(fmul(l, -f32(DB[k])), 256), 20)), 256)) for l in range(256)] for k in range(8)]


class Slot:
    def __init__(self):
        self.reg = [0] * 11
        self.playing = False
        self.start = self.loop = self.end = 0
        self.ar = self.d1r = self.d2r = self.dl = self.rr = self.krs = 0
        self.fmt = 0
        self.offset = 0
        self.octave = 0
        self.fnum = 0
        self.step = 0
        self.pan = 0
        self.tl_now = 0
        self.tl_target = 0
        self.tl_step = 0
        self.prev = 0
        self.vol = 0
        self.state = "attack"
        self.rate_a = self.rate_d1 = self.rate_d2 = self.rate_r = 0
        self.env_dl = 0
        self.lfo_freq = 0
        self.p_phase = self.p_step = self.p_scale = self.p_depth = 0
        self.a_phase = self.a_step = self.a_scale = self.a_depth = 0


class Chip:
    def __init__(self, rom):
        self.rom = rom
        self.slots = [Slot() for _ in range(SLOTS)]
        self.cur = 0
        self.addr = 0

    def byte(self, a):
        a &= M32
        return self.rom[a] if a < len(self.rom) else 0

    def sample(self, s, i):
        if s.fmt & 4:
            a = s.start + 3 * (i // 2)
            if i % 2 == 0:
                v = (self.byte(a) << 8) | ((self.byte(a + 1) & 0x0F) << 4)
            else:
                v = (self.byte(a + 2) << 8) | (self.byte(a + 1) & 0xF0)
            return s16(v)
        b = self.byte(s.start + i)
        return (b - 256 if b >= 128 else b) * 256

    def rates(self, s):
        o = s.reg[3] >> 4
        if o >= 8:
            o -= 16
        base = 0 if s.krs == 15 else ((s.fnum >> 9) & 1) + (s.krs + o) * 2

        def idx(v):
            if v == 0:
                return 0
            if v == 15:
                return 63
            return min(max(base + 4 * v, 0), 63)

        s.rate_a = ATTACK[idx(s.ar)]
        s.rate_d1 = DECAY[idx(s.d1r)]
        s.rate_d2 = DECAY[idx(s.d2r)]
        s.rate_r = DECAY[idx(s.rr)]
        s.env_dl = 15 - s.dl

    def key_on(self, s):
        s.playing = True
        s.offset = 0
        s.prev = 0
        s.tl_now = s.tl_target << 12
        self.rates(s)
        s.state = "attack"
        s.vol = 0x15F0000

    def write(self, port, v):
        if port == 0:
            if self.addr < 11 and self.cur >= 0:
                self.reg_write(self.slots[self.cur], self.addr, v)
        elif port == 1:
            self.cur = SELECT.get(v & 0x1F, -1)
        elif port == 2:
            self.addr = v

    def reg_write(self, s, r, v):
        s.reg[r] = v
        if r == 0:
            s.pan = v >> 4
        elif r == 1:
            n = ((s.reg[2] & 1) << 8) | s.reg[1]
            h = [self.byte(12 * n + k) for k in range(12)]
            s.fmt = (h[0] >> 4) & 0xFE
            s.start = ((h[0] & 0x3F) << 16) | (h[1] << 8) | h[2]
            s.loop = (h[3] << 8) | h[4]
            s.end = 0x10000 - ((h[5] << 8) | h[6])
            s.ar, s.d1r = h[8] >> 4, h[8] & 15
            s.dl, s.d2r = h[9] >> 4, h[9] & 15
            s.krs, s.rr = h[10] >> 4, h[10] & 15
            s.reg[7] = (s.ar << 4) | s.d1r
            s.reg[8] = (s.dl << 4) | s.d2r
            s.reg[9] = (s.krs << 4) | s.rr
            self.reg_write(s, 6, h[7])
            self.reg_write(s, 10, h[11] & 0x0F)
            if s.playing:
                self.key_on(s)
        elif r in (2, 3):
            s.octave = s.reg[3] >> 4
            s.fnum = ((s.reg[3] & 0x0F) << 6) | (s.reg[2] >> 2)
            s.step = step_of(s.octave, s.fnum)
        elif r == 4:
            if v & 0x80:
                self.key_on(s)
            elif s.playing:
                if s.rr == 15:
                    s.playing = False
                else:
                    s.state = "release"
        elif r == 5:
            s.tl_target = v >> 1
            if v & 1:
                s.tl_now = s.tl_target << 12
            else:
                s.tl_step = -152 if s.tl_target < (s.tl_now >> 12) else 76
        elif r in (6, 10):
            s.p_depth = s.reg[6] & 7
            s.lfo_freq = (s.reg[6] >> 3) & 7
            s.a_depth = s.reg[10] & 7
            if v != 0:
                s.p_scale = s.p_depth
                s.a_scale = s.a_depth
                st = int(LFO_HZ[s.lfo_freq] * 256 / RATE * 256)
                s.p_step = st
                s.a_step = st
        elif r in (7, 8, 9):
            s.ar, s.d1r = s.reg[7] >> 4, s.reg[7] & 15
            s.dl, s.d2r = s.reg[8] >> 4, s.reg[8] & 15
            s.krs, s.rr = s.reg[9] >> 4, s.reg[9] & 15
            self.rates(s)

    def envelope(self, s):
        if s.state == "attack":
            s.vol += ((0x40B8000 - s.vol) * s.rate_a) >> 24
            if s.vol > 0x3FEFFFF:
                s.vol = 0x3FF0000
                s.state = "decay2" if s.rate_d1 > 0x3FFFFFF else "decay1"
        elif s.state == "decay1":
            s.vol = max(s.vol - s.rate_d1, 0)
            if (s.vol >> 22) <= s.env_dl:
                s.state = "decay2"
        elif s.state == "decay2":
            s.vol = max(s.vol - s.rate_d2, 0)
        else:
            s.vol -= s.rate_r
            if s.vol <= 0:
                s.vol = 0
                s.playing = False
        return ENV[s.vol >> 16]

    def one(self):
        left = right = 0
        for s in self.slots:
            if not s.playing:
                continue
            o = s.offset
            i = o >> 12
            f = o & 0xFFF
            x = (s.tl_now >> 12) | (s.pan << 7)
            c = self.sample(s, i)
            y = (s.prev * (4096 - f) + c * f) >> 12
            if s.p_depth:
                s.p_phase = (s.p_phase + s.p_step) & 0xFFFF
                st = (PSCALE[s.p_scale][PWAVE[s.p_phase >> 8]] * 16 * s.step) & M32
                st >>= 12
            else:
                st = s.step
            s.offset = (s.offset + st) & M32
            if (s.offset >> 12) != i:
                s.prev = c
            if s.offset >= ((s.end << 12) & M32):
                s.offset = (s.offset - ((s.end - s.loop) * 4096)) & M32
            if (s.tl_now >> 12) != s.tl_target:
                s.tl_now = (s.tl_now + s.tl_step) & M32
            if s.a_depth:
                s.a_phase = (s.a_phase + s.a_step) & 0xFFFF
                y = (ASCALE[s.a_scale][AWAVE[s.a_phase >> 8]] * 16 * y) >> 12
            v = (self.envelope(s) * y) >> 10
            left += (LEFT[x] * v) >> 12
            right += (RIGHT[x] * v) >> 12
        return max(-32768, min(32767, left)), max(-32768, min(32767, right))


def step_of(octave, fnum):
    """The slot's step for an octave and F-number, as register writes 2 and 3 give it."""
    e = (octave - 1) & 15
    f = FREQ[fnum]
    f = (f << e) & M32 if e < 8 else f >> (16 - e)
    return int(fdiv(f, RATE)) & M32


def write_tables(out_path):
    """Every table, one per line: its name, then its values."""
    tables = [("frequency", FREQ), ("left", LEFT), ("right", RIGHT), ("attack", ATTACK), ("decay", DECAY),
              ("envelope", ENV)]
    tables += [("pitch%d" % k, PSCALE[k]) for k in range(8)]
    tables += [("amplitude%d" % k, ASCALE[k]) for k in range(8)]
    tables += [("steps%d" % o, [step_of(o, j) for j in range(1024)]) for o in range(16)]
    with open(out_path, "w") as f:
        for name, values in tables:
            f.write(name + " " + " ".join(str(v) for v in values) + "\n")


def main():
    if sys.argv[1] == "--tables":
        write_tables(sys.argv[2])
        return
    rom_path, script_path, out_path = sys.argv[1:4]
    with open(rom_path, "rb") as f:
        rom = f.read()
    writes = []
    count = 0
    with open(script_path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "w":
                writes.append((int(w[1]), int(w[2]), int(w[3])))
            elif w[0] == "n":
                count = int(w[1])
    writes.sort(key=lambda t: t[0])  # stable: same-sample writes keep their order
    chip = Chip(rom)
    out = bytearray()
    k = 0
    for n in range(count):
        while k < len(writes) and writes[k][0] <= n:
            chip.write(writes[k][1], writes[k][2])
            k += 1
        l, r = chip.one()
        out += struct.pack("<hh", l, r)
    with open(out_path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
