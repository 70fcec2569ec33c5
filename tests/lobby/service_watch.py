"""The watch service: what a playing host sends so that others can watch its
match (/v1/watch/...), kept in memory with bounds, and the controls the tests
script it with (/test/watch).

A room's watch code ("wid") and key ("wkey") come with the room (service_match);
the lobby remembers every pair it gave out, so that a host's feed goes on after
its room closed. A Rooms 2 room (service_rooms) gives its pair for every match
at its table, the key to its seats; closing that room forgets the pair. Per watch code it keeps the last few matches: each match's
start record, its confirmed inputs from frame 0, the state hashes the host
sent, the tally and flags, and the snapshots it uploaded in parts.

The host's routes:
  POST /v1/watch/start?w=&k=          a start record: a new match; {"ok":true, ...}
  POST /v1/watch/push?w=&k=           a frames record: {"has": frames held, ...}; {"has":-1}
                                      for a match the lobby doesn't hold
  GET  /v1/watch/feed?w=&k=           WebSocket: binary records in, one JSON text answer each
  POST /v1/watch/snap?w=&k=&m=&f=&i=&n=   part i of n of a snapshot record
  GET  /v1/watch/count?w=             {"watchers": n}
Each answer carries "watchers", "every" (the pace, ms) and "snap" (a snapshot
is wanted). Records that break the format are refused with 400 {"error":
"bad_record"} (over the WebSocket: {"error":"bad_record"}) and logged.

Logged (besides the requests): {"watch": "start"|"frames"|"snapshot"|"refused", ...}
with the record's fields; a snapshot's entry has the state hash the record
carries and the one computed here from its inflated state ("python_hash").

Test controls, POST /test/watch with {"op": ...}:
  {"op":"snap","w":code}            the next answers ask for a snapshot
  {"op":"every","w":code,"ms":n}    the pace the answers give
  {"op":"watchers","w":code,"n":n}  the watcher count the answers give
  {"op":"prefix","bytes":n}         the bytes of a state the snapshot's hash skips
  {"op":"ws_script","replies":[{"text":t,"delay_ms":n,"close":b}, ...]}
                                    the next records on a feed WebSocket get these
                                    replies in turn (text null: none) instead of the service's
  {"op":"send","w":code,"text":t}   t sent now on the code's feed WebSockets
  {"op":"state","w":code}           the code's matches as JSON
"""

import asyncio
import collections
import json
import time

from aiohttp import web, WSMsgType

from lobby_base import CONTROL_PATHS, QUIET_BODIES, answer, read_json
import watch_records as records

MATCHES_KEPT = 4          # matches kept per watch code
SNAPSHOTS_KEPT = 2        # whole snapshots kept per match
MAX_PARTS = 600           # 16 MiB in parts of 32768 bytes, and some
MAX_PART_BYTES = 1 << 17

CONTROL_PATHS.add("/test/watch")
QUIET_BODIES.update({"/v1/watch/start", "/v1/watch/push", "/v1/watch/snap"})


class Match:
    def __init__(self, start):
        self.id = start["match"]
        self.start = start
        self.inputs = bytearray()   # 4 bytes a frame: side 0's word, side 1's
        self.hashes = {}            # frame -> state hash
        self.tally = [0, 0, 0, 0]
        self.flags = 0
        self.snapshots = collections.OrderedDict()  # frame -> the whole record
        self.parts = None           # the snapshot arriving: (frame, n, {i: bytes})
        self.since = time.monotonic()
        self.fed = self.since       # when the host last sent frames of it

    def held(self):
        return len(self.inputs) // 4


class Watch:
    """One watch code: its matches, the newest last, and what the tests set."""

    def __init__(self, code):
        self.code = code
        self.matches = collections.OrderedDict()
        self.snap_wanted = False
        self.every_ms = 200
        self.watchers = 0
        self.feeds = []             # the host's open feed sockets

    def current(self):
        return next(reversed(self.matches.values())) if self.matches else None


