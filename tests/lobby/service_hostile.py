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

Its routes are registered before the match service's (first in SERVICES), so
for the paths it names they replace the service's own.
"""

import asyncio
import json

from aiohttp import web

from lobby_base import CODE_ALPHABET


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
    return found
