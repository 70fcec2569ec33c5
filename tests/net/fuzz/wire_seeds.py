#!/usr/bin/env python3
"""Seeds of the wire format fuzz targets, written into a folder.
   wire_seeds.py json_fuzz|stun_fuzz|room_link_fuzz|url_fuzz FOLDER"""
import os
import sys


def json_seeds(out):
    """Texts of the shapes the online service sends."""
    texts = [
        '{"room": "ABCD", "players": ["ann", "bob"], "ok": true, "n": -1.5e3}',
        '[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]',
        '"esc \\u0041 \\u00e9 \\n \\" \\\\ \\/"',
        '{"a": {"b": {"c": [null, false, 007, .5, 5., +5]}}}',
        ' \t\r\n{"turn": [{"url": "192.0.2.7:3478", "username": "u", "credential": "c"}]}',
    ]
    for i, t in enumerate(texts):
        open(os.path.join(out, "%d.json" % i), "w").write(t)


def stun_seeds(out):
    """RFC 5769's sample messages, messages with every address shape, and address texts."""
    samples = [
        "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e20746573742063"
        "6c69656e74002400046e0001ff80290008932ff9b151263b36000600096576746a3a68"
        "367659202020000800149aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a280280004e5"
        "7a3bcf",
        "010100482112a442b7e7a701bc34d686fa87dfae802200 0b7465737420766563746f72"
        "20002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d900080014a382954e4be6"
        "7bf11784c97c8292c275bfe3ed4180280004c8fb0b4c",
        "0113000c2112a442000102030405060708090a0b000900080000040141424344",
        "001700142112a442000102030405060708090a0b0013000451 4b4e50001200080001"
        "2113e112a643",
    ]
    for i, s in enumerate(samples):
        open(os.path.join(out, "%d.bin" % i), "wb").write(bytes.fromhex(s.replace(" ", "")))
    for i, t in enumerate(["192.0.2.7:3478", "[2001:db8::1]:9", "[::ffff:192.0.2.7]:3478", "10.0.0.1:0"]):
        open(os.path.join(out, "text%d" % i), "w").write(t)


def room_link_seeds(out):
    """Relay exchanges and direct datagrams (see room_link_fuzz.cpp): records of
    sender, clock step, length and bytes."""
    def stun(kind, attributes):
        body = b"".join(t.to_bytes(2, "big") + len(v).to_bytes(2, "big") + v + b"\0" * (-len(v) % 4)
                        for t, v in attributes)
        return kind.to_bytes(2, "big") + len(body).to_bytes(2, "big") + bytes.fromhex("2112a442") + bytes(12) + body

    def record(sender, step, data):
        return bytes([sender, step]) + len(data).to_bytes(2, "big") + data

    xor_v4 = bytes.fromhex("0001a1474f1ae843")
    exchanges = [
        record(0x80, 0, stun(0x0113, [(0x0009, bytes([0, 0, 4, 1])), (0x0014, b"realm"), (0x0015, b"nonce")])),
        record(0x80, 1, stun(0x0103, [(0x0016, xor_v4), (0x0020, xor_v4), (0x000D, bytes([0, 0, 0, 30]))])),
        record(0x81, 0, stun(0x0101, [(0x0020, xor_v4)])),
        record(0x40, 0, stun(0x0017, [(0x0013, b"QKNPdata"), (0x0012, xor_v4)])),
        record(0x42, 2, b"QKNP" + bytes(12)),
        record(0x02, 8, b"QKNQ" + bytes(4)),
        record(0x04, 0, b"QKNP stranger"),
    ]
    open(os.path.join(out, "relay"), "wb").write(b"\x05" + b"".join(exchanges[:4]))
    open(os.path.join(out, "direct"), "wb").write(b"\x04" + b"".join(exchanges[4:]))
    open(os.path.join(out, "relay-only"), "wb").write(b"\x03" + b"".join(exchanges))


def url_seeds(out):
    """The online service's URL shapes, and a few that must be refused."""
    urls = ["https://lobby.example:8443/v1/room/ws?code=KXQ4M7&key=00ff", "http://127.0.0.1:7700/v1/host",
            "http://[::1]:80/", "http://localhost/x#y", "https://[2001:db8::1]/", "http://127.0.0.1:80@x/"]
    for i, u in enumerate(urls):
        open(os.path.join(out, "%d" % i), "w").write(u)


if __name__ == "__main__":
    kinds = {"json_fuzz": json_seeds, "stun_fuzz": stun_seeds, "room_link_fuzz": room_link_seeds,
             "url_fuzz": url_seeds}
    if len(sys.argv) != 3 or sys.argv[1] not in kinds:
        sys.exit("usage: wire_seeds.py json_fuzz|stun_fuzz|room_link_fuzz|url_fuzz FOLDER")
    os.makedirs(sys.argv[2], exist_ok=True)
    kinds[sys.argv[1]](sys.argv[2])
