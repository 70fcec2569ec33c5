"""The match service: hosting and joining by code, the room list, quick match,
relays (/v1/...), and the room WebSocket."""

import time
import json
import secrets

from aiohttp import web, WSMsgType

from lobby_base import (answer, identity, is_code, member, new_code, offer_of, read_json, refusal, talk)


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
        for lister in self.lobby.listers:
            rows += lister()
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
            # The same room again: its watchers follow its players on to the next match.
            room.key = old.key
            room.line = old.line
            room.wid, room.wkey = old.wid, old.wkey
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


def routes(lobby):
    service = Service(lobby)
    return [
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
    ]
