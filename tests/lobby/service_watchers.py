"""The watchers' side of the watch service: what a watcher asks of the matches
a host feeds (service_watch keeps them), within the lobby's own bounds.

  POST /v1/watch/seen?w=&s=            presence: {"live", "poll_ms", "watchers", "random", "match"};
                                       404 {"error":"no_watch"} for a code never given out
  GET  /v1/watch/start?w=&m=           the match's start record; 404 {"error":"no_match"}
  GET  /v1/watch/frames?w=&m=&from=    a relayed frames record from frame `from` (at most 2048
                                       frames); 404 {"error":"no_match"}
  GET  /v1/watch/ws?w=&m=&from=&s=     WebSocket: relayed records as frames arrive, and a JSON
                                       text {"watchers", "match"} when the code's match changes
  GET  /v1/watch/live?w=&m=&from=&s=   the same records as one HTTP body: each a u32 length and
                                       the record; a length 0 every second keeps it alive
  GET  /v1/watch/snap?w=&m=            {"frame": the newest snapshot's or -1, "pending": bool}; with
                                       no snapshot held the host is asked for one
  GET  /v1/watch/snap?w=&m=&f=         that snapshot record; 404 {"error":"no_snapshot"}

A match's records say lobby state 2 (no more frames) once the host flagged its
end, a newer match of the code began, the code's room closed (service_rooms), or
(when a test set "quiet") the host sent no frames of it for that long: a host
that vanished. A watcher counts while it was seen
(presence, or a stream of its own) in the last 30 s.

Logged: {"watch": "watcher", "what": "start"|"frames"|"snapshot"|"live"|"ws", ...} per answer given.

Test controls, POST /test/watchers with {"op": ...}:
  {"op":"code","w":code,"k":key}    a watch code and key, as a room would give them, so that a
                                    test may feed the code as its host
  {"op":"live","w":code,"live":b}   what presence says of live streams
  {"op":"poll","w":code,"ms":n}     the poll_ms presence gives
  {"op":"random","w":code,"on":b}   the code is a random match's
  {"op":"big","w":code}             the next live stream sends a length past the bound
  {"op":"flood","w":code,"n":n}     the next live stream sends n keep-alive-free copies of its
                                    first record at once (a lobby sending faster than the watcher plays)
  {"op":"quiet","w":code,"s":n}     a match whose host sent no frames for n seconds is over (0: never)
"""

import asyncio
import json
import struct
import time

from aiohttp import web, WSMsgType

from lobby_base import CONTROL_PATHS, answer, read_json
import watch_records as records

CONTROL_PATHS.add("/test/watchers")

SEEN_FOR = 30.0          # seconds a watcher counts after it was last seen
MAX_SEEN = 10000         # watchers remembered per code
POLL_MS = 1000
STREAM_STEP = 0.05       # how often a stream looks for new frames
KEEP_ALIVE = 1.0
MAX_STREAM_SECONDS = 600


