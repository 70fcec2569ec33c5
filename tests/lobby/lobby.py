#!/usr/bin/env python3
"""The test lobby: an online service for the tests, on aiohttp.

Listens on 127.0.0.1 at ports the system picks and names them in one line on
stdout once ready:

    lobby ready http=P https=P wrongname=P selfsigned=P raw=P

- http, https: the service (/v1/...) and the test routes (/test/...); https
  with a certificate for 127.0.0.1 and localhost signed by the test CA;
- wrongname: the same with a certificate of the test CA for another name;
- selfsigned: the same with a self-signed certificate for 127.0.0.1;
- raw: a plain TCP port that answers what aiohttp won't write (broken heads,
  fragments, oversized messages, frames after a close); see RAW below.

The service keeps rooms and random searches in memory: codes from the code
alphabet with keys, tokens and watch codes; the game, version and ROM
refusals; a line of guests (409); quick-match pairing; long polls bounded by
--long-poll-ms; the guest pushed over the room WebSocket; the TURN server
given on the command line in /v1/turn.

Countries: every client is seen in --country, or with --countries A,B,...
by arrival, since loopback clients can't be told apart by address: the n-th
/v1/turn is answered with the n-th country, and the n-th distinct offer (name,
candidates and relay) to host, join or search is seen in it; past the list's
end, its last. Clients that start one after the other get the same country in
both. The room list's "you" stays --country: a list request names no client.

Test routes (any port but raw):
  /test/echo                 the request as JSON (method, path, query, headers, body)
  /test/status/N             status N with {"status": N}
  /test/redirect             302 to /test/echo
  /test/bytes/N[?chunked=1]  N bytes of "0123456789..." with a length, or chunked
  /test/hold?ms=N            the head held N ms (default 60000), then 200
  /test/ws/echo              WebSocket echo; /test/ws/404 refuses the upgrade
  /test/ws/pong              sends "pong", "ping", binary "pong", then "after"
  /test/ws/close?ms=N        closes (1000) after N ms
  /test/ws/silent            never sends
  /test/ws/hold?ms=N         holds the upgrade N ms
  /test/ws/flood?count=N&size=S&binary=1   N messages of S bytes, "end", then a close
  /test/script  (POST)       {"path", "status", "body", "delay_ms", "count"}: the next
                             count requests of path (-1: all) get this answer; status 0
                             drops the connection unanswered after the delay, 101 takes
                             a WebSocket and closes it at once
  /test/drop_room (POST)     {"code"}: the room goes, its sockets get {"error":"no_room"}
  /test/log                  everything logged, as a JSON array
  /test/reset                forgets the log, the scripts, the rooms and searches
"""

import sys

try:
    from aiohttp import web, WSMsgType
except ImportError:
    print("lobby: aiohttp is missing: install the Debian package python3-aiohttp", file=sys.stderr, flush=True)
    sys.exit(3)

import argparse
import asyncio
import base64
import hashlib
import json
import os
import secrets
import signal
import socket
import ssl
import struct
import time

CODE_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"
WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
CONTROL_PATHS = {"/test/log", "/test/reset", "/test/script", "/test/drop_room"}


def new_code():
    return "".join(secrets.choice(CODE_ALPHABET) for _ in range(6))


def is_code(text):
    return isinstance(text, str) and len(text) == 6 and all(c in CODE_ALPHABET for c in text)


