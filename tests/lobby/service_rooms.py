"""The rooms service (/v2/room/...): rooms that outlive their matches, with a
table of two seats, a line of members who are READY or AWAY, and a room
state sent to each member (its "seq" rising with every change).

- create gives the room a watch code ("wid", the state's "watch") and key (each
  seat's "wkey"), which the watch services take until the room is closed;
- create and enter make a member (a 16-digit id and a 32-digit key); an enter
  with the id and key of a member still in the room gives its place back;
  a v1 room's code is refused with 412 "room_version", another version with 412
  "version", a full room (rules' max) with 409 "full";
- the table: while nothing was played, the first two READY members of the line
  are seated at once; after a result the loser goes to the line's end and the
  next READY member is called with a ready check of the room's ready_ms: its
  "ready" seats it at once, "away" or "leave_line" passes the turn on, and at
  the deadline it is seated (READY means it plays when its turn comes);
- a match whose seats don't get going: a table still CONNECTING 60 s after
  the seating ends the match void ("connect"); a seated member whose game
  never said "connecting" for it is set AWAY with a miss and goes back in
  line (three misses remove it, why "ready"); when both said it, the same two
  are seated again;
- a member whose program is gone: one with no socket open that has sent
  nothing (no poll, no op) for 60 s is removed, why "gone" (a member without a
  socket polls at least every 10 s, so that is six polls missed); a seat it
  held is left to the other, as a forfeit;
- listed rooms are in the room list (/v1/online) as rows of the second form:
  "v" 2, "room2" with the room's code and watch code, the table's players,
  the line's length, the streak;
- ops over HTTP (/v2/room/<op>) or the room's WebSocket (/v2/room/ws?code&mid&mkey,
  {"op":...}): poll, ready, away, join_line, leave_line, started, connecting,
  result, out; settings (name, listed, ready_ms, or rules) and close for the
  owner's key only (403 otherwise); leave;
- answers: 200 {"ok":true,"state":...}; 404 "no_room" for a room that is gone,
  404 "not_member" for a member the room doesn't know, 410 {"why"} for one it
  removed; over the socket {"state":...}, {"closed":true}, {"removed":why} and
  {"error":word,"op":op}.

Test routes (not logged):
  /test/room2/refuse       {"op","word","count"}: the next count ops so named
                           are refused with word (200 {"ok":false,"error"} or
                           the socket's {"error","op"})
  /test/room2/remove       {"code","mid","why"}: the member removed
  /test/room2/drop_sockets {"code","refuse_ms"}: the room's sockets closed, new
                           ones refused at the upgrade (503) for refuse_ms
  /test/room2/mute         {"code","mid","on"}: the member's socket hears nothing
  /test/room2/rooms        every room: code, phase, n, seats, line (names)
  /test/room2/times        {"code","gone_ms","connect_ms","ready_ms"}: that
                           room's two limits above and its ready check's
                           time (each optional), for a test that can't wait
"""

import asyncio
import json
import secrets
import time

from aiohttp import web, WSMsgType

from lobby_base import CODE_ALPHABET, CONTROL_PATHS, answer, is_code, offer_of, read_json, talk

CONTROL = ("/test/room2/refuse", "/test/room2/remove", "/test/room2/drop_sockets", "/test/room2/mute",
           "/test/room2/rooms", "/test/room2/times")
GONE_S = 60.0  # a member with no socket silent this long is gone
CONNECT_S = 60.0  # a match not begun this long after its seating is void
OPS = ("poll", "ready", "away", "join_line", "leave_line", "started", "connecting", "result", "out")


class Member:
    def __init__(self, offer, country):
        self.mid = secrets.token_hex(8)
        self.mkey = secrets.token_hex(16)
        self.take(offer, country)
        self.ready = True
        self.watcher = False
        self.misses = 0
        self.sockets = []
        self.muted = False
        self.heard = time.monotonic()  # the member's last request, or its last socket's end

    def take(self, offer, country):
        self.name = offer["name"]
        self.country = country
        self.cands = offer["cands"]
        self.relay = offer["relay"]

    def view(self):
        return {"name": self.name, "country": self.country, "ready": self.ready}


