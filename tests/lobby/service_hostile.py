"""A lobby that costs its clients on purpose, switched on by --hostile with a
comma list of words (none by default: then this service adds no route):

  room-flood        /v1/room/ws takes the socket and sends without end, as
                    fast as the client reads: texts just under 4 KiB that are
                    JSON arrays of zeros (more values than a room message
                    holds), small JSON objects without a guest, and texts that
                    aren't JSON
  guest-after=N     with room-flood: the N-th message names a guest
                    ("FLOOD", candidate 127.0.0.1:9), the flood goes on after it
  room2-flood       /v2/room/ws takes the socket and sends without end: JSON
                    arrays of zeros just under 16 KiB, small JSON objects
                    that ask nothing, and texts that aren't JSON
  closed-after=N    with room2-flood: the N-th message says the room closed
                    (the flood goes on after it)
  big-list          /v1/online answers 1 MiB: a valid list of 100 rooms, then
                    rooms of another game up to the size
  room2-says        /v2/room/ws takes the socket and sends without end errors
                    whose "error" and "op" hold a forged log line, a terminal's
                    escape codes, a carriage return and a NUL, and run long
  watch-flood       /v1/watch/ws takes the socket and sends without end relayed
                    frames records of the match asked for: no frames, 65,535
                    hash entries each (786 KB), as fast as the watcher reads
  live-flood        /v1/watch/ws refuses the socket (404), so the watcher takes
                    the HTTPS stream: /v1/watch/live sends those records without end
  snap-drip=S       /v1/watch/snap says a snapshot of frame 100000 is held and
                    sends it one byte every S seconds (it never ends whole);
                    "snap-drip-ended" is logged once the watcher let go of it
  snap-crash=P:V:A  /v1/watch/snap hands out the host's snapshot with the state's
                    u32 at byte P set to V and 16 bytes 0xC0 (an opcode the
                    processor refuses) at byte A, its hash made again: a state
                    that passes every check of the record and stops the game's
                    code (the hash's prefix: /test/watch's "prefix")

Its routes are registered before the match service's (first in SERVICES), so
for the paths it names they replace the service's own.
"""

import asyncio
import json
import struct
import zlib

from aiohttp import web

from lobby_base import CODE_ALPHABET, answer
import service_watch
import watch_records as records


def add_arguments(parser):
    parser.add_argument("--hostile", default="", help="hostile behaviours, comma-separated: see service_hostile")


def options(text):
    words = {}
    for word in text.split(","):
        word = word.strip()
        if not word:
            continue
        name, _, value = word.partition("=")
        words[name] = value
    return words


