#!/usr/bin/env python3
"""Watch records ("QKW1") read and written with struct and zlib: the test
lobby's own reader of what a host sends, and its writer of the relayed frames
records it hands to watchers. Written from the format alone, so that it and
the program's readers check each other.

Every record begins with the head: "QKW1", the kind (1 start, 2 frames,
4 relayed frames, 5 snapshot), the version 1 and the u64 match id; all
numbers little-endian.

As a program, for the tests of the program's own readers and writers:

  watch_records.py read FILE           the record as one JSON line ({"refused": why} when it isn't one)
  watch_records.py relay FILE OUT      the frames record FILE as the relayed frames record OUT
                                       (lobby state 2, held = its frame count, 3 watchers)
  watch_records.py hash FILE           for each line "PREFIX HEX" of FILE, the state hash of the bytes
                                       past PREFIX as 16 hex digits
"""

import json
import struct
import sys
import zlib

MAGIC = b"QKW1"
HEAD = struct.Struct("<4sBBQ")
START, FRAMES, RELAYED, SNAPSHOT = 1, 2, 4, 5
MAX_FRAMES = 500000
MAX_START = 0x400000
MAX_STATE, MAX_TAIL, MAX_PACKED = 0x4000000, 0x100000, 0x1000000
MAX_HOST_FRAMES = 4096      # the most a host's frames record carries
MAX_RELAYED_FRAMES = 2048   # the most a watcher takes in one relayed record
HEADER_KEYS = ("game", "terms", "content", "build", "p1", "p2", "c1", "c2")
M64 = (1 << 64) - 1


class Refused(ValueError):
    """A record that breaks the format; its text says where."""


class Cursor:
    def __init__(self, data, at=0):
        self.data = data
        self.at = at

    def left(self):
        return len(self.data) - self.at

    def take(self, n, what):
        if n > self.left():
            raise Refused("%s: %d bytes announced, %d left" % (what, n, self.left()))
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def unpack(self, fmt, what):
        s = struct.Struct("<" + fmt)
        return s.unpack(self.take(s.size, what))


def head(kind, match):
    return HEAD.pack(MAGIC, kind, 1, match)


def read_head(cursor, kind):
    magic, got, version, match = cursor.unpack("4sBBQ", "head")
    if magic != MAGIC:
        raise Refused("not a watch record")
    if got != kind:
        raise Refused("kind %d, not %d" % (got, kind))
    if version != 1:
        raise Refused("version %d" % version)
    return match