class Room:
    def __init__(self, code, offer, body):
        self.code = code
        self.owner_key = secrets.token_hex(16)
        self.owner = None
        self.wid = None
        self.offer = offer
        self.name = body.get("room") if isinstance(body.get("room"), str) else ""
        self.listed = body.get("listed") is True
        rules = body.get("rules") if isinstance(body.get("rules"), dict) else {}
        self.rules = {k: rules.get(k) is True for k in ("side", "vexel", "custom", "random", "change")}
        self.rules["stage"] = rules.get("stage") is not False
        self.rules["max"] = rules.get("max") if isinstance(rules.get("max"), int) else 0
        self.ready_ms = 15000
        self.members = {}
        self.removed = {}  # mid -> why
        self.line = []
        self.seats = {"a": None, "b": None}
        self.phase = "EMPTY"
        self.n = 0
        self.holder = ""
        self.streak = 0
        self.last = None
        self.token = ""
        self.wkey = secrets.token_hex(16)
        self.seq = 0
        self.check = None  # {"mid", "deadline"}
        self.refuse_until = 0.0
        self.hold_table = 0  # /test/room2/hold_table
        self.since = time.monotonic()
        self.seated_at = 0.0  # when the table's match began CONNECTING
        self.connecting = set()  # the seated who said "connecting" for it
        self.gone_s = GONE_S
        self.connect_s = CONNECT_S

    def side_of(self, mid):
        for side, seated in self.seats.items():
            if seated == mid:
                return side
        return ""