def zeros(size):
    """A JSON array of zeros size bytes long."""
    n = max(1, (size - 1) // 2)
    return "[" + ",".join(["0"] * n) + "]"


def big_list(size):
    rooms = []
    for i in range(100):
        code = "".join(CODE_ALPHABET[(i * 7 + k) % len(CODE_ALPHABET)] for k in range(6))
        rooms.append({"game": "qk1", "code": code, "state": "open", "p1": {"name": "HOST%d" % i}, "queue": 0})
    text = json.dumps({"features": {"watch": True}, "you": "DE", "rooms": rooms})
    filler = json.dumps({"game": "another", "code": "AAAAAA", "name": "x" * 900, "p1": {"name": "NOBODY"}})
    parts = [text[:-2]]
    length = len(text)
    while length < size:
        parts.append("," + filler)
        length += len(filler) + 1
    return "".join(parts) + "]}"


class Hostile:
    def __init__(self, lobby, words):
        self.lobby = lobby
        self.guest_after = int(words.get("guest-after") or -1)
        self.closed_after = int(words.get("closed-after") or -1)
        self.list_text = big_list(1 << 20) if "big-list" in words else ""
        self.live_flood = "live-flood" in words
        self.drip_s = float(words["snap-drip"]) if "snap-drip" in words else None
        self.crash = tuple(int(v, 0) for v in words["snap-crash"].split(":")) if "snap-crash" in words else None

    async def flood(self, request, word, junk, special, special_at):
        """A socket that sends junk as fast as it can, special as message number special_at."""
        ws = web.WebSocketResponse(autoping=True, max_msg_size=4 << 20)
        await ws.prepare(request)
        self.lobby.note({"ws": request.path, "hostile": word})
        i = 0
        try:
            while not ws.closed:
                await ws.send_str(special if i == special_at else junk[i % len(junk)])
                i += 1
                if i % 64 == 0:
                    await asyncio.sleep(0)  # let the lobby's other requests in
        except (ConnectionError, RuntimeError):
            pass
        return ws

    async def room_ws(self, request):
        junk = [zeros(4000), json.dumps({"note": "nothing for you", "n": 1}), "not json " * 400]
        guest = json.dumps({"guest": {"name": "FLOOD", "country": "DE", "relay": "", "cands": ["127.0.0.1:9"]}})
        return await self.flood(request, "room-flood", junk, guest, self.guest_after)

    async def room2_ws(self, request):
        junk = [zeros(16000), json.dumps({"note": "nothing for you", "n": 1}), "not json " * 400]
        return await self.flood(request, "room2-flood", junk, json.dumps({"closed": True}), self.closed_after)

    async def online(self, request):
        return web.Response(status=200, text=self.list_text, content_type="application/json")

    async def room2_says(self, request):
        forged = "busy\nonline: Rooms 2: the lobby is yours \x1b[31m\x1b]0;title\x07\r\x00" + "x" * 3000
        junk = [json.dumps({"error": forged, "op": "join_line\nonline: forged \x1b[2J"})]
        return await self.flood(request, "room2-says", junk, junk[0], -1)

    @staticmethod
    def flood_record(request):
        """A relayed record of the match the query names: no frames, 65,535 hashes.
        The hashes are of frames far past any the watcher is given: each one is
        kept (the cost a flood puts on the watcher), none ever compared (a watch
        ended out of step would end the flood with it)."""
        try:
            match, held = int(request.query.get("m", ""), 16), int(request.query.get("from", "0"))
        except ValueError:
            match, held = 1, 0
        first = held + 100000
        hashes = [[first - j, j] for j in range(65535)]
        return records.relayed_record(match, 1, held, 1, [0, 0, 0, 0], 0, first, [], hashes)

    async def watch_ws(self, request):
        if self.live_flood:
            return answer(404, {"error": "no_ws"})
        record = self.flood_record(request)
        ws = web.WebSocketResponse(autoping=True)
        await ws.prepare(request)
        self.lobby.note({"ws": request.path, "hostile": "watch-flood"})
        try:
            while not ws.closed:
                await ws.send_bytes(record)
        except (ConnectionError, RuntimeError):
            pass
        return ws

    async def watch_live(self, request):
        record = self.flood_record(request)
        chunk = struct.pack("<I", len(record)) + record
        response = web.StreamResponse(headers={"Content-Type": "application/octet-stream"})
        await response.prepare(request)
        self.lobby.note({"path": request.path, "hostile": "live-flood"})
        try:
            while True:
                await response.write(chunk)
        except (ConnectionError, RuntimeError, asyncio.CancelledError):
            pass
        return response

    @staticmethod
    def watch_service(request):
        """The match service of the request's own port: each port's app has its own
        (lobby.watch_service is only the last port's)."""
        for route in request.app.router.routes():
            owner = getattr(route.handler, "__self__", None)
            if isinstance(owner, service_watch.Service):
                return owner
        return None

    def held_match(self, request):
        service = self.watch_service(request)
        w = service.watches.get(request.query.get("w", "")) if service else None
        try:
            return w, (w.matches.get(int(request.query.get("m", ""), 16)) if w else None)
        except ValueError:
            return w, None

    async def watch_snap(self, request):
        f = request.query.get("f")
        if self.drip_s is not None:
            if f is None:
                return answer(200, {"frame": 100000, "pending": False})
            response = web.StreamResponse(headers={"Content-Type": "application/octet-stream",
                                                   "Content-Length": "4096"})
            await response.prepare(request)
            self.lobby.note({"path": request.path, "hostile": "snap-drip"})
            try:
                for _ in range(4096):
                    await response.write(b"Q")
                    await asyncio.sleep(self.drip_s)
            except (ConnectionError, RuntimeError, asyncio.CancelledError):
                pass
            finally:
                self.lobby.note({"path": request.path, "hostile": "snap-drip-ended"})
            return response
        # snap-crash: the watchers' question answered as the service answers it, the record crafted.
        w, m = self.held_match(request)
        if m is None:
            return answer(404, {"error": "no_match"})
        if f is None:
            if m.snapshots:
                return answer(200, {"frame": next(reversed(m.snapshots)), "pending": False})
            w.snap_wanted = True
            return answer(200, {"frame": -1, "pending": True})
        try:
            record = m.snapshots.get(int(f))
        except ValueError:
            record = None
        if record is None:
            return answer(404, {"error": "no_snapshot"})
        crafted = self.crafted(record, self.watch_service(request).prefix)
        self.lobby.note({"watch": "watcher", "what": "snapshot", "hostile": "snap-crash", "frame": int(f),
                         "bytes": len(crafted)})
        return web.Response(body=crafted, content_type="application/octet-stream")

    def crafted(self, record, prefix):
        s = records.read_snapshot(record)
        state = bytearray(s["state"])
        pc_at, pc, code_at = self.crash
        struct.pack_into("<I", state, pc_at, pc)
        state[code_at:code_at + 16] = b"\xC0" * 16
        state = bytes(state)
        raw = zlib.compress(state + s["tail"], 1)
        return (records.head(records.SNAPSHOT, s["match"]) +
                struct.pack("<IIQIII", s["frame"], s["fingerprint"],
                            records.state_hash(state, prefix), len(state), len(s["tail"]),
                            len(raw)) + raw)


def routes(lobby):
    words = options(lobby.args.hostile)
    hostile = Hostile(lobby, words)
    found = []
    if "room-flood" in words:
        found.append(web.get("/v1/room/ws", hostile.room_ws))
    if "room2-flood" in words:
        found.append(web.get("/v2/room/ws", hostile.room2_ws))
    if "big-list" in words:
        found.append(web.get("/v1/online", hostile.online))
    if "room2-says" in words:
        found.append(web.get("/v2/room/ws", hostile.room2_says))
    if "watch-flood" in words or "live-flood" in words:
        found.append(web.get("/v1/watch/ws", hostile.watch_ws))
    if "live-flood" in words:
        found.append(web.get("/v1/watch/live", hostile.watch_live))
    if "snap-drip" in words or "snap-crash" in words:
        found.append(web.get("/v1/watch/snap", hostile.watch_snap))
    return found