class Service:
    def __init__(self, lobby):
        self.lobby = lobby
        lobby.on_reset.append(self.reset)
        self.reset()

    def reset(self):
        self.watches = {}
        self.prefix = 0
        self.ws_replies = []

    def watch_of(self, code):
        w = self.watches.get(code)
        if w is None:
            w = self.watches[code] = Watch(code)
        return w

    def host_watch(self, request):
        """The watch the request's code and key open, or None."""
        code, key = request.query.get("w"), request.query.get("k")
        if not code or self.lobby.watch_keys.get(code) != key:
            return None
        return self.watch_of(code)

    def reply(self, w, **more):
        out = {"watchers": w.watchers, "every": w.every_ms, "snap": w.snap_wanted}
        out.update(more)
        return out

    def refused(self, path, why):
        self.lobby.note({"watch": "refused", "path": path, "why": str(why)})
        return {"error": "bad_record"}

    # The records ------------------------------------------------------------

    def take_record(self, w, data, path):
        """A start or frames record from the host: (status, the JSON answer)."""
        kind = data[4] if len(data) > 4 else 0
        try:
            if kind == records.START:
                return 200, self.take_start(w, records.read_start(data))
            if kind == records.FRAMES:
                return 200, self.take_frames(w, records.read_frames(data), path)
            raise records.Refused("kind %d from a host" % kind)
        except records.Refused as e:
            return 400, self.refused(path, e)

    def take_start(self, w, start):
        match = w.matches.pop(start["match"], None) or Match(start)
        match.start = start
        w.matches[match.id] = match
        while len(w.matches) > MATCHES_KEPT:
            w.matches.popitem(last=False)
        self.lobby.note({"watch": "start", "w": w.code, "match": "%016x" % match.id, "header": start["header"],
                   "start_bytes": len(start["start"])})
        return self.reply(w, ok=True)

    def take_frames(self, w, r, path):
        match = w.matches.get(r["match"])
        if match is None:
            return self.reply(w, has=-1)
        first, n = r["first"], len(r["inputs"]) // 2
        held = match.held()
        # Frames records overlap (each starts at what the answers acknowledged):
        # only frames past those held are new, and none may leave a gap.
        if first <= held < first + n:
            pairs = r["inputs"][2 * (held - first):]
            match.inputs += b"".join(v.to_bytes(2, "little") for v in pairs)
        for f, h in r["hashes"]:
            match.hashes[f] = h
        match.tally, match.flags = r["tally"], r["flags"]
        match.fed = time.monotonic()
        self.lobby.note({"watch": "frames", "w": w.code, "match": "%016x" % match.id, "first": first, "n": n,
                   "held": match.held(), "hashes": [[f, "%016x" % h] for f, h in r["hashes"]], "tally": r["tally"],
                   "flags": r["flags"], "via": path})
        return self.reply(w, has=match.held())

    def take_part(self, w, request, data):
        q = request.query
        try:
            match_id, frame = int(q.get("m", ""), 16), int(q.get("f", ""))
            index, count = int(q.get("i", "")), int(q.get("n", ""))
        except ValueError:
            return 400, {"error": "bad_request"}
        match = w.matches.get(match_id)
        if match is None:
            return 404, {"error": "no_match"}
        if not (0 <= index < count <= MAX_PARTS) or not data or len(data) > MAX_PART_BYTES:
            return 400, {"error": "bad_part"}
        # One snapshot arrives at a time: a part of another one starts afresh.
        if match.parts is None or match.parts[:2] != (frame, count):
            match.parts = (frame, count, {})
        match.parts[2][index] = bytes(data)
        if len(match.parts[2]) == count:
            record = b"".join(match.parts[2][i] for i in range(count))
            match.parts = None
            self.take_snapshot(w, match, record, count)
        return 200, {}

    def take_snapshot(self, w, match, record, count):
        try:
            s = records.read_snapshot(record)
        except records.Refused as e:
            self.refused("/v1/watch/snap", e)
            return
        if s["match"] != match.id:
            self.refused("/v1/watch/snap", "the record's match isn't the part's")
            return
        match.snapshots[s["frame"]] = record
        while len(match.snapshots) > SNAPSHOTS_KEPT:
            match.snapshots.popitem(last=False)
        w.snap_wanted = False
        self.lobby.note({"watch": "snapshot", "w": w.code, "match": "%016x" % match.id, "frame": s["frame"],
                   "fingerprint": s["fingerprint"], "hash": "%016x" % s["state_hash"],
                   "python_hash": "%016x" % records.state_hash(s["state"], self.prefix),
                   "state": len(s["state"]), "tail": len(s["tail"]), "packed": s["packed"], "parts": count})

    # The routes -------------------------------------------------------------

    async def start_or_push(self, request):
        w = self.host_watch(request)
        if w is None:
            return answer(403, {"error": "bad_key"})
        status, reply = self.take_record(w, await request.read(), request.path)
        return answer(status, reply)

    async def snap(self, request):
        w = self.host_watch(request)
        if w is None:
            return answer(403, {"error": "bad_key"})
        status, reply = self.take_part(w, request, await request.read())
        return answer(status, reply)

    async def count(self, request):
        code = request.query.get("w")
        if code not in self.lobby.watch_keys:
            return answer(404, {"error": "no_watch"})
        return answer(200, {"watchers": self.watch_of(code).watchers})

    async def feed(self, request):
        w = self.host_watch(request)
        if w is None:
            return answer(403, {"error": "bad_key"})
        ws = web.WebSocketResponse(autoping=True, max_msg_size=8 << 20)
        await ws.prepare(request)
        w.feeds.append(ws)
        try:
            async for msg in ws:
                if msg.type == WSMsgType.TEXT:
                    self.lobby.note({"ws": request.path, "dir": "in", "type": "text", "data": msg.data})
                    if msg.data == "ping":
                        await ws.send_str("pong")
                    continue
                if msg.type != WSMsgType.BINARY:
                    continue
                self.lobby.note({"ws": request.path, "dir": "in", "type": "binary", "length": len(msg.data)})
                _, reply = self.take_record(w, msg.data, request.path)
                text = json.dumps(reply)
                if self.ws_replies:
                    scripted = self.ws_replies.pop(0)
                    await asyncio.sleep(scripted.get("delay_ms", 0) / 1000.0)
                    text = scripted.get("text")
                    if scripted.get("close"):
                        if text is not None:
                            await ws.send_str(text)
                        await ws.close(code=1000)
                        break
                if text is not None:
                    await ws.send_str(text)
                    self.lobby.note({"ws": request.path, "dir": "out", "type": "text", "data": text})
        finally:
            if ws in w.feeds:
                w.feeds.remove(ws)
        self.lobby.note({"ws": request.path, "close": ws.close_code})
        return ws

    async def control(self, request):
        body = await read_json(request)
        if not isinstance(body, dict):
            return answer(400, {"error": "bad_request"})
        op = body.get("op")
        w = self.watch_of(body["w"]) if isinstance(body.get("w"), str) else None
        if op == "snap" and w:
            w.snap_wanted = True
        elif op == "every" and w:
            w.every_ms = body.get("ms", 200)
        elif op == "watchers" and w:
            w.watchers = int(body.get("n", 0))
        elif op == "prefix":
            self.prefix = int(body.get("bytes", 0))
        elif op == "ws_script":
            self.ws_replies.extend(body.get("replies", []))
        elif op == "send" and w:
            for ws in list(w.feeds):
                await ws.send_str(body.get("text", ""))
        elif op == "state" and w:
            return answer(200, {"matches": [{
                "match": "%016x" % m.id, "held": m.held(), "flags": m.flags, "tally": m.tally,
                "header": m.start["header"], "hashes": [[f, "%016x" % h] for f, h in sorted(m.hashes.items())],
                "inputs": list(memoryview(bytes(m.inputs)).cast("H")),
                "snapshots": sorted(m.snapshots)} for m in w.matches.values()]})
        else:
            return answer(400, {"error": "bad_op"})
        return answer(200, {})


def routes(lobby):
    # One service behind every port: a host may feed on one and its watchers come on another.
    service = getattr(lobby, "watch_service", None)
    if service is None:
        service = lobby.watch_service = Service(lobby)  # the watchers' routes (service_watchers) read its matches
    return [
        web.post("/v1/watch/start", service.start_or_push),
        web.post("/v1/watch/push", service.start_or_push),
        web.post("/v1/watch/snap", service.snap),
        web.get("/v1/watch/count", service.count),
        web.get("/v1/watch/feed", service.feed),
        web.post("/test/watch", service.control),
    ]