class Watchers:
    def __init__(self, lobby, watch):
        self.lobby = lobby
        self.watch = watch          # service_watch.Service: the matches
        lobby.on_reset.append(self.reset)
        self.reset()

    def reset(self):
        self.seen = {}              # code -> {watcher id: last seen}
        self.settings = {}          # code -> what the tests set

    def setting(self, code, key, default):
        return self.settings.get(code, {}).get(key, default)

    def count(self, code):
        now = time.monotonic()
        seen = self.seen.get(code, {})
        for s in [s for s, t in seen.items() if now - t > SEEN_FOR]:
            del seen[s]
        w = self.watch.watches.get(code)
        return max(len(seen), w.watchers if w else 0)

    def saw(self, code, watcher):
        if not watcher:
            return
        seen = self.seen.setdefault(code, {})
        if watcher in seen or len(seen) < MAX_SEEN:
            seen[watcher] = time.monotonic()

    def match_of(self, request):
        """The watch and match the query names, or (None, None)."""
        code = request.query.get("w", "")
        try:
            match_id = int(request.query.get("m", ""), 16)
        except ValueError:
            return None, None
        w = self.watch.watches.get(code)
        m = w.matches.get(match_id) if w else None
        return (w, m) if m else (None, None)

    def relayed(self, w, m, first):
        """The relayed record of m from frame first (at most 2048 frames)."""
        held = m.held()
        first = max(0, min(first, held))
        n = min(held - first, records.MAX_RELAYED_FRAMES)
        inputs = list(struct.unpack("<%dH" % (2 * n), bytes(m.inputs[4 * first:4 * (first + n)])))
        hashes = [[f, h] for f, h in sorted(m.hashes.items()) if first <= f <= first + n][:64]
        return records.relayed_record(m.id, 2 if self.over(w, m) else 1, held, self.count(w.code), m.tally, m.flags,
                                      first, inputs, hashes)

    @staticmethod
    def start_record(m):
        text = json.dumps(m.start["header"], separators=(",", ":")).encode("utf-8")
        start = m.start["start"]
        return (records.head(records.START, m.id) + struct.pack("<H", len(text)) + text +
                struct.pack("<I", len(start)) + start)

    def over(self, w, m):
        quiet = self.setting(w.code, "quiet", 0)
        # A code no longer given out (its room closed) has no match going on.
        return (bool(m.flags & 1) or w.current() is not m or w.code not in self.lobby.watch_keys or
                (quiet > 0 and time.monotonic() - m.fed > quiet))

    # The routes -------------------------------------------------------------

    async def seen_route(self, request):
        code = request.query.get("w", "")
        if code not in self.lobby.watch_keys:
            return answer(404, {"error": "no_watch"})
        self.saw(code, request.query.get("s", ""))
        out = {"live": self.setting(code, "live", True), "poll_ms": self.setting(code, "poll", POLL_MS),
               "watchers": self.count(code), "random": self.setting(code, "random", False)}
        w = self.watch.watches.get(code)
        if w and w.current():
            out["match"] = "%016x" % w.current().id
        return answer(200, out)

    async def start_route(self, request):
        w, m = self.match_of(request)
        if m is None:
            return answer(404, {"error": "no_match"})
        self.lobby.note({"watch": "watcher", "what": "start", "match": "%016x" % m.id})
        return web.Response(body=self.start_record(m), content_type="application/octet-stream")

    async def frames_route(self, request):
        w, m = self.match_of(request)
        if m is None:
            return answer(404, {"error": "no_match"})
        try:
            first = int(request.query.get("from", "0"))
        except ValueError:
            return answer(400, {"error": "bad_request"})
        if self.over(w, m) and first >= m.held():
            return answer(404, {"error": "no_match"})
        record = self.relayed(w, m, first)
        self.lobby.note({"watch": "watcher", "what": "frames", "match": "%016x" % m.id, "from": first})
        return web.Response(body=record, content_type="application/octet-stream")

    async def snap_route(self, request):
        w, m = self.match_of(request)
        if m is None:
            return answer(404, {"error": "no_match"})
        f = request.query.get("f")
        if f is None:
            if m.snapshots:
                return answer(200, {"frame": next(reversed(m.snapshots)), "pending": False})
            # None held: the host is asked for one and the watcher told to wait.
            if not self.over(w, m):
                w.snap_wanted = True
            return answer(200, {"frame": -1, "pending": not self.over(w, m)})
        try:
            record = m.snapshots.get(int(f))
        except ValueError:
            record = None
        if record is None:
            return answer(404, {"error": "no_snapshot"})
        self.lobby.note({"watch": "watcher", "what": "snapshot", "match": "%016x" % m.id, "frame": int(f),
                         "bytes": len(record)})
        return web.Response(body=record, content_type="application/octet-stream")

    async def follow(self, request, send_record, send_text=None):
        """Sends m's records from `from` as frames arrive, until the match is over and sent, or the peer goes."""
        w, m = self.match_of(request)
        code = request.query.get("w", "")
        watcher = request.query.get("s", "")
        try:
            sent = int(request.query.get("from", "0"))
        except ValueError:
            sent = 0
        named = m.id
        began = last = time.monotonic()
        while time.monotonic() - began < MAX_STREAM_SECONDS:
            self.saw(code, watcher)
            if send_text and w.current() is not None and w.current().id != named:
                named = w.current().id
                await send_text(json.dumps({"watchers": self.count(code), "match": "%016x" % named}))
            if m.held() > sent or (self.over(w, m) and sent >= m.held() and time.monotonic() - last > 0.5):
                record = self.relayed(w, m, sent)
                n = min(m.held() - sent, records.MAX_RELAYED_FRAMES)
                await send_record(record)
                sent += n
                last = time.monotonic()
                if self.over(w, m) and sent >= m.held():
                    return
                continue
            if time.monotonic() - last > KEEP_ALIVE:
                await send_record(None)
                last = time.monotonic()
            await asyncio.sleep(STREAM_STEP)

    async def live_route(self, request):
        w, m = self.match_of(request)
        if m is None:
            return answer(404, {"error": "no_match"})
        code = w.code
        response = web.StreamResponse(headers={"Content-Type": "application/octet-stream"})
        await response.prepare(request)
        self.lobby.note({"watch": "watcher", "what": "live", "match": "%016x" % m.id})
        settings = self.settings.get(code, {})
        if settings.pop("big", False):
            await response.write(struct.pack("<I", 0x800001))
            await asyncio.sleep(1.0)
            return response
        flood = settings.pop("flood", 0)
        try:
            if flood:
                record = self.relayed(w, m, int(request.query.get("from", "0")))
                chunk = struct.pack("<I", len(record)) + record
                for _ in range(flood):
                    await response.write(chunk)
                await asyncio.sleep(5.0)
                return response

            async def send_record(record):
                if record is None:
                    await response.write(struct.pack("<I", 0))
                else:
                    await response.write(struct.pack("<I", len(record)) + record)
            await self.follow(request, send_record)
            await response.write_eof()
        except (ConnectionResetError, asyncio.CancelledError):
            pass
        return response

    async def ws_route(self, request):
        w, m = self.match_of(request)
        if m is None:
            return answer(404, {"error": "no_match"})
        ws = web.WebSocketResponse(autoping=True)
        await ws.prepare(request)
        self.lobby.note({"watch": "watcher", "what": "ws", "match": "%016x" % m.id})

        async def send_record(record):
            if record is not None:
                await ws.send_bytes(record)

        async def reader():
            async for msg in ws:
                if msg.type == WSMsgType.TEXT and msg.data == "ping":
                    await ws.send_str("pong")

        reading = asyncio.ensure_future(reader())
        try:
            await self.follow(request, send_record, ws.send_str)
            await asyncio.sleep(0.5)
        except (ConnectionResetError, asyncio.CancelledError):
            pass
        finally:
            reading.cancel()
            await ws.close(code=1000)
        return ws

    async def control(self, request):
        body = await read_json(request)
        if not isinstance(body, dict) or not isinstance(body.get("w"), str):
            return answer(400, {"error": "bad_request"})
        op, code = body.get("op"), body["w"]
        s = self.settings.setdefault(code, {})
        if op == "code" and isinstance(body.get("k"), str):
            self.lobby.watch_keys[code] = body["k"]
        elif op == "live":
            s["live"] = bool(body.get("live", True))
        elif op == "poll":
            s["poll"] = body.get("ms", POLL_MS)
        elif op == "random":
            s["random"] = bool(body.get("on", False))
        elif op == "big":
            s["big"] = True
        elif op == "flood":
            s["flood"] = int(body.get("n", 0))
        elif op == "quiet" and isinstance(body.get("s"), (int, float)):
            s["quiet"] = float(body["s"])
        else:
            return answer(400, {"error": "bad_op"})
        return answer(200, {})


def routes(lobby):
    # One service behind every port, as the matches it reads are.
    service = getattr(lobby, "watchers_service", None)
    if service is None:
        service = lobby.watchers_service = Watchers(lobby, lobby.watch_service)
    return [
        web.post("/v1/watch/seen", service.seen_route),
        web.get("/v1/watch/start", service.start_route),
        web.get("/v1/watch/frames", service.frames_route),
        web.get("/v1/watch/snap", service.snap_route),
        web.get("/v1/watch/ws", service.ws_route),
        web.get("/v1/watch/live", service.live_route),
        web.post("/test/watchers", service.control),
    ]