class Service:
    def __init__(self, lobby):
        self.lobby = lobby
        self.rooms = {}
        self.refusals = []  # {"op", "word", "count"}
        self.ticker = None
        lobby.on_reset.append(self.reset)

    def reset(self):
        for room in self.rooms.values():
            for member in room.members.values():
                for ws in member.sockets:
                    asyncio.ensure_future(ws.close())
        self.rooms = {}
        self.refusals = []

    # -- the state ----------------------------------------------------------

    def state(self, room, me):
        table = {"phase": room.phase, "streak": room.streak, "holder": room.holder, "n": room.n}
        for side, mid in room.seats.items():
            if mid is not None:
                table[side] = room.members[mid].view()
        if room.last is not None:
            table["last"] = room.last
        if room.seats["a"] is not None and room.seats["b"] is not None:
            holder = room.seats.get(room.holder) if room.holder else None
            table["match"] = {"n": room.n, "streak": room.streak,
                              "holder": room.members[holder].name if holder else ""}
        side = room.side_of(me.mid)
        if side:
            pos = 0
        elif me.mid in room.line:
            pos = room.line.index(me.mid) + 1
        else:
            pos = -1
        you = {"pos": pos, "watcher": me.watcher, "side": side, "misses": me.misses, "ready": me.ready}
        if side and room.phase != "EMPTY" and all(v is not None for v in room.seats.values()):
            other = room.members[room.seats["b" if side == "a" else "a"]]
            peer = other.view()
            peer["cands"] = other.cands
            peer["relay"] = other.relay
            you["seat"] = {"token": room.token, "role": "host" if side == "a" else "guest", "side": side, "as": "",
                           "them": other.name, "wkey": room.wkey, "peer": peer, "n": room.n}
        state = {"seq": room.seq,
                 "room": {"name": room.name, "listed": room.listed, "locked": False, "owner": me.mid == room.owner,
                          "ready_ms": room.ready_ms, "rules": room.rules},
                 "table": table,
                 "line": [room.members[mid].view() for mid in room.line],
                 "you": you,
                 "watchers": sum(1 for m in room.members.values() if m.watcher),
                 "watch": room.wid}
        if room.check is not None:
            left = max(0, int((room.check["deadline"] - time.monotonic()) * 1000))
            asked = room.check["mid"]
            state["ready"] = {"you": asked == me.mid, "pos": room.line.index(asked) + 1 if asked in room.line else 0,
                              "deadline_ms": left}
        return state

    async def changed(self, room):
        """The room moved on: a new seq, every member's socket told."""
        room.seq += 1
        for member in list(room.members.values()):
            await self.push(room, member)

    async def push(self, room, member, message=None):
        if member.muted:
            return
        text = json.dumps(message if message is not None else {"state": self.state(room, member)})
        for ws in list(member.sockets):
            try:
                await ws.send_str(text)
                self.lobby.note({"ws": "/v2/room/ws", "dir": "out", "type": "text", "data": text})
            except (ConnectionError, RuntimeError):
                pass

    # -- the table and the line ---------------------------------------------

    def ready_in_line(self, room):
        return [mid for mid in room.line if room.members[mid].ready and not room.members[mid].watcher]

    def seat(self, room, mid):
        side = "a" if room.seats["a"] is None else "b"
        room.seats[side] = mid
        if mid in room.line:
            room.line.remove(mid)
        if room.seats["a"] is not None and room.seats["b"] is not None:
            self.next_match(room)
            if not room.holder:
                room.holder = "a"

    def next_match(self, room):
        room.n += 1
        room.phase = "CONNECTING"
        room.token = secrets.token_hex(8)
        room.seated_at = time.monotonic()
        room.connecting = set()

    def free_seat(self, room, mid):
        side = room.side_of(mid)
        if side:
            room.seats[side] = None
            room.phase = "EMPTY" if room.seats["a"] is None and room.seats["b"] is None else "DECIDED"
            if room.holder == side:
                room.holder = ""
                room.streak = 0
        return side

    def settle(self, room):
        """Seats who may sit: at once while nothing was played, else through a ready check."""
        if room.check is not None:
            asked = room.members.get(room.check["mid"])
            if asked is None or not asked.ready or asked.watcher or asked.mid not in room.line:
                room.check = None
            elif time.monotonic() >= room.check["deadline"]:
                room.check = None
                self.seat(room, asked.mid)
        free = [side for side, mid in room.seats.items() if mid is None]
        if not free or room.check is not None or (room.n == 0 and len(room.members) < room.hold_table):
            return
        waiting = self.ready_in_line(room)
        # Nothing played yet, or nobody left at the table: the first READY sit down at once.
        if room.n == 0 or len(free) == 2:
            for mid in waiting[:len(free)]:
                self.seat(room, mid)
            return
        if waiting and (room.seats["a"] is not None or room.seats["b"] is not None):
            room.check = {"mid": waiting[0], "deadline": time.monotonic() + room.ready_ms / 1000.0}
            room.phase = "READY"

    def remove(self, room, mid, why):
        member = room.members.pop(mid, None)
        if member is None:
            return
        room.removed[mid] = why
        if mid in room.line:
            room.line.remove(mid)
        if self.free_seat(room, mid):
            room.last = {"n": room.n, "result": "forfeit", "winner": "a" if room.seats["a"] else "b"}
        if room.check is not None and room.check["mid"] == mid:
            room.check = None
        for ws in member.sockets:
            asyncio.ensure_future(self.say_removed(ws, why))

    async def say_removed(self, ws, why):
        try:
            await ws.send_str(json.dumps({"removed": why}))
            await ws.close()
        except (ConnectionError, RuntimeError):
            pass

    def gone(self, room):
        """Removes the members silent too long without a socket; whether any was."""
        now = time.monotonic()
        silent = [m.mid for m in room.members.values()
                  if not m.sockets and not getattr(m, "filled", False) and now - m.heard >= room.gone_s]
        for mid in silent:
            self.remove(room, mid, "gone")
        return bool(silent)

    def not_begun(self, room):
        """Ends a match whose seats didn't get going in time; whether it did."""
        if room.phase != "CONNECTING" or time.monotonic() - room.seated_at < room.connect_s:
            return False
        room.last = {"n": room.n, "result": "void", "why": "connect"}
        late = [mid for mid in room.seats.values() if mid is not None and mid not in room.connecting]
        if not late:
            self.next_match(room)
            return True
        for mid in late:
            member = room.members[mid]
            self.free_seat(room, mid)
            member.ready = False
            member.misses += 1
            if member.misses >= 3:
                self.remove(room, mid, "ready")
            else:
                room.line.append(mid)
        return True

    async def tick(self):
        while True:
            await asyncio.sleep(0.2)
            for room in list(self.rooms.values()):
                due = room.check is not None and time.monotonic() >= room.check["deadline"]
                if self.gone(room) | self.not_begun(room) or due:
                    self.settle(room)
                    await self.changed(room)

    # -- requests -------------------------------------------------------------

    def refused(self, op):
        for refusal in self.refusals:
            if refusal["op"] == op:
                refusal["count"] -= 1
                if refusal["count"] <= 0:
                    self.refusals.remove(refusal)
                return refusal["word"]
        return None

    def find(self, body):
        """(room, member, error answer)."""
        if not isinstance(body, dict):
            return None, None, answer(400, {"error": "bad"})
        room = self.rooms.get(body.get("code"))
        if room is None:
            return None, None, answer(404, {"error": "no_room"})
        mid = body.get("mid")
        if isinstance(mid, str) and mid in room.removed:
            return room, None, answer(410, {"why": room.removed[mid]})
        member = room.members.get(mid)
        if member is None or body.get("mkey") != member.mkey:
            return room, None, answer(404, {"error": "not_member"})
        member.heard = time.monotonic()
        return room, member, None

    def joined(self, room, offer, body):
        """The member of an enter or create, and whether its old place was kept."""
        mid, mkey = body.get("mid"), body.get("mkey")
        old = room.members.get(mid) if isinstance(mid, str) else None
        if old is not None and old.mkey == mkey:
            old.take(offer, self.lobby.args.country)
            old.heard = time.monotonic()
            return old, True
        member = Member(offer, self.lobby.args.country)
        room.members[member.mid] = member
        room.line.append(member.mid)
        return member, False

    def entered(self, room, member, back):
        reply = {"code": room.code, "mid": member.mid, "mkey": member.mkey, "wid": room.wid, "back": back,
                 "state": self.state(room, member)}
        if member.mid == room.owner:
            reply["owner_key"] = room.owner_key
        return reply

    def start_ticker(self):
        if self.ticker is None:
            self.ticker = asyncio.ensure_future(self.tick())

    async def create(self, request):
        body = await read_json(request)
        offer = offer_of(body)
        if offer is None:
            return answer(400, {"error": "bad"})
        self.start_ticker()
        code = self.lobby.free_code()
        while code in self.rooms:
            code = self.lobby.free_code()
        room = Room(code, offer, body)
        room.wid = self.lobby.free_code()
        # The watch service opens the room's matches with these: its seated host
        # feeds with the key the seats carry, watchers come with the code.
        self.lobby.watch_keys[room.wid] = room.wkey
        self.rooms[code] = room
        member, _ = self.joined(room, offer, {})
        room.owner = member.mid
        self.settle(room)
        room.seq += 1
        return answer(200, self.entered(room, member, False))

    async def enter(self, request):
        body = await read_json(request)
        offer = offer_of(body)
        if offer is None:
            return answer(400, {"error": "bad"})
        self.start_ticker()
        code = body.get("code")
        room = self.rooms.get(code)
        if room is None:
            if is_code(code) and code in self.lobby.rooms:
                return answer(412, {"error": "room_version"})
            return answer(404, {"error": "no_room"})
        if offer["game"] != room.offer["game"]:
            return answer(400, {"error": "game"})
        if offer["version"] != room.offer["version"]:
            return answer(412, {"error": "version", "host_version": room.offer["version"], "update": False})
        mid = body.get("mid")
        returning = isinstance(mid, str) and mid in room.members
        if not returning and room.rules["max"] > 0 and len(room.members) >= room.rules["max"]:
            return answer(409, {"error": "full"})
        member, back = self.joined(room, offer, body)
        self.settle(room)
        await self.changed(room)
        return answer(200, self.entered(room, member, back))

    def apply(self, room, member, op, body):
        """An op of a member; the refusal's word, or None."""
        word = self.refused(op)
        if word is not None:
            return word
        n = body.get("n")
        if op == "ready":
            member.ready = True
            if room.check is not None and room.check["mid"] == member.mid:
                room.check = None
                self.seat(room, member.mid)
        elif op == "away":
            member.ready = False
        elif op == "join_line":
            member.watcher = False
            if member.mid not in room.line and not room.side_of(member.mid):
                room.line.append(member.mid)
        elif op == "leave_line":
            member.watcher = True
            if member.mid in room.line:
                room.line.remove(member.mid)
        elif op == "connecting":
            if n == room.n and room.side_of(member.mid):
                room.connecting.add(member.mid)
        elif op == "started":
            if n == room.n and room.phase == "CONNECTING":
                room.phase = "PLAYING"
        elif op == "result":
            self.result(room, body.get("winner"), n)
        self.settle(room)
        return None

    def result(self, room, winner, n):
        if n != room.n or room.phase not in ("CONNECTING", "PLAYING"):
            return
        if winner in ("a", "b"):
            room.last = {"n": n, "result": winner, "winner": winner}
            room.streak = room.streak + 1 if room.holder == winner else 1
            room.holder = winner
            loser = room.seats["b" if winner == "a" else "a"]
            room.seats["b" if winner == "a" else "a"] = None
            room.line.append(loser)
            room.phase = "DECIDED"
            return
        # A draw or a match the session ended: the same two again. A match that was
        # going when its session ended was cut off; one that never began didn't connect.
        why = "desync" if winner == "desync" else "disconnect" if room.phase == "PLAYING" else "connect"
        room.last = {"n": n, "result": "draw" if winner == "draw" else "void", "why": "" if winner == "draw" else why}
        self.next_match(room)

    async def op(self, request):
        op = request.match_info["op"]
        body = await read_json(request)
        room, member, error = self.find(body)
        if error is not None:
            return error
        word = self.apply(room, member, op, body)
        if word is not None:
            return answer(200, {"ok": False, "error": word, "state": self.state(room, member)})
        if op != "poll":
            await self.changed(room)
        return answer(200, {"ok": True, "state": self.state(room, member)})

    def owned(self, body):
        """(room, error answer) of a request that needs the owner's key."""
        room = self.rooms.get(body.get("code")) if isinstance(body, dict) else None
        if room is None:
            return None, answer(404, {"error": "no_room"})
        if body.get("owner_key") != room.owner_key:
            return None, answer(403, {"error": "not_owner"})
        return room, None

    async def settings(self, request):
        body = await read_json(request)
        room, error = self.owned(body)
        if error is not None:
            return error
        word = self.refused("settings")
        if word is not None:
            return answer(200, {"ok": False, "error": word})
        if isinstance(body.get("rules"), dict):
            if refused_rules(room, body["rules"]):
                return answer(403, {"error": "not_owner"})
            room.rules = Room("", room.offer, {"rules": body["rules"]}).rules
        else:
            if isinstance(body.get("room"), str):
                room.name = body["room"]
            room.listed = body.get("listed") is True
            if isinstance(body.get("ready_ms"), int):
                room.ready_ms = max(5000, min(60000, body["ready_ms"]))
        await self.changed(room)
        return answer(200, {"ok": True})

    async def close(self, request):
        room, error = self.owned(await read_json(request))
        if error is not None:
            return error
        del self.rooms[room.code]
        # A closed room's matches are over: its watch code opens nothing any more.
        self.lobby.watch_keys.pop(room.wid, None)
        for member in room.members.values():
            await self.push(room, member, {"closed": True})
            for ws in list(member.sockets):
                await ws.close()
        return answer(200, {"ok": True})

    async def leave(self, request):
        room, member, error = self.find(await read_json(request))
        if error is not None:
            return error
        del room.members[member.mid]
        if member.mid in room.line:
            room.line.remove(member.mid)
        side = self.free_seat(room, member.mid)
        if side:
            room.last = {"n": room.n, "result": "forfeit", "winner": "b" if side == "a" else "a"}
        if room.check is not None and room.check["mid"] == member.mid:
            room.check = None
        for ws in list(member.sockets):
            await ws.close()
        self.settle(room)
        await self.changed(room)
        return answer(200, {"ok": True})

    async def ws(self, request):
        q = request.query
        room, member, error = self.find({"code": q.get("code"), "mid": q.get("mid"), "mkey": q.get("mkey")})
        if error is not None:
            return error
        if time.monotonic() < room.refuse_until:
            return answer(503, {"error": "busy"})
        ws = web.WebSocketResponse(autoping=True)
        await ws.prepare(request)
        member.sockets.append(ws)
        await self.push(room, member)

        async def reply(msg):
            if msg.type != WSMsgType.TEXT or member.muted:
                return
            if msg.data == "ping":
                await ws.send_str("pong")
                return
            try:
                body = json.loads(msg.data)
            except ValueError:
                return
            op = body.get("op") if isinstance(body, dict) else None
            if op not in OPS or room.code not in self.rooms or member.mid not in room.members:
                return
            if op == "poll":
                await self.push(room, member)
                return
            word = self.apply(room, member, op, body)
            if word is not None:
                await self.push(room, member, {"error": word, "op": op})
                return
            await self.changed(room)

        try:
            await talk(self.lobby, ws, request.path, reply)
        finally:
            if ws in member.sockets:
                member.sockets.remove(ws)
            member.heard = time.monotonic()
        return ws

    # -- test routes ----------------------------------------------------------

    async def refuse(self, request):
        body = await read_json(request)
        self.refusals.append({"op": body["op"], "word": body["word"], "count": int(body.get("count", 1))})
        return answer(200, {})

    async def remove_member(self, request):
        body = await read_json(request)
        room = self.rooms.get(body.get("code"))
        if room is None or body.get("mid") not in room.members:
            return answer(404, {"error": "not_member"})
        self.remove(room, body["mid"], body.get("why", "gone"))
        self.settle(room)
        await self.changed(room)
        return answer(200, {})

    async def drop_sockets(self, request):
        body = await read_json(request)
        room = self.rooms.get(body.get("code"))
        if room is None:
            return answer(404, {"error": "no_room"})
        room.refuse_until = time.monotonic() + int(body.get("refuse_ms", 0)) / 1000.0
        for member in room.members.values():
            for ws in list(member.sockets):
                await ws.close()
        return answer(200, {})

    async def mute(self, request):
        body = await read_json(request)
        room = self.rooms.get(body.get("code"))
        member = room.members.get(body.get("mid")) if room else None
        if member is None:
            return answer(404, {"error": "not_member"})
        member.muted = body.get("on", True) is True
        return answer(200, {})

    async def times(self, request):
        body = await read_json(request)
        room = self.rooms.get(body.get("code")) if isinstance(body, dict) else None
        if room is None:
            return answer(404, {"error": "no_room"})
        for key, attr in (("gone_ms", "gone_s"), ("connect_ms", "connect_s")):
            if isinstance(body.get(key), int) and body[key] > 0:
                setattr(room, attr, body[key] / 1000.0)
        if isinstance(body.get("ready_ms"), int) and body["ready_ms"] > 0:
            room.ready_ms = body["ready_ms"]
        return answer(200, {})

    def listed_rows(self):
        """The listed rooms as the room list's rows of the second form."""
        rows = []
        now = time.monotonic()
        for room in self.rooms.values():
            if not room.listed:
                continue
            seats = [room.members[mid] if mid else None for mid in (room.seats["a"], room.seats["b"])]
            playing = all(seats) and room.phase in ("CONNECTING", "PLAYING")
            rows.append({"game": room.offer["game"], "v": 2, "state": "playing" if playing else "open",
                         "room2": {"code": room.code, "watch": room.wid}, "locked": False, "name": room.name,
                         "table": [{"name": m.name, "country": m.country} if m else {"name": "", "country": ""}
                                   for m in seats],
                         "line": len(room.line), "streak": room.streak, "score": [0, 0], "round": 0,
                         "watchers": sum(1 for m in room.members.values() if m.watcher),
                         "since": int(now - room.since), "region": "EU"})
        return rows

    async def list_rooms(self, request):
        rows = []
        for room in self.rooms.values():
            rows.append({"code": room.code, "phase": room.phase, "n": room.n, "seq": room.seq,
                         "seats": {side: room.members[mid].name if mid else None for side, mid in room.seats.items()},
                         "line": [room.members[mid].name for mid in room.line],
                         "members": {m.mid: {"name": m.name, "ready": m.ready, "misses": m.misses,
                                             "sockets": len(m.sockets)} for m in room.members.values()}})
        return answer(200, rows)