def read_start(data):
    """A start record: match, header (the JSON object as sent) and start bytes."""
    c = Cursor(data)
    match = read_head(c, START)
    (length,) = c.unpack("H", "header length")
    text = c.take(length, "header")
    (size,) = c.unpack("I", "start length")
    if size > MAX_START:
        raise Refused("start bytes %d, over %d" % (size, MAX_START))
    start = c.take(size, "start bytes")
    try:
        header = json.loads(text.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise Refused("the header isn't JSON")
    if not isinstance(header, dict) or not isinstance(header.get("game"), str) or not header["game"]:
        raise Refused("the header names no game")
    if match == 0:
        raise Refused("no match id")
    return {"match": match, "header": header, "start": start}


def read_frames_body(c, limit):
    first, n = c.unpack("II", "first frame and count")
    if n > limit:
        raise Refused("%d frames, over %d" % (n, limit))
    inputs = list(struct.unpack("<%dH" % (2 * n), c.take(4 * n, "inputs")))
    (m,) = c.unpack("H", "hash count")
    raw = c.take(12 * m, "hashes")
    hashes = [list(struct.unpack_from("<IQ", raw, 12 * i)) for i in range(m)]
    if first + n > MAX_FRAMES:
        raise Refused("frames up to %d, past %d" % (first + n, MAX_FRAMES))
    return {"first": first, "inputs": inputs, "hashes": hashes}


def read_frames(data):
    """A host's frames record: its body, tally and flags."""
    c = Cursor(data)
    match = read_head(c, FRAMES)
    body = read_frames_body(c, MAX_HOST_FRAMES)
    tally = list(c.unpack("4B", "tally"))
    (flags,) = c.unpack("B", "flags")
    if c.left():
        raise Refused("%d bytes after the flags" % c.left())
    body.update({"match": match, "tally": tally, "flags": flags})
    return body


def read_relayed(data):
    c = Cursor(data)
    match = read_head(c, RELAYED)
    state, held, watchers = c.unpack("BII", "lobby state")
    tally = list(c.unpack("4B", "tally"))
    (flags,) = c.unpack("B", "flags")
    c.take(4, "reserved")
    body = read_frames_body(c, MAX_RELAYED_FRAMES)
    if held > MAX_FRAMES:
        raise Refused("holds %d frames" % held)
    body.update({"match": match, "lobby_state": state, "held": held, "watchers": watchers, "tally": tally,
                 "flags": flags})
    return body


def relayed_record(match, lobby_state, held, watchers, tally, flags, first, inputs, hashes):
    """A relayed frames record; inputs two words per frame, hashes [frame, hash] pairs."""
    n = len(inputs) // 2
    out = [head(RELAYED, match), struct.pack("<BII4BB", lobby_state, held, watchers, *tally, flags), b"\xff" * 4,
           struct.pack("<II", first, n), struct.pack("<%dH" % (2 * n), *inputs[:2 * n]),
           struct.pack("<H", len(hashes))]
    out += [struct.pack("<IQ", f, h) for f, h in hashes]
    return b"".join(out)


def read_snapshot(data, min_state=0, max_state=MAX_STATE):
    """A snapshot record, inflated: its fields, state and tail."""
    c = Cursor(data)
    match = read_head(c, SNAPSHOT)
    frame, fingerprint, state_hash_, state, tail, packed = c.unpack("IIQIII", "snapshot fields")
    if match == 0:
        raise Refused("no match id")
    if state > MAX_STATE or not min_state <= state <= max_state:
        raise Refused("state %d bytes" % state)
    if tail > MAX_TAIL or packed > MAX_PACKED or frame > MAX_FRAMES:
        raise Refused("tail %d, packed %d, frame %d" % (tail, packed, frame))
    if c.left() != packed:
        raise Refused("packed %d bytes, %d there" % (packed, c.left()))
    z = zlib.decompressobj()
    try:
        raw = z.decompress(c.take(packed, "packed"), state + tail + 1)
    except zlib.error as e:
        raise Refused("inflating: %s" % e)
    if not z.eof or z.unused_data or z.unconsumed_tail or len(raw) != state + tail:
        raise Refused("the stream gives %d bytes, %d announced, %s" %
                      (len(raw), state + tail, "ended" if z.eof else "not ended"))
    return {"match": match, "frame": frame, "fingerprint": fingerprint, "state_hash": state_hash_,
            "state": raw[:state], "tail": raw[state:], "packed": packed}


def hash_bytes(data):
    """The netplay core's 64-bit hash: four lanes over 32-byte blocks, the rest byte by byte, a final mix."""
    lanes = [len(data) ^ 0x9e3779b97f4a7c15, 0xc2b2ae3d27d4eb4f, 0x165667b19e3779f9, 0x27d4eb2f165667c5]
    blocks = len(data) // 32
    k = 0xff51afd7ed558ccd
    x0, x1, x2, x3 = lanes
    for w0, w1, w2, w3 in struct.iter_unpack("<4Q", data[:blocks * 32]):
        x0 = ((x0 ^ w0) * k) & M64
        x0 ^= x0 >> 29
        x1 = ((x1 ^ w1) * k) & M64
        x1 ^= x1 >> 29
        x2 = ((x2 ^ w2) * k) & M64
        x2 ^= x2 >> 29
        x3 = ((x3 ^ w3) * k) & M64
        x3 ^= x3 >> 29
    h = x0 ^ ((3 * x1) & M64) ^ ((5 * x2) & M64) ^ ((7 * x3) & M64)
    for b in data[blocks * 32:]:
        h = ((h ^ b) * 0x100000001b3) & M64
    h ^= h >> 33
    h = (h * 0xc4ceb9fe1a85ec53) & M64
    h ^= h >> 33
    return h


def state_hash(state, prefix):
    """The hash of a state past its prefix, quarter by quarter."""
    p = min(prefix, len(state))
    r = len(state) - p
    h = 0x9e3779b97f4a7c15
    for i in range(4):
        h = ((h ^ hash_bytes(state[p + r * i // 4:p + r * (i + 1) // 4])) * 0x100000001b3) & M64
    return h


def summary(data):
    """What a test compares: the record's fields, bytes as hex."""
    if len(data) < HEAD.size:
        raise Refused("shorter than a head")
    kind = data[4]
    if kind == START:
        r = read_start(data)
        return {"kind": 1, "match": "%016x" % r["match"], "header": r["header"], "start": r["start"].hex()}
    if kind == FRAMES:
        r = read_frames(data)
    elif kind == RELAYED:
        r = read_relayed(data)
    elif kind == SNAPSHOT:
        r = read_snapshot(data)
        return {"kind": 5, "match": "%016x" % r["match"], "frame": r["frame"], "fingerprint": r["fingerprint"],
                "state_hash": "%016x" % r["state_hash"], "state": r["state"].hex(), "tail": r["tail"].hex()}
    else:
        raise Refused("kind %d" % kind)
    r["kind"] = kind
    r["match"] = "%016x" % r["match"]
    r["hashes"] = [[f, "%016x" % h] for f, h in r["hashes"]]
    return r


def main():
    mode = sys.argv[1]
    if mode == "read":
        data = open(sys.argv[2], "rb").read()
        try:
            print(json.dumps(summary(data), sort_keys=True))
        except Refused as e:
            print(json.dumps({"refused": str(e)}))
    elif mode == "relay":
        r = read_frames(open(sys.argv[2], "rb").read())
        n = len(r["inputs"]) // 2
        open(sys.argv[3], "wb").write(relayed_record(r["match"], 2, r["first"] + n, 3, r["tally"], r["flags"],
                                                     r["first"], r["inputs"], r["hashes"]))
    elif mode == "hash":
        for line in open(sys.argv[2]).read().split("\n"):
            if line:
                prefix, data = line.split(" ") if " " in line else (line, "")
                print("%016x" % state_hash(bytes.fromhex(data), int(prefix)))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