def pattern(n):
    return (b"0123456789" * (n // 10 + 1))[:n]


def as_text(data):
    return data.decode("utf-8", "replace")


class Room:
    def __init__(self, code, offer, body):
        self.code = code
        self.key = secrets.token_hex(16)
        self.token = secrets.token_hex(8)
        self.offer = offer
        self.persist = body.get("persist") is True
        self.listed = body.get("listed") is True
        self.room_name = body.get("room") if isinstance(body.get("room"), str) else ""
        self.wid = new_code()
        self.wkey = secrets.token_hex(16)
        self.guest = None
        self.guest_sent = False
        self.line = []  # waiting guests, by their identity
        self.sockets = []
        self.since = time.monotonic()
        self.random = False


class Searcher:
    def __init__(self, ticket, offer):
        self.ticket = ticket
        self.offer = offer
        self.result = None


class Lobby:
    def __init__(self, args):
        self.args = args
        self.countries = [c for c in args.countries.split(",") if c]
        self.changed = asyncio.Condition()
        self.reset()

    def reset(self):
        self.log = []
        self.turns = 0
        self.arrivals = {}  # offer identity -> its place in arrival order
        self.scripts = {}
        self.rooms = {}
        self.searchers = {}

    def note(self, entry):
        entry["time"] = round(time.monotonic(), 3)
        self.log.append(entry)

    async def notify(self):
        async with self.changed:
            self.changed.notify_all()

    async def wait_for(self, predicate):
        """Waits until predicate() holds or the long poll's bound passes."""
        deadline = time.monotonic() + self.args.long_poll_ms / 1000.0
        async with self.changed:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                try:
                    await asyncio.wait_for(self.changed.wait(), left)
                except asyncio.TimeoutError:
                    return predicate()
        return True

    def add_code(self, room):
        self.rooms[room.code] = room

    def free_code(self):
        while True:
            code = new_code()
            if code not in self.rooms:
                return code

    def players(self):
        return len(self.searchers)


# ---------------------------------------------------------------------------
# The service


def offer_of(body):
    """The offer's identity and addresses, or None when it isn't one."""
    if not isinstance(body, dict):
        return None
    for key in ("game", "version", "content"):
        if not isinstance(body.get(key), str):
            return None
    cands = body.get("cands")
    return {
        "game": body["game"],
        "version": body["version"],
        "content": body["content"],
        "name": body.get("name") if isinstance(body.get("name"), str) else "",
        "cands": [c for c in cands if isinstance(c, str)] if isinstance(cands, list) else [],
        "relay": body.get("relay") if isinstance(body.get("relay"), str) else "",
    }


def identity(offer):
    """What tells one client's offers from another's."""
    return json.dumps([offer["name"], offer["cands"], offer["relay"]])


def refusal(host, guest):
    """The refusal of a guest whose game differs from the host's, or None."""
    if guest["game"] != host["game"]:
        return {"error": "game"}
    if guest["version"] != host["version"]:
        return {"error": "version", "host_version": host["version"]}
    if guest["content"] != host["content"]:
        return {"error": "rom"}
    return None


def answer(status, obj):
    return web.Response(status=status, text=json.dumps(obj), content_type="application/json")


async def read_json(request):
    try:
        return json.loads(await request.text())
    except ValueError:
        return None


async def member(request, key):
    """The body's text member key, or None."""
    body = await read_json(request)
    value = body.get(key) if isinstance(body, dict) else None
    return value if isinstance(value, str) else None


class Service:
    def __init__(self, lobby):
        self.lobby = lobby

    def listed_country(self, place):
        countries = self.lobby.countries
        return countries[min(place, len(countries) - 1)] if countries else self.lobby.args.country

    def country(self, offer=None):
        """The country a client is seen in: the offer's by arrival, or --country."""
        if offer is None or not self.lobby.countries:
            return self.lobby.args.country
        place = self.lobby.arrivals.setdefault(identity(offer), len(self.lobby.arrivals))
        return self.listed_country(place)

    def turn_country(self):
        if not self.lobby.countries:
            return self.lobby.args.country
        self.lobby.turns += 1
        return self.listed_country(self.lobby.turns - 1)

    def guest_view(self, room):
        g = room.guest
        return {"name": g["name"], "country": self.country(g), "relay": g["relay"], "cands": g["cands"]}

    async def turn(self, request):
        body = await read_json(request)
        if offer_of(body) is None:
            return answer(400, {"error": "bad_request"})
        servers = []
        args = self.lobby.args
        if args.turn:
            host, _, port = args.turn.rpartition(":")
            servers.append({"host": host, "port": int(port), "username": args.turn_user,
                            "credential": args.turn_credential})
        return answer(200, {"country": self.turn_country(), "servers": servers})

    async def online(self, request):
        rows = []
        for room in self.lobby.rooms.values():
            row = {
                "game": room.offer["game"],
                "state": "playing" if room.guest else "open",
                "watch": room.wid,
                "locked": False,
                "random": room.random,
                "name": room.room_name or (room.offer["name"] + "'S ROOM"),
                "queue": len(room.line),
                "p1": {"name": room.offer["name"], "country": self.country(room.offer)},
                "score": [0, 0],
                "round": 0,
                "watchers": 0,
                "since": int(time.monotonic() - room.since),
                "region": "EU",
            }
            if not room.random:
                row["code"] = room.code
            if room.guest:
                row["p2"] = {"name": room.guest["name"], "country": self.country(room.guest)}
            rows.append(row)
        return answer(200, {"features": {"watch": True}, "rooms": rows, "you": self.country()})

    async def random_count(self, request):
        return answer(200, {"players": self.lobby.players()})

    async def peek(self, request):
        room = self.lobby.rooms.get(await member(request, "code"))
        if room is None:
            return answer(404, {"error": "no_room"})
        playing = room.guest is not None
        return answer(200, {"state": "playing" if playing else "open", "watch": playing})

    async def host(self, request):
        body = await read_json(request)
        offer = offer_of(body)
        if offer is None:
            return answer(400, {"error": "bad_request"})
        want = body.get("want")
        old = self.lobby.rooms.get(want) if is_code(want) else None
        if old is not None and body.get("key") == old.key:
            code = want  # the same room again
        elif is_code(want) and old is None:
            code = want
        else:
            code = self.lobby.free_code()
        room = Room(code, offer, body)
        self.country(offer)  # the host's place in arrival order
        if old is not None and code == want:
            room.key = old.key
            room.line = old.line
        self.lobby.add_code(room)
        reply = {"code": room.code, "key": room.key, "token": room.token, "persist": room.persist,
                 "wid": room.wid, "wkey": room.wkey}
        if room.listed:
            reply["listed_as"] = {"room": room.room_name, "name": offer["name"]}
        await self.lobby.notify()
        return answer(200, reply)

    async def join(self, request):
        body = await read_json(request)
        offer = offer_of(body)
        if offer is None:
            return answer(400, {"error": "bad_request"})
        room = self.lobby.rooms.get(body.get("code"))
        if room is None:
            return answer(404, {"error": "no_room"})
        refused = refusal(room.offer, offer)
        if refused:
            return answer(400, refused)
        me = identity(offer)
        if room.guest is not None or (room.line and room.line[0] != me):
            if body.get("queue") is not True:
                return answer(409, {"error": "full"})
            if me not in room.line:
                room.line.append(me)
            return answer(409, {"queued": room.line.index(me) + 1, "of": len(room.line)})
        if me in room.line:
            room.line.remove(me)
        room.guest = offer
        room.guest_sent = False
        self.country(offer)  # the guest's place in arrival order
        await self.push_guest(room)
        await self.lobby.notify()
        return answer(200, {"token": room.token, "name": room.offer["name"], "country": self.country(room.offer),
                            "relay": room.offer["relay"], "cands": room.offer["cands"], "wid": room.wid})

    async def push_guest(self, room):
        for ws in list(room.sockets):
            try:
                text = json.dumps({"guest": self.guest_view(room)})
                await ws.send_str(text)
                self.lobby.note({"ws": "/v1/room/ws", "dir": "out", "type": "text", "data": text})
                room.guest_sent = True
            except ConnectionError:
                pass

    def room_of(self, body):
        if not isinstance(body, dict):
            return None
        room = self.lobby.rooms.get(body.get("code"))
        if room is None or body.get("key") != room.key:
            return None
        return room

    async def wait(self, request):
        room = self.room_of(await read_json(request))
        if room is None:
            return answer(404, {"error": "no_room"})
        code = room.code
        await self.lobby.wait_for(lambda: self.lobby.rooms.get(code) is not room or
                                  (room.guest is not None and not room.guest_sent))
        if self.lobby.rooms.get(code) is not room:
            return answer(404, {"error": "no_room"})
        if room.guest is not None and not room.guest_sent:
            room.guest_sent = True
            return answer(200, {"guest": self.guest_view(room)})
        return answer(200, {})

    async def close(self, request):
        room = self.room_of(await read_json(request))
        if room is None:
            return answer(404, {"error": "no_room"})
        del self.lobby.rooms[room.code]
        await self.lobby.notify()
        return answer(200, {})

    async def hold(self, request):
        # A kept room's host asks how many wait in the room's line.
        room = self.room_of(await read_json(request))
        if room is None:
            return answer(404, {"error": "no_room"})
        return answer(200, {"queue": len(room.line)})

    async def reopen(self, request):
        # The room open again for the next player: the guest forgotten, code and key kept.
        room = self.room_of(await read_json(request))
        if room is None:
            return answer(404, {"error": "no_room"})
        room.guest = None
        room.guest_sent = False
        await self.lobby.notify()
        return answer(200, {"code": room.code, "key": room.key, "token": room.token, "persist": room.persist,
                            "wid": room.wid, "wkey": room.wkey})

    async def random(self, request):
        body = await read_json(request)
        offer = offer_of(body)
        if offer is None:
            return answer(400, {"error": "bad_request"})
        me = Searcher(secrets.token_hex(8), offer)
        self.country(offer)
        partner = next((s for s in self.lobby.searchers.values()
                        if s.result is None and refusal(s.offer, offer) is None), None)
        if partner is None:
            self.lobby.searchers[me.ticket] = me
            await self.lobby.notify()
            return await self.search_result(me)
        # The one who waited hosts; the newcomer joins at once.
        del self.lobby.searchers[partner.ticket]
        room = Room(self.lobby.free_code(), partner.offer, {"persist": False})
        room.random = True
        room.guest = offer
        self.lobby.add_code(room)
        partner.result = {"role": "host", "code": room.code, "key": room.key, "token": room.token,
                          "name": offer["name"], "country": self.country(offer), "wid": room.wid,
                          "wkey": room.wkey}
        await self.lobby.notify()
        return answer(200, {"role": "guest", "code": room.code, "token": room.token, "name": partner.offer["name"],
                            "country": self.country(partner.offer), "relay": partner.offer["relay"],
                            "cands": partner.offer["cands"], "wid": room.wid})

    async def search_result(self, me):
        await self.lobby.wait_for(lambda: me.result is not None or me.ticket not in self.lobby.searchers)
        if me.result is not None:
            return answer(200, me.result)
        if me.ticket not in self.lobby.searchers:
            return answer(404, {"error": "no_ticket"})
        return answer(200, {"ticket": me.ticket, "players": self.lobby.players()})

    async def random_wait(self, request):
        me = self.lobby.searchers.get(await member(request, "ticket"))
        if me is None:
            # A searcher that was paired meanwhile keeps its answer under its ticket.
            return answer(404, {"error": "no_ticket"})
        return await self.search_result(me)

    async def random_leave(self, request):
        if self.lobby.searchers.pop(await member(request, "ticket"), None) is None:
            return answer(404, {"error": "no_ticket"})
        await self.lobby.notify()
        return answer(200, {})

    async def room_ws(self, request):
        room = self.room_of({"code": request.query.get("code"), "key": request.query.get("key")})
        if room is None:
            return answer(404, {"error": "no_room"})
        ws = web.WebSocketResponse(autoping=True)
        await ws.prepare(request)
        room.sockets.append(ws)
        if room.guest is not None and not room.guest_sent:
            await self.push_guest(room)
        try:
            await talk(self.lobby, ws, request.path, lambda msg: ws.send_str("pong")
                       if msg.type == WSMsgType.TEXT and msg.data == "ping" else None)
        finally:
            if ws in room.sockets:
                room.sockets.remove(ws)
        return ws


async def talk(lobby, ws, path, reply):
    """Logs what comes in on ws (messages and the close code), answering through reply."""
    async for msg in ws:
        if msg.type == WSMsgType.TEXT:
            lobby.note({"ws": path, "dir": "in", "type": "text", "data": msg.data})
        elif msg.type == WSMsgType.BINARY:
            lobby.note({"ws": path, "dir": "in", "type": "binary", "data": as_text(msg.data)})
        else:
            continue
        result = reply(msg)
        if result is not None:
            await result
    lobby.note({"ws": path, "close": ws.close_code})


# ---------------------------------------------------------------------------
# The test routes


class Tests:
    def __init__(self, lobby):
        self.lobby = lobby

    async def echo(self, request):
        body = await request.read()
        return answer(200, {"method": request.method, "path": request.path, "query": request.query_string,
                            "headers": [[k, v] for k, v in request.headers.items()], "body": as_text(body),
                            "length": len(body)})

    async def status(self, request):
        code = int(request.match_info["code"])
        return answer(code, {"status": code})

    async def redirect(self, request):
        return web.Response(status=302, text='{"moved":true}', content_type="application/json",
                            headers={"Location": "/test/echo"})

    async def bytes(self, request):
        n = int(request.match_info["n"])
        data = pattern(n)
        if request.query.get("chunked") != "1":
            return web.Response(body=data, content_type="application/octet-stream")
        response = web.StreamResponse()
        response.enable_chunked_encoding()
        await response.prepare(request)
        for i in range(0, n, 1000):
            await response.write(data[i:i + 1000])
        await response.write_eof()
        return response

    async def hold(self, request):
        ms = int(request.query.get("ms", "60000"))
        await asyncio.sleep(ms / 1000.0)
        return answer(200, {"held": ms})

    async def ws(self, request):
        kind = request.match_info["kind"]
        if kind == "404":
            return answer(404, {"error": "no_room"})
        if kind == "hold":
            await asyncio.sleep(int(request.query.get("ms", "60000")) / 1000.0)
        ws = web.WebSocketResponse(autoping=True, max_msg_size=4 << 20)
        await ws.prepare(request)
        path = request.path
        if kind == "pong":
            await ws.send_str("pong")
            await ws.send_str("ping")
            await ws.send_bytes(b"pong")
            await ws.send_str("after")
        elif kind == "close":
            async def close_later():
                await asyncio.sleep(int(request.query.get("ms", "0")) / 1000.0)
                await ws.close(code=1000)
            asyncio.ensure_future(close_later())
        elif kind == "flood":
            count = int(request.query.get("count", "1"))
            size = int(request.query.get("size", "1"))
            binary = request.query.get("binary") == "1"
            for i in range(count):
                if binary:
                    await ws.send_bytes(pattern(size))
                else:
                    await ws.send_str(pattern(size).decode())
            await ws.send_str("end")
            await ws.close(code=1000)

        async def reply(msg):
            if msg.type == WSMsgType.TEXT:
                await ws.send_str(msg.data)
            else:
                await ws.send_bytes(msg.data)
        await talk(self.lobby, ws, path, (lambda msg: reply(msg)) if kind in ("echo", "hold") else (lambda msg: None))
        return ws

    async def script(self, request):
        body = await read_json(request)
        if not isinstance(body, dict) or not isinstance(body.get("path"), str):
            return answer(400, {"error": "bad_request"})
        self.lobby.scripts.setdefault(body["path"], []).append({
            "status": int(body.get("status", 200)),
            "body": body.get("body", ""),
            "delay_ms": int(body.get("delay_ms", 0)),
            "count": int(body.get("count", 1)),
        })
        return answer(200, {})

    async def drop_room(self, request):
        room = self.lobby.rooms.pop(await member(request, "code"), None)
        if room is None:
            return answer(404, {"error": "no_room"})
        for ws in list(room.sockets):
            try:
                await ws.send_str(json.dumps({"error": "no_room"}))
            except ConnectionError:
                pass
        await self.lobby.notify()
        return answer(200, {})

    async def log(self, request):
        return answer(200, self.lobby.log)

    async def reset(self, request):
        self.lobby.reset()
        await self.lobby.notify()
        return answer(200, {})


def logging_middleware(lobby, port_name):
    @web.middleware
    async def middleware(request, handler):
        if request.path in CONTROL_PATHS:
            return await handler(request)
        body = await request.read()
        peer = request.transport.get_extra_info("peername") if request.transport else None
        lobby.note({"port": port_name, "method": request.method, "path": request.path,
                    "query": request.query_string, "peer": peer[1] if peer else 0,
                    "headers": [[k, v] for k, v in request.headers.items()], "body": as_text(body)})
        queue = lobby.scripts.get(request.path)
        if queue:
            script = queue[0]
            if script["count"] > 0:
                script["count"] -= 1
                if script["count"] == 0:
                    queue.pop(0)
            if script["delay_ms"]:
                await asyncio.sleep(script["delay_ms"] / 1000.0)
            if script["status"] == 0:
                if request.transport:
                    request.transport.abort()
                raise asyncio.CancelledError()
            if script["status"] == 101:
                # A WebSocket taken and closed at once.
                ws = web.WebSocketResponse()
                await ws.prepare(request)
                await ws.close(code=1000)
                return ws
            return web.Response(status=script["status"], text=script["body"], content_type="application/json")
        return await handler(request)
    return middleware


def make_app(lobby, port_name):
    service = Service(lobby)
    tests = Tests(lobby)
    app = web.Application(middlewares=[logging_middleware(lobby, port_name)], client_max_size=4 << 20)
    app.add_routes([
        web.post("/v1/turn", service.turn),
        web.get("/v1/online", service.online),
        web.post("/v1/random/count", service.random_count),
        web.post("/v1/peek", service.peek),
        web.post("/v1/host", service.host),
        web.post("/v1/join", service.join),
        web.post("/v1/wait", service.wait),
        web.post("/v1/close", service.close),
        web.post("/v1/hold", service.hold),
        web.post("/v1/reopen", service.reopen),
        web.post("/v1/random", service.random),
        web.post("/v1/random/wait", service.random_wait),
        web.post("/v1/random/leave", service.random_leave),
        web.get("/v1/room/ws", service.room_ws),
        web.route("*", "/test/echo", tests.echo),
        web.route("*", "/test/status/{code:[0-9]+}", tests.status),
        web.route("*", "/test/redirect", tests.redirect),
        web.route("*", "/test/bytes/{n:[0-9]+}", tests.bytes),
        web.route("*", "/test/hold", tests.hold),
        web.get("/test/ws/{kind}", tests.ws),
        web.post("/test/script", tests.script),
        web.post("/test/drop_room", tests.drop_room),
        web.get("/test/log", tests.log),
        web.route("*", "/test/reset", tests.reset),
    ])
    return app


# ---------------------------------------------------------------------------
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


def listening_socket():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(128)
    sock.setblocking(False)
    return sock


def tls(certs, name):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
    return context


async def main():
    parser = argparse.ArgumentParser(description="the test lobby")
    parser.add_argument("--certs", required=True, help="folder of ca.pem, server, wrong and self .pem/.key")
    parser.add_argument("--long-poll-ms", type=int, default=30000)
    parser.add_argument("--turn", default="", help="host:port of the TURN server /v1/turn gives")
    parser.add_argument("--turn-user", default="")
    parser.add_argument("--turn-credential", default="")
    parser.add_argument("--country", default="DE")
    parser.add_argument("--countries", default="", help="countries by arrival, A,B,...: see the top")
    args = parser.parse_args()

    lobby = Lobby(args)
    ports = {}
    runners = []
    for name, context in (("http", None), ("https", tls(args.certs, "server")),
                          ("wrongname", tls(args.certs, "wrong")), ("selfsigned", tls(args.certs, "self"))):
        runner = web.AppRunner(make_app(lobby, name), access_log=None, handle_signals=False)
        await runner.setup()
        sock = listening_socket()
        await web.SockSite(runner, sock, ssl_context=context).start()
        ports[name] = sock.getsockname()[1]
        runners.append(runner)
    raw = await asyncio.start_server(Raw(lobby).handle, sock=listening_socket(), limit=64 * 1024)
    ports["raw"] = raw.sockets[0].getsockname()[1]

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    print("lobby ready " + " ".join("%s=%d" % (k, ports[k]) for k in
                                    ("http", "https", "wrongname", "selfsigned", "raw")), flush=True)
    await stop.wait()
    raw.close()
    for runner in runners:
        await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