# -- the room list's script (the online home's tests) --------------------------
# A separate block: made-up listed rooms served as /v1/online answers through
# the lobby's scripts, and the Rooms 2 rooms as they were made.
#   /test/rooms/list  {"counts": [n, ...], "game"}: the next /v1/online requests,
#                     one each in order, answered with n made-up rooms, the
#                     newest first; the last count answers every request after
#                     it. Room i is the same in every answer, so [7, 9] adds two
#                     rooms on the second (and [100, 102] too: the client keeps
#                     the first 100 rows, the two new among them).
#   /test/room2/made  every Rooms 2 room: code, name, listed and rules as made

LIST_COUNTRIES = ("DE", "KR", "JP", "BR", "US", "FR", "")


def made_up_code(i, salt):
    n = i * 7 + salt
    return "".join(CODE_ALPHABET[(n // len(CODE_ALPHABET) ** k) % len(CODE_ALPHABET)] for k in range(6))


def made_up_room(i, game):
    """Room i: every third open (the newest first), the others in play; some
    quick matches and Rooms 2 rooms; names up to the lobby's lengths."""
    playing = i % 3 != 0
    p1 = {"name": "HOST%d" % i if i % 4 else "WWWWWWWWWW", "country": LIST_COUNTRIES[i % 7]}
    p2 = {"name": "GUEST%d" % i, "country": LIST_COUNTRIES[(i + 2) % 7]}
    tail = {"score": [i % 10, i % 4], "round": 1, "watchers": (i * 37) % 90 if playing else 0,
            "since": 100000 - i * 10, "region": "DE" if i % 2 else "AS"}
    if i % 7 == 5:
        row = {"game": game, "v": 2, "state": "playing" if playing else "open", "name": "DOJO %d" % i,
               "room2": {"code": made_up_code(i, 1), "watch": made_up_code(i, 2)},
               "table": [p1, p2] if playing else [p1], "line": i % 3, "streak": i % 5}
    else:
        row = {"game": game, "state": "playing" if playing else "open", "watch": made_up_code(i, 2),
               "locked": False, "random": playing and i % 7 == 3, "queue": i % 3, "p1": p1}
        if not row["random"]:
            row["code"] = made_up_code(i, 1)
            row["name"] = "" if i % 2 else "ROOM %d OF THE LIST" % i
        if playing:
            row["p2"] = p2
    row.update(tail)
    return row


def room_list_routes(lobby, service):
    async def room_list(request):
        body = await read_json(request)
        counts = body.get("counts") if isinstance(body, dict) else None
        if not isinstance(counts, list) or not counts or not all(isinstance(n, int) and 0 <= n <= 1000 for n in counts):
            return answer(400, {"error": "bad"})
        game = body.get("game") if isinstance(body.get("game"), str) else "qk1"
        for k, n in enumerate(counts):
            answer_body = json.dumps({"features": {"watch": True}, "you": "DE",
                                      "rooms": [made_up_room(i, game) for i in reversed(range(n))]})
            lobby.scripts.setdefault("/v1/online", []).append(
                {"status": 200, "body": answer_body, "delay_ms": 0, "count": -1 if k == len(counts) - 1 else 1})
        return answer(200, {})

    async def made(request):
        return answer(200, [{"code": room.code, "name": room.name, "listed": room.listed, "rules": room.rules}
                            for room in service.rooms.values()])

    CONTROL_PATHS.update(("/test/rooms/list", "/test/room2/made"))
    return [web.post("/test/rooms/list", room_list), web.get("/test/room2/made", made)]


# -- the line filled for pictures of the room page ---------------------------


async def fill_line(service, request):
    """/test/room2/fill {"code","n"}: the room's line made longer by n members
    who never play (no socket, no candidates, AWAY, so never seated or
    called); those of an earlier fill are dropped first. Not logged."""
    body = await read_json(request)
    room = service.rooms.get(body.get("code")) if isinstance(body, dict) else None
    n = body.get("n") if isinstance(body, dict) else None
    if room is None or not isinstance(n, int) or not 0 <= n <= 10000:
        return answer(404, {"error": "no_room"})
    for mid in [mid for mid, m in room.members.items() if getattr(m, "filled", False)]:
        del room.members[mid]
        room.line.remove(mid)
    countries = ("PL", "DE", "FR", "BR", "JP", "")
    for i in range(n):
        member = Member({"name": "P" + str(i + 1), "cands": [], "relay": ""}, countries[i % len(countries)])
        member.filled = True
        member.ready = False
        room.members[member.mid] = member
        room.line.append(member.mid)
    await service.changed(room)
    return answer(200, {"line": len(room.line)})


# -- a rules change the lobby refuses ------------------------------------------
#   /test/room2/refuse_rules {"code","rules"}: from now on, an owner's rules post
#                            to that room setting every rule given to the value
#                            given is answered 403 "not_owner" and changes
#                            nothing; other rules posts are taken. Not logged.


def refused_rules(room, rules):
    refused = getattr(room, "refused_rules", None)
    return bool(refused) and all(rules.get(k) == v for k, v in refused.items())


async def refuse_rules(service, request):
    body = await read_json(request)
    room = service.rooms.get(body.get("code")) if isinstance(body, dict) else None
    if room is None or not isinstance(body.get("rules"), dict) or not body["rules"]:
        return answer(404, {"error": "no_room"})
    room.refused_rules = body["rules"]
    return answer(200, {})


# -- a table that waits for its room to fill -----------------------------------
#   /test/room2/hold_table {"code","members"}: nobody is seated for that room's
#                          first match while it has fewer members than that
#                          (the line waits), so that a test knows every
#                          member is in before a match starts; a member who
#                          goes later holds up nothing. Not logged.


async def hold_table(service, request):
    body = await read_json(request)
    room = service.rooms.get(body.get("code")) if isinstance(body, dict) else None
    members = body.get("members") if isinstance(body, dict) else None
    if room is None or not isinstance(members, int) or not 0 <= members <= 10000:
        return answer(404, {"error": "no_room"})
    room.hold_table = members
    service.settle(room)
    await service.changed(room)
    return answer(200, {})


def routes(lobby):
    # One service behind every port: the rooms are the lobby's, whichever port a client uses.
    service = getattr(lobby, "room2_service", None)
    if service is None:
        service = lobby.room2_service = Service(lobby)
        lobby.listers.append(service.listed_rows)
    CONTROL_PATHS.update(CONTROL + ("/test/room2/fill", "/test/room2/refuse_rules", "/test/room2/hold_table"))
    return [
        web.post("/test/room2/fill", lambda request: fill_line(service, request)),
        web.post("/test/room2/refuse_rules", lambda request: refuse_rules(service, request)),
        web.post("/test/room2/hold_table", lambda request: hold_table(service, request)),
        web.post("/v2/room/create", service.create),
        web.post("/v2/room/enter", service.enter),
        web.post("/v2/room/settings", service.settings),
        web.post("/v2/room/close", service.close),
        web.post("/v2/room/leave", service.leave),
        web.get("/v2/room/ws", service.ws),
        web.post("/v2/room/{op:" + "|".join(OPS) + "}", service.op),
        web.post("/test/room2/refuse", service.refuse),
        web.post("/test/room2/remove", service.remove_member),
        web.post("/test/room2/drop_sockets", service.drop_sockets),
        web.post("/test/room2/mute", service.mute),
        web.get("/test/room2/rooms", service.list_rooms),
        web.post("/test/room2/times", service.times),
    ] + room_list_routes(lobby, service)
