#!/usr/bin/env python3
"""A model of the test script's random fight, written from its description
alone: prints one line per frame, player 1's and player 2's bits in hex.

Usage: fight_model.py FRAMES SEED
"""
import sys

# (steps of (bits, frames), weight), in table order.
MOVES = [
    ([(0x40, 14)], 5),
    ([(0x40, 2), (0x00, 2), (0x40, 6)], 3),
    ([(0x01, 3), (0x00, 4), (0x01, 3), (0x00, 4), (0x01, 3), (0x00, 4), (0x02, 3), (0x00, 10)], 7),
    ([(0x01, 3), (0x00, 4), (0x01, 3), (0x00, 4), (0x01, 3), (0x00, 8)], 3),
    ([(0x01, 3), (0x00, 4), (0x02, 3), (0x00, 10)], 5),
    ([(0x41, 3), (0x00, 6), (0x42, 3), (0x00, 10)], 5),
    ([(0x41, 3), (0x00, 10)], 3),
    ([(0x05, 4), (0x00, 20)], 3),
    ([(0x40, 6), (0x05, 4), (0x00, 20)], 3),
    ([(0x12, 3), (0x00, 12)], 3),
    ([(0x92, 3), (0x00, 16)], 2),
    ([(0x60, 3), (0x00, 10), (0x02, 3), (0x00, 24)], 2),
    ([(0x42, 3), (0x00, 12)], 3),
    ([(0x02, 3), (0x00, 4), (0x02, 3), (0x00, 10)], 2),
    ([(0x04, 18)], 5),
    ([(0x14, 14)], 3),
    ([(0x80, 10)], 2),
]
STRETCHED = {0, 14, 15, 16}
MASK = 0xFFFFFFFF


class Random:
    def __init__(self, seed):
        self.s = (seed * 0x9E3779B1 + 7) & MASK

    def draw(self):
        self.s = (self.s * 1103515245 + 12345) & MASK
        return self.s >> 16


def pick(m):
    """The move that m (0..58) falls on, walking the weights in order."""
    for index, (_, weight) in enumerate(MOVES):
        if m < weight:
            return index
        m -= weight
    raise ValueError(m)


def fight(frames, seed):
    rnd = Random(seed)
    # Per player: [move or None, next step, frames left, bits]
    players = [[None, 0, 0, 0], [None, 0, 0, 0]]
    out = []
    for _ in range(frames):
        row = []
        for who, ch in enumerate(players):
            if ch[2] <= 0:
                if ch[0] is not None:
                    steps = MOVES[ch[0]][0]
                    if ch[1] < len(steps):
                        ch[3], ch[2] = steps[ch[1]]
                        ch[1] += 1
                    else:
                        ch[0], ch[3], ch[2] = None, 0, rnd.draw() % 7 + 2
                else:
                    index = pick(rnd.draw() % 59)
                    ch[0], ch[1] = index, 1
                    ch[3], ch[2] = MOVES[index][0][0]
                    if index in STRETCHED:
                        ch[2] += rnd.draw() % 12
            ch[2] -= 1
            bits = ch[3] & ~0x08 & 0xFF
            if who == 1:
                right, left = bits & 0x40, bits & 0x80
                bits = (bits & 0x3F) | (right << 1) | (left >> 1)
            row.append(bits)
        out.append(row)
    return out


if __name__ == "__main__":
    for p1, p2 in fight(int(sys.argv[1]), int(sys.argv[2])):
        print(f"{p1:02x} {p2:02x}")
