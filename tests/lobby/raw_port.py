"""The raw port: what aiohttp won't write, answered by hand on plain TCP."""

import asyncio
import base64
import hashlib
import socket
import struct

from lobby_base import WS_GUID, pattern


# RAW: what aiohttp won't write. The path of the request line chooses:
#   /not-http      an answer that isn't HTTP
#   /close         closed right after the request
#   /reset         reset right after the request
#   /long-head     a head of 20 KiB
#   /bad-status    a status line that doesn't read
#   /bad-chunk     a chunk size that isn't hex, after one good chunk
#   /short-body    100 bytes promised, 10 sent, then closed
#   /silent-body   100 bytes promised, 10 sent, then nothing
#   /endless       chunks of 1000 bytes every 5 ms until the client goes
#   /hold          the request read, nothing answered
#   /kept          a kept answer "ok"; the connection goes 100 ms after an answer
#   /ws-fragments  WebSocket: "hello world" in 3 fragments, binary 00 01 02 in 2, "done"
#   /ws-big        WebSocket: one binary message of 1 MiB + 1
#   /ws-max        WebSocket: one binary message of exactly 1 MiB, then "done"
#   /ws-after-close WebSocket: a close, then a text frame
#   /ws-bad-utf8   WebSocket: a text frame that isn't UTF-8
#   /ws-bad-accept an upgrade answered with the wrong accept key
#   /ws-ping-flood WebSocket: pings without end, nothing read
# and frames that break the protocol, after which the connection is held open
# and nothing read (the client must end it by itself):
#   /ws-masked     a masked text frame
#   /ws-huge       a binary frame that says 2^63 bytes
#   /ws-long-ping  a ping of 200 bytes
#   /ws-split-ping a ping without its FIN bit
#   /ws-rsv        a text frame with RSV1 set
#   /ws-bad-utf8-held  a text frame that isn't UTF-8
#   /ws-long-close a close with a reason of 198 bytes


def ws_frame(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    return head + payload


async def read_ws_frame(reader):
    b0, b1 = await reader.readexactly(2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", await reader.readexactly(2))[0]
    elif n == 127:
        n = struct.unpack(">Q", await reader.readexactly(8))[0]
    mask = await reader.readexactly(4) if b1 & 0x80 else b"\0\0\0\0"
    data = bytearray(await reader.readexactly(n))
    for i in range(n):
        data[i] ^= mask[i % 4]
    return b0 & 0x0F, bytes(data)


def masked_frame(opcode, payload):
    mask = b"\x11\x22\x33\x44"
    data = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + data


VIOLATIONS = {
    "/ws-masked": masked_frame(1, b"masked"),
    "/ws-huge": bytes([0x82, 127]) + struct.pack(">Q", 1 << 63) + b"0123456789",
    "/ws-long-ping": ws_frame(9, b"p" * 200),
    "/ws-split-ping": ws_frame(9, b"p", False),
    "/ws-rsv": bytes([0x80 | 0x40 | 1, 2]) + b"hi",
    "/ws-bad-utf8-held": ws_frame(1, b"\xff\xfe\xfd"),
    "/ws-long-close": ws_frame(8, struct.pack(">H", 1000) + b"r" * 198),
}


class Raw:
    def __init__(self, lobby):
        self.lobby = lobby

    async def handle(self, reader, writer):
        try:
            await self.serve(reader, writer)
        except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            pass
        finally:
            writer.close()

    async def serve(self, reader, writer):
        peer = writer.get_extra_info("peername")
        first = True
        while True:
            # A kept connection waits 100 ms for its next request, then goes.
            try:
                head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), None if first else 0.1)
            except asyncio.TimeoutError:
                return
            first = False
            lines = head.decode("latin-1").split("\r\n")
            parts = lines[0].split(" ")
            path = parts[1] if len(parts) > 1 else ""
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    k, v = line.split(":", 1)
                    headers[k.strip().lower()] = v.strip()
            length = int(headers.get("content-length", "0") or 0)
            if length:
                await reader.readexactly(length)
            self.lobby.note({"port": "raw", "method": parts[0], "path": path, "peer": peer[1] if peer else 0})
            if not await self.answer(path, headers, reader, writer):
                return

    async def answer(self, path, headers, reader, writer):
        """Answers one request; True when the connection takes another."""
        if path == "/not-http":
            writer.write(b"SSH-2.0-nothing\r\nthis is no answer\r\n\r\n")
            await writer.drain()
        elif path == "/close":
            pass
        elif path == "/reset":
            sock = writer.get_extra_info("socket")
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif path == "/long-head":
            fill = b"".join(b"X-Fill-%05d: %s\r\n" % (i, b"f" * 64) for i in range(300))
            writer.write(b"HTTP/1.1 200 OK\r\n" + fill + b"Content-Length: 0\r\n\r\n")
            await writer.drain()
        elif path == "/bad-status":
            writer.write(b"HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
        elif path == "/bad-chunk":
            writer.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nmore\r\n")
            await writer.drain()
            await asyncio.sleep(0.2)
        elif path in ("/short-body", "/silent-body"):
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
            await writer.drain()
            if path == "/silent-body":
                await asyncio.sleep(3600)
        elif path == "/endless":
            writer.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            while True:
                writer.write(b"3e8\r\n" + pattern(1000) + b"\r\n")
                await writer.drain()
                await asyncio.sleep(0.005)
        elif path == "/hold":
            await asyncio.sleep(3600)
        elif path == "/kept":
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\nok")
            await writer.drain()
            return True
        elif path.startswith("/ws-"):
            await self.websocket(path, headers, reader, writer)
        else:
            writer.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            return True
        return False

    async def websocket(self, path, headers, reader, writer):
        key = headers.get("sec-websocket-key", "").encode()
        accept = base64.b64encode(hashlib.sha1(key + WS_GUID).digest())
        if path == "/ws-bad-accept":
            accept = base64.b64encode(b"x" * 20)
        writer.write(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        if path == "/ws-fragments":
            writer.write(ws_frame(1, b"hel", False) + ws_frame(0, b"lo ", False) + ws_frame(0, b"world"))
            writer.write(ws_frame(2, b"\0\1", False) + ws_frame(0, b"\2"))
            writer.write(ws_frame(1, b"done"))
        elif path == "/ws-big":
            writer.write(ws_frame(2, pattern((1 << 20) + 1)))
        elif path == "/ws-max":
            writer.write(ws_frame(2, pattern(1 << 20)) + ws_frame(1, b"done"))
        elif path == "/ws-after-close":
            writer.write(ws_frame(8, struct.pack(">H", 1000)) + ws_frame(1, b"late"))
        elif path == "/ws-bad-utf8":
            writer.write(ws_frame(1, b"\xff\xfe\xfd"))
        elif path in VIOLATIONS:
            writer.write(VIOLATIONS[path])
            await writer.drain()
            await asyncio.sleep(3600)
        elif path == "/ws-ping-flood":
            while True:
                for _ in range(64):
                    writer.write(ws_frame(9, b"p" * 125))
                await writer.drain()
                await asyncio.sleep(0.001)
        await writer.drain()
        # Answer the client's close, logging its code.
        while True:
            opcode, data = await read_ws_frame(reader)
            if opcode == 8:
                code = struct.unpack(">H", data[:2])[0] if len(data) >= 2 else None
                self.lobby.note({"port": "raw", "ws": path, "close": code})
                writer.write(ws_frame(8, data[:2]))
                await writer.drain()
                return


# ---------------------------------------------------------------------------
